/*
 * Plays one side of a two-process check that follows the stacking of two material windows on a
 * shared board. `run` waits for both windows, then walks the steps: the role a step names replays
 * a press or drag on its own board, while both roles poll their document's order until
 * `order_holds` accepts it. After each step a side leaves its barrier mark and waits for the
 * peer's, so neither acts before the other has seen the last order. The steps build on one another
 * and have to run in sequence.
 */
#include "checks/room/raise_check.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "scene/board/board.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/room/board_points.h"

namespace workspace::room::raise_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using quro_core::model::XY;
namespace model = quro_core::scene::model;
using BoardContext = toolkit::Context<scene::Board>;

constexpr std::string_view kSuccess =
    "CLASSROOM_RAISE_OK pressed_comes_front=true both_sides=true title_bar=true unauthorized_keeps_order=true";

std::string ids_text(const std::vector<Uuid>& ids) {
  std::string text = "[";
  for (std::size_t index = 0; index < ids.size(); ++index) {
    if (index > 0) text += ", ";
    text += ids[index].to_string();
  }
  return text + "]";
}

// A move of `target` by the point `start` to `distance` board units right.
void drag(RoomView& view, toolkit::App& app, const Uuid& target, XY start, float distance) {
  // `start` is a board point, but the gesture runs in view units: the distance is multiplied by
  // the zoom, so 30 board units at zoom 0.5 become 15. The move's begin also gets the board's
  // window origin added, while `motion` takes the point without it.
  view.record().classroom.read(app).board.update(app, [&](scene::Board& shown, BoardContext& bcx) {
    const XY at = view_point(shown, start);
    shown.begin_move(target, std::nullopt, XY{at.x + shown.bounds.origin.x, at.y + shown.bounds.origin.y}, bcx);
    shown.model.motion(at.x + distance * shown.model.zoom(), at.y);
    shown.finish(bcx);
  });
}

// The points come from the frame read just before the action, because earlier steps move the
// windows. A name not listed here falls to the title bar drag.
void act(RoomView& view, toolkit::App& app, const RaiseStep& step, const model::Frame& frame) {
  const float x = frame.position.x;
  const float y = frame.position.y;
  const float w = frame.size.x;
  const float h = frame.size.y;
  if (step.name == "press-lower" || step.name == "student-presses") {
    // `press` hit-tests this point and takes no id, so the window to press must be what the
    // document finds there. It lies 20 units inside the left edge at half height; the first step
    // has moved the upper window right by 0.6 of its width.
    press(view, app, XY{x + 20, y + h * 0.5f});
  } else if (step.name == "move-upper") {
    drag(view, app, step.target, XY{x + 40, y + 6}, w * 0.6f);
  } else {
    // By the title bar, near its right end.
    drag(view, app, step.target, XY{x + w - 40, y + 6}, 30);
  }
}

std::vector<Uuid> order_of(const RoomView& view, const toolkit::App& app) {
  return material_order(view.record().classroom.read(app).board.read(app).model.doc);
}

}  // namespace

// From [lower, upper], the first step moves the upper window aside and keeps it on top, the second
// gives [upper, lower], the third [lower, upper] again. The student then presses the lower one and
// the upper must stay last.
std::vector<RaiseStep> steps(const Uuid& lower, const Uuid& upper) {
  return {{"move-upper", upper, checks::Role::Teacher, upper},
          {"press-lower", lower, checks::Role::Teacher, lower},
          {"drag-upper", upper, checks::Role::Teacher, upper},
          {"student-presses", lower, checks::Role::Student, upper}};
}

std::vector<Uuid> material_order(const model::Document& document) {
  std::vector<Uuid> ids;
  for (const auto& object : document.objects) {
    if (model::is_material(object)) ids.push_back(object.id);
  }
  return ids;
}

bool order_holds(const std::vector<Uuid>& order, const Uuid& expected, checks::Role acting,
                 std::chrono::nanoseconds since_start) {
  // A student's step starts with the expected order already in place, so a match at once would
  // prove nothing. The acting role decides, not the reader's own, so the teacher's side waits out
  // the same time.
  const std::chrono::nanoseconds settle = acting == checks::Role::Student ? 1500ms : 0ms;
  return !order.empty() && order.back() == expected && since_start > settle;
}

