#include "realtime/recovery_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/files.h"
#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/zlib.h"
#include "realtime/document/document.h"
#include "realtime/document/journal.h"
#include "realtime/document/number.h"
#include "realtime/document/receipts.h"
#include "realtime/document/shape.h"

namespace quro_core::realtime::recovery {
namespace {

namespace fs = std::filesystem;
using kit::json_access::copy_or_null;
using kit::json_access::member;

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

kit::WallTime modified_at(const struct stat& info) {
  const auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) +
                           std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return kit::WallTime(std::chrono::duration_cast<kit::WallTime::duration>(since_epoch));
}

bool is_recovery_name(std::string_view name) {
  return name.ends_with(".json") || name.ends_with(".journal") || name.starts_with(".tmp");
}

void step(const BeforeStep& before_step, std::string_view name, int fd, std::string_view bytes = {}) {
  if (before_step) before_step(name, fd, bytes);
}

// A JSON unsigned integer; none for anything else.
std::optional<std::uint64_t> unsigned_member(const ordered_json& object, std::string_view key) {
  const ordered_json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::uint32_t> hex_checksum(std::string_view digits) {
  if (digits.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Applies one journal record when it continues `copy`; false when it should
// have and could not.
bool apply_record(Copy& copy, const ordered_json& record) {
  const auto base = unsigned_member(record, "base");
  const auto base_term = unsigned_member(record, "baseTerm");
  const auto term = unsigned_member(record, "term");
  if (!base || !base_term || !term) return false;
  // Older than the file, or a line the file is not on.
  if (*base != document::Document::seq(copy.document) || *base_term != copy.term) return true;
  const auto text = [&](std::string_view key) {
    return std::string(kit::json_access::text_member(record, key).value_or(""));
  };
  document::Journal journal;
  Result<ordered_json> reply =
      document::Document::reduce(copy.document, text("author"), text("path"), copy_or_null(record, "body"),
                                 text("at"), copy_or_null(record, "connections"), journal);
  if (reply) receipt(journal, copy.document, text("id"), *reply);
  if (!reply || document::Document::seq(copy.document) != *base + 1) {
    journal.undo_to(0);
    return false;
  }
  journal.clear();
  copy.term = *term;
  return true;
}

// Closes a directory stream on every path out.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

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

Result<void> save_text(const fs::path& path, std::string_view text, const BeforeStep& before_step) {
  if (!path.has_parent_path()) return fail(std::string(kNoFolder));
  QURO_TRY(kit::UniqueFd folder, open_folder(path.parent_path()));

  auto temporary = kit::SaveTemporary::create(folder.get(), kit::kPrivateFileMode);
  if (!temporary) return fail(std::string(kTemporaryFailed));
  step(before_step, "file-write", temporary->fd(), text);
  if (!kit::write_all(temporary->fd(), text)) return fail(std::string(kWriteFailed));
  step(before_step, "file-flush", temporary->fd());
  if (::fsync(temporary->fd()) != 0 || temporary->close() != 0) return fail(std::string(kSaveFailed));
  step(before_step, "file-rename", -1);
  if (temporary->rename_to(path.filename().string()) != 0) return fail(std::string(kSaveFailed));
  // Makes the rename itself durable. The new copy is in place either way, so
  // a failure here changes nothing the caller could act on.
  ::fsync(folder.get());
  return ok();
}

Result<void> save(const fs::path& path, const ordered_json& document, std::uint64_t term) {
  if (!path.has_parent_path()) return fail(std::string(kNoFolder));
  QURO_TRY(const std::string text, file_text(document, term));
  QURO_TRY_VOID(save_text(path, text));
  // The journal's lines continued the file replaced: emptied, when there is one.
  const kit::UniqueFd journal(::open(journal_path(path).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (journal.valid()) ::fsync(journal.get());
  return ok();
}

fs::path journal_path(const fs::path& path) { return fs::path(path.string() + ".journal"); }

Result<std::string> journal_line(const ordered_json& commit, std::uint64_t base, std::uint64_t base_term,
                                 std::uint64_t term) {
  ordered_json record = ordered_json::object();
  record["base"] = base;
  record["baseTerm"] = base_term;
  record["term"] = term;
  for (const char* key : {"id", "author", "path", "body", "at", "connections"}) {
    record[key] = copy_or_null(commit, key);
  }
  std::string text;
  try {
    text = record.dump(-1, ' ', false, ordered_json::error_handler_t::strict);
  } catch (const std::exception&) {
    return fail(std::string(kNotWritableAsJson));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint32_t sum = kit::zlib::adler32(text);
  std::string line(8, '0');
  for (int i = 0; i < 8; ++i) line[static_cast<std::size_t>(i)] = kHex[(sum >> (28 - 4 * i)) & 0xF];
  line.push_back(' ');
  line += text;
  line.push_back('\n');
  return line;
}

bool replay(Copy& copy, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // cut short by a crash
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.size() < 10 || line[8] != ' ') return false;
    const std::string_view json = line.substr(9);
    const auto sum = hex_checksum(line.substr(0, 8));
    if (!sum || *sum != kit::zlib::adler32(json)) return false;
    Result<ordered_json> record = kit::parse_strict_ordered(json);
    if (!record || !record->is_object() || !apply_record(copy, *record)) return false;
  }
  return true;
}

std::optional<Copy> load(const fs::path& path, std::string_view room) {
  for (int attempt = 0;; ++attempt) {
    std::optional<Copy> copy = load_base(path, room);
    if (!copy) return copy;
    auto journal = kit::read_regular_file(journal_path(path), kMaxJournalBytes);
    if (!journal || !*journal || (*journal)->empty()) return copy;
    const std::uint64_t before = document::Document::seq(copy->document);
    (void)replay(*copy, **journal);
    // A journal none of whose lines continue the file may belong to a file
    // written whole in between (a rewrite of a keeper still running): read
    // both again.
    if (document::Document::seq(copy->document) != before || attempt == 2) return copy;
  }
}

std::optional<Copy> load_base(const fs::path& path, std::string_view room) {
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
