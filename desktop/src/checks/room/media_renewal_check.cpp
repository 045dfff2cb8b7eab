/*
 * Watches a live class until fifteen seconds past the expiry it started with, then stops the media
 * and joins again. run takes one snapshot of expiry, epoch and counts and hands a reading every
 * five seconds to continued; the counts that come back are the floor for the next reading. After
 * meeting the peer it leaves, waits for phase 0, joins, and polls restored until picture and sound
 * have moved past a new baseline.
 */
#include "checks/room/media_renewal_check.h"

#include <chrono>
#include <string>
#include <utility>

#include "checks/harness/barrier.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "control/room/state.h"
#include "kit/json.h"
#include "transport/trtc.h"

namespace workspace::room::media_renewal_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using quro_core::kit::MonotonicTime;

constexpr std::string_view kSuccess =
    "CLASSROOM_MEDIA_RENEWAL_OK original_expiry_passed=true sdk_updates=true continuous_audio_video=true "
    "fresh_rejoin=true capture=false";
constexpr std::string_view kExpiryMissing = "the media grant's expiry";

// A missing plan, or an epoch that is not text, reads as an empty string, so an epoch lost on the
// way shows up in continued as a mismatch with the snapshot.
std::string epoch_of(const RoomView& view) {
  const nlohmann::ordered_json plan = media_plan(view.record().state);
  const auto found = plan.is_object() ? plan.find("mediaEpoch") : plan.end();
  return found != plan.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// An absent counter reads as 0, which fails the test for four updates once the expiry has passed.
std::uint64_t key_updates_of(const RoomView& view, const toolkit::App& app) {
  return quro_core::kit::get_uint64(view.record().media.read(app).state, "mapKeyUpdates").value_or(0);
}

Counts counts_of(const MediaSmokeState& media) { return Counts{media.remote_frame, media.decoded_audio_frames}; }

Reading read(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  return checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    return Reading{view.media_smoke_state(cx.app()), epoch_of(view), view.record().grant_expires,
                   key_updates_of(view, cx.app())};
  });
}

// The class window drawn at once, so the media session's latest state is the
// one read.
MediaSmokeState drawn_sample(toolkit::App& app, toolkit::AnyWindowHandle window,
                             const toolkit::Entity<RoomView>& room) {
  if (!checks::frame(app, window)) checks::stop("window not found");
  return checks::root_step(app, window, room,
                           [](RoomView& view, RoomView::Context& cx) { return view.media_smoke_state(cx.app()); });
}

}  // namespace

// Both counts have to rise strictly: with 120 frames and 300 audio frames running, a reading of
// 125 and 300 fails because the sound stood still.
Result<Counts> continued(const Snapshot& snapshot, const Counts& running, const Reading& reading, MonotonicTime now) {
  const MediaSmokeState& media = reading.media;
  if (media.phase != 2 || !media.remote_present || media.remote_frame <= running.frames ||
      media.decoded_audio_frames <= running.audio) {
    return quro_core::fail("media stopped during renewal: phase=" + std::to_string(media.phase) +
                           " notice=" + media.notice);
  }
  if (reading.epoch != snapshot.epoch) {
    return quro_core::fail(
        checks::comparison_failure("==", "renewal must not rotate the classroom", reading.epoch, snapshot.epoch));
  }
  // Before the first expiry the original grant may still be in use, so renewal is only demanded
  // from then on. An expiry equal to the first one does not count as renewed.
  if (now >= snapshot.expires) {
    if (!reading.expires) return quro_core::fail(std::string(kExpiryMissing) + " is missing");
    if (!(*reading.expires > snapshot.expires)) {
      return quro_core::fail("assertion failed: the renewed grant expires after the first one");
    }
    if (reading.key_updates < 4) return quro_core::fail("assertion failed: mapKeyUpdates >= 4");
  }
  return counts_of(media);
}

// The first usable sample only sets the baseline and answers false, so success takes at least two
// samples. From a baseline of 3 frames and 5 audio frames it needs 14 and 16. A later sample
// outside the room answers false but keeps the baseline.
bool restored(std::optional<Counts>& baseline, const MediaSmokeState& sample) {
  if (sample.phase != 2 || !sample.remote_present) return false;
  if (!baseline) {
    baseline = counts_of(sample);
    return false;
  }
  return sample.remote_frame > baseline->frames + 10 && sample.decoded_audio_frames > baseline->audio + 10;
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());

  const Reading first = read(app, window, room);
  if (!first.expires) co_return quro_core::fail(std::string(kExpiryMissing) + " is missing");
  const Snapshot snapshot{*first.expires, first.epoch, counts_of(first.media)};
  // The extra fifteen seconds leave room for several five-second readings after the expiry, so the
  // renewal tests in continued get to run.
  const MonotonicTime first_part_end = snapshot.expires + 15s;

  Counts running = snapshot.counts;
  for (;;) {
    // The wait comes before the reading, because counts read straight after the snapshot may not
    // have risen yet and would look like stopped media.
    co_await app.timer(5s);
    if (!checks::frame(app, window)) co_return quro_core::fail("window not found");
    const Reading reading = read(app, window, room);
    CHECK_TRY(running, continued(snapshot, running, reading, app.clock().now()));
    if (app.clock().now() >= first_part_end) break;
  }
  // Neither side may leave before the other is done, since continued fails as soon as the remote
  // peer is gone.
  CHECK_AWAIT(barrier.meet(app, "renewed", 100ms, 20, "peer did not survive initial expiry"));

  checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) { view.stop_media(cx); });
  // The old session has to be gone before the join; otherwise its samples, still in phase 2, could
  // pass for restored media. A state without a phase counts as 0.
  CHECK_AWAIT(checks::until(
      app, 100ms, 15,
      [&app, window, room]() -> Result<bool> {
        return checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
          const auto phase = quro_core::transport::trtc::phase_of(view.record().media.read(cx.app()).state);
          return phase.value_or(0) == 0;
        });
      },
      "renewal test exit callback missing", true));

  checks::root_step(app, window, room,
                    [window](RoomView& view, RoomView::Context& cx) { view.join_media(true, window, cx); });
  // Lives outside the probe so that every poll measures against the same first sample.
  std::optional<Counts> baseline;
  CHECK_AWAIT(checks::until(
      app, 100ms, 30,
      [&app, window, room, &baseline]() -> Result<bool> { return restored(baseline, drawn_sample(app, window, room)); },
      "fresh credentials did not restore media"));
  CHECK_AWAIT(barrier.meet(app, "rejoined", 100ms, 20, "peer did not rejoin"));

  checks::say(kSuccess);
  co_return quro_core::ok();
}

}  // namespace workspace::room::media_renewal_check
