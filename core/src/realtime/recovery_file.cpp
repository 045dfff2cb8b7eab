#include "realtime/recovery_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/files.h"
#include "kit/json.h"
#include "realtime/document/json_access.h"
#include "realtime/document/number.h"
#include "realtime/document/shape.h"

namespace quro_core::realtime::recovery {
namespace {

namespace fs = std::filesystem;
using json_access::member;

constexpr std::string_view kNoFolder = "本地存储目录无效";
constexpr std::string_view kFolderFailed = "无法建立课堂恢复目录";
constexpr std::string_view kTemporaryFailed = "无法保存课堂恢复点";
constexpr std::string_view kNotWritableAsJson = "课堂恢复点无效";
constexpr std::string_view kWriteFailed = "写入课堂恢复点失败";
constexpr std::string_view kSaveFailed = "保存课堂恢复点失败";

constexpr std::chrono::days kKeepFor{30};

// Creates `folder` and its missing ancestors. Every folder made here is 0700
// from its first moment: the recovery folder and the ones above it are the
// user's own, and a window with wider bits would let others look in.
bool make_folders(const fs::path& folder) {
  if (::mkdir(folder.c_str(), kit::kPrivateFolderMode) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder) return false;
  if (!make_folders(folder.parent_path())) return false;
  return ::mkdir(folder.c_str(), kit::kPrivateFolderMode) == 0 || errno == EEXIST;
}

// Opens the recovery folder, creating it when missing. The folder must be a
// real folder (a link is refused, not followed) of this user; access for
// group and others is taken away. Owner bits are left alone, so a folder the
// user made read-only stays read-only.
Result<kit::UniqueFd> open_folder(const fs::path& folder) {
  if (!make_folders(folder)) return fail(std::string(kFolderFailed));
  kit::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(std::string(kFolderFailed));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return fail(std::string(kFolderFailed));
  }
  const mode_t mode = info.st_mode & 07777;
  if ((mode & 07077) != 0 && ::fchmod(fd.get(), mode & kit::kPrivateFolderMode) != 0) {
    return fail(std::string(kFolderFailed));
  }
  return fd;
}

// The file's text: the envelope around the document's own compact text.
Result<std::string> file_text(const ordered_json& document, std::uint64_t term) {
  std::string text;
  text.reserve(128);
  try {
    text.append(R"({"term":")").append(decimal(term)).append(R"(","document":)");
    text.append(document.dump(-1, ' ', false, ordered_json::error_handler_t::strict));
    text.push_back('}');
  } catch (const std::exception&) {
    return fail(std::string(kNotWritableAsJson));
  }
  return text;
}

kit::WallTime modified_at(const struct stat& info) {
  const auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) +
                           std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return kit::WallTime(std::chrono::duration_cast<kit::WallTime::duration>(since_epoch));
}

bool is_recovery_name(std::string_view name) {
  return name.ends_with(".json") || name.starts_with(".tmp");
}

// Closes a directory stream on every path out.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

Result<void> save(const fs::path& path, const ordered_json& document, std::uint64_t term) {
  if (!path.has_parent_path()) return fail(std::string(kNoFolder));
  QURO_TRY(kit::UniqueFd folder, open_folder(path.parent_path()));

  auto temporary = kit::SaveTemporary::create(folder.get(), kit::kPrivateFileMode);
  if (!temporary) return fail(std::string(kTemporaryFailed));
  QURO_TRY(const std::string text, file_text(document, term));
  if (!kit::write_all(temporary->fd(), text)) return fail(std::string(kWriteFailed));
  if (::fsync(temporary->fd()) != 0 || temporary->close() != 0) return fail(std::string(kSaveFailed));
  if (temporary->rename_to(path.filename().string()) != 0) return fail(std::string(kSaveFailed));
  // Makes the rename itself durable. The new copy is in place either way, so
  // a failure here changes nothing the caller could act on.
  ::fsync(folder.get());
  return ok();
}

std::optional<Copy> load(const fs::path& path, std::string_view room) {
  // Refuses links, non-regular files and files over the limit by fstat,
  // before reading.
  auto bytes = kit::read_regular_file(path, kMaxFileBytes);
  if (!bytes || !*bytes) return std::nullopt;
  auto parsed = kit::parse_strict_ordered(**bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;

  Copy copy;
  if (member(*parsed, "room") != nullptr && member(*parsed, "sequence") != nullptr) {
    copy.document = std::move(*parsed);  // a bare document, saved before terms were kept
  } else {
    const ordered_json* term = member(*parsed, "term");
    ordered_json* document = nullptr;
    if (auto found = parsed->find("document"); found != parsed->end()) document = &*found;
    if (term == nullptr || !term->is_string() || document == nullptr) return std::nullopt;
    copy.term = number(*term);
    copy.document = std::move(*document);
  }
  if (!valid_document(copy.document, ordered_json(std::string(room)))) return std::nullopt;
  return copy;
}

void prune(const fs::path& folder, kit::WallTime now) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(fd));
  if (!directory) {
    ::close(fd);
    return;
  }
  const kit::WallTime cutoff = now - kKeepFor;
  // Names first, removals after: removing while reading leaves the
  // stream's later entries unspecified.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    if (!is_recovery_name(name)) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && modified_at(info) < cutoff) stale.emplace_back(name);
  }
  for (const std::string& name : stale) ::unlinkat(fd, name.c_str(), 0);
}

}  // namespace quro_core::realtime::recovery
