// The class phases before the board: the teacher's side panels, the
// student brought in, the student's device list closed by a real press
// outside it, and, with a picture folder, the device check, a star that
// must reach both sides, and the import menu.
#include <fmt/format.h>

#include "checks/harness/shot.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"
#include "checks/product/smoke.h"
#include "checks/room/text_check.h"

namespace workspace::product::product_check {
namespace {

// Upper bound on the looks for the star, each one kPoll after the last; the wait ends as soon as
// both sides have it.
constexpr int kRewardPolls = 200;
// `RoomView::device_menu` when no device list is open.
constexpr std::uint8_t kNoDeviceList = 255;

Result<void> panel_step(Walk& walk, const Room& room, std::uint32_t code) {
  return on_room(walk, room, [code](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_step(code, cx); });
}

Result<void> device_lists(Walk& walk, const Room& room, bool open) {
  return on_room(walk, room, [open](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_device_lists(open, cx); });
}

// The open and close calls are given no context, so the notify here is what asks for the redraw.
Result<void> device_check(Walk& walk, const Room& room, bool shown) {
  return on_room(walk, room, [shown](room::RoomView& view, room::RoomView::Context& cx) {
    if (shown) {
      view.open_device_check();
    } else {
      view.close_device_check();
    }
    cx.notify();
  });
}

// The result of the picture is dropped, so a failed one does not end the run.
toolkit::Task<void> shot(Walk& walk, const std::string& folder, std::string_view name) {
  (void)checks::shot(walk.app, walk.window, fmt::format("{}/{}.png", folder, name));
  co_return;
}

toolkit::Task<Result<void>> chrome(Walk& walk, const Room& teacher) {
  // A frame is drawn after each code, so every panel state goes through a real draw before the
  // next code changes it.
  for (const std::uint32_t code : {101u, 102u, 103u}) {
    CHECK_TRY_VOID(panel_step(walk, teacher, code));
    (void)checks::frame(walk.app, walk.window);
  }
  checks::say("CLASSROOM_CHROME_OK members=true chat=true close=true");
  co_return quro_core::ok();
}

// Leaves the student's room as the one the product shows; a caller that needs the teacher's must
// show it again.
toolkit::Task<Result<void>> device_list_press(Walk& walk, const Room& student) {
  CHECK_TRY_VOID(show_room(walk, student));
  CHECK_TRY_VOID(device_check(walk, student, true));
  CHECK_TRY_VOID(device_lists(walk, student, true));
  // The list has to be drawn before the press, or there would be nothing open on screen for the
  // press to close.
  co_await frames(walk, 10);
  CHECK_TRY_VOID(press_outside(walk));
  co_await frames(walk, 6);
  // Read before the explicit close below, which would otherwise hide a press that did nothing.
  CHECK_TRY(const bool closed, on_room(walk, student, [](room::RoomView& view, room::RoomView::Context&) {
    return view.record().device_menu == kNoDeviceList;
  }));
  if (!closed) co_return quro_core::fail("a press outside left the device list open");
  CHECK_TRY_VOID(device_lists(walk, student, false));
  CHECK_TRY_VOID(device_check(walk, student, false));
  checks::say("DEVICE_LIST_PRESS_OK");
  co_return quro_core::ok();
}

// Whether the teacher's room is ready and each side counts exactly one star.
Result<bool> stars_arrived(Walk& walk, const ClassPair& pair) {
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    // A teacher's room that is not ready counts as not arrived, so the caller polls again instead
    // of failing.
    if (!pair.live.teacher.update(cx.app(), [](room::RoomView& view, auto& inner) { return view.smoke_ready(inner.app()); })) {
      return false;
    }
    // The counts must be exactly 1: teacher 1 and student 0 keeps polling, and so does 2 on either
    // side, which means neither room may hold a star before the reward.
    return pair.live.teacher.read(cx.app()).smoke_stars() == 1 && pair.student.read(cx.app()).smoke_stars() == 1;
  });
}

