/*
 * Takes the recordings of a folder one after another through announcing, sending, completing and
 * marking, and deletes those marked long enough ago. upload_all holds the process-wide running
 * flag and calls upload for each recording; upload fixes the id in the notes, gathers links, and
 * hands them to put_parts, whose workers share one queue and one error slot. Progress lives in a
 * mutex-guarded slot that the workers add to and pending copies out. The notes are marked uploaded
 * last, so a recording that fails earlier is tried again by a later upload_all.
 */
#include "control/recordings/upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "control/client.h"
#include "control/recordings/part_put.h"
#include "kit/files.h"
#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"

namespace quro_core::control::recordings {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// ---- Process-wide state shown by the windows ---------------------------------

std::atomic<bool> g_running{false};

// `done` and `total` change together under the mutex, so a reader cannot see the figures of two
// different recordings mixed.
struct ProgressSlot {
  std::mutex mutex;
  std::optional<Progress> value;
};

ProgressSlot& progress_slot() {
  static ProgressSlot slot;
  return slot;
}

void set_progress(std::optional<Progress> value) {
  ProgressSlot& slot = progress_slot();
  std::lock_guard guard(slot.mutex);
  slot.value = value;
}

// Does nothing while the slot is empty, which lets put_parts run outside an upload_all without
// showing progress.
void add_progress(std::uint64_t bytes) {
  ProgressSlot& slot = progress_slot();
  std::lock_guard guard(slot.mutex);
  if (slot.value) slot.value->done += bytes;
}

// Clears the running mark and the progress however `upload_all` ends.
struct RunningMark {
  RunningMark() = default;
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;
  ~RunningMark() {
    // The progress goes before the flag. The other way round, a new upload_all could start in
    // between and have its fresh progress wiped by this one.
    set_progress(std::nullopt);
    g_running.store(false);
  }
};

// ---- Small checks --------------------------------------------------------------

// One path segment that cannot climb, add a query or reach another route.
bool is_plain_segment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
  });
}

// The length test admits only the hyphenated form, 32 hexadecimal digits and 4 hyphens, because
// the id becomes a path segment in requests.
bool is_recording_id(std::string_view text) { return text.size() == 36 && kit::Uuid::parse(text).has_value(); }

// Absent text becomes an empty string, which is_recording_id and is_plain_segment both refuse, so
// callers need no separate test for it.
std::string text_member(const ordered_json& object, std::string_view key) {
  return std::string(kit::json_access::text_member(object, key).value_or(""));
}

// A null member counts as missing too, so upload fills it in instead of sending null.
bool upload_member_missing(const ordered_json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() || found->is_null();
}

std::string http_failure(long status) { return fmt::format("录像上传失败（HTTP {}）", status); }

struct VideoFile {
  std::uint64_t size = 0;
  kit::WallTime modified;
};

std::optional<VideoFile> stat_video(const std::filesystem::path& video) {
  struct stat info {};
  // A negative size is turned away before the cast below would make it a huge unsigned number.
  if (::stat(video.c_str(), &info) != 0 || info.st_size < 0) return std::nullopt;
  const auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return VideoFile{static_cast<std::uint64_t>(info.st_size),
                   kit::WallTime(std::chrono::duration_cast<kit::WallTime::duration>(since_epoch))};
}

// Deletes an uploaded recording whose video last changed more than
// `kKeepUploaded` before `now`; a video that is missing or dated in the
// future keeps both files.
void delete_if_old(const std::filesystem::path& notes_path, const std::filesystem::path& video, kit::WallTime now) {
  auto file = stat_video(video);
  // The future test comes before the subtraction, so the age compared with kKeepUploaded is never
  // negative.
  if (!file || file->modified > now || now - file->modified <= kKeepUploaded) return;
  (void)kit::remove_file(video);
  (void)kit::remove_file(notes_path);
}

// ---- One recording ---------------------------------------------------------------

