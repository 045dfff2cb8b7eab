#include "native/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace native {

std::optional<std::filesystem::path> runtime_base() {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  if (base == nullptr || *base != '/') return std::nullopt;
  return std::filesystem::path(base);
}

std::optional<std::filesystem::path> runtime_folder() {
  auto base = runtime_base();
  if (!base) return std::nullopt;
  auto folder = *base / "quroclass";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return std::nullopt;
  return folder;
}

}  // namespace native
