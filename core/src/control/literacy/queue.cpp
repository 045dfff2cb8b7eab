/*
 * Keeps the queue of marks in one JSON file and changes it by reading it whole, editing the list
 * and writing it whole again. Changes go through Queue::update, which takes the process-wide lock,
 * then the file lock, then calls read_for_change and write; counting takes only the first lock.
 * The reader and the hand-made writer must agree on member names and on which members may be
 * absent, or the next change would move the queue aside as unreadable.
 */
#include "control/literacy/queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "app.h"
#include "control/fields.h"
#include "kit/files.h"
#include "kit/json.h"
#include "kit/log.h"
#include "kit/text.h"

namespace quro_core::control::literacy {
namespace {

constexpr std::string_view kLockFile = "literacy-marks.lock";
constexpr std::string_view kUnreadablePrefix = "literacy-marks.unreadable-";
constexpr std::string_view kCannotSave = "无法保存识字记录";
// Far beyond any class's marks; a bigger file is not ours to trust.
constexpr std::size_t kMaxQueueBytes = 64 * 1024 * 1024;

// Checks only the types of the members; the ranges mark_of demands are not tested again, so a file
// edited by hand can bring in a "seq" of 0.
Result<Mark> read_queued_mark(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"seq", "hanzi", "correct", "ms", "attempt", "flipped", "at"};
  if (!value.is_object()) return fail("a mark is an object");
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Mark mark;
  QURO_TRY(mark.seq, fields.uint32("seq"));
  QURO_TRY(mark.hanzi, fields.text("hanzi"));
  QURO_TRY(mark.correct, fields.flag("correct"));
  QURO_TRY(mark.ms, fields.uint32("ms"));
  QURO_TRY(mark.attempt, fields.uint32("attempt"));
  QURO_TRY(mark.flipped, fields.flag("flipped"));
  QURO_TRY(mark.at, fields.int64("at"));
  return mark;
}

Result<Pending> read_queued_entry(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"tenant", "student", "startedAt", "shuffled",
                                               "mark",   "testId",  "posted"};
  if (!value.is_object()) return fail("an entry is an object");
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Pending entry;
  QURO_TRY(entry.tenant, fields.text("tenant"));
  QURO_TRY(entry.student, fields.text("student"));
  QURO_TRY(entry.started_at, fields.int64("startedAt"));
  QURO_TRY(entry.shuffled, fields.flag("shuffled"));
  const nlohmann::json* mark = fields.find("mark");
  if (mark == nullptr) return fail("member \"mark\" is missing");
  QURO_TRY(entry.mark, read_queued_mark(*mark));
  // These two are optional because the writer leaves them out until an upload has got that far;
  // absent, they keep the defaults none and false. Present with a wrong type, they fail the entry.
  if (fields.find("testId") != nullptr) {
    QURO_TRY(entry.test_id, fields.text("testId"));
  }
  if (fields.find("posted") != nullptr) {
    QURO_TRY(entry.posted, fields.flag("posted"));
  }
  return entry;
}

