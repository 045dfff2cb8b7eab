// What the courseware phases check once both sides agree: a click into the
// page while the classroom menu is open must close the menu (and, in a
// presentation, reach the page under it and leave the pointer to the
// window), a presentation's last page its deck checks, and with a picture
// folder each deck phase leaves its pictures of both sides.
#include <fmt/format.h>

#include "checks/harness/shot.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"
#include "checks/room/board_check.h"

namespace workspace::product::product_check {
namespace {

constexpr int kDeckShotFrames = 30;

toolkit::Task<Result<void>> menu_page_click(ClassPair& pair, const BoardPlan& plan, const PhaseState& state) {
  Walk& walk = *pair.walk;
  const Room& teacher = pair.live.teacher;
  CHECK_TRY(const bool open, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
    return teacher.read(cx.app()).smoke_menu_open(cx.app());
  }));
  if (open) co_return quro_core::fail("a click inside the page left the menu open");
  if (plan.presentation) {
    CHECK_TRY(const std::uint64_t presses, on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) {
      return room::board_check::board_of(teacher.read(cx.app()), cx.app()).web_pointers;
    }));
    if (presses <= state.baseline) {
      co_return quro_core::fail("the press in the page went to the window instead of the page under it");
    }
  }
  checks::say(fmt::format("MENU_PAGE_CLICK_OK step={}", state.phase));
  co_return quro_core::ok();
}

Result<void> show_courseware(Walk& walk, const Room& room) {
  return on_room(walk, room, [](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_show_courseware(cx); });
}

toolkit::Task<Result<void>> deck_pictures(ClassPair& pair, const BoardPlan& plan, std::uint64_t phase,
                                          const std::string& folder) {
  Walk& walk = *pair.walk;
  for (const DeckShot& shot : deck_shots(plan.presentation, phase)) {
    const Room& side = shot.teacher ? pair.live.teacher : pair.student;
    CHECK_TRY_VOID(show_room(walk, side));
    CHECK_TRY_VOID(show_courseware(walk, side));
    co_await frames(walk, kDeckShotFrames);
    const std::string path = fmt::format("{}/{}.png", folder, shot.name);
    const bool saved = checks::shot(walk.app, walk.window, path, false);
    checks::say(fmt::format("COURSEWARE_SHOT {} {}", saved ? "ok" : "failed", path));
    CHECK_TRY_VOID(show_courseware(walk, side));
  }
  co_return quro_core::ok();
}

}  // namespace

std::vector<DeckShot> deck_shots(bool presentation, std::uint64_t phase) {
  if (presentation) {
    if (phase == 60) return {{"pptx-teacher-page1", true}, {"pptx-student-page1", false}};
    if (phase == 65) return {{"pptx-teacher-page2", true}, {"pptx-student-page2", false}};
    if (phase == 66) return {{"pptx-teacher-page3", true}, {"pptx-student-page3", false}};
    return {};
  }
  if (phase == 61) return {{"teacher-commit", true}, {"student-follow", false}};
  if (phase == 63) return {{"teacher-student-control", true}, {"student-control", false}};
  return {};
}

toolkit::Task<Result<void>> courseware_extras(ClassPair& pair, const BoardPlan& plan, const PhaseState& state) {
  if (state.menu) CHECK_AWAIT(menu_page_click(pair, plan, state));
  if (state.menu && plan.presentation) CHECK_AWAIT(page_focus_hover(pair));
  if (plan.presentation && state.phase == 66) CHECK_AWAIT(deck_window_checks(pair, plan));
  if (plan.shot_folder) CHECK_AWAIT(deck_pictures(pair, plan, state.phase, *plan.shot_folder));
  co_return quro_core::ok();
}

}  // namespace workspace::product::product_check
