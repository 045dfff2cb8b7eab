// GTK 3: one GtkWindow per toolkit window holding an overlay: beneath, a
// free-placement stage for native views (web pages); over it the one
// GtkDrawingArea the toolkit paints; above that a top layer for native views
// shown over the content. The toolkit paints the whole content into its own
// image and the drawing area's draw handler paints that image over (never
// clearing GTK's own surface, which the views beneath share). The area and
// the top layer pass input through where their input shape leaves gaps. The toolkit's
// loop runs as a GSource on the GLib main context. The window is also a drag
// destination for files from other programs (text/uri-list), and owns its
// system prompt for paths.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "toolkit/cairo_handles.h"
#include "toolkit/glib_handles.h"
#include "toolkit/platform/gtk_path_chooser.h"
#include "toolkit/platform/platform.h"

namespace toolkit {

namespace {

// True while a clipboard read waits in a nested loop.
bool clipboard_waiting = false;

// The number of UTF-16 units in the first `characters` characters of `text`.
std::size_t utf16_units(const char* text, long characters) {
  std::size_t units = 0;
  for (const char* p = text; *p != 0 && characters > 0; p = g_utf8_next_char(p), --characters) {
    units += g_utf8_get_char(p) >= 0x10000 ? 2 : 1;
  }
  return units;
}

Modifiers modifiers_of(guint state) {
  Modifiers modifiers;
  modifiers.control = (state & GDK_CONTROL_MASK) != 0;
  modifiers.alt = (state & GDK_MOD1_MASK) != 0;
  modifiers.shift = (state & GDK_SHIFT_MASK) != 0;
  modifiers.platform = (state & GDK_SUPER_MASK) != 0;
  return modifiers;
}

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case 1: return MouseButton::Left;
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    case 8: return MouseButton::Back;
    case 9: return MouseButton::Forward;
    default: return std::nullopt;
  }
}

std::optional<MouseButton> pressed_of(guint state) {
  if (state & GDK_BUTTON1_MASK) return MouseButton::Left;
  if (state & GDK_BUTTON3_MASK) return MouseButton::Right;
  if (state & GDK_BUTTON2_MASK) return MouseButton::Middle;
  return std::nullopt;
}

// The toolkit's key name for a GDK key value; empty for modifier keys.
std::string key_name(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return "enter";
    case GDK_KEY_Escape: return "escape";
    case GDK_KEY_BackSpace: return "backspace";
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return "delete";
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return "tab";
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return "left";
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return "right";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return "up";
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return "down";
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return "home";
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return "end";
    case GDK_KEY_Page_Up: return "pageup";
    case GDK_KEY_Page_Down: return "pagedown";
    case GDK_KEY_Insert: return "insert";
    case GDK_KEY_space: return "space";
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_Caps_Lock:
    case GDK_KEY_ISO_Level3_Shift: return "";
    default: break;
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35) {
    // Appended in place: `"f" + number` would insert in front of the
    // number's own buffer, which GCC 12 takes for an overlapping copy.
    std::string name = "f";
    name += std::to_string(keyval - GDK_KEY_F1 + 1);
    return name;
  }
  const gunichar character = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
  if (character == 0) return "";
  char buffer[8] = {};
  const int length = g_unichar_to_utf8(character, buffer);
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> typed_text(guint keyval, const Modifiers& modifiers) {
  if (modifiers.control || modifiers.alt || modifiers.platform) return std::nullopt;
  const gunichar character = gdk_keyval_to_unicode(keyval);
  if (character == 0 || g_unichar_iscntrl(character)) return std::nullopt;
  char buffer[8] = {};
  const int length = g_unichar_to_utf8(character, buffer);
  return std::string(buffer, static_cast<std::size_t>(length));
}

const char* cursor_name(CursorStyle cursor) {
  switch (cursor) {
    case CursorStyle::Arrow: return "default";
    case CursorStyle::PointingHand: return "pointer";
    case CursorStyle::IBeam: return "text";
    case CursorStyle::Crosshair: return "crosshair";
    case CursorStyle::OpenHand: return "grab";
    case CursorStyle::ClosedHand: return "grabbing";
    case CursorStyle::ResizeLeftRight: return "ew-resize";
    case CursorStyle::ResizeUpDown: return "ns-resize";
    case CursorStyle::NotAllowed: return "not-allowed";
    case CursorStyle::ResizeUpLeftDownRight: return "nwse-resize";
    case CursorStyle::ResizeUpRightDownLeft: return "nesw-resize";
    case CursorStyle::None: return "none";
  }
  return "default";
}

struct TargetListRelease {
  void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};
using TargetListPtr = std::unique_ptr<GtkTargetList, TargetListRelease>;

struct SelectionDataRelease {
  void operator()(GtkSelectionData* data) const { gtk_selection_data_free(data); }
};
using SelectionDataPtr = std::unique_ptr<GtkSelectionData, SelectionDataRelease>;

