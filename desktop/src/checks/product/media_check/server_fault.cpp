#include "checks/product/media_check/server_fault.h"

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "workspace/room/media_watch.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;

constexpr std::int64_t kMeetLimitS = 60;
// A second of the other side's sound.
constexpr std::uint64_t kSoundBack = 50;

std::int64_t ms_since(toolkit::App& app, quro_core::kit::MonotonicTime then) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().now() - then).count();
}

}  // namespace

toolkit::Task<Result<void>> server_fault(Check& check) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  CHECK_AWAIT(barrier.meet(check.app, "server-fault", 100ms, kMeetLimitS, "server fault: peer barrier"));
  // The fault breaks the media on purpose: the watch over its flow has
  // nothing to judge until it is back.
  if (check.flow) check.flow->stop();
  const auto start = check.app.clock().now();
  if (check.teacher()) checks::say("MEDIA_SERVER_FAULT_READY");
  room::MediaSmokeState last;
  auto told = checks::until(check.app, 100ms, kServerToldLimit.count(), [&]() -> Result<bool> {
    last = check.sample();
    return room::stall_notice(last.notice);
  }, "");
  if (!co_await std::move(told)) {
    co_return quro_core::fail(fmt::format("the media server's fault was not told within {} s: notice={}",
                                          kServerToldLimit.count(), last.notice));
  }
  const std::int64_t told_ms = ms_since(check.app, start);
  // Back: no stall's notice, and the other side's sound arriving again
  // after it went (a new call counts its sound from nothing).
  bool cleared = false;
  std::uint64_t sound_at_clear = 0;
  auto back = checks::until(check.app, 100ms, kServerBackLimit.count(), [&]() -> Result<bool> {
    last = check.sample();
    if (room::stall_notice(last.notice) || last.phase != 2) {
      cleared = false;
      return false;
    }
    if (!cleared || last.decoded_audio_frames < sound_at_clear) {
      cleared = true;
      sound_at_clear = last.decoded_audio_frames;
    }
    return last.decoded_audio_frames >= sound_at_clear + kSoundBack;
  }, "");
  if (!co_await std::move(back)) {
    co_return quro_core::fail(fmt::format("the class did not come back from the media server's fault within {} s: "
                                          "phase={} audio={} notice={}",
                                          kServerBackLimit.count(), last.phase, last.decoded_audio_frames, last.notice));
  }
  // The media flows again: watched again from here to the end.
  check.flow = FlowWatch::start(check.app, *check.room, check.lookup);
  checks::say(fmt::format("MEDIA_SERVER_FAULT_OK told_ms={} back_ms={}", told_ms, ms_since(check.app, start)));
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
