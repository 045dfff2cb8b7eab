#include "kit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quro_core::kit {
namespace {

Result<void> sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_reason("open folder"));
  if (::fsync(fd.get()) != 0) return fail(system_reason("fsync folder"));
  return ok();
}

}  // namespace

std::string system_reason(std::string_view what) {
  const int error = errno;
  std::string text(what);
  text.append(": ").append(std::strerror(error));
  return text;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_reason("write"));
    }
    // Nothing written for a non-empty buffer would loop for ever.
    if (written == 0) return fail("write: no progress");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

int UniqueFd::close() { return ::close(release()); }

Result<std::string> read_all(int fd, std::size_t max_bytes) {
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_reason("read"));
    }
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) return fail("too large");
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return fail("create folder: " + error.message());
  }
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    return fail(system_reason("create folder"));
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_reason("open folder"));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_reason("stat folder"));
  if (!S_ISDIR(info.st_mode)) return fail("not a folder");
  if (info.st_uid != ::geteuid()) return fail("folder belongs to another user");
  if ((info.st_mode & 07777) != kPrivateFolderMode && ::fchmod(fd.get(), kPrivateFolderMode) != 0) {
    return fail(system_reason("chmod folder"));
  }
  return ok();
}

Result<void> save_atomic(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  std::string temporary = (folder / ".tmpXXXXXX").string();
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(system_reason("create temporary file"));
  auto cleanup_on_failure = [&](std::string message) {
    ::unlink(temporary.c_str());
    return fail(std::move(message));
  };
  if (::fchmod(fd.get(), mode) != 0) return cleanup_on_failure(system_reason("chmod"));
  if (auto written = write_all(fd.get(), bytes); !written) return cleanup_on_failure(written.error());
  if (::fsync(fd.get()) != 0) return cleanup_on_failure(system_reason("fsync"));
  if (fd.close() != 0) return cleanup_on_failure(system_reason("close"));
  if (::rename(temporary.c_str(), file.c_str()) != 0) return cleanup_on_failure(system_reason("rename"));
  return sync_folder(folder);
}

Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& file,
                                                     std::size_t max_bytes) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP) return fail("is a symbolic link");
    return fail(system_reason("open"));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_reason("stat"));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<std::size_t>(info.st_size) > max_bytes) return fail("file too large");
  // The file may grow after fstat; the cap holds for what is read.
  auto bytes = read_all(fd.get(), max_bytes);
  if (!bytes) return fail(bytes.error() == "too large" ? "file too large" : bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

Result<void> remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(system_reason("remove"));
  return ok();
}

}  // namespace quro_core::kit