// The entries of a target list as a table; freeing them takes their count.
class TargetTable {
 public:
  explicit TargetTable(GtkTargetList* list) : entries_(gtk_target_table_new_from_list(list, &count_)) {}
  TargetTable(const TargetTable&) = delete;
  TargetTable& operator=(const TargetTable&) = delete;
  ~TargetTable() { gtk_target_table_free(entries_, count_); }

  GtkTargetEntry* entries() const { return entries_; }
  int count() const { return count_; }

 private:
  int count_ = 0;
  GtkTargetEntry* entries_;
};

class GtkPlatformWindow final : public PlatformWindow {
 public:
  GtkPlatformWindow(const PlatformWindowOptions& options, PlatformWindowDelegate& delegate)
      : delegate_(delegate), size_(options.size) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(options.size.width), static_cast<int>(options.size.height));
    if (options.min_size) set_min_size(*options.min_size);
    if (options.centered) {
      gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    } else if (options.origin) {
      gtk_window_move(GTK_WINDOW(window_), static_cast<int>(options.origin->x), static_cast<int>(options.origin->y));
    }
    area_ = gtk_drawing_area_new();
    gtk_widget_set_can_focus(area_, TRUE);
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_SMOOTH_SCROLL_MASK | GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                     GDK_LEAVE_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK);
    overlay_ = gtk_overlay_new();
    stage_ = gtk_fixed_new();
    top_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(overlay_), stage_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), area_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), top_);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), area_, TRUE);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), top_, TRUE);
    gtk_widget_set_app_paintable(area_, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    gtk_widget_show(overlay_);
    gtk_widget_show(stage_);
    gtk_widget_show(top_);
    g_signal_connect(area_, "draw", G_CALLBACK(&GtkPlatformWindow::on_draw), this);
    g_signal_connect(area_, "size-allocate", G_CALLBACK(&GtkPlatformWindow::on_size_allocate), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(&GtkPlatformWindow::on_button_press), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(&GtkPlatformWindow::on_button_release), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(&GtkPlatformWindow::on_motion), this);
    g_signal_connect(area_, "scroll-event", G_CALLBACK(&GtkPlatformWindow::on_scroll), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(&GtkPlatformWindow::on_leave), this);
    g_signal_connect(area_, "realize", G_CALLBACK(&GtkPlatformWindow::on_realize), this);
    // Files from other programs: the toolkit decides at each motion whether
    // an element takes them, so GTK's default replies are off. GTK looks for
    // a drag destination from the widget under the pointer by allocation
    // alone, which is the top layer over the content (input passes through
    // it, drags do not); the window itself, an ancestor of every layer, is
    // the destination, and positions are taken into the content.
    gtk_drag_dest_set(window_, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(window_);
    g_signal_connect(window_, "drag-motion", G_CALLBACK(&GtkPlatformWindow::on_drag_motion), this);
    g_signal_connect(window_, "drag-leave", G_CALLBACK(&GtkPlatformWindow::on_drag_leave), this);
    g_signal_connect(window_, "drag-drop", G_CALLBACK(&GtkPlatformWindow::on_drag_drop), this);
    g_signal_connect(window_, "drag-data-received", G_CALLBACK(&GtkPlatformWindow::on_drag_data_received), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkPlatformWindow::on_key_press), this);
    g_signal_connect(overlay_, "key-press-event", G_CALLBACK(&GtkPlatformWindow::on_child_key_press), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(&GtkPlatformWindow::on_key_release), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkPlatformWindow::on_delete), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkPlatformWindow::on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkPlatformWindow::on_focus_out), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&GtkPlatformWindow::on_scale_changed), this);
    im_.reset(gtk_im_multicontext_new());
    g_signal_connect(im_.get(), "commit", G_CALLBACK(&GtkPlatformWindow::on_commit), this);
    g_signal_connect(im_.get(), "preedit-changed", G_CALLBACK(&GtkPlatformWindow::on_preedit_changed), this);
    gtk_widget_show(area_);
    if (options.maximized) gtk_window_maximize(GTK_WINDOW(window_));
    if (options.visible) {
      if (options.focus) {
        gtk_window_present(GTK_WINDOW(window_));
      } else {
        gtk_widget_show(window_);
      }
      gtk_widget_grab_focus(area_);
    }
  }

  ~GtkPlatformWindow() override { close(); }

  Size content_size() const override { return size_; }
  void* native_part(NativePart part) const override {
    switch (part) {
      case NativePart::Toplevel: return window_;
      case NativePart::Stage: return stage_;
      case NativePart::Content: return area_;
      case NativePart::Top: return top_;
    }
    return nullptr;
  }
  float scale_factor() const override {
    return window_ != nullptr ? static_cast<float>(gtk_widget_get_scale_factor(window_)) : 1.0f;
  }
  Bounds screen_bounds() const override {
    if (window_ == nullptr) return {};
    int x = 0;
    int y = 0;
    GdkWindow* gdk_window = gtk_widget_get_window(area_);
    if (gdk_window != nullptr) {
      gdk_window_get_origin(gdk_window, &x, &y);
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }
    return {{static_cast<float>(x), static_cast<float>(y)}, size_};
  }
  void set_title(std::string_view title) override {
    if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
  }
  void set_min_size(Size size) override {
    if (window_ == nullptr) return;
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(size.width);
    hints.min_height = static_cast<int>(size.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Without a window manager (Xvfb) the X server applies the size at once;
  // with one, the manager may adjust it. Either way the size that holds
  // arrives through size-allocate, as a person's resize does.
  void set_size(Size size) override {
    if (window_ != nullptr) {
      gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
    }
  }
  void show_path_prompt(const PathPrompt& prompt, std::function<void(PathAnswer)> on_answer) override {
    if (window_ == nullptr) return;
    chooser_.show(GTK_WINDOW(window_), prompt, std::move(on_answer));
  }
  std::optional<PathPrompt> path_prompt() const override { return chooser_.prompt(); }
  void close_path_prompt() override { chooser_.close(); }
  void show() override {
    if (window_ != nullptr) gtk_widget_show(window_);
  }
  void hide() override {
    if (window_ != nullptr) gtk_widget_hide(window_);
  }
  bool visible() const override { return window_ != nullptr && gtk_widget_get_visible(window_); }
  void activate() override {
    if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
  }
  // The frame is drawn at the frame clock's update, ahead of the paint, so
  // that only what it changed is asked for on the screen: a frame of live
  // parts alone costs GTK and the display server their areas, not the
  // window.
  bool request_frame() override {
    if (area_ != nullptr && tick_ == 0) tick_ = gtk_widget_add_tick_callback(area_, &GtkPlatformWindow::on_tick, this, nullptr);
    return true;
  }
  bool coalesces_pointer_motion() const override {
    GdkWindow* gdk_window = area_ != nullptr ? gtk_widget_get_window(area_) : nullptr;
    return gdk_window != nullptr && gdk_window_get_event_compression(gdk_window);
  }
  // GTK has no system character picker of its own; the input method (for
  // example IBus's emoji and Unicode entry) is where people pick characters.
  void show_character_palette() override {}
  void set_cursor(CursorStyle cursor) override {
    if (area_ == nullptr) return;
    GdkWindow* gdk_window = gtk_widget_get_window(area_);
    if (gdk_window == nullptr) return;
    const ObjectPtr<GdkCursor> gdk_cursor(gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), cursor_name(cursor)));
    gdk_window_set_cursor(gdk_window, gdk_cursor.get());  // the window takes its own reference
  }

  // Reads the window's content back from the display server.
  quro_core::Result<Raster> capture() override {
    if (area_ == nullptr) return quro_core::fail("window not found");
    GdkWindow* gdk_window = gtk_widget_get_window(area_);
    if (gdk_window == nullptr || !gtk_widget_get_mapped(area_)) return quro_core::fail("the window is not shown");
    gdk_display_sync(gdk_window_get_display(gdk_window));
    const int width = gdk_window_get_width(gdk_window);
    const int height = gdk_window_get_height(gdk_window);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, 0, 0, width, height);
    if (pixbuf == nullptr) return quro_core::fail("the display returned no picture of the window");
    ObjectPtr<GdkPixbuf> owner(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int source_stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
    Raster raster = Raster::blank(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    for (int y = 0; y < raster.height; ++y) {
      for (int x = 0; x < raster.width; ++x) {
        const guchar* p = source + y * source_stride + x * channels;
        const int a = alpha ? p[3] : 255;
        std::uint8_t* out = raster.pixels.data() + y * raster.stride + x * 4;
        out[0] = static_cast<std::uint8_t>(p[2] * a / 255);
        out[1] = static_cast<std::uint8_t>(p[1] * a / 255);
        out[2] = static_cast<std::uint8_t>(p[0] * a / 255);
        out[3] = static_cast<std::uint8_t>(a);
      }
    }
    return raster;
  }

  void close() override {
    if (window_ == nullptr) return;
    chooser_.close();
    if (im_) {
      g_signal_handlers_disconnect_by_data(im_.get(), this);
      gtk_im_context_set_client_window(im_.get(), nullptr);
      im_.reset();
    }
    g_signal_handlers_disconnect_by_data(area_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    if (tick_ != 0) gtk_widget_remove_tick_callback(area_, tick_);
    tick_ = 0;
    gtk_widget_destroy(window_);
    window_ = nullptr;
    area_ = nullptr;
    overlay_ = nullptr;
    stage_ = nullptr;
    top_ = nullptr;
  }

 private:
  static GtkPlatformWindow* self(gpointer data) { return static_cast<GtkPlatformWindow*>(data); }

  static void on_realize(GtkWidget* widget, gpointer data) {
    // Every pointer position of a drag reaches the window, none merged.
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
      gdk_window_set_event_compression(gdk_window, FALSE);
      gtk_im_context_set_client_window(self(data)->im_.get(), gdk_window);
    }
  }

  // Tells the input method where the caret is, for its candidate window.
  void place_candidate_window() {
    PlatformInputHandler* handler = delegate_.input_handler();
    if (handler == nullptr || !im_) return;
    auto bounds = candidate_window_bounds(*handler);
    if (!bounds) return;
    GdkRectangle area{static_cast<int>(std::floor(bounds->left())), static_cast<int>(std::floor(bounds->top())),
                      static_cast<int>(std::ceil(bounds->size.width)), static_cast<int>(std::ceil(bounds->size.height))};
    gtk_im_context_set_cursor_location(im_.get(), &area);
  }

  static void on_commit(GtkIMContext*, gchar* text, gpointer data) {
    auto* window = self(data);
    if (PlatformInputHandler* handler = window->delegate_.input_handler()) handler->replace_text_in_range(std::nullopt, text);
    window->place_candidate_window();
  }

  static void on_preedit_changed(GtkIMContext* context, gpointer data) {
    auto* window = self(data);
    PlatformInputHandler* handler = window->delegate_.input_handler();
    if (handler == nullptr) return;
    gchar* preedit = nullptr;
    gint cursor = 0;
    gtk_im_context_get_preedit_string(context, &preedit, nullptr, &cursor);
    {
      const GlibMemory<gchar> text(preedit);
      if (!text || *text == 0) {
        // An emptied preedit ends the composition without text.
        if (handler->marked_text_range()) handler->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
      } else {
        const std::size_t caret = utf16_units(text.get(), cursor);
        handler->replace_and_mark_text_in_range(std::nullopt, text.get(), Utf16Range{caret, caret});
      }
    }
    window->place_candidate_window();
  }

  static gboolean on_tick(GtkWidget* widget, GdkFrameClock*, gpointer data) {
    self(data)->tick_ = 0;
    // A nested wait draws nothing; its end asks for every window again.
    if (clipboard_waiting) return G_SOURCE_REMOVE;
    const auto changed = self(data)->delegate_.draw_changes();
    if (!changed) {
      gtk_widget_queue_draw(widget);
      return G_SOURCE_REMOVE;
    }
    for (const Bounds& area : *changed) {
      const int left = static_cast<int>(std::floor(area.left()));
      const int top = static_cast<int>(std::floor(area.top()));
      const int right = static_cast<int>(std::ceil(area.right()));
      const int bottom = static_cast<int>(std::ceil(area.bottom()));
      if (right > left && bottom > top) gtk_widget_queue_draw_area(widget, left, top, right - left, bottom - top);
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    if (clipboard_waiting) return FALSE;
    auto frame = self(data)->delegate_.on_draw();
    self(data)->place_candidate_window();
    if (!frame || frame->pixels == nullptr) return FALSE;
    // A frame drawn here may have changed more than GTK asked to paint.
    if (frame->drawn) gtk_widget_queue_draw(widget);
    SurfacePtr surface(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(frame->pixels), CAIRO_FORMAT_ARGB32,
                                                           frame->width, frame->height, frame->stride));
    cairo_surface_set_device_scale(surface.get(), frame->scale, frame->scale);
    cairo_save(cr);
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
  }

  static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    auto* window = self(data);
    window->size_ = {static_cast<float>(allocation->width), static_cast<float>(allocation->height)};
    window->delegate_.on_resize(window->size_, static_cast<float>(gtk_widget_get_scale_factor(widget)));
  }

  static void on_scale_changed(GObject*, GParamSpec*, gpointer data) {
    auto* window = self(data);
    window->delegate_.on_resize(window->size_, window->scale_factor());
  }

  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (clipboard_waiting) return TRUE;
    if (event->type != GDK_BUTTON_PRESS) return TRUE;  // double and triple presses are counted here
    auto button = button_of(event->button);
    if (!button) return FALSE;
    auto* window = self(data);
    gtk_widget_grab_focus(widget);
    const Point position{static_cast<float>(event->x), static_cast<float>(event->y)};
    const bool repeat = window->last_button_ == event->button && event->time - window->last_press_time_ < 400 &&
                        std::abs(position.x - window->last_press_.x) < 4 && std::abs(position.y - window->last_press_.y) < 4;
    window->click_count_ = repeat ? window->click_count_ + 1 : 1;
    window->last_button_ = event->button;
    window->last_press_time_ = event->time;
    window->last_press_ = position;
    window->delegate_.on_input(MouseDownEvent{*button, position, modifiers_of(event->state), window->click_count_});
    return TRUE;
  }

  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (clipboard_waiting) return TRUE;
    auto button = button_of(event->button);
    if (!button) return FALSE;
    auto* window = self(data);
    const Point position{static_cast<float>(event->x), static_cast<float>(event->y)};
    window->delegate_.on_input(MouseUpEvent{*button, position, modifiers_of(event->state), window->click_count_});
    return TRUE;
  }

  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    if (clipboard_waiting) return TRUE;
    const Point position{static_cast<float>(event->x), static_cast<float>(event->y)};
    self(data)->delegate_.on_input(MouseMoveEvent{position, pressed_of(event->state), modifiers_of(event->state)});
    return TRUE;
  }

  static gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    const Point position{static_cast<float>(event->x), static_cast<float>(event->y)};
    self(data)->delegate_.on_input(MouseExitEvent{position, modifiers_of(event->state)});
    return FALSE;
  }

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    if (clipboard_waiting) return TRUE;
    // GTK reports a wheel notch as a delta of one (smooth deltas in the same
    // unit); a notch scrolls three lines, as on the other desktops, so it
    // moves a page about as far as GTK's own scrolled windows do.
    constexpr float kLinesPerNotch = 3;
    Point delta;
    switch (event->direction) {
      case GDK_SCROLL_UP: delta = {0, -1}; break;
      case GDK_SCROLL_DOWN: delta = {0, 1}; break;
      case GDK_SCROLL_LEFT: delta = {-1, 0}; break;
      case GDK_SCROLL_RIGHT: delta = {1, 0}; break;
      case GDK_SCROLL_SMOOTH: delta = {static_cast<float>(event->delta_x), static_cast<float>(event->delta_y)}; break;
    }
    delta = {delta.x * kLinesPerNotch, delta.y * kLinesPerNotch};
    const Point position{static_cast<float>(event->x), static_cast<float>(event->y)};
    self(data)->delegate_.on_input(ScrollWheelEvent{position, delta, ScrollUnit::Lines, modifiers_of(event->state)});
    return TRUE;
  }

  // A native child of the window that took the focus by a click (a web page
  // being operated) gets its keys through GTK's own propagation: the window
  // sees keys before any child, and keeping them here would leave the page
  // deaf. A click on the content takes the focus back, and so do the focus
  // keys the child leaves (on_child_key_press).
  bool child_has_focus() const {
    GtkWidget* focus = window_ != nullptr ? gtk_window_get_focus(GTK_WINDOW(window_)) : nullptr;
    return focus != nullptr && focus != area_;
  }

  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (clipboard_waiting) return TRUE;
    auto* window = self(data);
    if (window->child_has_focus()) return FALSE;
    // The input method sees keys first while the focus takes text.
    if (window->delegate_.input_handler() != nullptr && gtk_im_context_filter_keypress(window->im_.get(), event)) return TRUE;
    return window->deliver_key_down(event);
  }

  // A key the focused native child did not take on its way up to the
  // window. Tab, Shift+Tab and Escape belong to the window's own focus
  // chain: left to GTK they would move its focus between native widgets
  // (from a page's last link to the next page, never to a control of the
  // content) or be lost, and the keyboard would be stuck in the pages. The
  // content takes the focus back and the key.
  static gboolean on_child_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (clipboard_waiting) return TRUE;
    auto* window = self(data);
    if (!window->child_has_focus() || !returns_to_content(event->keyval)) return FALSE;
    gtk_widget_grab_focus(window->area_);
    return window->deliver_key_down(event);
  }

  static bool returns_to_content(guint keyval) {
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_Escape;
  }

  gboolean deliver_key_down(GdkEventKey* event) {
    Keystroke keystroke;
    keystroke.key = key_name(event->keyval);
    if (keystroke.key.empty()) return FALSE;
    keystroke.modifiers = modifiers_of(event->state);
    keystroke.key_char = typed_text(event->keyval, keystroke.modifiers);
    const bool held = !held_keys_.insert(event->hardware_keycode).second;
    delegate_.on_input(KeyDownEvent{keystroke, held});
    return TRUE;
  }

  static gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (clipboard_waiting) return TRUE;
    auto* window = self(data);
    window->held_keys_.erase(event->hardware_keycode);
    if (window->child_has_focus()) return FALSE;
    if (window->delegate_.input_handler() != nullptr && gtk_im_context_filter_keypress(window->im_.get(), event)) return TRUE;
    Keystroke keystroke;
    keystroke.key = key_name(event->keyval);
    if (keystroke.key.empty()) return FALSE;
    keystroke.modifiers = modifiers_of(event->state);
    window->delegate_.on_input(KeyUpEvent{keystroke});
    return TRUE;
  }

  // Where a drag is over the content. The position GTK hands a drag
  // destination is counted from whichever widget it found under the pointer
  // (under Xvfb it was off by the top layer's own offsets), so the pointer
  // itself is asked where it is; GTK's position, taken into the content,
  // serves where the pointer cannot be asked.
  Point content_point(gint x, gint y) const {
    GdkWindow* gdk_window = area_ != nullptr ? gtk_widget_get_window(area_) : nullptr;
    if (gdk_window != nullptr) {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
      if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
        double pointer_x = 0;
        double pointer_y = 0;
        gdk_window_get_device_position_double(gdk_window, pointer, &pointer_x, &pointer_y, nullptr);
        return {static_cast<float>(pointer_x), static_cast<float>(pointer_y)};
      }
    }
    gint content_x = x;
    gint content_y = y;
    if (window_ != nullptr && area_ != nullptr) gtk_widget_translate_coordinates(window_, area_, x, y, &content_x, &content_y);
    return {static_cast<float>(content_x), static_cast<float>(content_y)};
  }

  // Files dragged in from another program: the source hears copy where an
  // element takes them, a refusal elsewhere.
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* window = self(data);
    const bool files = gtk_drag_dest_find_target(widget, context, nullptr) != GDK_NONE;
    const bool taken = files && window->delegate_.on_external_drag_motion(window->content_point(x, y));
    const bool copy = taken && (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) != 0;
    gdk_drag_status(context, copy ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
    return TRUE;
  }

  // GTK also sends this right before a drop.
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) { self(data)->delegate_.on_external_drag_leave(); }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    const GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) {
      gtk_drag_finish(context, FALSE, FALSE, time);
    } else {
      gtk_drag_get_data(widget, context, target, time);  // answered in drag-data-received
    }
    return TRUE;
  }

  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                                    guint time, gpointer user_data) {
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    ExternalPaths paths;
    if (bytes != nullptr && length > 0) {
      paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }
    auto* window = self(user_data);
    const bool taken = !paths.paths.empty() && window->delegate_.on_external_drop(window->content_point(x, y), std::move(paths));
    gtk_drag_finish(context, taken ? TRUE : FALSE, FALSE, time);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    self(data)->delegate_.on_close_requested();
    return TRUE;  // the toolkit decides, and destroys the window itself
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    gtk_im_context_focus_in(self(data)->im_.get());
    self(data)->delegate_.on_active_changed(true);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    gtk_im_context_focus_out(self(data)->im_.get());
    self(data)->delegate_.on_active_changed(false);
    return FALSE;
  }

  PlatformWindowDelegate& delegate_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  // The tick callback that draws the next frame, while one is asked for.
  guint tick_ = 0;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* stage_ = nullptr;
  GtkWidget* top_ = nullptr;
  ObjectPtr<GtkIMContext> im_;
  Size size_;
  int click_count_ = 1;
  guint last_button_ = 0;
  guint32 last_press_time_ = 0;
  Point last_press_{-100, -100};
  std::unordered_set<guint16> held_keys_;
  GtkPathChooser chooser_;
};

