// Uploading a recording while the class still runs, without starving the
// call of bandwidth.
//
// The room starts one thread per recording that runs `upload_live` on the
// video being written. Every 2 s, when the call has room for it
// (`network_spare`) and no failure happened in the last 30 s, one pass sends
// at most one finished 8 MiB part: never part 1 (the file's header may still
// change) and never the last 2 MiB of the growing file, gaps first. The part
// goes out through `Paced`, at most 163840 bytes per second on average and
// only while the call has room, and its digest is recorded under "parts" in
// the notes file, where the final upload checks it.
//
// The recording id is saved in the notes before the service is first told
// about the recording, so a failed announcement is repeated with the same
// id. A part link must carry the number of the part asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/clock.h"
#include "kit/result.h"
#include "media_diagnostics.h"

namespace quro_core::control {
class Client;
}

namespace quro_core::control::recordings {

// The only part size of the live upload.
inline constexpr std::uint64_t kLivePartBytes = 8'388'608;
// The end of a growing file that is left alone.
inline constexpr std::uint64_t kUnsettledTail = 2'097'152;
// Part 1 holds the container header, rewritten when the recording stops.
inline constexpr std::uint64_t kFirstLivePart = 2;
inline constexpr std::chrono::seconds kPassPause{2};
inline constexpr std::chrono::seconds kFailureBackoff{30};

// The call has room when its round trip is below 300 ms and its upstream
// loss below 3 %; a sample older than 10 s holds nothing back.
inline constexpr std::uint64_t kSpareRoundTripBelow = 300;
inline constexpr std::uint64_t kSpareLossBelow = 3;
inline constexpr std::chrono::seconds kSampleLifetime{10};

// Pacing: the average rate from the start of a part, the largest chunk one
// read hands out, and the wait step while the call has no room.
inline constexpr std::uint64_t kPacedBytesPerSecond = 163'840;
inline constexpr std::size_t kPacedChunkBytes = 16'384;
inline constexpr std::chrono::milliseconds kCallWait{500};

// The latest call-quality sample. Thread-safe; the room stores from the UI
// thread, the upload threads test.
class CallQuality {
 public:
  void store(std::uint64_t round_trip_ms, std::uint64_t loss_percent, kit::MonotonicTime at);
  // True with no sample, with one older than `kSampleLifetime`, or with a
  // round trip and loss below their limits.
  bool spare(kit::MonotonicTime now) const;

 private:
  struct Sample {
    std::uint64_t round_trip_ms = 0;
    std::uint64_t loss_percent = 0;
    kit::MonotonicTime at;
  };
  mutable std::mutex mutex_;
  std::optional<Sample> sample_;
};

// The process's call quality, fed by the room.
CallQuality& call_quality();
// Stores a sample in `call_quality()` at the clock's present time.
void network(std::uint64_t round_trip_ms, std::uint64_t loss_percent, const kit::Clock& clock = kit::system_clock());
// Whether `call_quality()` has room now.
bool network_spare(const kit::Clock& clock = kit::system_clock());

// True while the recording goes on.
using KeepGoing = std::function<bool()>;

// A part held in memory, handed out as an upload body at a capped rate.
// While `keep_going` holds, each read first waits in 500 ms steps for the
// call to have room (moving the start later by each wait, so waits do not
// count against the rate), then waits until the bytes handed out so far are
// due at `kPacedBytesPerSecond` since the start. Once `keep_going` is false
// the rest goes out unpaced. Reads never fail.
class Paced {
 public:
  Paced(std::string_view bytes, kit::Clock& clock, const CallQuality& quality, KeepGoing keep_going);

  // Starts the rate's clock; call just before the transfer.
  void start();
  // Places at most min(buffer, bytes left, 16384) bytes; 0 at the end (or
  // for an empty buffer), at once.
  std::size_t read(std::span<char> buffer);
  std::uint64_t position() const { return position_; }

 private:
  std::string_view bytes_;
  kit::Clock& clock_;
  const CallQuality& quality_;
  KeepGoing keep_going_;
  std::uint64_t position_ = 0;
  kit::MonotonicTime started_;
};

struct LiveOptions {
  // Where "recording-live-upload-failed" goes; the diagnostics log when empty.
  media_diagnostics::Sink events;
  // `call_quality()` when none.
  const CallQuality* quality = nullptr;
};

enum class PassOutcome { Sent, NothingDue };

// One pass of the live upload for `video` (whose notes file is beside it):
// announces the recording once (saving "recordingId" first, then "live" and
// an empty "parts"), then sends the lowest due part not yet in "parts" and
// records its digest. Fails with "无法读取录像记录", "录像上传计划无效",
// "录像文件不见了", "无法读取录像文件", "录像上传中断，稍后会接着传",
// "录像上传失败（HTTP {status}）", "无法记录录像上传进度" or a service message.
Result<PassOutcome> live_pass(Client& client, const std::filesystem::path& video, const KeepGoing& keep_going,
                              const LiveOptions& options = {});

// Runs passes on the client's clock until `keep_going` is false: each one
// after a 2 s pause, only when the call has room and 30 s have passed since
// the last failed pass. Failures are recorded as events, never returned.
void upload_live(Client& client, const std::filesystem::path& video, const KeepGoing& keep_going,
                 const LiveOptions& options = {});

}  // namespace quro_core::control::recordings
