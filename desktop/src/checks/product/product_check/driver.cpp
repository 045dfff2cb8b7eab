// The product check's one task: the product steps 0 to 22, each followed by
// the settle wait and the checks that belong to it, then the class with a
// teacher's and a student's side in this process: its chrome, device list
// and reward, the lesson stage bar and the numbered board phases (or the
// board text check alone), then the members panel, the lesson from
// elsewhere, the class window and the end.
#include <fmt/format.h>

#include <array>

#include "checks/harness/shot.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/class_check.h"
#include "checks/product/product_check/late_phases.h"
#include "checks/product/product_check/walk.h"
#include "checks/product/quick_smoke.h"
#include "checks/product/smoke.h"
#include "native/web/kelu_web.h"
#include "scene/web/view.h"
#include "workspace/product/quick/quick.h"

namespace workspace::product::product_check {
namespace {

// Runs the check as one chain of coroutines: smoke starts product_walk, which keeps the window,
// root and app in one Walk that the helpers borrow by reference. Each pass of its loop changes the
// root, draws a frame, waits until the product has settled, then lets after_step choose the checks
// for that step number. Helpers reach the root through on_root or poll_root, and a failed result
// ends the walk, so later phases can build on what earlier ones left. The class phases share the
// ClassPair that classroom_phases returns.
constexpr int kStepSettleAttempts = 400;
constexpr int kRecentAttempts = 200;
// The press that closes a menu lands this far inside the content's
// bottom-right corner.
constexpr float kOutsideInset = 48;

struct Shot {
  std::string_view name;
  MenuEntry entry;
};

// On a timeout the library state is read from the root once more, so that the failure names both
// the step and what the library was doing.
toolkit::Task<Result<void>> settle_wait(Walk& walk, std::uint64_t n) {
  CHECK_TRY(const bool settled, co_await poll_root(walk, kStepSettleAttempts, product_settled));
  if (settled) co_return quro_core::ok();
  CHECK_TRY(const std::optional<std::string> library, on_root(walk, library_state));
  co_return quro_core::fail(settle_timeout(n, library));
}

// The home page shown and drawn, then judged.
toolkit::Task<Result<void>> check_teacher_home(Walk& walk, std::uint64_t n) {
  CHECK_TRY_VOID(on_root(walk, [](ProductRoot& s, ProductRoot::Context& cx) {
    s.page = Page::Home;
    cx.notify();
  }));
  (void)checks::frame(walk.app, walk.window);
  co_return on_root(walk, [n](ProductRoot& s, ProductRoot::Context&) {
    return judge_home(s.home(), s.recent.empty(), n, s.local_zone());
  });
}

// The home page shown, then the newest recent material read.
toolkit::Task<Result<void>> recent_material(Walk& walk) {
  CHECK_TRY(const bool listed, co_await poll_root(walk, kRecentAttempts, [](ProductRoot& s, ProductRoot::Context& cx) {
    s.page = Page::Home;
    cx.notify();
    return recent_material_listed(s, kRenamedMaterial);
  }));
  if (!listed) co_return quro_core::fail(fmt::format("{} is not under 最近添加的素材", kRenamedMaterial));
  // This line also reports earlier results: the empty home was judged after step 1, the next
  // lesson, course card and week after step 7. A failure there would have ended the walk before
  // this point.
  checks::say("PRODUCT_HOME_OK empty=true next_lesson=true course_card=true this_week=true recent_material=true");
  co_return quro_core::ok();
}

Result<std::string> course_id(Walk& walk) {
  return on_root(walk, [](ProductRoot& s, ProductRoot::Context&) -> Result<std::string> {
    std::optional<std::string> id = check_course_id(s);
    if (!id) return quro_core::fail("the check course is missing");
    return std::move(*id);
  });
}

toolkit::Task<Result<void>> menu_check(Walk& walk) {
  CHECK_TRY(const std::string course, course_id(walk));
  CHECK_TRY(Page kept, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { return s.page; }));
  // Each entry opens exactly one menu: the filter on the courses page, or one of the two schedule
  // pickers on the course's own page.
  const std::array<MenuEntry, 3> entries{{
      {Page::Courses, true, std::nullopt},
      {Page::course(course), false, schedule::Open::Day},
      {Page::course(course), false, schedule::Open::Time},
  }};
  for (const MenuEntry& entry : entries) {
    CHECK_TRY_VOID(on_root(walk, [&](ProductRoot& s, ProductRoot::Context& cx) { show_menu(s, entry, cx); }));
    // The menu needs frames to appear before the press can land outside it, and the press needs
    // frames to take effect before the state is read.
    co_await frames(walk, 6);
    CHECK_TRY_VOID(press_outside(walk));
    co_await frames(walk, 6);
    CHECK_TRY(const bool closed, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { return menus_closed(s); }));
    if (!closed) co_return quro_core::fail("a press outside left a menu open");
  }
  CHECK_TRY_VOID(on_root(walk, [&](ProductRoot& s, ProductRoot::Context& cx) {
    s.page = std::move(kept);
    cx.notify();
  }));
  checks::say("PRODUCT_MENUS_OK filter=true schedule_day=true schedule_time=true");
  co_return quro_core::ok();
}

