/*
 * Polls the class every 250 ms for the length asked and ends at the first look that breaks a rule
 * of the quiet call. `hold_seconds` checks the setting before any waiting; `look_at` gathers one
 * look in a single room update, and `hold` judges it and compares the media counts from before and
 * after.
 */
#include "checks/product/media_check/hold.h"

#include <charconv>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "scene/media/media_session.h"
#include "scene/media/media_status.h"

namespace workspace::product::media_check {

// What the hold reads of the class at each look; outside the file's
// unnamed namespace because the hold's coroutine frame holds one.
struct HoldLook {
  bool stalled = false;
  bool sound_on = false;  // the peer's microphone announced on
  std::uint64_t phase = 0;
  std::string notice;
  bool sign_in_lost = false;  // the class asks for a new sign-in
};

namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using room::RoomView;

HoldLook look_at(Check& check) {
  return check.on_room([](RoomView& view, RoomView::Context& cx) {
    const scene::media::MediaStatus status = scene::media::media_status(view.record().media.read(cx.app()));
    // A peer that has not yet announced its sound counts as off here, while the flow watch takes
    // the same silence as on.
    return HoldLook{view.record().media_watch.stalled(), status.remote_audio.value_or(false), status.phase,
                    view.record().media_notice.text(), view.record().sign_in_lost};
  });
}

}  // namespace

Result<std::int64_t> hold_seconds(std::string_view text) {
  std::int64_t seconds = 0;
  const auto* end = text.data() + text.size();
  const auto [at, problem] = std::from_chars(text.data(), end, seconds);
  // The whole text must be the number: "12s" stops at the "s", so `at` is not `end`. Overflow
  // shows in `problem`, and "3601" parses but is out of range.
  if (text.empty() || problem != std::errc() || at != end || seconds < 1 || seconds > 3600) {
    return quro_core::fail(fmt::format("KELU_MEDIA_HOLD is not a number of seconds from 1 to 3600: \"{}\"", text));
  }
  return seconds;
}

toolkit::Task<Result<void>> hold(Check& check) {
  CHECK_TRY(const std::string text, required(check.lookup, "KELU_MEDIA_HOLD"));
  CHECK_TRY(const std::int64_t seconds, hold_seconds(text));
  const auto start = check.app.clock().now();
  const room::MediaSmokeState first = check.sample();
  std::optional<quro_core::kit::MonotonicTime> stalled_since;
  std::uint64_t brief_stalls = 0;
  for (;;) {
    co_await check.app.timer(250ms);
    const HoldLook look = look_at(check);
    const auto now = check.app.clock().now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    if (look.sign_in_lost) {
      co_return quro_core::fail(fmt::format("the class lost its sign-in after {} ms of the hold", elapsed.count()));
    }
    if (look.phase != 2) {
      co_return quro_core::fail(fmt::format("the call left the room after {} ms of the hold (phase {}): {}",
                                            elapsed.count(), look.phase, look.notice));
    }
    // One run of stalled looks counts once, from the look that first saw it: stalled, stalled,
    // clear, stalled gives 2.
    if (look.stalled && !stalled_since) {
      stalled_since = now;
      ++brief_stalls;
    } else if (!look.stalled) {
      stalled_since.reset();
    }
    // The limit is exceeded, not met: a stall first seen at 1000 ms still passes at 6000 ms and
    // fails at 6250 ms.
    if (stalled_since && now - *stalled_since > kHoldStallLimit) {
      co_return quro_core::fail(fmt::format("the class took the media for stalled after {} ms of the hold: {}",
                                            elapsed.count(), look.notice));
    }
    if (!look.sound_on) {
      co_return quro_core::fail(fmt::format("the peer's sound is off after {} ms of the hold", elapsed.count()));
    }
    CHECK_TRY_VOID(check.media_flowed());
    // Tested last, so the look that ends the hold has passed the checks above as well.
    if (elapsed >= std::chrono::seconds(seconds)) break;
  }
  const room::MediaSmokeState last = check.sample();
  // Equal counts fail. Pictures are only reported in the closing line, not required.
  if (last.decoded_audio_frames <= first.decoded_audio_frames) {
    co_return quro_core::fail(fmt::format("no sound arrived during the hold: {} decoded frames before and after",
                                          last.decoded_audio_frames));
  }
  checks::say(fmt::format("CLASSROOM_MEDIA_HOLD_OK seconds={} sound=true pictures={} brief_stalls={}", seconds,
                          last.remote_frame > first.remote_frame, brief_stalls));
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