// One bad element fails the whole queue instead of being skipped: a skipped entry would vanish
// from the file at the next rewrite, whereas a failure makes read_for_change keep the file.
Result<std::vector<Pending>> parse_queue(std::string_view text) {
  QURO_TRY(const nlohmann::json value, kit::parse_strict(text));
  if (!value.is_array()) return fail("the queue is an array");
  std::vector<Pending> entries;
  entries.reserve(value.size());
  for (const nlohmann::json& element : value) {
    QURO_TRY(Pending entry, read_queued_entry(element));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The file is written by hand rather than through a JSON tree: every push
// rewrites it whole, and building a tree of every entry each time costs far
// more than the text itself. The output is what a compact JSON writer gives.
void append_queue_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_queue_flag(std::string& out, bool flag) { out += flag ? "true" : "false"; }

// Numbers and flags need no escaping, but each text must go through append_queue_text, or a quote
// in an id would end the string early. A new member has to be added here and in the matching
// reader together.
void append_queue_entry(std::string& out, const Pending& entry) {
  const Mark& mark = entry.mark;
  out += "{\"tenant\":";
  append_queue_text(out, entry.tenant);
  out += ",\"student\":";
  append_queue_text(out, entry.student);
  out += ",\"startedAt\":" + std::to_string(entry.started_at) + ",\"shuffled\":";
  append_queue_flag(out, entry.shuffled);
  out += ",\"mark\":{\"seq\":" + std::to_string(mark.seq) + ",\"hanzi\":";
  append_queue_text(out, mark.hanzi);
  out += ",\"correct\":";
  append_queue_flag(out, mark.correct);
  out += ",\"ms\":" + std::to_string(mark.ms) + ",\"attempt\":" + std::to_string(mark.attempt) + ",\"flipped\":";
  append_queue_flag(out, mark.flipped);
  out += ",\"at\":" + std::to_string(mark.at) + "}";
  if (entry.test_id) {
    out += ",\"testId\":";
    append_queue_text(out, *entry.test_id);
  }
  if (entry.posted) out += ",\"posted\":true";
  out += "}";
}

// append_queue_text copies bytes from 0x80 up unchecked, so write asks this for each entry before
// it adds the text.
bool texts_are_utf8(const Pending& entry) {
  return kit::is_valid_utf8(entry.tenant) && kit::is_valid_utf8(entry.student) &&
         kit::is_valid_utf8(entry.mark.hanzi) && (!entry.test_id || kit::is_valid_utf8(*entry.test_id));
}

// Renames an unreadable queue file to a name of its own, never over another
// file.
Result<void> move_aside(const std::filesystem::path& path) {
  // The time is read once, so the tries differ only in their suffix: "...-1700000000000.json",
  // then "...-1700000000000-1.json", up to "-99".
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(kUnreadablePrefix);
    name += std::to_string(now);
    if (attempt > 0) {
      // Appended piece by piece: GCC 12 at -O3 takes "-" + a temporary for
      // an overlapping copy (-Wrestrict, GCC bug 105329).
      name += '-';
      name += std::to_string(attempt);
    }
    name += ".json";
    const std::filesystem::path aside = path.parent_path() / name;
    // RENAME_NOREPLACE makes the test for a taken name and the rename one step; a separate check
    // would leave a gap in which another process could create that name. Only EEXIST is worth
    // another try, as a new name does not cure other errors.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      kit::log::warn("Unreadable literacy marks kept aside as " + aside.string());
      return ok();
    }
    if (errno != EEXIST) break;
  }
  return fail(std::string(kCannotSave));
}

}  // namespace

// The answer itself is left out on purpose of identity: a second report with the same "seq" but
// another "correct" or "ms" is the same entry, and push drops it.
bool Pending::same_entry(const Pending& other) const {
  return tenant == other.tenant && student == other.student && started_at == other.started_at &&
         mark.seq == other.mark.seq;
}

QueueLock& queue_lock() {
  static QueueLock lock;
  return lock;
}

Queue Queue::open() { return Queue(app::literacy_marks(), queue_lock()); }

std::vector<Pending> Queue::read(const std::filesystem::path& path) {
  // A failed read and a missing file both give an empty list here, so a result of this function
  // must not be written back: that would replace a file that merely could not be read. Changes use
  // read_for_change instead.
  auto bytes = kit::read_regular_file(path, kMaxQueueBytes);
  if (!bytes || !*bytes) return {};
  auto entries = parse_queue(**bytes);
  if (!entries) return {};
  return std::move(*entries);
}

Result<void> Queue::write(const std::filesystem::path& path, std::span<const Pending> entries) {
  if (!path.has_parent_path()) return fail("记录目录无效");
  if (!kit::make_private_folder(path.parent_path())) return fail(std::string(kCannotSave));
  // The whole text is built before the file is touched, so an entry that fails leaves the old
  // queue in place. A length above 1 means an entry already follows the "[", which decides the
  // comma; no entries give "[]".
  std::string text = "[";
  for (const Pending& entry : entries) {
    // Texts that are no UTF-8 cannot be written as JSON text unchanged.
    if (!texts_are_utf8(entry)) return fail(std::string(kCannotSave));
    if (text.size() > 1) text += ',';
    append_queue_entry(text, entry);
  }
  text += ']';
  if (!kit::save_atomic(path, text, kit::kPrivateFileMode)) return fail(std::string(kCannotSave));
  return ok();
}

