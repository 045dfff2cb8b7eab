/*
 * Plays one role's half of a script that the teacher's and the student's process both run, the
 * role coming from the barrier. `run` first walks the step table through `pen_step`: the actor
 * sets its pointer, and the observer compares the remote pens on its own board, then leaves the
 * mark that releases the actor. The erase follows: the teacher draws a stroke and holds the eraser
 * across it, the student marks the live cut, and the teacher then lifts. Since each side waits for
 * the other's marks, both must pass steps and meetings in the same order.
 */
#include "checks/room/pen_live_check.h"

#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "checks/harness/format.h"
#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json_access.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/room/board_points.h"

namespace workspace::room::pen_live_check {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::kit::json_access::member_or_null;
using quro_core::model::Tool;
using quro_core::model::XY;
using checks::Role;
namespace model = quro_core::scene::model;
using BoardContext = toolkit::Context<scene::Board>;

// Fixed text, not computed from results: it holds because `run` prints it after every step and
// wait before it has passed.
constexpr std::string_view kSuccess =
    "CLASSROOM_PEN_LIVE_OK teacher_seen=true follows=true put_down=true student_seen=true leaves=true "
    "eraser_seen=true arrow_seen=true erase_live=true erase_synced=true";
// Shorter than the actor's limit, so for an unseen step the observer normally fails first, and its
// message tells which pens it saw; the actor's only names the step.
constexpr std::int64_t kObserverLimitS = 15;
constexpr std::int64_t kActorLimitS = 20;
constexpr std::int64_t kWaitLimitS = 15;

std::vector<Uuid> board_inks(const RoomView& view, const toolkit::App& app) {
  return ink_ids(view.record().classroom.read(app).board.read(app).model.doc);
}

// `body` on the board in one update of the class window, then a repaint.
template <class F>
void on_board(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<scene::Board>& board, F&& body) {
  checks::step(app, window, [&](toolkit::Window&, toolkit::App& inner) {
    board.update(inner, [&](scene::Board& shown, BoardContext& bcx) {
      body(shown, bcx);
      bcx.notify();
    });
  });
}

// A finished straight pen stroke from (300, 300) to (600, 300).
void draw_stroke(scene::Board& shown, BoardContext& bcx) {
  shown.model.set_tool(Tool::Pen);
  // Points are given in board units and turned into view points for the board as it stands, so the
  // stroke lies at the same board place whatever the view shows.
  shown.begin_press(std::nullopt, view_point(shown, {300, 300}), bcx);
  // Thirty moves of 10 units each: i = 1 gives x = 310, i = 30 gives x = 600.
  for (int i = 1; i <= 30; ++i) {
    const XY at = view_point(shown, {300.0f + 300.0f * static_cast<float>(i) / 30.0f, 300});
    shown.model.motion(at.x, at.y);
  }
  // Ends the press, so the stroke becomes a finished object the other side can receive.
  shown.finish(bcx);
}

// The eraser pressed at (450, 250) and swept down across the stroke at
// x = 450, still held.
void sweep_eraser(scene::Board& shown, BoardContext& bcx) {
  shown.model.set_tool(Tool::Eraser);
  shown.begin_press(std::nullopt, view_point(shown, {450, 250}), bcx);
  // Goes from y = 260 to y = 350 and meets the stroke's y = 300 at t = 5. As x = 450 is the middle
  // of 300 to 600, an end remains on each side. There is no `finish` here: `run` calls it later,
  // once the student has seen the cut.
  for (int t = 1; t <= 10; ++t) shown.erase(view_point(shown, {450, 250.0f + 10.0f * static_cast<float>(t)}));
}

// Gives the present student the "operation" permission. The effect is not checked here; it shows
// on the student's side, where `pen_step` holds back until `may_act` agrees.
Result<void> grant_student(RoomView& view, RoomView::Context& cx) {
  if (!member_or_null(view.record().state.room, "participants").is_array()) return quro_core::fail("the participants are missing");
  const std::optional<ordered_json> student = view.present_student();
  if (!student) return quro_core::fail("the present student is missing");
  view.set_permission(member_or_null(*student, "id"), "operation", true, cx);
  return quro_core::ok();
}

}  // namespace