toolkit::Task<Result<void>> page_shots(Walk& walk, const std::string& folder) {
  CHECK_TRY(const std::string course, course_id(walk));
  const std::array<Shot, 5> shots{{
      {"home-cards", {Page::Home, false, std::nullopt}},
      {"courses-cards", {Page::Courses, false, std::nullopt}},
      {"courses-filter", {Page::Courses, true, std::nullopt}},
      {"course-schedule-day", {Page::course(course), false, schedule::Open::Day}},
      {"course-schedule-time", {Page::course(course), false, schedule::Open::Time}},
  }};
  for (const Shot& shot : shots) {
    CHECK_TRY_VOID(on_root(walk, [&](ProductRoot& s, ProductRoot::Context& cx) { show_menu(s, shot.entry, cx); }));
    co_await frames(walk, 12);
    (void)checks::shot(walk.app, walk.window, fmt::format("{}/{}.png", folder, shot.name));
  }
  // The last picture leaves the time picker open. Both menus are closed here so that the next
  // product step does not start under one; the page stays on the course.
  CHECK_TRY_VOID(on_root(walk, [](ProductRoot& s, ProductRoot::Context& cx) {
    s.course_filter_open = false;
    s.schedule.open.reset();
    cx.notify();
  }));
  co_return quro_core::ok();
}

// Without a shot folder this returns before waiting for frames, so a run without pictures spends
// no time here.
toolkit::Task<void> named_shot(Walk& walk, int passes, std::string_view name) {
  const std::optional<std::string> folder = checks::shot_folder();
  if (!folder) co_return;
  co_await frames(walk, passes);
  (void)checks::shot(walk.app, walk.window, fmt::format("{}/{}.png", *folder, name));
}

// What follows product step `n` once it has settled.
toolkit::Task<Result<void>> after_step(Walk& walk, std::uint64_t n) {
  // Step 6 has to leave a free board open, because free_board_smoke fails at once when the root
  // has no room. It closes the board again before the quick smoke starts.
  if (n == 6) {
    CHECK_AWAIT(free_board_smoke(walk.window, walk.root, walk.app));
    CHECK_AWAIT(quick::smoke(walk.window, walk.root, walk.app));
  }
  if (n == 1 || n == 7) CHECK_AWAIT(check_teacher_home(walk, n));
  if (n == 21) CHECK_AWAIT(recent_material(walk));
  if (n == 7) {
    CHECK_AWAIT(menu_check(walk));
    if (const std::optional<std::string> folder = checks::shot_folder()) CHECK_AWAIT(page_shots(walk, *folder));
  }
  if (n == 14) co_await named_shot(walk, 12, "library-grid");
  if (n == 17) co_await named_shot(walk, 12, "library-preview");
  if (n == 8) co_await named_shot(walk, 6, "enter-unprepared");
  co_return quro_core::ok();
}

toolkit::Task<Result<void>> product_walk(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                         toolkit::App& app) {
  Walk walk{window, std::move(root), app};
  for (std::uint64_t n = 0; n <= kLastProductStep; ++n) {
    CHECK_TRY_VOID(on_root(walk, [n](ProductRoot& s, ProductRoot::Context& cx) {
      // The result is held back until after notify, so the root is redrawn even when the step
      // failed.
      Result<void> done = run_product_step(s, n, cx);
      cx.notify();
      return done;
    }));
    (void)checks::frame(app, window);
    CHECK_AWAIT(settle_wait(walk, n));
    // Printed once the step has settled but before its own checks: if the menu check fails, the
    // log still shows PRODUCT_UI_STEP_OK 7 as its last step.
    checks::say(fmt::format("PRODUCT_UI_STEP_OK {}", n));
    CHECK_AWAIT(after_step(walk, n));
  }
  CHECK_TRY(ClassPair pair, co_await classroom_phases(walk));
  const checks::Lookup environment = checks::process_environment();
  const BoardPlan plan = board_plan(environment);
  // The text run is an ending of its own: the stage bar, the later phases and finish are skipped,
  // so neither the diagnostics upload nor the summary line follows it.
  if (plan.text) {
    CHECK_AWAIT(text_run(pair));
    co_return quro_core::ok();
  }
  // The deck phases drive the courseware pages through their check script.
  if (plan.courseware) scene::web::CHECK = true;
  CHECK_AWAIT(stage_bar(pair));
  CHECK_AWAIT(board_phases(pair, plan));
  CHECK_AWAIT(members_phase(pair));
  // This phase makes the root let go of the class it shows, so it comes after the phases that work
  // on the pair. finish stays last because it counts the UI errors of the whole run.
  CHECK_AWAIT(elsewhere_phase(walk));
  CHECK_AWAIT(class_window_phase(walk));
  CHECK_AWAIT(finish(walk));
  co_return quro_core::ok();
}

}  // namespace

Result<void> press_outside(Walk& walk) {
  auto pressed = checks::try_step(walk.app, walk.window, [](toolkit::Window& window, toolkit::App&) -> Result<void> {
    if (window.platform_window() == nullptr) return quro_core::fail("Unsupported desktop platform");
    const toolkit::Size size = window.viewport_size();
    // In a viewport of 1200 by 800 the press lands at 1152, 752.
    kelu_web_press(&window, size.width - kOutsideInset, size.height - kOutsideInset, 0, 0);
    return quro_core::ok();
  });
  // Two results are nested here: the outer one fails when the step could not be run, the inner one
  // carries the step's own verdict.
  if (!pressed) return quro_core::fail(pressed.error());
  return *pressed;
}

}  // namespace workspace::product::product_check

namespace workspace::product {

toolkit::Task<void> smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app,
                          checks::Runs runs) {
  auto check = checks::run(app, product_check::product_walk(window, std::move(root), app), std::move(runs));
  co_await std::move(check);
}

}  // namespace workspace::product
