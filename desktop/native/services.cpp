// The pointer, keep-awake, cursor and sound functions of services.h.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "kit/log.h"
#include "native/services.h"
#include "toolkit/platform/platform.h"
#include "toolkit/window.h"

namespace {

GtkWidget* services_area(void* view) {
  auto* window = static_cast<toolkit::Window*>(view);
  if (window == nullptr || window->removed() || window->platform_window() == nullptr) return nullptr;
  return static_cast<GtkWidget*>(window->platform_window()->native_part(toolkit::NativePart::Content));
}

// Keep-awake: whether it is on, and the desktop's inhibit cookie when the
// screensaver interface took the call.
struct Awake {
  bool on = false;
  bool inhibited = false;
  guint32 cookie = 0;
  GDBusConnection* bus = nullptr;
};
Awake awake;

GDBusConnection* session_bus() {
  // No session bus: nothing to ask, and no autolaunch of one either.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || address[0] == 0) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

}  // namespace

extern "C" {

std::int32_t kelu_pointer(void* view, double* x, double* y) {
  GtkWidget* area = services_area(view);
  GdkWindow* window = area != nullptr ? gtk_widget_get_window(area) : nullptr;
  if (window == nullptr) return 0;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return 0;
  double px = 0;
  double py = 0;
  gdk_window_get_device_position_double(window, pointer, &px, &py, nullptr);
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
  return 1;
}

void kelu_keep_awake(std::int32_t on) {
  if ((on != 0) == awake.on) return;
  awake.on = on != 0;
  if (awake.on) {
    awake.bus = session_bus();
    if (awake.bus == nullptr) {
      quro_core::kit::log::info("保持唤醒：没有会话总线，未向桌面申请");
      return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        awake.bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
        "Inhibit", g_variant_new("(ss)", "QuroClass", "上课中"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &awake.cookie);
      g_variant_unref(reply);
      awake.inhibited = true;
    }
    return;
  }
  if (awake.inhibited && awake.bus != nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(awake.bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                  "org.freedesktop.ScreenSaver", "UnInhibit",
                                                  g_variant_new("(u)", awake.cookie), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  2000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }
  awake.inhibited = false;
  awake.cookie = 0;
  if (awake.bus != nullptr) g_object_unref(awake.bus);
  awake.bus = nullptr;
}

std::int32_t kelu_keep_awake_state(std::int32_t* inhibited) {
  if (inhibited != nullptr) *inhibited = awake.inhibited ? 1 : 0;
  return awake.on ? 1 : 0;
}

void kelu_cursor_hidden(void) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (under == nullptr) return;
  GdkWindow* toplevel = gdk_window_get_toplevel(under);
  gpointer widget = nullptr;
  gdk_window_get_user_data(toplevel, &widget);
  // Only our own windows, never dialogs.
  if (widget == nullptr || !GTK_IS_WINDOW(widget) || gtk_window_get_type_hint(GTK_WINDOW(widget)) != GDK_WINDOW_TYPE_HINT_NORMAL) {
    return;
  }
  static GdkCursor* blank = nullptr;
  if (blank == nullptr) blank = gdk_cursor_new_from_name(display, "none");
  if (blank == nullptr) blank = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
  if (gdk_window_get_cursor(under) != blank) gdk_window_set_cursor(under, blank);
}

void kelu_host_play_sound(std::int32_t ping) {
  (void)ping;  // the bell has one voice
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

}
