#include "native/module.h"

#include <gmodule.h>

#include <system_error>

#include "kit/log.h"

namespace kelu {

std::expected<std::filesystem::path, std::string> module_path(std::string_view file_name) {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.is_absolute()) return std::unexpected(std::string("找不到本程序所在的文件夹"));
  return executable.parent_path() / file_name;
}

std::expected<const void*, std::string> load_module(const std::filesystem::path& path, const char* entry,
                                                    std::string_view what) {
  // Through GModule rather than dlopen itself: its lock (taken before the
  // dynamic linker's) is the one GStreamer's threads take when they load
  // plugins, and libsoup's constructor takes it again while the module
  // loads; a bare dlopen here would hold the linker's lock while waiting
  // for GModule's, and deadlock against them. Bound at once (no lazy
  // binding), so that a module that does not fit this program fails here.
  GModule* module = g_module_open_full(path.c_str(), G_MODULE_BIND_LOCAL, nullptr);
  if (module == nullptr) {
    const char* reason = g_module_error();
    return std::unexpected(std::string(what) + "无法加载（" + path.string() + "）：" + (reason != nullptr ? reason : "未知原因"));
  }
  using Entry = const void* (*)();
  gpointer symbol = nullptr;
  const Entry function = g_module_symbol(module, entry, &symbol) ? reinterpret_cast<Entry>(symbol) : nullptr;
  const void* table = function != nullptr ? function() : nullptr;
  if (table == nullptr) {
    g_module_close(module);
    return std::unexpected(std::string(what) + "不完整（" + path.string() + "）：缺少入口 " + entry);
  }
  g_module_make_resident(module);
  return table;
}

std::expected<const void*, std::string> module_table(const void* linked, std::string_view file_name, const char* entry,
                                                     std::string_view what) {
  if (linked != nullptr) return linked;
  auto path = module_path(file_name);
  auto table = path ? load_module(*path, entry, what)
                    : std::expected<const void*, std::string>(std::unexpected(path.error() + "，无法加载" + std::string(what)));
  if (!table) quro_core::kit::log::error(table.error());
  return table;
}

}  // namespace kelu
