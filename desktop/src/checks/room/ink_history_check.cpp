#include "checks/room/ink_history_check.h"

#include <functional>
#include <utility>

#include "checks/harness/format.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"

namespace workspace::room::ink_history_check {

namespace {

constexpr std::int64_t kStepLimitSeconds = 15;

}  // namespace

Strokes strokes(const RoomView& acting, const toolkit::App& app) { return acting.record().cloud.read(app).ink_smoke_state(app); }

std::uint64_t acting_revision(const RoomView& acting, const toolkit::App& app) {
  return board_check::revision(acting, app);
}

void history_step(const Room& acting, toolkit::App& app, std::uint32_t code) {
  acting.update(app, [&](RoomView& view, RoomView::Context& cx) { view.smoke_step(code, cx); });
}

bool revisions_moved(const Reading& reading, std::uint64_t before) {
  return reading.acting_revision == reading.peer_revision && reading.acting_revision > before;
}

bool strokes_agree(const Reading& reading, std::size_t initial, bool removed) {
  return reading.acting == reading.peer && reading.acting.size() + (removed ? 1 : 0) == initial;
}

bool converged(const board_check::Sides& sides, toolkit::App& app, const Room& acting, const Room& peer,
               std::uint64_t before, std::size_t initial, bool removed) {
  board_check::show_and_draw(sides, acting, app);
  board_check::show_and_draw(sides, peer, app);
  return board_check::in_window(sides, app, [&](toolkit::App& inner) {
    Reading reading;
    reading.acting_revision = board_check::revision(acting.read(inner), inner);
    reading.peer_revision = board_check::revision(peer.read(inner), inner);
    if (!revisions_moved(reading, before)) return false;
    if (!board_check::ready(acting, inner) || !board_check::ready(peer, inner)) return false;
    reading.acting = strokes(acting.read(inner), inner);
    reading.peer = strokes(peer.read(inner), inner);
    return strokes_agree(reading, initial, removed);
  });
}

std::string strokes_text(const Strokes& list) {
  std::string text = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& stroke = list[i];
    if (i > 0) text += ", ";
    text += stroke.id.to_string();
    text += " parent=" + (stroke.parent ? stroke.parent->to_string() : std::string("none"));
    text += " page=" + (stroke.page ? std::to_string(*stroke.page) : std::string("none"));
    text += " x=" + checks::number_text(stroke.x) + " y=" + checks::number_text(stroke.y);
    text += " w=" + checks::number_text(stroke.width) + " h=" + checks::number_text(stroke.height);
  }
  return text + "]";
}

std::string not_converged(std::uint32_t code) {
  return "ink history step " + std::to_string(code) + " did not converge";
}

toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room acting, Room peer,
                                           Show show) {
  // The seats of `Sides` name the teacher and the student; here they hold
  // the acting room and its peer, whichever role each has.
  const board_check::Sides sides{&app, window, acting, peer, std::move(show)};
  const Strokes original = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return strokes(acting.read(inner), inner);
  });
  checks::expect(!original.empty(), kNoStrokes);

  for (const Step& step : kSteps) {
    const std::uint64_t before = board_check::in_window(sides, app, [&](toolkit::App& inner) {
      return acting_revision(acting.read(inner), inner);
    });
    board_check::in_window(sides, app, [&](toolkit::App& inner) { history_step(acting, inner, step.code); });
    std::function<bool(toolkit::App&)> poll = [sides, acting, peer, before, initial = original.size(),
                                               removed = step.removed](toolkit::App& inner) {
      return converged(sides, inner, acting, peer, before, initial, removed);
    };
    CHECK_AWAIT(board_check::settle(sides, kStepLimitSeconds, std::move(poll), not_converged(step.code)));
    checks::say("INK_HISTORY_STEP_OK " + std::to_string(step.code) + " removed=" + checks::shown(step.removed));
  }

  const Strokes final_list = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return strokes(acting.read(inner), inner);
  });
  if (!(original == final_list)) {
    checks::stop(checks::comparison_failure("==", kDrifted, strokes_text(original), strokes_text(final_list)));
  }
  checks::say(
      "INK_HISTORY_UI_OK create=true resize=true delete=true undo_redo=true stable_identity=true peer_bitmap=true");
  co_return quro_core::ok();
}

}  // namespace workspace::room::ink_history_check