// The parts recorded during class that the service did not list and whose
// bytes no longer match their recorded digest (or cannot be hashed).
std::vector<std::uint64_t> parts_to_ask_again(const ordered_json& notes_object, const std::vector<PartLink>& to_send,
                                              const std::filesystem::path& video, std::uint64_t part_bytes,
                                              std::uint64_t size) {
  // Parts the service already listed are going to be sent anyway; leaving them out here avoids
  // sending them twice.
  std::set<std::uint64_t> listed;
  for (const PartLink& link : to_send) listed.insert(link.number);
  std::vector<std::uint64_t> numbers;
  for (const SentPart& part : sent(notes_object)) {
    if (listed.contains(part.number)) continue;
    // The digest is taken over the file as it is now. If the video has shrunk so that a part lies
    // past its end, digest gives nothing and the part counts as changed.
    if (digest(video, part_bytes, size, part.number) != part.digest) numbers.push_back(part.number);
  }
  return numbers;
}

struct Uploaded {
  std::string id;
  std::uint64_t bytes = 0;
};

Result<Uploaded> upload(Client& client, const std::filesystem::path& notes_path, const std::filesystem::path& video) {
  // Size and modification time are taken once, and the same size is used to announce, cut and
  // complete the recording.
  auto file = stat_video(video);
  if (!file) return fail(std::string(kVideoMissing));
  const std::uint64_t size = file->size;

  QURO_TRY(ordered_json notes_object, update_notes(notes_path, [&](ordered_json& changed) -> Result<void> {
             if (upload_member_missing(changed, "recordingId")) {
               // An id is made only when the notes have none, so a repeated attempt announces the
               // same recording instead of a second one.
               changed["recordingId"] = kit::Uuid::v4(client.random()).to_string();
             }
             if (upload_member_missing(changed, "endedAt")) {
               // Without a recorded end time, the video's last change stands in for it.
               changed["endedAt"] = kit::write_rfc3339_utc(
                   std::chrono::time_point_cast<std::chrono::nanoseconds>(file->modified));
             }
             return ok();
           }));

  const std::string id = text_member(notes_object, "recordingId");
  if (!is_recording_id(id)) return fail(std::string(kNotesUnreadable));
  QURO_TRY(std::string recording_path, base(client, notes_object));

  ordered_json create{{"recordingId", id},
                      {"bytes", size},
                      {"startedAt", kit::json_access::member_or_null(notes_object, "startedAt")},
                      {"endedAt", kit::json_access::member_or_null(notes_object, "endedAt")}};
  QURO_TRY(json answer, client.request<json>("POST", recording_path, std::move(create)));

  // When the service says it is ready, no part is sent or hashed and no completion is requested;
  // only the mark in the notes is still to be made.
  const bool already_there = kit::json_access::flag(answer, "ready");
  if (!already_there) {
    auto part_bytes_member = answer.find("partBytes");
    // Requiring an unsigned number rules out negative and fractional sizes, which the conversion
    // below would otherwise turn into some other value.
    if (part_bytes_member == answer.end() || !part_bytes_member->is_number_unsigned()) {
      return fail(std::string(kBadPlan));
    }
    const std::uint64_t part_bytes = part_bytes_member->get<std::uint64_t>();
    // Checked before any hashing: with an unusable size, digest would give nothing for each
    // recorded part and all of them would look changed.
    if (part_bytes == 0 || part_bytes > kMaxPartBytes) return fail(std::string(kBadPlan));

    QURO_TRY(std::vector<PartLink> to_send, read_links(answer));
    const std::vector<std::uint64_t> again = parts_to_ask_again(notes_object, to_send, video, part_bytes, size);
    // Asks in batches: 130 numbers go out as requests of 64, 64 and 2. With nothing to ask again,
    // no request is made.
    for (std::size_t start = 0; start < again.size(); start += kNumbersPerRequest) {
      const std::size_t count = std::min(kNumbersPerRequest, again.size() - start);
      const std::span<const std::uint64_t> asked(again.data() + start, count);
      QURO_TRY(std::vector<PartLink> given, links(client, recording_path, id, asked));
      // Completing without a part the service was asked for would mark
      // uploaded a recording it does not hold whole.
      for (std::uint64_t number : asked) {
        if (std::none_of(given.begin(), given.end(), [&](const PartLink& link) { return link.number == number; })) {
          return fail(std::string(kBadPlan));
        }
      }
      std::move(given.begin(), given.end(), std::back_inserter(to_send));
    }

    std::uint64_t sending = 0;
    for (const PartLink& link : to_send) {
      QURO_TRY(PartRange range, part_range(link.number, part_bytes, size));
      sending += range.length;
    }
    // Bytes that need no sending count as done from the start: with a size of 100 and 30 to send,
    // progress begins at 70. Links that repeat a part can push the sum above the size; the min
    // then makes progress begin at 0 instead of wrapping.
    set_progress(Progress{size - std::min(size, sending), size});
    // Returns only after its workers have ended, so completion is requested only once each listed
    // part got a 2xx status.
    QURO_TRY_VOID(put_parts(video, part_bytes, size, std::move(to_send)));

    ordered_json complete{{"bytes", size}, {"endedAt", kit::json_access::member_or_null(notes_object, "endedAt")}};
    QURO_TRY(json completed, client.request<json>("POST", fmt::format("{}/{}/complete", recording_path, id),
                                                  std::move(complete)));
    (void)completed;
  }

  // Reached only after the service completed the recording or reported it ready. This mark is what
  // later lets upload_all delete the video, so it must not be set any earlier.
  QURO_TRY(ordered_json marked, update_notes(notes_path, [](ordered_json& changed) -> Result<void> {
             changed["uploaded"] = true;
             return ok();
           }));
  (void)marked;
  return Uploaded{id, size};
}

}  // namespace