// The toolkit's loop as a GLib source.
struct LoopSource {
  GSource base;
  LoopDriver* driver;
};

gint milliseconds_until(const LoopDriver& driver) {
  auto next = driver.wake_at();
  if (!next) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<gint>(std::min<long long>(left, 1 << 30));
}

gboolean loop_prepare(GSource* source, gint* timeout) {
  if (clipboard_waiting) {
    *timeout = -1;
    return FALSE;
  }
  const LoopDriver& driver = *reinterpret_cast<LoopSource*>(source)->driver;
  if (driver.has_posted()) {
    *timeout = 0;
    return TRUE;
  }
  *timeout = milliseconds_until(driver);
  return *timeout == 0;
}

gboolean loop_check(GSource* source) {
  if (clipboard_waiting) return FALSE;
  const LoopDriver& driver = *reinterpret_cast<LoopSource*>(source)->driver;
  return driver.has_posted() || milliseconds_until(driver) == 0;
}

gboolean loop_dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<LoopSource*>(source)->driver->tick();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs loop_functions = {loop_prepare, loop_check, loop_dispatch, nullptr, nullptr, nullptr};

// The system clipboard. What this process wrote is answered from memory
// while this process still owns the clipboard.
class ClipboardStore {
 public:
  enum Info : guint { Text = 1, Picture = 2, Files = 3 };

