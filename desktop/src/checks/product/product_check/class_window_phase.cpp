// The class window's life as the product opens and closes it: one window of
// its own per class, none more on a second entry, the home page kept
// behind it, gone on leaving, and the room left freed.
#include <algorithm>

#include <fmt/format.h>

#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/product_check/late_phases.h"
#include "checks/product/smoke.h"

namespace workspace::product::product_check {

bool class_window_up(const ProductRoot& s, std::size_t windows, std::size_t base) {
  return s.class_window && s.room && windows == base + 1;
}

bool class_window_gone(const ProductRoot& s, std::size_t windows, std::size_t base) {
  return !s.class_window && !s.room && windows == base;
}

namespace {

constexpr int kWindowAttempts = 200;
constexpr int kReleaseAttempts = 100;
constexpr std::chrono::milliseconds kAfterLine{300};

Result<quro_core::control::Lesson> class_lesson(const ProductRoot& s) {
  if (!s.catalog) return quro_core::fail("the catalog is missing");
  const auto& lessons = s.catalog->lessons;
  const auto lesson = std::ranges::find_if(lessons, [](const auto& each) { return each.title == kLessonTitle; });
  if (lesson == lessons.end()) return quro_core::fail("the check lesson is missing");
  return *lesson;
}

// The class window is the product's own here: the check's classes were
// drawn in the product window until now.
void enter_in_window(ProductRoot& s, quro_core::control::Lesson lesson, ProductRoot::Context& cx) {
  s.class_windows = true;
  s.room.reset();
  s.enter(std::move(lesson), true, false, cx);
}

Result<void> enter_again(ProductRoot& s, ProductRoot::Context& cx) {
  if (!s.catalog || s.catalog->lessons.empty()) return quro_core::fail("the first lesson is missing");
  s.enter(s.catalog->lessons.front(), true, false, cx);
  return quro_core::ok();
}

// What the room's leave control does, once nothing is unsaved. The look and
// the press are one step: entering may start a save (the class's live
// videos), and a leave while one runs asks the person first.
bool left_once_saved(const Room& room, toolkit::App& app) {
  const room::RoomView& view = room.read(app);
  if (view.record().cloud && !view.record().cloud.read(app).unsaved().empty()) return false;
  room.update(app, [](room::RoomView& shown, room::RoomView::Context& cx) { shown.request_leave(cx); });
  return true;
}

toolkit::Task<Result<bool>> poll_windows(Walk& walk, std::size_t base, bool (*test)(const ProductRoot&, std::size_t, std::size_t)) {
  co_return co_await poll_root(walk, kWindowAttempts, [&](ProductRoot& s, ProductRoot::Context& cx) -> Result<bool> {
    return test(s, cx.app().windows().size(), base);
  });
}

toolkit::Task<Result<void>> class_window_walk(Walk& walk) {
  CHECK_TRY(quro_core::control::Lesson lesson,
            on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { return class_lesson(s); }));
  const std::size_t base = walk.app.windows().size();
  CHECK_TRY_VOID(on_root(walk, [&](ProductRoot& s, ProductRoot::Context& cx) { enter_in_window(s, lesson, cx); }));
  CHECK_TRY(const bool opened, co_await poll_windows(walk, base, class_window_up));
  if (!opened) co_return quro_core::fail("entering a class did not open its own window");
  CHECK_TRY_VOID(on_root(walk, enter_again));
  const std::size_t after = walk.app.windows().size();
  if (after != base + 1) {
    co_return quro_core::fail(checks::comparison_failure("==", "a second class window", checks::shown(after),
                                                         checks::shown(base + 1)));
  }
  (void)checks::frame(walk.app, walk.window);
  CHECK_TRY(const bool home, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { return s.catalog.has_value(); }));
  if (!home) co_return quro_core::fail("assertion failed: the home page is shown");
  CHECK_TRY(Room room, on_root(walk, [](ProductRoot& s, ProductRoot::Context&) -> Result<Room> {
    if (!s.room) return quro_core::fail("the classroom is missing");
    return *s.room;
  }));
  CHECK_TRY(const bool asked, co_await poll_root(walk, kWindowAttempts, [&](ProductRoot&, ProductRoot::Context& cx) -> Result<bool> {
    return left_once_saved(room, cx.app());
  }));
  if (!asked) co_return quro_core::fail("the class never saved before leaving");
  CHECK_TRY(const bool closed, co_await poll_windows(walk, base, class_window_gone));
  if (!closed) co_return quro_core::fail("leaving the class left its window up");
  // Only the product and the framework may keep the room alive from here.
  const toolkit::WeakEntity<room::RoomView> left = room.downgrade();
  room = Room();
  bool released = false;
  for (int attempt = 0; attempt < kReleaseAttempts && !released; ++attempt) {
    co_await walk.app.timer(kPoll);
    (void)checks::frame(walk.app, walk.window);
    released = !left.upgrade().has_value();
  }
  if (!released) co_return quro_core::fail("the class left is still alive after its window closed");
  CHECK_TRY_VOID(on_root(walk, [](ProductRoot& s, ProductRoot::Context&) { s.class_windows = false; }));
  checks::say("CLASS_WINDOW_OK own_window=true one_at_a_time=true home_kept=true leave_closes=true released=true");
  co_await walk.app.timer(kAfterLine);
  co_return quro_core::ok();
}

}  // namespace

// The walk's frame holds its lambdas, which have no linkage of their own.
toolkit::Task<Result<void>> class_window_phase(Walk& walk) { return class_window_walk(walk); }

}  // namespace workspace::product::product_check
