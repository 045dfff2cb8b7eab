/*
 * Runs the screen share steps in lockstep in the teacher's and the student's process. At each step
 * `act` does the teacher's part once, then `run` polls the media session, reduces it to a
 * `ShareSight` and lets `converged` compare that with what the step expects of this role. In the
 * step that grants the permission the student also starts its own share from inside the polling
 * loop. A settled side writes its marker file and waits for the other's, so neither enters the
 * next step early. The first failure or a passed time limit ends the whole run.
 */
#include "checks/room/screen_share_check.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json_access.h"

namespace workspace::room::screen_share_check {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::kit::json_access::member_or_null;
using scene::media::MediaSession;

// Shared by two failures in `first_screen`: a picker that is not permitted, and more than one
// choice when capture is off.
constexpr std::string_view kNotOnlyChoice = "the generated screen is the only choice";

// The teacher's part of a step; the student only looks for the student
// participant.
Result<void> act(RoomView& view, checks::Role role, std::size_t index, bool capture, RoomView::Context& cx) {
  const auto& participants = member_or_null(view.record().state.room, "participants");
  if (!participants.is_array()) return quro_core::fail("the participants are missing");
  const std::optional<ordered_json> student = view.present_student();
  if (role != checks::Role::Teacher) return quro_core::ok();
  switch (index) {
    case 0:
      // The picker has to be open before a choice is made, since `first_screen` reads its list; if
      // that fails, the update returns before anything is shared.
      return view.record().media.update(cx.app(), [capture](MediaSession& session, MediaSession::Context& media_cx) -> Result<void> {
        session.open_picker(media_cx);
        QURO_TRY(const std::uint32_t chosen, first_screen(session, capture));
        session.share_screen(chosen, media_cx);
        return quro_core::ok();
      });
    case 1:
      view.record().media.update(cx.app(), [](MediaSession& session, MediaSession::Context& media_cx) { session.stop_screen(media_cx); });
      return quro_core::ok();
    // One call serves both directions: index 2 grants the screen permission and index 4 takes it
    // back. An absent student fails the step at once instead of being waited for.
    case 2:
    case 4:
      if (!student) return quro_core::fail("the present student is missing");
      view.set_permission(member_or_null(*student, "id"), "screen", index == 2, cx);
      return quro_core::ok();
    // Here success is a picker that stays closed: the student's share from step 2 is still
    // running, so the teacher must not get a second one.
    case 3: {
      const bool opened = view.record().media.update(cx.app(), [](MediaSession& session, MediaSession::Context& media_cx) {
        session.open_picker(media_cx);
        return session.picker.has_value();
      });
      if (opened) return quro_core::fail("a second share opened over the student's");
      return quro_core::ok();
    }
    default:
      return quro_core::ok();
  }
}

// The student's own share, tried again at every poll until it runs.
Result<bool> share_own(RoomView& view, bool capture, RoomView::Context& cx) {
  // False means the share is not running yet and the caller tries again at its next poll, but a
  // picker that does not open is a failure that ends the check. The caller therefore waits for the
  // permission first.
  return view.record().media.update(cx.app(), [capture](MediaSession& session, MediaSession::Context& media_cx) -> Result<bool> {
    session.open_picker(media_cx);
    QURO_TRY(const std::uint32_t chosen, first_screen(session, capture));
    session.share_screen(chosen, media_cx);
    const ShareSight sight = sight_of(session);
    return sight.phase == 2 && sight.sharing;
  });
}

}  // namespace

// Gives the index of the first choice that is not a window: window, window, screen gives 2. With
// capture on, further choices are allowed but the chosen screen needs a thumbnail; with capture
// off, the screen must be the single entry.
Result<std::uint32_t> first_screen(const MediaSession& session, bool capture) {
  if (!session.picker) return quro_core::fail("the picker opens for one allowed to share");
  const auto& choices = session.picker->choices;
  std::optional<std::uint32_t> chosen;
  for (std::uint32_t index = 0; index < choices.size(); ++index) {
    if (!choices[index].window) {
      chosen = index;
      break;
    }
  }
  if (!chosen) return quro_core::fail("a screen is offered");
  if (!session.picker->permitted) return quro_core::fail(std::string(kNotOnlyChoice));
  if (capture) {
    if (!choices[*chosen].thumbnail) return quro_core::fail("a captured screen has a thumbnail");
  } else if (choices.size() != 1) {
    return quro_core::fail(std::string(kNotOnlyChoice));
  }
  return *chosen;
}

// Copies the values to be judged out of the session, so they can be compared after the entity's
// read has ended. The remote sequence stays empty while there is no remote screen.
ShareSight sight_of(const MediaSession& session) {
  ShareSight sight;
  sight.phase = session.phase();
  sight.sharing = quro_core::kit::json_access::flag(session.state, "sharing");
  sight.remote_named = member_or_null(session.state, "remoteScreen").is_string();
  if (session.remote_screen) sight.remote_sequence = session.remote_screen->sequence;
  sight.permitted = session.may_share_screen;
  return sight;
}