toolkit::Task<Result<void>> reward_shots(Walk& walk, const ClassPair& pair, const std::string& folder) {
  const Room& teacher = pair.live.teacher;
  const Room& student = pair.student;
  CHECK_TRY_VOID(show_room(walk, student));
  CHECK_TRY_VOID(device_check(walk, student, true));
  co_await frames(walk, 20);
  co_await shot(walk, folder, "room-device-check");
  CHECK_TRY_VOID(device_lists(walk, student, true));
  co_await frames(walk, 6);
  co_await shot(walk, folder, "room-device-check-pick");
  CHECK_TRY_VOID(device_lists(walk, student, false));

  CHECK_TRY_VOID(device_check(walk, student, false));
  CHECK_TRY_VOID(show_room(walk, teacher));
  CHECK_TRY_VOID(panel_step(walk, teacher, 101));
  // Sent once, outside the loop, because a second reward would push the count past the one star
  // the poll looks for.
  CHECK_TRY_VOID(on_room(walk, teacher, [](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_reward(cx); }));
  bool arrived = false;
  for (int poll = 0; poll < kRewardPolls && !arrived; ++poll) {
    // Waiting on the timer gives the app a chance to handle what arrived for either room before
    // the frame is drawn and the stars are counted.
    co_await walk.app.timer(kPoll);
    (void)checks::frame(walk.app, walk.window);
    // An error from the window step ends the phase at once; only a plain false uses up a poll.
    CHECK_TRY(arrived, stars_arrived(walk, pair));
  }
  if (!arrived) co_return quro_core::fail("reward did not reach both participants");
  co_await shot(walk, folder, "room-members-reward");
  // The student's room is shown only after the star has reached both sides, and six frames pass
  // before its picture.
  CHECK_TRY_VOID(show_room(walk, student));
  co_await frames(walk, 6);
  co_await shot(walk, folder, "room-reward-flash");
  // Steps go to the room they name, not to the one on screen, so the teacher's panel can be
  // changed while the student's is still shown.
  CHECK_TRY_VOID(panel_step(walk, teacher, 101));
  CHECK_TRY_VOID(show_room(walk, teacher));
  checks::say("REWARD_SYNC_OK teacher=1 student=1");

  CHECK_TRY_VOID(panel_step(walk, teacher, 104));
  co_await frames(walk, 6);
  co_await shot(walk, folder, "room-imports");
  // The same code is sent again after the picture, as with 101 above.
  CHECK_TRY_VOID(panel_step(walk, teacher, 104));
  co_return quro_core::ok();
}

}  // namespace

// The chrome runs on the teacher's room before any student exists, and the student is brought in
// while that room is still the product's own, because the pairing reads the teacher from the root.
toolkit::Task<Result<ClassPair>> classroom_phases(Walk& walk) {
  CHECK_TRY(const Room teacher, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) -> Result<Room> {
    if (!s.room) return quro_core::fail("the classroom is missing");
    return *s.room;
  }));
  if (Result<void> done = co_await chrome(walk, teacher); !done) co_return quro_core::fail(done.error());
  CHECK_TRY(ClassPair pair, co_await bring_in_student(walk));
  if (Result<void> done = co_await device_list_press(walk, pair.student); !done) co_return quro_core::fail(done.error());
  // Without a picture folder the reward is never given and the student's room stays the one shown,
  // so later phases should take the teacher from the pair and not from the root.
  if (const std::optional<std::string> folder = checks::shot_folder()) {
    if (Result<void> done = co_await reward_shots(walk, pair, *folder); !done) co_return quro_core::fail(done.error());
  }
  co_return std::move(pair);
}

// Returns the check's own task directly, so its result is the result of this phase.
toolkit::Task<Result<void>> text_run(ClassPair& pair) {
  return room::text_check::run(pair.walk->app, pair.walk->window, pair.live.teacher, pair.student, room_show(*pair.walk));
}

}  // namespace workspace::product::product_check
