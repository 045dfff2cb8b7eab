// Saving and reading per-user state files safely.
//
// Saved state is written to a temporary file in the same folder, flushed,
// and moved over the old file by one atomic rename, so a crash leaves the old
// file or the new one, never a mix. Paths are opened without following a
// final symbolic link and checked with fstat, so a planted link cannot
// redirect a write or a read. Failures are short English reasons; callers
// turn them into their own messages.
//
// A crash between writing a temporary and renaming it leaves the temporary
// behind, a whole copy of what was being saved (a refresh token, a class's
// chat). Each save holds an flock on its temporary from creating it until the
// rename, and the kernel drops that lock however the writer ends; so a
// temporary nobody holds locked is a leftover, and the next save or load in
// its folder removes it. A lock and not the writer's process id: ids are
// reused, and a process in another pid namespace (a sandbox, a container, a
// second machine on a shared home folder) cannot tell whose an id is.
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

// A new folder `prefix` + six random letters and digits inside `parent`
// (the system's temporary folder when empty), created exclusively with mode
// 0700, so no other user can have made or linked it first.
Result<std::filesystem::path> make_temporary_folder(const std::filesystem::path& parent, std::string_view prefix);

// Creates every missing folder of `folder`, parents first, each with mode
// 0700 (as the file-creation mask allows); folders that exist are left as
// they are.
Result<void> make_folders(const std::filesystem::path& folder);

// Creates `folder` and its missing parents with mode 0700 and makes sure the
// folder itself is a real folder (not a link) owned by this user with mode
// 0700, tightening the mode of an existing one.
Result<void> make_private_folder(const std::filesystem::path& folder);

// The temporary file of one atomic save, in a folder open as a descriptor:
// ".tmp" and six random letters and digits, created exclusively (an existing
// name, link or not, is never opened) and locked until it is renamed or
// removed. Removed again unless it was renamed.
class SaveTemporary {
 public:
  // Creates one in `folder` (a descriptor that must outlive it) with exactly
  // `mode`, after removing the leftovers of dead writers there.
  static Result<SaveTemporary> create(int folder, mode_t mode);

  SaveTemporary(SaveTemporary&& other) noexcept;
  SaveTemporary& operator=(SaveTemporary&&) = delete;
  SaveTemporary(const SaveTemporary&) = delete;
  SaveTemporary& operator=(const SaveTemporary&) = delete;
  ~SaveTemporary();

  // For writing; -1 once closed.
  int fd() const { return file_.get(); }
  const std::string& name() const { return name_; }
  // Closes the descriptor for writing and reports the close's own failure
  // (0, or -1 with errno); the lock stays until the rename.
  int close() { return file_.close(); }
  // Renames the temporary over `file_name` in the same folder: 0, or -1
  // with errno (the temporary is then still there, and still removed).
  int rename_to(const std::string& file_name);

 private:
  SaveTemporary(int folder, std::string name, UniqueFd file, UniqueFd lock);

  int folder_;
  std::string name_;  // empty once renamed
  UniqueFd file_;
  // A second descriptor of the same open file: the flock belongs to the
  // open file, so it outlives `close` and is let go only after the rename.
  UniqueFd lock_;
};

// Removes what dead writers left in `folder`: the regular files of this user
// named like a `SaveTemporary` that no live save holds locked. Follows no
// link and ignores every error (the leftovers then wait for the next try).
void remove_stale_temporaries(const std::filesystem::path& folder);

// Replaces `file` with `bytes` atomically; the new file has `mode`. The
// folder must exist. Writes through a `SaveTemporary` in the same folder. A
// symbolic link at `file` is replaced, never followed.
Result<void> save_atomic(const std::filesystem::path& file, std::string_view bytes,
                         mode_t mode = kPrivateFileMode);

// Reads a regular file of at most `max_bytes`. None when it does not exist;
// a failure for a link, a non-regular file, or one that is too large. Like a
// save, it first removes the leftovers of dead writers in the file's folder.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& file,
                                                     std::size_t max_bytes);

// Removes `file` if present (a link is removed, not its target).
Result<void> remove_file(const std::filesystem::path& file);

// For tests: called, when set, once a save's temporary is written, flushed
// and closed, just before it is renamed, with the temporary's name; a test
// stops a writer there as a crash would. The program never sets it.
using BeforeRename = void (*)(std::string_view temporary_name);
void set_before_rename(BeforeRename hook);

}  // namespace quro_core::kit
