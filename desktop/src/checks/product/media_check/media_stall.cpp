#include "checks/product/media_check/media_stall.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "workspace/room/room_view.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;

// The notice follows the watch's limit (3 s of silence, read on the room's
// state tick) on a loaded machine; the repair follows the link's return by
// one join of the call at most (a join every 10 s while stalled) and that
// join's own time.
constexpr std::int64_t kToldLimitS = 20;
constexpr std::int64_t kBackLimitS = 60;
constexpr std::int64_t kMarkLimitS = 240;
constexpr std::uint64_t kFramesBack = 30;
constexpr std::uint64_t kAudioBack = 100;

bool stall_file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::int64_t ms_since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count();
}

}  // namespace

toolkit::Task<Result<void>> media_stall(Check& check) {
  CHECK_TRY(const std::string cut, required(check.lookup, "KELU_MEDIA_LINK_CUT"));
  CHECK_TRY(const std::string back, required(check.lookup, "KELU_MEDIA_LINK_BACK"));
  // The driver cuts the media on this line.
  checks::say("MEDIA_STALL_WATCH");
  auto cut_began = checks::until(check.app, 100ms, kMarkLimitS, [&cut] { return stall_file_exists(cut); }, "the media was not cut");
  CHECK_AWAIT(std::move(cut_began));
  const auto cut_at = std::chrono::steady_clock::now();
  room::MediaSmokeState last = check.sample();
  auto told = checks::until(check.app, 100ms, kToldLimitS, [&]() -> Result<bool> {
    last = check.sample();
    return last.notice_kind == room::NoticeKind::MediaStalled;
  }, "");
  if (auto waited = co_await std::move(told); !waited) {
    co_return quro_core::fail(fmt::format("the stalled media was not told: phase={} frames={} audio={} notice={}",
                                          last.phase, last.remote_frame, last.decoded_audio_frames, last.notice));
  }
  checks::say(fmt::format("MEDIA_STALL_TOLD after_ms={}", ms_since(cut_at, std::chrono::steady_clock::now())));
  if (const auto folder = checks::shot_folder()) {
    (void)checks::shot(check.app, check.window(),
                       *folder + "/media-stalled-" + std::string(checks::role_name(check.role)) + ".png");
  }
  auto returned = checks::until(check.app, 100ms, kMarkLimitS, [&back] { return stall_file_exists(back); },
                                "the media was not given back");
  CHECK_AWAIT(std::move(returned));
  const auto back_at = std::chrono::steady_clock::now();
  const room::MediaSmokeState before = check.sample();
  std::optional<std::int64_t> pictures_ms, sound_ms, cleared_ms;
  auto recovered = checks::until(check.app, 50ms, kBackLimitS, [&]() -> Result<bool> {
    last = check.sample();
    const auto now = std::chrono::steady_clock::now();
    // A new call numbers its pictures afresh: any change is a new one.
    if (!pictures_ms && last.remote_frame != before.remote_frame && last.remote_frame > 0) pictures_ms = ms_since(back_at, now);
    if (!sound_ms && last.decoded_audio_frames != before.decoded_audio_frames && last.decoded_audio_frames > 0)
      sound_ms = ms_since(back_at, now);
    // The notice goes once the room's watch has seen the media back, a
    // state tick after it came.
    if (!cleared_ms && pictures_ms && sound_ms && last.notice_kind != room::NoticeKind::MediaStalled) {
      cleared_ms = ms_since(back_at, now);
    }
    return cleared_ms && last.phase == 2;
  }, "");
  if (auto waited = co_await std::move(recovered); !waited) {
    co_return quro_core::fail(fmt::format(
        "the media did not come back by itself: pictures={} sound={} cleared={} phase={} notice={}",
        pictures_ms.has_value(), sound_ms.has_value(), cleared_ms.has_value(), last.phase, last.notice));
  }
  checks::say(fmt::format("MEDIA_STALL_BACK pictures_ms={} sound_ms={} cleared_ms={}", *pictures_ms, *sound_ms,
                          *cleared_ms));
  // Flowing, not a burst: the counts go on growing with the notice gone.
  const room::MediaSmokeState resumed = check.sample();
  auto steady = checks::until(check.app, 100ms, kBackLimitS, [&]() -> Result<bool> {
    last = check.sample();
    if (last.notice_kind == room::NoticeKind::MediaStalled) return quro_core::fail(std::string("the notice came back: ") + last.notice);
    return last.remote_frame >= resumed.remote_frame + kFramesBack &&
           last.decoded_audio_frames >= resumed.decoded_audio_frames + kAudioBack;
  }, "the media did not go on flowing after it came back");
  CHECK_AWAIT(std::move(steady));
  checks::say("MEDIA_STALL_OK told=true cleared=true");
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