Result<Queue::FileLock> Queue::FileLock::take(const std::filesystem::path& queue_path) {
  if (!queue_path.has_parent_path()) return fail("记录目录无效");
  const std::filesystem::path folder = queue_path.parent_path();
  if (!kit::make_private_folder(folder)) return fail(std::string(kCannotSave));
  // The lock sits on a file of its own because saving renames a new file over the queue: a lock on
  // the queue file would stay with the replaced one, and a second process could lock the new one
  // at the same time.
  const std::filesystem::path lock_path = folder / kLockFile;
  kit::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kit::kPrivateFileMode));
  if (!fd.valid()) return fail(std::string(kCannotSave));
  struct stat info {};
  // The checks use the open descriptor, not the path, so what is examined is what gets locked.
  // O_NOFOLLOW has already turned down a symbolic link as the last path component.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return fail(std::string(kCannotSave));
  }
  // Waits without a time limit until the other holder lets go; a signal only interrupts the wait,
  // so it starts again.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(std::string(kCannotSave));
  }
  // The descriptor changes owner here; left in the UniqueFd it would be closed on return and the
  // lock lost at once.
  return FileLock(fd.release());
}

Queue::FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

Result<std::vector<Pending>> Queue::read_for_change() const {
  auto bytes = kit::read_regular_file(path_, kMaxQueueBytes);
  // Only a missing file counts as an empty queue. A read that failed, for instance on a file over
  // kMaxQueueBytes, goes on to move_aside, and if that fails too, the change stops with nothing
  // overwritten.
  if (bytes && !*bytes) return std::vector<Pending>();
  if (bytes) {
    if (auto entries = parse_queue(**bytes)) return std::move(*entries);
  }
  // Whatever stands there is not a queue this program can read: keep it for
  // a person to look at instead of writing over it.
  QURO_TRY_VOID(move_aside(path_));
  return std::vector<Pending>();
}

Result<std::size_t> Queue::push(Pending entry) {
  std::size_t count = 0;
  QURO_TRY_VOID(update([&](std::vector<Pending>& entries) {
    // The search ends before `entry` is moved from, so the comparison sees whole texts. For a
    // duplicate among 3 entries nothing is written and the count returned is 3.
    const bool queued = std::ranges::any_of(entries, [&](const Pending& other) { return other.same_entry(entry); });
    if (!queued) entries.push_back(std::move(entry));
    count = entries.size();
    return !queued;
  }));
  return count;
}

std::size_t Queue::waiting(std::string_view tenant) {
  // Under Proceed the action runs even with a broken lock, so an unreadable file, not the lock, is
  // what can make this 0 while marks exist.
  std::optional<std::size_t> count = lock_->run(QueueLock::WhenBroken::Proceed, [&] {
    const std::vector<Pending> entries = read(path_);
    return static_cast<std::size_t>(
        std::ranges::count_if(entries, [&](const Pending& entry) { return entry.tenant == tenant; }));
  });
  return count.value_or(0);
}

Result<void> Queue::drop_sent(std::span<const Pending> entries) {
  // The set holds views into the texts of `entries`, which must stay alive and unchanged until the
  // update is done. Matching by identity rather than position keeps marks that were pushed since
  // the caller read the queue.
  std::set<std::tuple<std::string_view, std::string_view, std::int64_t, std::uint32_t>> sent;
  for (const Pending& entry : entries) sent.emplace(entry.tenant, entry.student, entry.started_at, entry.mark.seq);
  return update([&](std::vector<Pending>& queued) {
    std::erase_if(queued, [&](const Pending& entry) {
      return sent.contains({entry.tenant, entry.student, entry.started_at, entry.mark.seq});
    });
    return true;
  });
}

}  // namespace quro_core::control::literacy