  ClipboardStore() : owner_(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
    g_object_set_data(owner_.get(), "toolkit-clipboard", this);
  }
  ~ClipboardStore() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (gtk_clipboard_get_owner(clipboard) == owner_.get()) gtk_clipboard_clear(clipboard);
  }

  void write(const ClipboardItem& item) {
    const TargetListPtr list(gtk_target_list_new(nullptr, 0));
    for (const auto& entry : item.entries) {
      if (std::holds_alternative<std::string>(entry)) {
        gtk_target_list_add_text_targets(list.get(), Text);
      } else if (const auto* picture = std::get_if<ClipboardPicture>(&entry)) {
        gtk_target_list_add(list.get(), picture_atom(picture->format), 0, Picture);
      } else {
        gtk_target_list_add_uri_targets(list.get(), Files);
      }
    }
    const TargetTable table(list.get());
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (table.count() == 0) {
      gtk_clipboard_clear(clipboard);
    } else if (gtk_clipboard_set_with_owner(clipboard, table.entries(), static_cast<guint>(table.count()), &ClipboardStore::provide,
                                            &ClipboardStore::cleared, owner_.get())) {
      written_ = item;
      gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    }
  }

  std::optional<ClipboardItem> read() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (gtk_clipboard_get_owner(clipboard) == owner_.get() && written_) return written_;
    clipboard_waiting = true;
    ClipboardItem item = read_offered(clipboard);
    clipboard_waiting = false;
    // Frames skipped during the wait are drawn now.
    const ListPtr toplevels(gtk_window_list_toplevels());
    for (GList* node = toplevels.get(); node != nullptr; node = node->next) gtk_widget_queue_draw(GTK_WIDGET(node->data));
    if (item.empty()) return std::nullopt;
    return item;
  }

 private:
  // What another program offers on the clipboard: files, a picture and
  // text, each read in a nested loop of GTK's.
  static ClipboardItem read_offered(GtkClipboard* clipboard) {
    ClipboardItem item;
    GdkAtom* listed = nullptr;
    gint count = 0;
    const bool offered = gtk_clipboard_wait_for_targets(clipboard, &listed, &count);
    const GlibMemory<GdkAtom> targets(listed);
    if (!offered) return item;
    if (gtk_targets_include_uri(targets.get(), count)) {
      if (const StringArrayPtr uris{gtk_clipboard_wait_for_uris(clipboard)}) {
        ClipboardFiles files;
        for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
          if (auto path = local_path_from_uri(*uri)) files.paths.push_back(std::move(*path));
        }
        if (!files.paths.empty()) item.entries.emplace_back(std::move(files));
      }
    }
    for (PictureFormat format : {PictureFormat::Png, PictureFormat::Jpeg}) {
      const GdkAtom atom = picture_atom(format);
      if (std::find(targets.get(), targets.get() + count, atom) == targets.get() + count) continue;
      if (const SelectionDataPtr data{gtk_clipboard_wait_for_contents(clipboard, atom)}) {
        gint length = 0;
        const guchar* bytes = gtk_selection_data_get_data_with_length(data.get(), &length);
        if (bytes != nullptr && length > 0) item.entries.emplace_back(ClipboardPicture{format, {bytes, bytes + length}});
        break;
      }
    }
    if (auto text = read_utf8_text(clipboard, targets.get(), count)) {
      if (!text->empty()) item.entries.emplace_back(std::move(*text));
    } else if (gtk_targets_include_text(targets.get(), count)) {
      if (const GlibMemory<gchar> text{gtk_clipboard_wait_for_text(clipboard)}) {
        if (*text != 0) item.entries.emplace_back(std::string(text.get()));
      }
    }
    return item;
  }

  // Text offered as UTF-8, every byte of it. GTK's own text reading ends at
  // the first NUL, which would silently drop the rest of a paste; the
  // bytes are kept whole here, and the text input decides what to do with
  // them. None when no UTF-8 target is offered or its data cannot be read.
  static std::optional<std::string> read_utf8_text(GtkClipboard* clipboard, const GdkAtom* targets, gint count) {
    for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
      const GdkAtom atom = gdk_atom_intern_static_string(name);
      if (std::find(targets, targets + count, atom) == targets + count) continue;
      const SelectionDataPtr data{gtk_clipboard_wait_for_contents(clipboard, atom)};
      if (!data) continue;
      gint length = 0;
      const guchar* bytes = gtk_selection_data_get_data_with_length(data.get(), &length);
      if (bytes == nullptr || length < 0) continue;
      return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    return std::nullopt;
  }

  static GdkAtom picture_atom(PictureFormat format) {
    return gdk_atom_intern_static_string(format == PictureFormat::Png ? "image/png" : "image/jpeg");
  }

  static ClipboardStore* store_of(gpointer owner) {
    return static_cast<ClipboardStore*>(g_object_get_data(G_OBJECT(owner), "toolkit-clipboard"));
  }

  static void provide(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
    ClipboardStore* store = store_of(owner);
    if (store == nullptr || !store->written_) return;
    for (const auto& entry : store->written_->entries) {
      if (const auto* text = std::get_if<std::string>(&entry); text != nullptr && info == Text) {
        gtk_selection_data_set_text(data, text->c_str(), static_cast<gint>(text->size()));
        return;
      }
      if (const auto* picture = std::get_if<ClipboardPicture>(&entry);
          picture != nullptr && info == Picture && gtk_selection_data_get_target(data) == picture_atom(picture->format)) {
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, picture->bytes.data(),
                               static_cast<gint>(picture->bytes.size()));
        return;
      }
      if (const auto* files = std::get_if<ClipboardFiles>(&entry); files != nullptr && info == Files) {
        std::vector<GlibMemory<gchar>> owned;
        std::vector<gchar*> uris;  // NULL-terminated, as GTK reads it
        for (const auto& path : files->paths) {
          owned.emplace_back(g_filename_to_uri(path.c_str(), nullptr, nullptr));
          uris.push_back(owned.back().get());
        }
        uris.push_back(nullptr);
        gtk_selection_data_set_uris(data, uris.data());
        return;
      }
    }
  }

  static void cleared(GtkClipboard*, gpointer owner) {
    if (ClipboardStore* store = store_of(owner)) store->written_.reset();
  }

  ObjectPtr<GObject> owner_;
  std::optional<ClipboardItem> written_;
};

}  // namespace

