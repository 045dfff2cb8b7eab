// The student's ink after board phase 10: the teacher's board grant reaches
// the student through the room state, the student's stroke and then its
// change of that stroke reach the teacher exactly, and the revocation
// reaches the student. Each wait only tests; nothing is done again in it.
#include <fmt/format.h>

#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"
#include "checks/room/ink_history_check.h"
#include "kit/json_access.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::product::product_check {
namespace {

using Strokes = std::vector<cloud_scene::smoke::Stroke>;

Result<void> grant_board(Walk& walk, const Room& teacher, bool on) {
  return on_room(walk, teacher, [on](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_grant_ink(on, cx); });
}

// Up to `polls` times: 50 ms, then whether the student's own record grants
// the board equals `granted`.
toolkit::Task<Result<bool>> board_right_reached(Walk& walk, const Room& student, bool granted, int polls) {
  for (int poll = 0; poll < polls; ++poll) {
    co_await walk.app.timer(kPoll);
    CHECK_TRY(const bool may, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
      return may_write_board(student.read(cx.app()).record().state.participant);
    }));
    if (may == granted) co_return true;
  }
  co_return false;
}

Strokes strokes_of(const Room& room, toolkit::App& app) {
  return room.read(app).record().cloud.read(app).ink_smoke_state(app);
}

// One poll of the sync wait: each room shown and drawn, the teacher's
// first (a room places its ink only where it is drawn, and is not ready
// before), both rooms ready, then the teacher's two strokes equal to the
// student's.
Result<bool> synced_now(Walk& walk, const ClassPair& pair) {
  for (const Room* room : {&pair.live.teacher, &pair.student}) {
    QURO_TRY_VOID(show_room(walk, *room));
    if (!checks::frame(walk.app, walk.window)) return quro_core::fail("window not found");
  }
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    toolkit::App& app = cx.app();
    const bool ready = pair.live.teacher.update(app, [&](room::RoomView& view, auto&) { return view.smoke_ready(app); }) &&
                       pair.student.update(app, [&](room::RoomView& view, auto&) { return view.smoke_ready(app); });
    return ready && ink_synced(strokes_of(pair.live.teacher, app), strokes_of(pair.student, app));
  });
}

toolkit::Task<Result<void>> ink_phase(ClassPair& pair, std::uint32_t phase) {
  Walk& walk = *pair.walk;
  CHECK_TRY_VOID(on_room(walk, pair.student, [phase](room::RoomView& view, room::RoomView::Context& cx) {
    view.smoke_step(phase, cx);
  }));
  for (int poll = 0; poll < kInkSyncPolls; ++poll) {
    co_await walk.app.timer(kPoll);
    CHECK_TRY(const bool synced, synced_now(walk, pair));
    if (synced) co_return quro_core::ok();
  }
  co_return quro_core::fail(fmt::format("student ink phase {} did not sync", phase));
}

}  // namespace

bool may_write_board(const nlohmann::ordered_json& record) {
  return quro_core::kit::json_access::member_or_null(record, "canWriteBoard") == true;
}

bool ink_synced(const Strokes& teacher, const Strokes& student) {
  return teacher.size() == kSyncedStrokes && teacher == student;
}

toolkit::Task<Result<void>> student_ink(ClassPair& pair) {
  Walk& walk = *pair.walk;
  CHECK_TRY_VOID(grant_board(walk, pair.live.teacher, true));
  CHECK_TRY(const bool granted, co_await board_right_reached(walk, pair.student, true, kInkGrantPolls));
  if (!granted) co_return quro_core::fail("student permission event missing");
  CHECK_AWAIT(ink_phase(pair, 11));
  CHECK_AWAIT(room::ink_history_check::run(walk.app, walk.window, pair.live.teacher, pair.student, room_show(walk)));
  CHECK_AWAIT(ink_phase(pair, 12));
  CHECK_TRY_VOID(grant_board(walk, pair.live.teacher, false));
  CHECK_TRY(const bool revoked, co_await board_right_reached(walk, pair.student, false, kInkGrantPolls));
  if (!revoked) co_return quro_core::fail("student board revocation missing");
  checks::say(kInkLine);
  co_return quro_core::ok();
}

}  // namespace workspace::product::product_check
