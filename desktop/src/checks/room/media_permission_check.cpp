/*
 * Walks the teacher's and the student's side through kSteps in lockstep and checks that microphone
 * and camera follow the teacher's permissions. Both run the same loop in their own role: act makes
 * the step's change once, probe is polled until the own side has settled, then a barrier mark is
 * set and the peer's is awaited. probe answers with an error for what must not happen, false for
 * what may still come and true when settled. The teacher judges by the media that arrives, the
 * student by its own devices.
 */
#include "checks/room/media_permission_check.h"

#include <chrono>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "control/room/state.h"
#include "kit/json_access.h"
#include "scene/media/media_session.h"
#include "scene/media/media_status.h"

namespace workspace::room::media_permission_check {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::kit::MonotonicTime;
using quro_core::kit::json_access::member_or_null;
using MediaContext = scene::media::MediaSession::Context;

constexpr std::string_view kSuccess =
    "CLASSROOM_MEDIA_PERMISSION_OK revoke_audio_video=true combined_board_material_grant_revoke=true "
    "no_reconnect=true disabled_controls=true microphone_given_back_reopens=true camera_waits=true "
    "own_mute_kept=true local_mute_preserved=true actual_frames=true capture=false";

std::string epoch_of(const RoomView& view) {
  const ordered_json plan = media_plan(view.record().state);
  const auto& epoch = member_or_null(plan, "mediaEpoch");
  return epoch.is_string() ? epoch.get<std::string>() : std::string();
}

scene::media::MediaStatus media_of(const RoomView& view, const toolkit::App& app) {
  return scene::media::media_status(view.record().media.read(app));
}

// Switches the own microphone or camera through the media session, which
// does so only in the room and, to switch on, only when it is allowed.
void switch_microphone(RoomView& view, bool on, RoomView::Context& cx) {
  view.record().media.update(cx.app(), [on](scene::media::MediaSession& session, MediaContext& media_cx) {
    session.set_microphone(on, media_cx);
  });
}
void switch_camera(RoomView& view, bool on, RoomView::Context& cx) {
  view.record().media.update(cx.app(), [on](scene::media::MediaSession& session, MediaContext& media_cx) {
    session.set_camera(on, media_cx);
  });
}

Result<void> act(RoomView& view, bool teacher, const Step& step, RoomView::Context& cx) {
  // The student does nothing on a step with a kind and waits for the teacher's change to arrive.
  // On a step without one it works its own devices: microphone off at step 3, camera on otherwise.
  if (!teacher) {
    if (step.number == 3) switch_microphone(view, false, cx);
    if (step.kind.empty() && step.number != 3) switch_camera(view, true, cx);
    return quro_core::ok();
  }
  // Muted at step 0 and not switched on again by act; probe relies on this and takes an open
  // teacher's microphone as a failure at any step.
  if (step.number == 0) switch_microphone(view, false, cx);
  if (step.kind.empty()) return quro_core::ok();
  if (!member_or_null(view.record().state.room, "participants").is_array()) return quro_core::fail("the participants are missing");
  const std::optional<ordered_json> student = view.present_student();
  if (!student) return quro_core::fail("the present student is missing");
  // Printed before the dispatch, so before_audio and before_video are the rights the step starts
  // from.
  checks::say(fmt::format("PERMISSION_STEP {} field={} allowed={} before_audio={} before_video={} epoch={}", step.number,
                          step.kind, step.value ? "true" : "false", member_or_null(*student, "canPublishAudio").dump(),
                          member_or_null(*student, "canPublishVideo").dump(), epoch_of(view)));
  view.set_permission(member_or_null(*student, "id"), step.kind, step.value, cx);
  // Covers an error noted by the time set_permission returns; one that shows up later in
  // state.error is picked up by probe, which reads it at each poll.
  if (!view.record().error.empty()) return quro_core::fail("permission dispatch failed: " + view.record().error);
  return quro_core::ok();
}

Result<void> must_be_off(bool on, std::string_view message) {
  if (!on) return quro_core::ok();
  return quro_core::fail(checks::comparison_failure("==", message, "true", "false"));
}

Result<bool> probe(RoomView& view, bool teacher, const Step& step, Settle& settle, RoomView::Context& cx) {
  if (!view.record().state.error.empty()) return quro_core::fail("permission command failed: " + view.record().state.error);
  const MediaSmokeState media = view.media_smoke_state(cx.app());
  if (!ready(view.record().state.busy, epoch_of(view), media)) return false;
  if (step.kind == "operation") {
    const auto& participants = member_or_null(view.record().state.room, "participants");
    if (!participants.is_array()) return quro_core::fail("the participants are missing");
    const ordered_json* student = nullptr;
    for (const auto& entry : participants) {
      if (member_or_null(entry, "role") == "student") {
        student = &entry;
        break;
      }
    }
    if (student == nullptr) return quro_core::fail("the student participant is missing");
    // A missing right is null, which equals neither true nor false, so polling goes on until both
    // rights are there with the step's value.
    if (member_or_null(*student, "canWriteBoard") != step.value ||
        member_or_null(*student, "canEditMaterials") != step.value) {
      return false;
    }
  }
  const toolkit::App& app = cx.app();
  if (teacher) {
    QURO_TRY_VOID(must_be_off(media_of(view, app).mic, "reconnect reopened teacher's muted microphone"));
    // remote_video may hold no value yet; that equals neither true nor false and means wait,
    // whereas the open microphone above fails at once.
    if (media_of(view, app).remote_video != step.camera) return false;
    return teacher_settled(settle, step, Counts{media.remote_frame, media.decoded_audio_frames}, app.clock().now());
  }
  const scene::media::MediaStatus before = media_of(view, app);
  if (before.mic != step.microphone || before.camera != step.camera) return false;
  // Reached once the devices match the step, so the attempts run once per step and start from the
  // expected state. media_of is read again afterwards because before still holds the state ahead
  // of them.
  if (step.number == 0 || step.number == 1) {
    // The revoked devices are tried the way the controls try them.
    switch_microphone(view, true, cx);
    if (step.number == 1) switch_camera(view, true, cx);
    const scene::media::MediaStatus tried = media_of(view, app);
    QURO_TRY_VOID(must_be_off(tried.mic, "student bypassed audio prohibition"));
    if (step.number == 1) QURO_TRY_VOID(must_be_off(tried.camera, "student bypassed video prohibition"));
  }
  return true;
}

ordered_json dump(const RoomView& view, const toolkit::App& app) {
  const scene::media::MediaStatus status = media_of(view, app);
  const auto said = [](std::optional<bool> value) { return value ? ordered_json(*value) : ordered_json(); };
  return ordered_json{{"epoch", epoch_of(view)},
                      {"phase", status.phase},
                      {"peer", status.remote_present},
                      {"mic", status.mic},
                      {"camera", status.camera},
                      {"remoteVideo", said(status.remote_video)},
                      {"resume", view.record().media_wanted},
                      {"pending", view.record().grant_pending},
                      {"connected", view.record().state.live},
                      {"notice", view.record().media_notice.text()},
                      {"dispatchError", view.record().error},
                      {"error", member_or_null(view.record().media.read(app).state, "error")}};
}

}  // namespace