// The row's index is part of the protocol: it names the mark "pen-{index}", `run` grants the
// student before row 3, and `pen_step` takes pictures at rows 0 and 5. A row put in or moved
// shifts all of these. Each actor's turn ends with a row without a point, which clears its pen
// before the other points, as `seen` accepts exactly one.
const std::array<PenStep, 9>& steps() {
  static const std::array<PenStep, 9> table{{
      {Role::Teacher, XY{300, 260}, Tool::Pen},
      {Role::Teacher, XY{520, 410}, Tool::Pen},
      {Role::Teacher, std::nullopt, Tool::Select},
      {Role::Student, XY{640, 330}, Tool::Pen},
      {Role::Student, std::nullopt, Tool::Pen},
      {Role::Teacher, XY{420, 300}, Tool::Eraser},
      {Role::Teacher, std::nullopt, Tool::Pen},
      {Role::Student, XY{500, 350}, Tool::Select},
      {Role::Student, std::nullopt, Tool::Select},
  }};
  return table;
}

std::string_view label_of(Role actor) { return actor == Role::Teacher ? "老师" : "学生"; }

bool seen(const PenStep& step, std::span<const RemotePen> pens, std::uint64_t packets) {
  // Packets don't count here: an empty list is enough, even if none was ever accepted.
  if (!step.point) return pens.empty();
  if (packets == 0 || pens.size() != 1) return false;
  const RemotePen& pen = pens.front();
  // Both marks are compared for every tool, so a Pen step needs both off, and an Eraser step fails
  // if the arrow is on too. With x = 640, a pen at 640.005 passes and one at 640.02 does not.
  return pen.who == label_of(step.actor) && pen.eraser == (step.tool == Tool::Eraser) &&
         pen.arrow == (step.tool == Tool::Select) && std::abs(pen.at.x - step.point->x) < 0.01f &&
         std::abs(pen.at.y - step.point->y) < 0.01f;
}

bool may_act(const PenStep& step, const ordered_json& own) {
  // A record without the member yields null, which is not equal to true, so the actor waits rather
  // than fails.
  return !step.point || member_or_null(own, "canWriteBoard") == true;
}

std::string pens_text(std::span<const RemotePen> pens) {
  std::string text = "[";
  for (std::size_t index = 0; index < pens.size(); ++index) {
    const RemotePen& pen = pens[index];
    if (index > 0) text += ", ";
    text += fmt::format("RemotePen {{ who: \"{}\", at: XY {{ x: {}, y: {} }}, color: {}, eraser: {}, arrow: {} }}", pen.who,
                        checks::number_text(pen.at.x), checks::number_text(pen.at.y), pen.color, pen.eraser, pen.arrow);
  }
  return text + "]";
}

std::vector<Uuid> ink_ids(const model::Document& document) {
  std::vector<Uuid> ids;
  for (const auto& object : document.objects) {
    if (std::holds_alternative<model::Ink>(object.content)) ids.push_back(object.id);
  }
  return ids;
}

std::size_t cut_strokes(std::span<const scene::ink_paint::RemoteTrail> trails) {
  std::size_t sum = 0;
  for (const auto& trail : trails) sum += trail.trail.cuts().size();
  return sum;
}

