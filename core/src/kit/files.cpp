/*
 * Saves, reads and removes files through POSIX calls, with the clean-up of abandoned temporaries
 * built into both saving and loading. A save opens the target's folder, creates a locked temporary
 * there, writes and flushes it, closes it, renames it and flushes the folder. Writers and sweeps
 * coordinate through flock alone: a writer keeps its lock until the rename is done, and a sweep
 * deletes a file after getting that lock itself. Since a name can change hands between two calls,
 * both sides compare device and inode after locking. System call failures travel as text built
 * from errno.
 */
#include "kit/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kit/random.h"

namespace quro_core::kit {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp";
constexpr std::size_t kTemporaryLetters = 6;
constexpr std::string_view kTemporaryAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Read once per rename into a local, so the null test and the call see the same pointer even if
// another thread changes it.
std::atomic<BeforeRename> before_rename{nullptr};

std::string temporary_name() {
  std::string name(kTemporaryPrefix);
  for (const char byte : system_random().bytes(kTemporaryLetters)) {
    // The cast reads the byte as 0 to 255; 200, for example, gives 200 - 3 * 62 = 14, the letter
    // O. Uniqueness rests on the exclusive create, not on this choice.
    name += kTemporaryAlphabet[static_cast<unsigned char>(byte) % kTemporaryAlphabet.size()];
  }
  return name;
}

// Must accept exactly what temporary_name can produce: a looser test would expose other files to
// the sweep, a tighter one would leave leftovers behind. ".tmpAb3xY9" passes, ".tmp-Ab3xY" does
// not.
bool is_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters || !name.starts_with(kTemporaryPrefix)) {
    return false;
  }
  return name.substr(kTemporaryPrefix.size()).find_first_not_of(kTemporaryAlphabet) == std::string_view::npos;
}

// Inode numbers are unique within one file system, so the device has to match too.
bool same_file(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Takes the writer's lock on a temporary just created under `name` and
// makes sure the name still leads to it: a sweep that opened the file
// before the lock was taken may have removed it as a leftover. False then;
// the caller starts again under a new name. Where the file system has no
// locks, the save goes on without one: sweeps there cannot lock either and
// so never remove anything.
bool lock_as_live(int folder, const std::string& name, int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;
  }
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(opened, named);
}

// Removes `name` in `folder` when it is a leftover: a regular file of this
// user that no writer holds locked. The lock is held while removing, and
// the name must still lead to the file that was locked.
void remove_if_stale(int folder, const std::string& name) {
  struct stat named {};
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return;
  // O_NONBLOCK keeps the open from hanging should the name have become a FIFO since the look
  // above.
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return;
  // An flock belongs to the open file, not to the process, so a save in another thread of this
  // program is respected as well.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a live save, or no locks here
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !same_file(opened, named)) return;
  // A writer may have renamed its file into place and let go of the lock after the first look; the
  // locked file is then the saved state, and the name is gone or leads to something else.
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(opened, named)) return;
  ::unlinkat(folder, name.c_str(), 0);
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

void remove_stale_temporaries_at(int folder) {
  // A descriptor of its own: the directory stream takes it over.
  UniqueFd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own.valid()) return;
  const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(own.get()));
  // On failure the descriptor still belongs to own, which closes it; after success closedir does,
  // so own has to give it up.
  if (!directory) return;
  (void)own.release();
  // Names first, removals after: removing while reading leaves the
  // stream's later entries unspecified.
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(directory.get())) {
    if (is_temporary_name(entry->d_name)) candidates.emplace_back(entry->d_name);
  }
  for (const std::string& name : candidates) remove_if_stale(folder, name);
}

// A bare name such as "state.json" has no parent path and means the current folder.
UniqueFd open_folder_of(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Flushing a file does not cover its name; the folder's own fsync makes a rename in it last
// through a power loss.
Result<void> sync_folder(int folder) {
  if (::fsync(folder) != 0) return fail(system_reason("fsync folder"));
  return ok();
}

}  // namespace

std::string system_reason(std::string_view what) {
  // Taken before anything else, since building the string may change errno.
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
    // After a short write, say 4096 of 10000 bytes, the loop goes on with the remaining 5904.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ok();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its dead number.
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

// Ownership is given up before closing, so the destructor cannot close the same number again after
// the system has handed it to another file.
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
    // Tested before appending, so the result never exceeds the cap, while exactly max_bytes is
    // accepted: with a cap of 20000, 16384 and then 3616 bytes pass, and one more fails.
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) return fail("too large");
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Result<std::filesystem::path> make_temporary_folder(const std::filesystem::path& parent, std::string_view prefix) {
  std::filesystem::path base = parent;
  if (base.empty()) {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
  }
  // mkdtemp overwrites the six X's in place, so this needs a writable buffer, which afterwards
  // holds the real name.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(system_reason("mkdtemp"));
  return std::filesystem::path(pattern);
}

