// The menu-bar item as a status notifier item (libayatana-appindicator3),
// shown when a session bus is reachable. Its menu entries store click codes
// in one slot that the shell polls. The pictures are decoded with
// gdk-pixbuf whether or not the item can be shown, so the shell's check of
// its picture needs no tray host.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "native/kelu.h"
#include "native/runtime_folder.h"
#include "native/tray_host.h"

namespace {

std::atomic<std::int32_t> tray_pending{0};

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using IndicatorPtr = std::unique_ptr<AppIndicator, GObjectRelease>;

struct TrayItem {
  bool started = false;
  int decoded = 0;
  // Held while the item lives: the indicator watches for the tray host and
  // fetches the bus separately, and if the host's name is found before the
  // bus arrives it asks for the host with no bus at all (a GLib critical,
  // and the item never registers). An open bus is at hand at once.
  std::unique_ptr<GDBusConnection, GObjectRelease> bus;
  IndicatorPtr indicator;
  GtkWidget* menu = nullptr;  // owned through a sunk reference
  std::optional<std::filesystem::path> icon_file;
};

TrayItem& tray_item() {
  static TrayItem item;
  return item;
}

bool decodes(std::span<const std::uint8_t> png) {
  if (png.empty()) return false;
  std::unique_ptr<GdkPixbufLoader, GObjectRelease> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return false;
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
  return written && closed && gdk_pixbuf_loader_get_pixbuf(loader.get()) != nullptr;
}

// The session bus when one answers, without starting one. Without a
// display (headless windows) there is no GTK to show the item's menu either.
GDBusConnection* reachable_session_bus() {
  if (gdk_display_get_default() == nullptr) return nullptr;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const auto folder = native::runtime_base();
  const bool listed = (address != nullptr && *address != 0) || (folder && std::filesystem::exists(*folder / "bus"));
  if (!listed) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

// The icon file the tray host reads: private to the user.
std::optional<std::filesystem::path> write_icon(std::span<const std::uint8_t> png) {
  auto folder = native::runtime_folder();
  if (!folder) return std::nullopt;
  const auto path = *folder / "tray-icon.png";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t written = 0;
  while (ok && written < png.size()) {
    const ssize_t n = ::write(fd, png.data() + written, png.size() - written);
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    std::filesystem::remove(path);
    return std::nullopt;
  }
  return path;
}

void add_entry(GtkWidget* menu, const char* label, std::int32_t code) {
  GtkWidget* entry = gtk_menu_item_new_with_label(label);
  g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                     kelu_tray_post(static_cast<std::int32_t>(GPOINTER_TO_INT(data)));
                   }),
                   GINT_TO_POINTER(code));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
}

void show_item(TrayItem& item, std::span<const std::uint8_t> picture) {
  item.icon_file = write_icon(picture);
  if (!item.icon_file) return;
  item.indicator.reset(app_indicator_new("quroclass", item.icon_file->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  app_indicator_set_icon_full(item.indicator.get(), item.icon_file->c_str(), "QuroClass");
  app_indicator_set_title(item.indicator.get(), "QuroClass");
  item.menu = gtk_menu_new();
  g_object_ref_sink(item.menu);
  add_entry(item.menu, "打开 QuroClass", 1);
  gtk_menu_shell_append(GTK_MENU_SHELL(item.menu), gtk_separator_menu_item_new());
  add_entry(item.menu, "退出 QuroClass", 2);
  gtk_widget_show_all(item.menu);
  app_indicator_set_menu(item.indicator.get(), GTK_MENU(item.menu));
  app_indicator_set_status(item.indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace

extern "C" {

std::int32_t kelu_tray_start(const std::uint8_t* icon, std::uint64_t icon_length, const std::uint8_t* icon_2x,
                             std::uint64_t icon_2x_length) {
  TrayItem& item = tray_item();
  if (item.started) return 1;
  item.started = true;
  const std::span<const std::uint8_t> small(icon, icon != nullptr ? icon_length : 0);
  const std::span<const std::uint8_t> large(icon_2x, icon_2x != nullptr ? icon_2x_length : 0);
  item.decoded = (decodes(small) ? 1 : 0) + (decodes(large) ? 1 : 0);
  if (item.decoded > 0) {
    item.bus.reset(reachable_session_bus());
    if (item.bus) show_item(item, decodes(large) ? large : small);
  }
  return 1;
}

void kelu_tray_stop(void) {
  TrayItem& item = tray_item();
  if (!item.started) return;
  item.indicator.reset();
  item.bus.reset();
  if (item.menu != nullptr) {
    gtk_widget_destroy(item.menu);
    g_object_unref(item.menu);
    item.menu = nullptr;
  }
  if (item.icon_file) {
    std::error_code ignored;
    std::filesystem::remove(*item.icon_file, ignored);
    item.icon_file.reset();
  }
  item.started = false;
  item.decoded = 0;
}

std::int32_t kelu_tray_take(void) { return tray_pending.exchange(0); }

void kelu_tray_post(std::int32_t code) { tray_pending.store(code); }

std::int32_t kelu_tray_icon(std::uint32_t* width) {
  const TrayItem& item = tray_item();
  const bool pictured = item.started && item.decoded > 0;
  if (width != nullptr) *width = pictured ? 18 : 0;
  return pictured && item.decoded == 2 ? 1 : 0;
}

std::int32_t kelu_tray_shown(void) { return tray_item().indicator && native::tray_host_present() ? 1 : 0; }

void kelu_tray_note(const char*) {}

}