void press(RoomView& view, toolkit::App& app, XY point) {
  view.record().classroom.read(app).board.update(app, [&](scene::Board& shown, BoardContext& bcx) {
    shown.model.set_tool(quro_core::model::Tool::Select);
    // The hit test works on the board point, the press itself on the view point. With nothing
    // under the point the press still goes through, with no target.
    const std::optional<Uuid> hit = shown.model.doc.hit(point, model::Marks::Include);
    shown.begin_press(hit, view_point(shown, point), bcx);
    shown.finish(bcx);
  });
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  const checks::Role role = barrier.role;
  const std::string role_text(barrier.own());

  const auto start = app.clock().now();
  std::vector<Uuid> order;
  for (;;) {
    co_await app.timer(100ms);
    if (!checks::frame(app, window)) co_return quro_core::fail("window not found");
    order = checks::root_step(app, window, room,
                              [](RoomView& view, RoomView::Context& cx) { return order_of(view, cx.app()); });
    const std::uint64_t files = checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
      return view.record().cloud.read(cx.app()).smoke_files().materials;
    });
    // Both counts must be exactly two in the same poll. After that `order` stays fixed as the ids
    // of lower (index 0) and upper (index 1) for all steps.
    if (files == 2 && order.size() == 2) break;
    if (checks::whole_seconds(app.clock().now() - start) > 39) {
      co_return quro_core::fail(fmt::format("two windows did not reach the {}: {}", role_text, ids_text(order)));
    }
  }

  for (const RaiseStep& step : steps(order[0], order[1])) {
    if (step.acting == role) {
      // The frame is copied out of the update, so no pointer into the document is kept across the
      // two calls. It is empty when the document no longer has the target.
      const std::optional<model::Frame> frame =
          checks::root_step(app, window, room, [&step](RoomView& view, RoomView::Context& cx) {
            model::BoardObject* object =
                view.record().classroom.read(cx.app()).board.update(cx.app(), [&](scene::Board& shown, BoardContext&) {
                  return shown.model.doc.get_mut(step.target);
                });
            return object == nullptr ? std::nullopt : std::optional<model::Frame>(object->frame);
          });
      if (!frame) co_return quro_core::fail(fmt::format("the window {} is missing", step.target.to_string()));
      checks::root_step(app, window, room,
                        [&](RoomView& view, RoomView::Context& cx) { act(view, cx.app(), step, *frame); });
    }
    // The side that does not act starts its clock on entering the step, so its 15 seconds also
    // cover the time the peer needs to act.
    const auto step_start = app.clock().now();
    for (;;) {
      co_await app.timer(100ms);
      if (!checks::frame(app, window)) co_return quro_core::fail("window not found");
      const std::vector<Uuid> now_order = checks::root_step(
          app, window, room, [](RoomView& view, RoomView::Context& cx) { return order_of(view, cx.app()); });
      const auto since = app.clock().now() - step_start;
      if (order_holds(now_order, step.on_top, step.acting, since)) break;
      if (checks::whole_seconds(since) > 14) {
        co_return quro_core::fail(fmt::format("{}: {} has {}, {} on top expected", step.name, role_text,
                                              ids_text(now_order), step.on_top.to_string()));
      }
    }
    const std::string name = fmt::format("raise-{}-", step.name);
    // Marked before the wait below, since both sides wait for both marks, such as
    // "raise-press-lower-teacher" and "raise-press-lower-student".
    CHECK_TRY_VOID(barrier.mark(name + role_text, "ok"));
    // The peer may come to this step as late as its own bounds allow: 40 s
    // for the two windows before the first step, 15 s for a step's order.
    CHECK_AWAIT(checks::until(
        app, 100ms, 60,
        [&app, window, &barrier, name]() -> Result<bool> {
          (void)checks::frame(app, window);
          return barrier.exists(name + "teacher") && barrier.exists(name + "student");
        },
        fmt::format("{}: peer barrier", step.name), true));
    checks::say(fmt::format("RAISE_STEP_OK {}", step.name));
  }
  checks::say(kSuccess);
  co_return quro_core::ok();
}

}  // namespace workspace::room::raise_check
