/*
 * Finds out whether a status item would be seen by asking two sources in turn: the notifier
 * watcher over D-Bus, then the owner of the X11 tray selection, which is looked up only when the
 * first says no. A failure on either path counts as no host. Nothing is cached, so the answer
 * follows hosts that come and go, at the cost of a blocking call each time.
 */
#include "native/tray_host.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <memory>
#include <string>

namespace native {
namespace {

struct VariantRelease {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// The watcher's own answer: a name without an owner is not started for
// the question (a tray host starts the watcher, not its clients).
bool notifier_host_registered() {
  const std::unique_ptr<GDBusConnection, ObjectRelease> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  // Blocks for at most 1000 ms. No error is collected, since a timeout and an absent watcher both
  // come back as null and mean the same here.
  const std::unique_ptr<GVariant, VariantRelease> reply(g_dbus_connection_call_sync(
      bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
  if (!reply) return false;
  GVariant* boxed = nullptr;
  // Unpacking "v" hands out a new reference to the inner value, so it needs its own release
  // besides the reply's.
  g_variant_get(reply.get(), "(v)", &boxed);
  const std::unique_ptr<GVariant, VariantRelease> value(boxed);
  return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
}

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  // The X11 calls below are valid only on an X11 display; on Wayland the answer stops here.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

}  // namespace

bool tray_host_present() { return notifier_host_registered() || xembed_tray_present(); }

}  // namespace native
