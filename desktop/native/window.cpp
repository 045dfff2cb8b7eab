// The window functions over toolkit windows.
#include <gtk/gtk.h>

#include <cstdint>

#include "native/kelu.h"
#include "native/window_xid.h"
#include "toolkit/platform/platform.h"
#include "toolkit/window.h"

// Last: Xlib's macros (None, Display…) would break the toolkit's headers.
#include <X11/extensions/Xcomposite.h>
#include <gdk/gdkx.h>

namespace {

toolkit::Window* window_of(void* view) { return static_cast<toolkit::Window*>(view); }

// Runs `work` on the window later, if it still exists then.
template <class F>
void post_to_window(void* view, F work) {
  toolkit::Window* window = window_of(view);
  if (window == nullptr || window->removed()) return;
  const std::uint64_t id = window->id();
  window->app().post([id, work = std::move(work)](toolkit::App& app) mutable {
    toolkit::Window* found = app.window(id);
    if (found != nullptr && !found->removed()) work(*found, app);
  });
}

constexpr char kGroundKey[] = "quro-window-ground";
constexpr char kKeptKey[] = "quro-window-kept";

// The X window of `view`'s toplevel, none without one.
GdkWindow* x11_toplevel(void* view) {
  toolkit::Window* window = window_of(view);
  if (window == nullptr || window->removed() || window->platform_window() == nullptr) return nullptr;
  auto* toplevel = static_cast<GtkWidget*>(window->platform_window()->native_part(toolkit::NativePart::Toplevel));
  GdkWindow* top_window = toplevel != nullptr ? gtk_widget_get_window(toplevel) : nullptr;
  return top_window != nullptr && GDK_IS_X11_WINDOW(top_window) ? top_window : nullptr;
}

// Fills the stage layer with the window's ground before its web pages are
// drawn on it.
gboolean paint_ground(GtkWidget* layer, cairo_t* cr, gpointer) {
  const auto* ground = static_cast<const toolkit::Rgba*>(g_object_get_data(G_OBJECT(layer), kGroundKey));
  if (ground == nullptr) return FALSE;
  cairo_save(cr);
  cairo_set_source_rgb(cr, ground->r, ground->g, ground->b);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

extern "C" {

void kelu_web_ground(void* view, std::uint32_t color) {
  toolkit::Window* window = window_of(view);
  if (window == nullptr) return;
  const toolkit::Rgba ground = toolkit::rgb(color);
  auto* layer = window->platform_window() != nullptr
                    ? static_cast<GtkWidget*>(window->platform_window()->native_part(toolkit::NativePart::Stage))
                    : nullptr;
  if (layer == nullptr) {
    if (window->background() != ground) window->set_background(ground);
    return;
  }
  // On screen the ground lies beneath the stage's web pages, which lie
  // beneath the toolkit's drawing: the toolkit itself paints no ground, or
  // it would cover every page on the stage.
  auto* held = static_cast<toolkit::Rgba*>(g_object_get_data(G_OBJECT(layer), kGroundKey));
  if (held == nullptr) {
    g_object_set_data_full(G_OBJECT(layer), kGroundKey, new toolkit::Rgba(ground),
                           [](gpointer data) { delete static_cast<toolkit::Rgba*>(data); });
    g_signal_connect(layer, "draw", G_CALLBACK(&paint_ground), nullptr);
    gtk_widget_queue_draw(layer);
  } else if (*held != ground) {
    *held = ground;
    gtk_widget_queue_draw(layer);
  }
  if (!window->background().transparent()) window->set_background(toolkit::transparent_black());
}

void kelu_window_show(void* view) {
  post_to_window(view, [](toolkit::Window& window, toolkit::App& app) {
    window.show();
    app.activate();
    window.activate();
  });
}

void kelu_window_hide(void* view) {
  post_to_window(view, [](toolkit::Window& window, toolkit::App&) { window.hide(); });
}

void kelu_window_close(void* view) {
  post_to_window(view, [](toolkit::Window& window, toolkit::App&) { window.request_close(); });
}

std::int32_t kelu_window_visible(void* view) {
  toolkit::Window* window = window_of(view);
  return window != nullptr && !window->removed() && window->visible() ? 1 : 0;
}

std::uint64_t kelu_window_xid(void* view, std::int32_t* content_x, std::int32_t* content_y, double* scale) {
  toolkit::Window* window = window_of(view);
  if (window == nullptr || window->removed() || window->platform_window() == nullptr) return 0;
  auto* toplevel = static_cast<GtkWidget*>(window->platform_window()->native_part(toolkit::NativePart::Toplevel));
  auto* content = static_cast<GtkWidget*>(window->platform_window()->native_part(toolkit::NativePart::Content));
  if (toplevel == nullptr || content == nullptr) return 0;
  GdkWindow* top_window = gtk_widget_get_window(toplevel);
  GdkWindow* content_window = gtk_widget_get_window(content);
  if (top_window == nullptr || content_window == nullptr || !GDK_IS_X11_WINDOW(top_window)) return 0;
  // The content's place inside the X window, whatever decorations or
  // layers the toolkit's window puts around it.
  gint top_x = 0, top_y = 0, inner_x = 0, inner_y = 0;
  gdk_window_get_origin(top_window, &top_x, &top_y);
  gdk_window_get_origin(content_window, &inner_x, &inner_y);
  const int factor = gdk_window_get_scale_factor(top_window);
  if (content_x != nullptr) *content_x = (inner_x - top_x) * factor;
  if (content_y != nullptr) *content_y = (inner_y - top_y) * factor;
  if (scale != nullptr) *scale = factor;
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(top_window));
}

void kelu_window_keep_pixels(void* view) {
  GdkWindow* top_window = x11_toplevel(view);
  if (top_window == nullptr || g_object_get_data(G_OBJECT(top_window), kKeptKey) != nullptr) return;
  GdkDisplay* display = gdk_window_get_display(top_window);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int event_base = 0, error_base = 0;
  if (!XCompositeQueryExtension(xdisplay, &event_base, &error_base)) return;
  // The redirection is GTK's connection's, so it ends with the X window or
  // the program. A refusal by the server leaves the window as it was.
  gdk_x11_display_error_trap_push(display);
  XCompositeRedirectWindow(xdisplay, gdk_x11_window_get_xid(top_window), CompositeRedirectAutomatic);
  gdk_x11_display_error_trap_pop_ignored(display);
  g_object_set_data(G_OBJECT(top_window), kKeptKey, GINT_TO_POINTER(1));
}

}