NestedWaitGuard::NestedWaitGuard() : previous_(clipboard_waiting) { clipboard_waiting = true; }

NestedWaitGuard::~NestedWaitGuard() {
  clipboard_waiting = previous_;
  if (previous_) return;
  const ListPtr toplevels(gtk_window_list_toplevels());
  for (GList* node = toplevels.get(); node != nullptr; node = node->next) gtk_widget_queue_draw(GTK_WIDGET(node->data));
}

namespace {

// The primary monitor, else the first; none without a display.
GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
}

Bounds bounds_of(const GdkRectangle& area) {
  return Bounds{{static_cast<float>(area.x), static_cast<float>(area.y)},
                {static_cast<float>(area.width), static_cast<float>(area.height)}};
}

class GtkPlatform final : public Platform {
 public:
  std::string_view name() const override { return "gtk"; }

  quro_core::Result<std::unique_ptr<PlatformWindow>> open_window(const PlatformWindowOptions& options,
                                                                 PlatformWindowDelegate& delegate) override {
    return std::unique_ptr<PlatformWindow>(std::make_unique<GtkPlatformWindow>(options, delegate));
  }

  std::optional<Bounds> primary_display() const override {
    GdkMonitor* monitor = primary_monitor();
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return bounds_of(area);
  }

  std::optional<Bounds> work_area() const override {
    GdkMonitor* monitor = primary_monitor();
    if (monitor == nullptr) return std::nullopt;
    // In application pixels, as window sizes are: under GDK_SCALE=2 a
    // 2560 × 1440 screen is a work area of at most 1280 × 720.
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return bounds_of(area);
  }

