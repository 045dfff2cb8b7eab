#include "credentials.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/crypto.h"
#include "kit/files.h"

namespace quro_core::credentials {
namespace {

// Names as Rust's io::ErrorKind spells them, which is what the warnings of
// the saved-login code have always carried.
std::string kind_name(int error) {
  switch (error) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case EROFS: return "ReadOnlyFilesystem";
    case ENOSPC: return "StorageFull";
    case EINTR: return "Interrupted";
    default: return "Other";
  }
}

std::unexpected<IoFailure> io_failure(int error) {
  return std::unexpected(IoFailure{kind_name(error), std::strerror(error)});
}

std::unexpected<IoFailure> other(std::string text) {
  return std::unexpected(IoFailure{"Other", std::move(text)});
}

}  // namespace

IoResult<std::filesystem::path> LoginStore::path(std::string_view address) const {
  if (!folder_) return other("User data directory unavailable");
  return *folder_ / (kit::sha256_hex(address) + ".json");
}

IoResult<std::optional<std::string>> LoginStore::load(std::string_view address) const {
  auto file = path(address);
  if (!file) return std::unexpected(file.error());
  kit::remove_stale_temporaries(file->parent_path());
  // Opening without following a link and then checking the opened file
  // makes the check and the use one step: nothing can be swapped between.
  kit::UniqueFd fd(::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP) return other("Invalid login file");
    return io_failure(errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return io_failure(errno);
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxLoginFileBytes) {
    return other("Invalid login file");
  }
  if (::fchmod(fd.get(), kit::kPrivateFileMode) != 0) return io_failure(errno);
  auto bytes = kit::read_all(fd.get(), kMaxLoginFileBytes);
  if (!bytes) {
    if (bytes.error() == "too large") return other("Login file too large");
    return other(bytes.error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

IoResult<void> LoginStore::save(std::string_view address, std::string_view bytes) const {
  if (bytes.size() > kMaxLoginFileBytes) return other("Login file too large");
  auto file = path(address);
  if (!file) return std::unexpected(file.error());
  const std::filesystem::path folder = file->parent_path();
  // The failing call's errno is still set: nothing after it makes a call.
  if (!kit::make_folders(folder)) return io_failure(errno);
  {
    kit::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid()) {
      if (errno == ELOOP || errno == ENOTDIR) return other("Invalid login directory");
      return io_failure(errno);
    }
    if (::fchmod(directory.get(), kit::kPrivateFolderMode) != 0) return io_failure(errno);
  }
  if (auto saved = kit::save_atomic(*file, bytes, kit::kPrivateFileMode); !saved) {
    return other(saved.error());
  }
  return {};
}

IoResult<void> LoginStore::remove(std::string_view address) const {
  auto file = path(address);
  if (!file) return std::unexpected(file.error());
  if (::unlink(file->c_str()) != 0 && errno != ENOENT) return io_failure(errno);
  // What a save killed before its rename left is a copy of the same login.
  kit::remove_stale_temporaries(file->parent_path());
  return {};
}

Result<void> open_browser(const std::string& address) {
  // An argument vector, never a shell: the address cannot smuggle commands.
  std::string program = "xdg-open";
  std::string argument = address;
  char* const arguments[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, arguments, environ) != 0) {
    return std::unexpected<std::string>("无法打开系统浏览器");
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected<std::string>("无法打开系统浏览器");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected<std::string>("无法打开系统浏览器");
  }
  return {};
}

}  // namespace quro_core::credentials