// The epoch is compared with the same kEpoch at each step, so a call that came back under another
// epoch does not settle and the step runs into its time limit.
bool ready(bool busy, std::string_view epoch, const MediaSmokeState& media) {
  return !busy && epoch == kEpoch && media.phase == 2 && media.remote_present;
}

bool teacher_settled(Settle& settle, const Step& step, Counts counts, MonotonicTime now) {
  if (!settle.since) settle = Settle{now, counts};
  // Five new frames are still too few: from 100 the count must reach 106. Without a camera the
  // frames are not looked at, as probe has already required remote_video to be false.
  const bool pictures = !step.camera || counts.frames > settle.at.frames + 5;
  const bool held = now - *settle.since > 900ms;
  if (step.microphone) return counts.audio > settle.at.audio + 10 && pictures && held;
  // Silence has to last, so new audio restarts both the time and the picture count. With a count
  // of 200 at 0 ms and 203 at 400 ms, the baseline becomes 203 at 400 ms and the step settles
  // after 1300 ms at the earliest.
  if (counts.audio != settle.at.audio) {
    settle = Settle{now, counts};
    return false;
  }
  return held && pictures;
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  const bool teacher = barrier.role == checks::Role::Teacher;

  for (const Step& step : kSteps) {
    CHECK_TRY_VOID(checks::root_step(app, window, room, [&](RoomView& view, RoomView::Context& cx) {
      return act(view, teacher, step, cx);
    }));
    const MonotonicTime start = app.clock().now();
    // A new Settle per step keeps the frames and audio of the step before out of the count.
    Settle settle;
    for (;;) {
      co_await app.timer(100ms);
      if (!checks::frame(app, window)) co_return quro_core::fail("window not found");
      CHECK_TRY(const bool settled, checks::root_step(app, window, room, [&](RoomView& view, RoomView::Context& cx) {
                  return probe(view, teacher, step, settle, cx);
                }));
      if (settled) break;
      if (checks::whole_seconds(app.clock().now() - start) >= 25) {
        const ordered_json state = checks::root_step(
            app, window, room, [](RoomView& view, RoomView::Context& cx) { return dump(view, cx.app()); });
        co_return quro_core::fail(fmt::format("media permission did not settle at step {}: {}", step.number, state.dump()));
      }
    }
    const std::string name = fmt::format("permission-{}-", step.number);
    // Set after the own side has settled and named by step, so an earlier step's mark cannot be
    // taken for this one. Without the wait that follows, this side could change its devices while
    // the peer still measures the step.
    CHECK_TRY_VOID(barrier.mark(name + std::string(barrier.own()), "ready"));
    const std::string peer = name + std::string(barrier.peer());
    CHECK_AWAIT(checks::until(
        app, 50ms, 25, [&barrier, peer]() -> Result<bool> { return barrier.exists(peer); },
        fmt::format("peer did not finish permission step {}", step.number), true));
  }
  checks::say(kSuccess);
  co_return quro_core::ok();
}

}  // namespace workspace::room::media_permission_check