  void run(LoopDriver& driver) override {
    quit_ = false;
    const SourcePtr source(g_source_new(&loop_functions, sizeof(LoopSource)));
    reinterpret_cast<LoopSource*>(source.get())->driver = &driver;
    // Below GTK's layout and drawing and below a web view's own dispatch
    // (G_PRIORITY_HIGH_IDLE): at the default priority a loop that is always
    // due under load starves them, and a page's answers wait as long as the
    // app stays busy.
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT_IDLE);
    g_source_attach(source.get(), nullptr);
    driver.launch();
    if (!quit_) {
      running_ = true;
      gtk_main();
      running_ = false;
    }
  }

  void quit() override {
    quit_ = true;
    if (running_) gtk_main_quit();
  }

  // The loop's own thread runs the loop's prepare before it polls again, and
  // sees what it posted there: waking its own poll only cost each timer a
  // second pass through the loop.
  void wake() override {
    if (!g_main_context_is_owner(nullptr)) g_main_context_wakeup(nullptr);
  }
  void activate() override {}
  void write_to_clipboard(const ClipboardItem& item) override { clipboard_.write(item); }
  // The default handler may take a while to start (a browser's first
  // window), so it is asked from a thread of its own and never waited for.
  void open_url(const std::string& url, std::function<void(std::string)> failed) override {
    std::thread([url, failed = std::move(failed)] {
      GError* raw = nullptr;
      const bool launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
      ErrorPtr error(raw);
      if (!launched && failed) failed(error && error->message != nullptr ? error->message : "");
    }).detach();
  }
  std::optional<ClipboardItem> read_from_clipboard() override { return clipboard_.read(); }

 private:
  ClipboardStore clipboard_;
  bool quit_ = false;
  bool running_ = false;
};

}  // namespace

void set_gtk_environment() {
  // The window draws with Cairo only. Native views in its stage (web
  // views) otherwise hand their pictures through GDK's GL on X11, which
  // paints nothing where their container clips them (a page cut by the
  // board's edge shows the window's colour); without GL they paint through
  // Cairo. A GDK_GL the user set stays as it is.
  g_setenv("GDK_GL", "disable", FALSE);
  // Without a session bus GSettings cannot reach dconf, and every use of
  // the file chooser then prints dozens of warnings while saving nothing;
  // its settings live in memory for the run instead. A backend the user
  // chose stays.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  const bool bus_socket = runtime != nullptr && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr && !bus_socket) g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
}

quro_core::Result<std::unique_ptr<Platform>> gtk_platform() {
  set_gtk_environment();
  if (!gtk_init_check(nullptr, nullptr)) return quro_core::fail("GTK cannot open the display (is DISPLAY set?)");
  return std::unique_ptr<Platform>(std::make_unique<GtkPlatform>());
}

}  // namespace toolkit