Result<bool> pen_step(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
                      const checks::Barrier& barrier, StepPoll& poll) {
  const PenStep& step = steps()[poll.index];
  const bool actor = step.actor == poll.role;
  if (actor && !poll.acted) {
    // Returning early leaves `acted` false, so the next poll tries again; the time limit in `run`
    // ends this if the grant never comes.
    checks::root_step(app, window, room, [&](RoomView& view, RoomView::Context& cx) {
      // A student without board writing waits for the teacher's grant.
      if (!may_act(step, view.record().state.participant)) return;
      (void)view.smoke_set_tool(static_cast<std::uint8_t>(step.tool), cx);
      // The tool is set before the pointer, so the new point does not go out with the former
      // step's tool. An override without a point still counts as set: it holds the pointer off the
      // board.
      view.smoke_pen_at(scene::PointerOverride{true, step.point}, cx);
      poll.acted = true;
    });
  }
  if (!checks::frame(app, window)) return quro_core::fail("window not found");
  // Asked on each poll and in both roles, so a call that drops is noticed during the step in which
  // it happens.
  const std::uint64_t phase = checks::root_step(
      app, window, room, [](RoomView& view, RoomView::Context& cx) { return view.media_smoke_state(cx.app()).phase; });
  checks::expect_eq("the pen stopped RTC", phase, std::uint64_t{2});
  if (actor) return barrier.exists(fmt::format("pen-{}", poll.index));

  // Pens and packet count are copied out in one update, so they belong to the same moment and stay
  // valid after it.
  auto [pens, packets] = checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    return std::pair{view.record().classroom.read(cx.app()).board.read(cx.app()).remote_pens, view.record().pen_live.accepted};
  });
  const bool done = seen(step, pens, packets);
  // Taken once per run, since a done step is not polled again. The picture is a by-product: if it
  // can't be written, the step still passes.
  if (done && (poll.index == 0 || poll.index == 5)) {
    if (const auto folder = checks::shot_folder()) {
      (void)checks::shot(app, window,
                         fmt::format("{}/{}-live-{}.png", *folder, poll.index == 0 ? "pen" : "eraser", barrier.own()));
    }
  }
  // Judged after the answer: a step first seen this late fails too.
  if (checks::whole_seconds(app.clock().now() - poll.start) >= kObserverLimitS) {
    return quro_core::fail(fmt::format("pen step {}: saw {} after {} packets", poll.index, pens_text(pens), packets));
  }
  return done;
}

toolkit::Entity<scene::Board> board_of(toolkit::App& app, toolkit::AnyWindowHandle window,
                                       const toolkit::Entity<RoomView>& room) {
  return checks::root_step(app, window, room,
                           [](RoomView& view, RoomView::Context& cx) { return view.record().classroom.read(cx.app()).board; });
}

std::optional<Uuid> stroke_id(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  const std::vector<Uuid> ids = checks::root_step(
      app, window, room, [](RoomView& view, RoomView::Context& cx) { return board_inks(view, cx.app()); });
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

bool stroke_ready(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  if (!checks::frame(app, window)) checks::stop("window not found");
  // Exactly one ink object is asked for, so a board that already held ink would run into the time
  // limit.
  return checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    return board_inks(view, cx.app()).size() == 1 && view.smoke_ready(cx.app());
  });
}

bool cut_seen(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
              const Uuid& stroke) {
  if (!checks::frame(app, window)) checks::stop("window not found");
  return checks::root_step(app, window, room, [&stroke](RoomView& view, RoomView::Context& cx) {
    const scene::Board& shown = view.record().classroom.read(cx.app()).board.read(cx.app());
    // Without a trail's cut there is nothing live to see yet. The test of the document below then
    // tells a live cut from a saved one, which would have replaced `stroke`.
    if (cut_strokes(shown.ink.remote_trails) == 0) return false;
    const std::vector<Uuid> ids = ink_ids(shown.model.doc);
    return ids.size() == 1 && ids.front() == stroke;
  });
}

bool ends_ready(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
                const Uuid& stroke) {
  if (!checks::frame(app, window)) checks::stop("window not found");
  return checks::root_step(app, window, room, [&stroke](RoomView& view, RoomView::Context& cx) {
    const std::vector<Uuid> ids = board_inks(view, cx.app());
    // The size is tested first, which keeps both index reads in range. Neither end keeps the
    // stroke's id, so a leftover of the whole stroke does not pass as an end.
    return ids.size() == 2 && ids[0] != stroke && ids[1] != stroke && view.smoke_ready(cx.app());
  });
}

