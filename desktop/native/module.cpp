#include "native/module.h"

#include <dlfcn.h>

#include <system_error>

namespace kelu {

std::expected<std::filesystem::path, std::string> module_path(std::string_view file_name) {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.is_absolute()) return std::unexpected(std::string("找不到本程序所在的文件夹"));
  return executable.parent_path() / file_name;
}

std::expected<const void*, std::string> load_module(const std::filesystem::path& path, const char* entry,
                                                    std::string_view what) {
  // Bound at once, so that a module that does not fit this program fails
  // here rather than at some later call.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    return std::unexpected(std::string(what) + "无法加载（" + path.string() + "）：" + (reason != nullptr ? reason : "未知原因"));
  }
  using Entry = const void* (*)();
  auto function = reinterpret_cast<Entry>(::dlsym(module, entry));
  const void* table = function != nullptr ? function() : nullptr;
  if (table == nullptr) {
    ::dlclose(module);
    return std::unexpected(std::string(what) + "不完整（" + path.string() + "）：缺少入口 " + entry);
  }
  return table;
}

}  // namespace kelu
