/*
 * Keeps video bytes in randomly named cache files whose lifetime follows the last Source copy.
 * from_bytes_in sweeps the folder first, then creates, locks and writes a new file. The sweep
 * tells dead files from live ones by name, type, owner, age and lock together, so a change to how
 * files are made must keep those tests matching.
 */
#include "scene/video/source.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

#include "app.h"
#include "kit/files.h"
#include "kit/random.h"

namespace scene::video {

namespace {

namespace kit = quro_core::kit;

constexpr std::string_view kSourceSuffix = ".mp4";
constexpr std::chrono::seconds kYoungSource{10};

std::string source_random_name() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  kit::Random& random = kit::system_random();
  std::string name(kCachePrefix);
  for (int i = 0; i < 6; ++i) name.push_back(kLetters[random.next_u64() % (sizeof(kLetters) - 1)]);
  name.append(kSourceSuffix);
  return name;
}

// Must accept what source_random_name makes: 17 characters of prefix, 6 random and 4 of suffix, 27
// in all. The six in the middle are not checked.
bool source_named(std::string_view name) {
  return name.starts_with(kCachePrefix) && name.ends_with(kSourceSuffix) &&
         name.size() == kCachePrefix.size() + 6 + kSourceSuffix.size();
}

}  // namespace

// Members are destroyed after the destructor body, so the lock outlasts the unlink. Copying is off
// because the end of one copy would delete the file under the other.
struct Source::File {
  std::filesystem::path path;
  kit::UniqueFd held;  // keeps the flock that marks the file live
  File(std::filesystem::path p, kit::UniqueFd fd) : path(std::move(p)), held(std::move(fd)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    // Unlink before letting the lock go, so a sweeper never sees it unheld.
    ::unlink(path.c_str());
  }
};

std::filesystem::path cache_folder() {
  if (auto base = quro_core::app::base(quro_core::app::Base::Cache)) return *base / "videos";
  // The user id in the name keeps users apart in a shared temporary folder.
  return std::filesystem::temp_directory_path() / ("quroclass-" + std::to_string(::getuid())) / "videos";
}

void remove_dead_sources(const std::filesystem::path& folder) {
  std::error_code error;
  // Names are gathered before anything is deleted, so the folder does not change under the
  // iterator. A missing or unreadable folder just ends the listing.
  std::vector<std::filesystem::path> candidates;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (source_named(it->path().filename().string())) candidates.push_back(it->path());
  }
  const auto now = std::chrono::system_clock::now();
  for (const auto& path : candidates) {
    // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps the open from waiting on a FIFO; the
    // fstat below then passes only regular files of this user.
    kit::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) continue;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
    const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    // A file changed 9 seconds ago stays, one changed 12 seconds ago goes on to the lock test. A
    // time in the future gives a negative age and also stays.
    if (now - changed < kYoungSource) continue;
    // flock belongs to the open file description, so this fresh one is refused even when the
    // holder is a Source in this same process.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live source holds it
    ::unlink(path.c_str());
  }
}

quro_core::Result<Source> Source::from_bytes(std::vector<std::uint8_t> bytes) {
  return from_bytes_in(std::move(bytes), cache_folder());
}

quro_core::Result<Source> Source::from_bytes_in(std::vector<std::uint8_t> bytes, const std::filesystem::path& folder) {
  const std::vector<std::uint8_t> owned = std::move(bytes);
  // Exactly 64 MiB still passes; empty input fails with the same message as oversized input.
  if (owned.empty() || owned.size() > kMaxVideoBytes) return quro_core::fail(kTooLarge);
  if (!kit::make_private_folder(folder)) return quro_core::fail(kNoCache);
  remove_dead_sources(folder);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path path = folder / source_random_name();
    // O_EXCL makes an existing name fail instead of being reused. Only that failure draws a new
    // name, up to 16 times.
    kit::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kit::kPrivateFileMode));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return quro_core::fail(kNoCache);
    }
    // File takes over the path and descriptor before locking and writing, so each failure return
    // below also unlinks the file.
    auto file = std::make_shared<File>(std::move(path), std::move(fd));
    if (::flock(file->held.get(), LOCK_EX) != 0) return quro_core::fail(kNoCache);
    const std::string_view view(reinterpret_cast<const char*>(owned.data()), owned.size());
    if (!kit::write_all(file->held.get(), view)) return quro_core::fail(kNotSaved);  // the file goes with `file`
    return Source(std::move(file));
  }
  return quro_core::fail(kNoCache);
}

const std::filesystem::path& Source::path() const { return file_->path; }

}  // namespace scene::video