toolkit::Task<Result<void>> meet(toolkit::App& app, const checks::Barrier& barrier, std::string name) {
  // Built before `name` is moved away in the call below.
  std::string sentence = fmt::format("peer did not reach {}", name);
  return barrier.meet(app, std::move(name), 50ms, kWaitLimitS, std::move(sentence));
}

toolkit::Task<Result<void>> until(toolkit::App& app, std::string sentence, std::function<bool()> holds) {
  return checks::until(app, 50ms, kWaitLimitS, [holds = std::move(holds)]() -> Result<bool> { return holds(); },
                       std::move(sentence));
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  const bool teacher = barrier.role == Role::Teacher;

  for (std::size_t index = 0; index < steps().size(); ++index) {
    // Step 3 is the first the student acts in with a point, so the grant has to go out just before
    // it.
    if (index == 3 && teacher) {
      CHECK_TRY_VOID(checks::root_step(app, window, room,
                                       [](RoomView& view, RoomView::Context& cx) { return grant_student(view, cx); }));
    }
    // A fresh poll for each step: `acted` starts false again and both time limits count from here.
    StepPoll poll{index, barrier.role, false, app.clock().now()};
    for (;;) {
      co_await app.timer(50ms);
      CHECK_TRY(const bool done, pen_step(app, window, room, barrier, poll));
      if (done) break;
      if (checks::whole_seconds(app.clock().now() - poll.start) >= kActorLimitS) {
        co_return quro_core::fail(fmt::format("pen step {} peer barrier", index));
      }
    }
    // Marked only after `pen_step` reported the step as seen. The actor polls for this mark, so it
    // keeps its pointer in place until the observer is done.
    if (steps()[index].actor != barrier.role) CHECK_TRY_VOID(barrier.mark(fmt::format("pen-{}", index), "ok"));
    checks::say(fmt::format("PEN_LIVE_STEP_OK {}", index));
  }

  const toolkit::Entity<scene::Board> board = board_of(app, window, room);
  if (teacher) on_board(app, window, board, draw_stroke);
  // The lambda may hold `window` and `room` by reference because they live in this coroutine's
  // frame, which lasts through the wait.
  CHECK_AWAIT(until(app, "the stroke to erase did not reach both sides",
                    [&app, window, &room] { return stroke_ready(app, window, room); }));
  // Present, since `stroke_ready` has just found one ink object. Both sides note the id now, to
  // tell the whole stroke from its ends later.
  const Uuid stroke = checks::unwrap(stroke_id(app, window, room), "the stroke's id");
  // Keeps the teacher from erasing before the student has the whole stroke and its id.
  CHECK_AWAIT(meet(app, barrier, "erase-drawn"));

  if (teacher) {
    on_board(app, window, board, sweep_eraser);
    // The cut is released only once the student saw it live, so seeing it
    // before the mouse-up is proved by order, not by time.
    const auto start = app.clock().now();
    while (!barrier.exists("erase-seen")) {
      (void)checks::frame(app, window);
      // The board is drawn every 50 ms while the eraser stays down; no `finish` runs in this loop.
      co_await app.timer(50ms);
      if (checks::whole_seconds(app.clock().now() - start) >= kWaitLimitS) {
        co_return quro_core::fail("the student never saw the eraser cut");
      }
    }
    on_board(app, window, board, [](scene::Board& shown, BoardContext& bcx) { shown.finish(bcx); });
  } else {
    CHECK_AWAIT(until(app, "the teacher's eraser did not cut the stroke for the student's eye",
                      [&app, window, &room, &stroke] { return cut_seen(app, window, room, stroke); }));
    // Releases the teacher's loop above, which then ends the press.
    CHECK_TRY_VOID(barrier.mark("erase-seen", "ok"));
  }
  CHECK_AWAIT(until(app, "the erase did not leave both ends on both sides",
                    [&app, window, &room, &stroke] { return ends_ready(app, window, room, stroke); }));
  // Neither side reports success before the other has the two ends as well.
  CHECK_AWAIT(meet(app, barrier, "erase-done"));
  checks::say(kSuccess);
  co_return quro_core::ok();
}

}  // namespace workspace::room::pen_live_check