Result<void> make_folders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  // For "/a/b" the root is added to the path but not created, then "/a" and "/a/b" are. A trailing
  // slash yields an empty part, skipped likewise.
  for (const auto& part : folder) {
    made /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(made.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return fail(system_reason("create folder"));
  }
  return ok();
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
  if (folder.has_parent_path()) QURO_TRY_VOID(make_folders(folder.parent_path()));
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    return fail(system_reason("create folder"));
  }
  // The checks below run on this descriptor and not on the path, so they and the fchmod concern
  // the same folder even if the name is swapped meanwhile.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_reason("open folder"));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(system_reason("stat folder"));
  if (!S_ISDIR(info.st_mode)) return fail("not a folder");
  if (info.st_uid != ::geteuid()) return fail("folder belongs to another user");
  // The mask drops the file type and keeps the special bits: 040755 becomes 0755, which differs
  // from 0700 and is tightened.
  if ((info.st_mode & 07777) != kPrivateFolderMode && ::fchmod(fd.get(), kPrivateFolderMode) != 0) {
    return fail(system_reason("chmod folder"));
  }
  return ok();
}

Result<SaveTemporary> SaveTemporary::create(int folder, mode_t mode) {
  remove_stale_temporaries_at(folder);
  // A handful of tries: a clash of six random characters is already rare.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = temporary_name();
    // Starts out private; the requested mode is set once the lock is held.
    UniqueFd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           kPrivateFileMode));
    if (!file.valid()) {
      if (errno == EEXIST) continue;
      return fail(system_reason("create temporary file"));
    }
    UniqueFd lock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock.valid()) {
      // No SaveTemporary owns the name yet, so it is removed by hand, and the reason is saved
      // first because unlinkat may change errno.
      const std::string reason = system_reason("create temporary file");
      ::unlinkat(folder, name.c_str(), 0);
      return fail(reason);
    }
    // The name is not unlinked on a retry, as it may by now lead to someone else's file.
    if (!lock_as_live(folder, name, lock.get())) continue;
    SaveTemporary made(folder, std::move(name), std::move(file), std::move(lock));
    // Exactly `mode`, whatever the file-creation mask took away.
    if (::fchmod(made.fd(), mode) != 0) return fail(system_reason("chmod"));
    return made;
  }
  // The tries may have ended in a lost name and not a clash, leaving errno unrelated, so it is set
  // to give the message a definite reason.
  errno = EEXIST;
  return fail(system_reason("create temporary file"));
}

SaveTemporary::SaveTemporary(int folder, std::string name, UniqueFd file, UniqueFd lock)
    : folder_(folder), name_(std::move(name)), file_(std::move(file)), lock_(std::move(lock)) {}

// An empty name marks an object with nothing to remove. A plain string move does not promise to
// leave one, hence the exchange; otherwise both destructors could unlink the file.
SaveTemporary::SaveTemporary(SaveTemporary&& other) noexcept
    : folder_(other.folder_),
      name_(std::exchange(other.name_, {})),
      file_(std::move(other.file_)),
      lock_(std::move(other.lock_)) {}

SaveTemporary::~SaveTemporary() {
  // Removed while still locked, so no sweep mistakes it for anything else.
  if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
}

int SaveTemporary::rename_to(const std::string& file_name) {
  if (const BeforeRename hook = before_rename.load()) hook(name_);
  if (::renameat(folder_, name_.c_str(), folder_, file_name.c_str()) != 0) return -1;
  name_.clear();
  return 0;
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.valid()) remove_stale_temporaries_at(fd.get());
}

void set_before_rename(BeforeRename hook) { before_rename.store(hook); }

// The order matters: the data is flushed before the rename, so the final name cannot lead to
// unwritten content after a crash. An early return lets the temporary's destructor remove it while
// the folder, declared first, is still open. If the last step fails, the error is reported
// although the new file is already in place.
Result<void> save_atomic(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  const UniqueFd folder = open_folder_of(file);
  if (!folder.valid()) return fail(system_reason("create temporary file"));
  QURO_TRY(SaveTemporary temporary, SaveTemporary::create(folder.get(), mode));
  QURO_TRY_VOID(write_all(temporary.fd(), bytes));
  if (::fsync(temporary.fd()) != 0) return fail(system_reason("fsync"));
  if (temporary.close() != 0) return fail(system_reason("close"));
  if (temporary.rename_to(file.filename().string()) != 0) return fail(system_reason("rename"));
  return sync_folder(folder.get());
}

Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& file,
                                                     std::size_t max_bytes) {
  if (const UniqueFd folder = open_folder_of(file); folder.valid()) remove_stale_temporaries_at(folder.get());
  // O_NONBLOCK lets a FIFO open at once, to be refused by the type check below, where a plain open
  // would wait for a writer.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    // A missing folder gives ENOENT too and so also counts as no file.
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
