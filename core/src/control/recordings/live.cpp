/*
 * Sends finished parts of a video that is still being written, one part per pass, at a rate that
 * yields to the running call. `upload_live` loops and decides when a pass may run; `live_pass`
 * reads the notes, makes sure the recording has an id and is announced, picks a part, sends it
 * through `Paced` and records its digest. Progress is kept in the notes file, so a later run goes
 * on from there. The order of writes matters: the id is saved before the announcement, and a
 * digest only after the service has accepted the part.
 */
#include "control/recordings/live.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/recordings/part_put.h"
#include "control/recordings/upload.h"
#include "kit/crypto.h"
#include "kit/files.h"
#include "kit/hex.h"
#include "kit/uuid.h"

namespace quro_core::control::recordings {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A member that is present but null counts as missing, so "recordingId": null still gets an id.
bool missing_or_null(const ordered_json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() || found->is_null();
}

// Reads part `number` of the live part size whole, or "无法读取录像文件".
Result<std::string> read_live_part(const std::filesystem::path& video, std::uint64_t number) {
  kit::UniqueFd fd(::open(video.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(std::string(kVideoUnreadable));
  std::string bytes(kLivePartBytes, '\0');
  // Parts count from 1, so part 2 starts at byte 8388608 and part 3 at 16777216.
  const std::uint64_t offset = (number - 1) * kLivePartBytes;  // number is small: settled bytes bound it
  std::size_t done = 0;
  while (done < bytes.size()) {
    // `pread` may deliver less than asked, so the loop goes on from `done` until the part is full.
    const ssize_t got = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ends inside the part, for instance because it shrank after its size was
    // taken. Failing keeps the zero bytes still left in the buffer from being sent as video.
    if (got <= 0) return fail(std::string(kVideoUnreadable));
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

// Announces the recording to the service once and marks the notes "live"
// with an empty "parts".
Result<ordered_json> announce(Client& client, const std::filesystem::path& notes_path, const ordered_json& notes_object,
                              const std::string& recording_path, const std::string& id) {
  auto started = notes_object.find("startedAt");
  ordered_json body{{"recordingId", id},
                    {"live", true},
                    {"startedAt", started == notes_object.end() ? ordered_json(nullptr) : *started}};
  QURO_TRY(json answer, client.request<json>("POST", recording_path, std::move(body)));
  auto part_bytes = answer.is_object() ? answer.find("partBytes") : answer.end();
  // Offsets and digests here rest on `kLivePartBytes`, so a service that cuts parts at another
  // size cannot be served. A value written as 8388608.0 is a float to the JSON library and is
  // refused too.
  if (part_bytes == answer.end() || !part_bytes->is_number_unsigned() ||
      part_bytes->get<std::uint64_t>() != kLivePartBytes) {
    return fail(std::string(kBadPlan));
  }
  // Runs after the service has agreed. If this write fails, "live" stays unset and the next pass
  // announces again under the id already saved.
  return update_notes(notes_path, [](ordered_json& changed) -> Result<void> {
    changed["live"] = true;
    changed["parts"] = ordered_json::object();
    return ok();
  });
}

}  // namespace

// ---- Call quality ----------------------------------------------------------------

void CallQuality::store(std::uint64_t round_trip_ms, std::uint64_t loss_percent, kit::MonotonicTime at) {
  std::lock_guard guard(mutex_);
  sample_ = Sample{round_trip_ms, loss_percent, at};
}

bool CallQuality::spare(kit::MonotonicTime now) const {
  std::lock_guard guard(mutex_);
  // A sample exactly 10 s old still counts; past that it is ignored and the call is taken to have
  // room.
  if (!sample_ || now - sample_->at > kSampleLifetime) return true;
  // Both limits are exclusive and both must hold: 299 ms with 2 % has room, 300 ms with 0 % or 50
  // ms with 3 % has none.
  return sample_->round_trip_ms < kSpareRoundTripBelow && sample_->loss_percent < kSpareLossBelow;
}

CallQuality& call_quality() {
  static CallQuality quality;
  return quality;
}

void network(std::uint64_t round_trip_ms, std::uint64_t loss_percent, const kit::Clock& clock) {
  call_quality().store(round_trip_ms, loss_percent, clock.now());
}

bool network_spare(const kit::Clock& clock) { return call_quality().spare(clock.now()); }

// ---- Paced -------------------------------------------------------------------------

Paced::Paced(std::string_view bytes, kit::Clock& clock, const CallQuality& quality, KeepGoing keep_going)
    : bytes_(bytes), clock_(clock), quality_(quality), keep_going_(std::move(keep_going)), started_(clock.now()) {}

// Time between construction and transfer would otherwise count as elapsed, and the first chunks
// would go out in a burst to catch up.
void Paced::start() { started_ = clock_.now(); }

std::size_t Paced::read(std::span<char> buffer) {
  // The end costs no wait: nothing more goes out.
  if (position_ >= bytes_.size() || buffer.empty()) return 0;
  if (keep_going_()) {
    // Quality is tested anew after each step, and so is `keep_going`, so the end of the recording
    // is noticed within about 500 ms.
    while (!quality_.spare(clock_.now())) {
      clock_.sleep(kCallWait);
      started_ += kCallWait;
      if (!keep_going_()) break;
    }
  }
  // Asked again because the recording may have ended during the wait above; the rest then goes out
  // without pacing.
  if (keep_going_()) {
    // Whole nanoseconds: position * 10^9 stays far below 2^63 for any part.
    const auto due = std::chrono::nanoseconds(static_cast<std::int64_t>(position_ * 1'000'000'000ull /
                                                                        kPacedBytesPerSecond));
    // At position 16384 the next chunk is due 100 ms after the start; if 40 ms have passed, the
    // read sleeps 60 ms. At position 0 nothing is owed. A whole part therefore takes about 51 s
    // plus the waits for the call.
    const auto elapsed = clock_.now() - started_;
    if (due > elapsed) clock_.sleep(due - elapsed);
  }
  const std::size_t left = bytes_.size() - static_cast<std::size_t>(position_);
  // Neither the buffer nor the rest is empty at this point, so the count is at least 1 and a 0
  // from `read` keeps its meaning as the end.
  const std::size_t count = std::min({buffer.size(), left, kPacedChunkBytes});
  std::copy_n(bytes_.data() + position_, count, buffer.data());
  position_ += count;
  return count;
}

// ---- Passes ------------------------------------------------------------------------

Result<PassOutcome> live_pass(Client& client, const std::filesystem::path& video, const KeepGoing& keep_going,
                              const LiveOptions& options) {
  const std::filesystem::path notes_path = notes_of(video);
  QURO_TRY(ordered_json notes_object, read_notes(notes_path));

  // The id reaches the file before the service hears of it, so a failed
  // announcement is repeated under the same id, not a new one each time.
  if (missing_or_null(notes_object, "recordingId")) {
    QURO_TRY(notes_object, update_notes(notes_path, [&](ordered_json& changed) -> Result<void> {
               // Tested again under the notes lock: another writer may have saved an id since the
               // read above, and that id must be kept.
               if (missing_or_null(changed, "recordingId")) {
                 changed["recordingId"] = kit::Uuid::v4(client.random()).to_string();
               }
               return ok();
             }));
  }

  QURO_TRY(std::string recording_path, base(client, notes_object));
  auto id_member = notes_object.find("recordingId");
  const std::string id = id_member->is_string() ? id_member->get<std::string>() : std::string();
  // An id that is not a string has become empty text and fails here. The length test holds the id
  // to the 36-character hyphenated length before it is sent.
  if (id.size() != 36 || !kit::Uuid::parse(id)) return fail(std::string(kNotesUnreadable));

  auto live = notes_object.find("live");
  // Anything but a boolean true counts as not announced yet.
  if (live == notes_object.end() || !live->is_boolean() || !live->get<bool>()) {
    QURO_TRY(notes_object, announce(client, notes_path, notes_object, recording_path, id));
  }

  struct stat info {};
  if (::stat(video.c_str(), &info) != 0 || info.st_size < 0) return fail(std::string(kVideoMissing));
  const auto size = static_cast<std::uint64_t>(info.st_size);

  // The comparison keeps the unsigned subtraction from wrapping for a file shorter than the tail.
  const std::uint64_t settled = size > kUnsettledTail ? size - kUnsettledTail : 0;
  // Part 2 must lie wholly in the settled bytes, so the smallest file with something due has 8 + 8
  // + 2 MiB, 18874368 bytes.
  if (settled < 2 * kLivePartBytes) return PassOutcome::NothingDue;
  // Rounds down to whole parts: a 27 MiB file has 25 MiB settled, so parts up to 3 are complete.
  const std::uint64_t complete = settled / kLivePartBytes;
  std::set<std::uint64_t> done;
  for (const SentPart& part : sent(notes_object)) done.insert(part.number);
  std::optional<std::uint64_t> due;
  // Takes the lowest gap: with 2 and 4 recorded and 5 complete, part 3 is due.
  for (std::uint64_t number = kFirstLivePart; number <= complete; ++number) {
    if (!done.contains(number)) {
      due = number;
      break;
    }
  }
  if (!due) return PassOutcome::NothingDue;

  const std::uint64_t wanted[] = {*due};
  // `links` refuses a link numbered other than the part asked for.
  QURO_TRY(std::vector<PartLink> given, links(client, recording_path, id, wanted));
  if (given.empty()) return fail(std::string(kBadPlan));
  const std::string url = given.front().url;

  // The part is copied to memory once, and digest and upload both use that copy, so they agree
  // even if the file changes meanwhile.
  QURO_TRY(std::string bytes, read_live_part(video, *due));
  const std::string part_digest = kit::hex_encode(std::span<const std::uint8_t>(kit::sha256(bytes)));

  const CallQuality& quality = options.quality ? *options.quality : call_quality();
  Paced paced(bytes, client.clock(), quality, keep_going);
  PartSender sender;
  paced.start();
  QURO_TRY(long status, sender.put(url, bytes.size(), [&paced](std::span<char> buffer) -> Result<std::size_t> {
             return paced.read(buffer);
           }));
  // Returning before the notes are touched leaves the part due, and a later pass sends it again.
  if (status < 200 || status > 299) return fail(fmt::format("录像上传失败（HTTP {}）", status));

  const std::string key = std::to_string(*due);
  QURO_TRY(ordered_json written, update_notes(notes_path, [&](ordered_json& changed) -> Result<void> {
             // The notes were read anew and "parts" may be absent or of another type; setting a
             // key on a string or number would throw.
             if (!changed["parts"].is_object()) changed["parts"] = ordered_json::object();
             changed["parts"][key] = part_digest;
             return ok();
           }));
  (void)written;
  return PassOutcome::Sent;
}

void upload_live(Client& client, const std::filesystem::path& video, const KeepGoing& keep_going,
                 const LiveOptions& options) {
  kit::Clock& clock = client.clock();
  const CallQuality& quality = options.quality ? *options.quality : call_quality();
  const media_diagnostics::Sink events =
      options.events ? options.events : media_diagnostics::Sink(&media_diagnostics::event);
  // Starting at the present time lets the first pass run right after the first pause.
  kit::MonotonicTime next_pass = clock.now();
  for (;;) {
    if (!keep_going()) return;
    clock.sleep(kPassPause);
    if (clock.now() < next_pass || !quality.spare(clock.now())) continue;
    Result<PassOutcome> outcome = live_pass(client, video, keep_going, options);
    if (!outcome) {
      events("recording-live-upload-failed", ordered_json{{"error", outcome.error()}});
      // Counted from the end of the failed pass, not its start: a pass failing at 100 s holds back
      // the next until the first wake-up from 130 s on.
      next_pass = clock.now() + kFailureBackoff;
    }
  }
}

}  // namespace quro_core::control::recordings
