/*
 * Reads, changes and finds the JSON notes files that hold each recording's upload progress.
 * Changes take a lock for their path from one process-wide registry and hold it from the read to
 * the atomic replacement, so concurrent changes follow one another. Plain reads take no lock; they
 * rely on the file being replaced as a whole. The searches build on `notes`, which lists candidate
 * paths by name, and on `read_notes`, which decides whether a file counts as notes.
 */
#include "control/recordings/notes.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "kit/files.h"
#include "kit/json.h"

namespace quro_core::control::recordings {
namespace {

using nlohmann::ordered_json;

// The process-wide locks of notes files, one per path while anyone holds or
// waits for it. An entry is created by its first user and erased by its last,
// so the registry holds only the paths being changed right now. Paths are
// keyed in absolute, lexically normal form; two spellings through a symbolic
// link to a folder are not recognised as one file, which the recordings
// folder (one level of plain folders) never needs.
class NotesLocks {
  struct Entry {
    // Held for the whole change of one notes file, unlike the registry's own mutex, which is held
    // just while the map is touched.
    std::mutex mutex;
    std::size_t users = 0;
  };

 public:
  class Held {
   public:
    Held(NotesLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) {
      // Counts this user before it waits, so the entry cannot be erased under a waiter. The
      // registry mutex is free again by the time the path's mutex is locked, so a wait for one
      // file does not block the others.
      entry_ = owner_.enter(key_);
      entry_->mutex.lock();
    }
    // A copy would unlock the same mutex and give up the same use twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      // Must come before `leave`, which may destroy the entry, and a mutex must not be destroyed
      // while locked.
      entry_->mutex.unlock();
      owner_.leave(key_);
    }

   private:
    NotesLocks& owner_;
    std::string key_;
    Entry* entry_ = nullptr;
  };

  std::size_t in_use() {
    std::lock_guard guard(mutex_);
    return entries_.size();
  }

 private:
  friend class Held;

  Entry* enter(const std::string& key) {
    std::lock_guard guard(mutex_);
    Entry& entry = entries_[key];  // map nodes never move
    ++entry.users;
    return &entry;
  }