Result<std::string> base(const Client& client, const ordered_json& notes_object) {
  const std::string tenant = text_member(notes_object, "tenantId");
  const std::string session = text_member(notes_object, "classSessionId");
  QURO_TRY(std::string path, client.tenant_path(tenant, "sessions/"));
  // The session id comes from the notes file and is joined into the path as it stands, so it must
  // be one plain segment.
  if (!is_plain_segment(session)) return fail(std::string(kNotesUnreadable));
  return path + session + "/recordings";
}

Result<std::vector<PartLink>> links(Client& client, std::string_view recording_path, std::string_view id,
                                    std::span<const std::uint64_t> numbers) {
  if (!is_recording_id(id)) return fail(std::string(kNotesUnreadable));
  ordered_json body{{"numbers", ordered_json::array()}};
  for (std::uint64_t number : numbers) body["numbers"].push_back(number);
  QURO_TRY(json answer,
           client.request<json>("POST", fmt::format("{}/{}/parts", recording_path, id), std::move(body)));
  QURO_TRY(std::vector<PartLink> given, read_links(answer));
  for (const PartLink& link : given) {
    // A link for a number nobody asked about fails the whole answer. The opposite case, a number
    // left without a link, passes here and is caught in upload.
    if (std::find(numbers.begin(), numbers.end(), link.number) == numbers.end()) return fail(std::string(kBadPlan));
  }
  return given;
}

