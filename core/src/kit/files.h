// Saving and reading per-user state files safely.
//
// Saved state is written to a temporary file in the same folder, flushed,
// and moved over the old file by one atomic rename, so a crash leaves the old
// file or the new one, never a mix. Paths are opened without following a
// final symbolic link and checked with fstat, so a planted link cannot
// redirect a write or a read. Failures are short English reasons; callers
// turn them into their own messages.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::kit {

inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Owns a file descriptor and closes it on every path out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now and reports the close's own failure (the last chance to see a
  // write error on some file systems): 0 or -1 with errno.
  int close();

 private:
  int fd_;
};

// "what: " and the system's text for the current errno, for failures of
// system calls.
std::string system_reason(std::string_view what);

// Writes all of `bytes` to `fd`, going on after interruptions and short
// writes. Fails with "write: " and the system's reason.
Result<void> write_all(int fd, std::string_view bytes);

// Reads from `fd` until its end, failing once more than `max_bytes` arrive.
// The failure text for too much is exactly "too large".
Result<std::string> read_all(int fd, std::size_t max_bytes);

// Creates `folder` and its missing parents with mode 0700 and makes sure the
// folder itself is a real folder (not a link) owned by this user with mode
// 0700, tightening the mode of an existing one.
Result<void> make_private_folder(const std::filesystem::path& folder);

// Replaces `file` with `bytes` atomically; the new file has `mode`. The
// folder must exist. The temporary file is ".tmp" and six random letters and
// digits, in the same folder. A symbolic link at `file` is replaced, never
// followed.
Result<void> save_atomic(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = kPrivateFileMode);

// Reads a regular file of at most `max_bytes`. None when it does not exist;
// a failure for a link, a non-regular file, or one that is too large.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& file,
                                                     std::size_t max_bytes);

// Removes `file` if present (a link is removed, not its target).
Result<void> remove_file(const std::filesystem::path& file);

}  // namespace quro_core::kit