  void leave(const std::string& key) {
    std::lock_guard guard(mutex_);
    auto found = entries_.find(key);
    // With one holder and one waiter `users` is 2; the first to leave makes it 1 and the entry
    // stays, the second erases it.
    if (found != entries_.end() && --found->second.users == 0) entries_.erase(found);
  }

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

NotesLocks& notes_locks() {
  static NotesLocks locks;
  return locks;
}

std::string lock_key(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // "rec/a/../b.json" and "rec/b.json" thus share one lock. If no absolute form can be had, the
  // path as given is normalised instead.
  return (error ? path : absolute).lexically_normal().string();
}

// "2", "+17": a part number from 1 within 64 bits.
std::optional<std::uint64_t> part_number(std::string_view key) {
  // `std::from_chars` takes no plus sign. One is removed, so "++2" still fails the digit test.
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
  // "18446744073709551616" is one past 64 bits and is reported as an error, not wrapped. Leading
  // zeros are accepted: "007" gives 7.
  if (error != std::errc() || end != key.data() + key.size() || number == 0) return std::nullopt;
  return number;
}

}  // namespace

std::filesystem::path video_of(const std::filesystem::path& notes_path) {
  // `replace_extension` changes the path in place, hence the copy.
  std::filesystem::path video = notes_path;
  return video.replace_extension("mp4");
}

std::filesystem::path notes_of(const std::filesystem::path& video_path) {
  std::filesystem::path notes_path = video_path;
  return notes_path.replace_extension("json");
}

std::vector<std::filesystem::path> notes(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  std::filesystem::directory_iterator top(folder, error);
  if (error) return found;
  for (const auto& session : top) {
    std::error_code inner_error;
    std::filesystem::directory_iterator inner(session.path(), inner_error);
    if (inner_error) continue;  // a plain file, a vanished or unreadable folder
    for (const auto& entry : inner) {
      if (entry.path().extension() == ".json") found.push_back(entry.path());
    }
  }
  // std::filesystem::path compares component by component.
  std::sort(found.begin(), found.end());
  return found;
}

Result<ordered_json> read_notes(const std::filesystem::path& path) {
  auto bytes = kit::read_regular_file(path, kMaxNotesBytes);
  // A failed read and a result without contents both end in the same message.
  if (!bytes || !*bytes) return fail(std::string(kNotesUnreadable));
  auto parsed = kit::parse_strict_ordered(**bytes);
  if (!parsed || !parsed->is_object()) return fail(std::string(kNotesUnreadable));
  return std::move(*parsed);
}

Result<ordered_json> update_notes(const std::filesystem::path& path, const NotesChange& change) {
  // Taken before the read so that no other change falls between read and write. `change` runs
  // under this lock and must not call `update_notes` or `create_notes` for the same path, because
  // the mutex is not recursive.
  NotesLocks::Held held(notes_locks(), lock_key(path));
  QURO_TRY(ordered_json notes_now, read_notes(path));
  QURO_TRY_VOID(change(notes_now));
  // `change` could have put another type in place of the object, and `read_notes` would refuse
  // such a file from then on.
  if (!notes_now.is_object()) return fail(std::string(kNotesUnwritable));
  std::string text;
  try {
    // Invalid UTF-8 in a member is written as U+FFFD instead of making the dump throw.
    text = notes_now.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  } catch (...) {
    return fail(std::string(kNotesUnwritable));
  }
  if (!kit::save_atomic(path, text)) return fail(std::string(kNotesUnwritable));
  return notes_now;
}

Result<void> create_notes(const std::filesystem::path& path, const ordered_json& notes_object) {
  NotesLocks::Held held(notes_locks(), lock_key(path));
  std::error_code error;
  // Does not follow links, so even a link to nothing counts as taken. A status that cannot be
  // determined is not `not_found` either and is refused.
  const auto status = std::filesystem::symlink_status(path, error);
  if (!notes_object.is_object() || status.type() != std::filesystem::file_type::not_found) {
    return fail(std::string(kNotesUnwritable));
  }
  std::string text;
  try {
    text = notes_object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  } catch (...) {
    return fail(std::string(kNotesUnwritable));
  }
  if (!kit::save_atomic(path, text)) return fail(std::string(kNotesUnwritable));
  return {};
}

std::vector<SentPart> sent(const ordered_json& notes_object) {
  std::vector<SentPart> parts;
  if (!notes_object.is_object()) return parts;
  auto member = notes_object.find("parts");
  if (member == notes_object.end() || !member->is_object()) return parts;
  for (auto item = member->begin(); item != member->end(); ++item) {
    auto number = part_number(item.key());
    // One odd member is skipped without losing the others. The digest text itself is not checked
    // for length or form.
    if (!number || !item.value().is_string()) continue;
    parts.push_back(SentPart{*number, item.value().get<std::string>()});
  }
  return parts;
}

std::optional<std::filesystem::path> local(const std::filesystem::path& folder,
                                           std::string_view recording_id) {
  for (const std::filesystem::path& path : notes(folder)) {
    auto notes_object = read_notes(path);
    if (!notes_object) continue;
    auto id = notes_object->find("recordingId");
    if (id == notes_object->end() || !id->is_string() || id->get<std::string>() != recording_id) continue;
    std::filesystem::path video = video_of(path);
    std::error_code error;
    // When this video is gone the search goes on, since later notes may carry the same id with a
    // video that exists.
    if (std::filesystem::exists(video, error)) return video;
  }
  return std::nullopt;
}

std::size_t notes_locks_in_use() { return notes_locks().in_use(); }

}  // namespace quro_core::control::recordings