// A failure ends the check, false means poll again, true means settled. With the teacher sharing,
// the teacher must see its own share and no remote one, the student the reverse; with nobody
// sharing, both must be false on both sides.
Result<bool> converged(const ShareStep& step, checks::Role role, const ShareSight& sight) {
  if (sight.phase != 2) {
    return quro_core::fail(checks::comparison_failure("==", "sharing stopped RTC", std::to_string(sight.phase), "2"));
  }
  const bool own = step.sharing == role;
  const bool remote = step.sharing.has_value() && *step.sharing != role;
  if (sight.sharing != own || sight.remote_named != remote) return false;
  // A named remote screen is not enough: its sequence must have reached 3, so 2 still waits.
  if (remote && (!sight.remote_sequence || *sight.remote_sequence < 3)) return false;
  if (role == checks::Role::Student && sight.permitted != step.student_allowed) return false;
  return true;
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  const checks::Role role = barrier.role;
  // The variable's presence alone decides; even an empty value or "0" turns capture on.
  const bool capture = std::getenv(scene::media::kScreenCaptureVariable) != nullptr;
  const std::optional<std::string> shots = checks::shot_folder();

  for (std::size_t index = 0; index < kSteps.size(); ++index) {
    const ShareStep& step = kSteps[index];
    CHECK_TRY_VOID(checks::root_step(app, window, room, [&](RoomView& view, RoomView::Context& cx) {
      return act(view, role, index, capture, cx);
    }));
    // The 25 seconds start after the teacher's action and cover the polling only; the waits for
    // the peer have their own limits.
    const auto start = app.clock().now();
    bool own_started = false;
    for (;;) {
      co_await app.timer(50ms);
      if (!checks::frame(app, window)) co_return quro_core::fail("window not found");
      const ShareSight sight = checks::root_step(
          app, window, room, [](RoomView& view, RoomView::Context& cx) { return sight_of(view.record().media.read(cx.app())); });
      CHECK_TRY(const bool settled, converged(step, role, sight));
      // `settled` was computed from the sight taken before this attempt, so a share that starts
      // here is confirmed at a later poll. `own_started` keeps a running share from being started
      // again.
      if (role == checks::Role::Student && index == 2 && sight.permitted && !own_started) {
        CHECK_TRY(own_started, checks::root_step(app, window, room, [&](RoomView& view, RoomView::Context& cx) {
                    return share_own(view, capture, cx);
                  }));
      }
      // Tested before the limit, so a state reached at the last poll still counts.
      if (settled) break;
      if (checks::whole_seconds(app.clock().now() - start) >= 25) {
        co_return quro_core::fail(fmt::format("screen share step {} did not converge", step.name));
      }
    }

    const std::string teacher_file = fmt::format("screen-{}-teacher", index);
    const std::string student_file = fmt::format("screen-{}-student", index);
    const std::string peer_barrier = fmt::format("screen share peer barrier at {}", step.name);
    if (shots && (index == 0 || index == 2)) {
      // The student's picture follows the teacher's; a teacher that never
      // gets there ends the wait like a missing barrier file.
      if (role == checks::Role::Student) {
        CHECK_AWAIT(checks::until(
            app, 50ms, 25, [&barrier, teacher_file]() -> Result<bool> { return barrier.exists(teacher_file); },
            peer_barrier, true));
      }
      checks::step(app, window, [](toolkit::Window& shown, toolkit::App&) { shown.activate(); });
      co_await app.timer(600ms);
      (void)checks::frame(app, window);
      (void)checks::shot(app, window,
                         fmt::format("{}/screen-{}-{}.png", *shots, index, checks::role_name(role)));
    }

    // Written after the picture is taken, which is what lets the student's wait above keep the two
    // pictures apart. Without the wait for both files, the teacher could stop its share before the
    // student had seen it.
    CHECK_TRY_VOID(barrier.mark(fmt::format("screen-{}-{}", index, barrier.own()), "ok"));
    CHECK_AWAIT(checks::until(
        app, 50ms, 25,
        [&barrier, teacher_file, student_file]() -> Result<bool> {
          return barrier.exists(teacher_file) && barrier.exists(student_file);
        },
        peer_barrier, true));
    checks::say(fmt::format("SCREEN_SHARE_STEP_OK {}", step.name));
  }
  // Reached only when every step has passed on this side, so the fixed "true" values hold; only
  // `capture` varies.
  checks::say(fmt::format(
      "CLASSROOM_SCREEN_SHARE_OK teacher=true student_allowed=true one_at_a_time=true revoke_stops=true capture={}",
      capture ? "true" : "false"));
  co_return quro_core::ok();
}

}  // namespace workspace::room::screen_share_check