Result<void> put_parts(const std::filesystem::path& video, std::uint64_t part_bytes, std::uint64_t total,
                       std::vector<PartLink> parts) {
  // Runs before any thread starts. Each link is replaced by its checked form, and since no number
  // or size changes afterwards, the workers can take the range without testing it again.
  for (PartLink& link : parts) {
    QURO_TRY(PartRange range, part_range(link.number, part_bytes, total));
    (void)range;
    QURO_TRY(link.url, check_part_url(link.url));
  }

  // queue_mutex guards `parts` and error_mutex guards `error`; no code here holds both at once, so
  // they cannot deadlock.
  std::mutex queue_mutex;
  std::mutex error_mutex;
  std::optional<std::string> error;
  auto set_error = [&](std::string message) {
    std::lock_guard guard(error_mutex);
    error = std::move(message);
  };
  auto failed = [&] {
    std::lock_guard guard(error_mutex);
    return error.has_value();
  };

  auto worker = [&] {
    // Each worker has its own descriptor and its own sender, hence its own connection. The file is
    // opened before the queue is looked at, so an unreadable video is an error even with no parts
    // to send.
    kit::UniqueFd fd(::open(video.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return set_error(std::string(kVideoUnreadable));
    PartSender sender;
    for (;;) {
      // Looked at before each part, so a worker finishes the part it is sending but takes no other
      // once something has failed.
      if (failed()) return;
      std::optional<PartLink> link;
      {
        std::lock_guard guard(queue_mutex);
        // The empty test and the removal share one lock, so no two workers take the same link.
        // Links are taken from the back, so the last one listed goes out first.
        if (parts.empty()) return;
        link = std::move(parts.back());
        parts.pop_back();
      }
      // Checked above; cannot fail here.
      const PartRange range = *part_range(link->number, part_bytes, total);
      Result<long> status = sender.put(link->url, range.length, file_range(fd.get(), range));
      if (!status) return set_error(status.error());
      // Redirects end up here too, since the sender does not follow them: a 302 is reported as a
      // failed upload.
      if (*status < 200 || *status > 299) return set_error(http_failure(*status));
      // Added per whole part after a 2xx status, so a failed part never counts as done.
      add_progress(range.length);
    }
  };

  {
    // The jthreads join when this block ends. That keeps the locals they use by reference alive
    // long enough, and lets `error` be read below without its lock.
    std::vector<std::jthread> workers;
    workers.reserve(kPartWorkers);
    for (int index = 0; index < kPartWorkers; ++index) workers.emplace_back(worker);
  }
  if (error) return fail(*error);
  return ok();
}

Result<std::size_t> upload_all(Client& client, const std::filesystem::path& folder, const SkipRecording& skip,
                               const UploadOptions& options) {
  // The exchange tests and sets the flag in one step, so of two simultaneous calls only one goes
  // on.
  if (g_running.exchange(true)) return std::size_t{0};
  // Made only after the flag was won; a refused call must not clear the flag and progress of the
  // one that is running.
  RunningMark mark;
  const media_diagnostics::Sink events = options.events ? options.events : media_diagnostics::Sink(&media_diagnostics::event);

  std::size_t uploaded = 0;
  std::optional<std::string> last_failure;
  for (const std::filesystem::path& notes_path : notes(folder)) {
    const std::filesystem::path video = video_of(notes_path);
    // Asked before the notes are read, so a recording being skipped is neither uploaded nor
    // deleted.
    if (skip && skip(video)) continue;
    auto notes_object = read_notes(notes_path);
    if (!notes_object) continue;
    auto server = notes_object->find("server");
    // The address must match the client's text exactly; a missing or non-string "server" is
    // treated like another service's.
    if (server == notes_object->end() || !server->is_string() || server->get<std::string>() != client.base_text()) {
      continue;  // another service's recording: neither uploaded nor deleted
    }
    if (kit::json_access::flag(*notes_object, "uploaded")) {
      delete_if_old(notes_path, video, client.clock().wall());
      continue;
    }

    Result<Uploaded> outcome = upload(client, notes_path, video);
    if (outcome) {
      events("recording-uploaded", ordered_json{{"recordingId", outcome->id}, {"bytes", outcome->bytes}});
      ++uploaded;
    } else {
      events("recording-upload-failed", ordered_json{{"error", outcome.error()}});
      // The loop goes on, so one bad recording does not hold up the rest. If two of three succeed,
      // the result is still the third's message, and the successes show only in the events and the
      // notes.
      last_failure = outcome.error();
    }
  }
  if (last_failure) return fail(*last_failure);
  return uploaded;
}

Result<std::vector<json>> list(Client& client, std::string_view tenant, std::string_view lesson) {
  // The lesson id is placed in the path unescaped, so it is checked before the path is built.
  if (!is_plain_segment(lesson)) return fail("请求路径无效");
  QURO_TRY(std::string path, client.tenant_path(tenant, fmt::format("lessons/{}/recordings", lesson)));
  QURO_TRY(json answer, client.request<json>("GET", path));
  std::vector<json> recordings;
  if (!answer.is_object()) return recordings;
  auto found = answer.find("recordings");
  if (found == answer.end() || !found->is_array()) return recordings;
  recordings.assign(found->begin(), found->end());
  return recordings;
}

bool uploading() { return g_running.load(); }

std::optional<Progress> pending() {
  ProgressSlot& slot = progress_slot();
  std::lock_guard guard(slot.mutex);
  return slot.value;
}

}  // namespace quro_core::control::recordings
