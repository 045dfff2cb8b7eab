/*
 * Plays one side of a test that a student's board follows the teacher's view; the barrier's role
 * decides which side. Up to the last teacher step the teacher moves its board or resizes its
 * window, lets the visible area settle and writes it to a file. Both sides then poll until the
 * shared scene and their own board agree with that file. The student next tries to move its
 * camera, which must change nothing. Marks in the barrier hold both sides at a step until each is
 * done with it.
 */
#include "checks/room/board_view_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "checks/harness/format.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json.h"
#include "kit/json_access.h"
#include "scene/board/board.h"
#include "scene/viewport.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/room/pdf_live.h"

namespace workspace::room::board_view_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using quro_core::kit::json_access::member_or_null;
namespace viewport = quro_core::scene::viewport;
using BoardContext = toolkit::Context<scene::Board>;

constexpr std::string_view kSuccess =
    "CLASSROOM_BOARD_VIEW_OK scroll=true page=true zoom=true resize=true follower_resize=true follower_locked=true "
    "restore=true storage_offline=true capture=false";
constexpr std::string_view kFramesGrew =
    "handle.update(cx, |_, _, cx| room.read(cx).media_smoke_state(cx).1).unwrap() >\n    first_frames";
constexpr toolkit::Size kStudentSmaller{960, 680};
constexpr toolkit::Size kTeacherLarger{1600, 1000};
constexpr toolkit::Size kStudentLarger{1180, 760};
constexpr std::uint32_t kLargerStep = 3;
constexpr std::uint32_t kRestoreStep = 2;
constexpr std::uint32_t kFollowerResizeStep = 5;
// The student asks for a window 960 wide, so a board view still wider than this has not taken the
// new size.
constexpr float kShrunkWidth = 1000;
// restored_top first sends the board to page 0, so a top no further down than this counts as a
// scroll that was not brought back.
constexpr float kRestoredTop = 4000;
constexpr float kSlack = 0.5f;
// With 50 ms before each read this is about two seconds at most; after that the last reading is
// used even if the area still moves.
constexpr int kSettleReads = 40;
constexpr std::int64_t kResizeLimitS = 10;
constexpr std::int64_t kConvergeLimitS = 20;
// This limit and kConvergeLimitS count from the same start of a step, so a side that converged
// after 19 seconds still gives its peer about 6 more.
constexpr std::int64_t kBarrierLimitS = 25;

// `body(Board&, Context&)` on the board of the room's classroom, in one
// update of the class window.
template <class F>
auto on_board(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room, F&& body) {
  // The board's handle is fetched in a step of its own, so `body` runs after the room view's
  // update has returned and not nested inside it.
  const toolkit::Entity<scene::Board> board = checks::root_step(
      app, window, room, [](RoomView& view, RoomView::Context& cx) { return view.record().classroom.read(cx.app()).board; });
  return checks::step(app, window, [&](toolkit::Window&, toolkit::App& inner) { return board.update(inner, body); });
}

// The middle of the board element in its own pixels, where zooms centre.
toolkit::Point centre(const scene::Board& shown) {
  return {shown.bounds.size.width * 0.5f, shown.bounds.size.height * 0.5f};
}

// The teacher's move of `step` on its own board (step 3 resizes the window
// instead).
void act(std::uint32_t step, scene::Board& shown, BoardContext& bcx) {
  switch (step) {
    case 0:
      viewport::go_to_page(shown.model, viewport::visible_pages(shown.model).first + 5);
      shown.changed(bcx);
      return;
    case 1: {
      viewport::scroll_board(shown.model, -80, -340);
      const toolkit::Point at = centre(shown);
      viewport::zoom_at(shown.model, at.x, at.y, 1.25f);
      shown.changed(bcx);
      return;
    }
    case 2:
      // A scroll that only repaints: the follower must notice it unasked.
      viewport::scroll_board(shown.model, 50, -220);
      bcx.notify();
      return;
    default: {
      // The page number is unsigned, so the test keeps a board near its start from wrapping round:
      // from page 5 this goes to 2, from page 2 to 0.
      const unsigned first = viewport::visible_pages(shown.model).first;
      viewport::go_to_page(shown.model, first >= 3 ? first - 3 : 0);
      shown.changed(bcx);
      return;
    }
  }
}

// The student's attempts to move the camera it follows, in one board
// update; answers the area from before them.
Viewport try_camera(scene::Board& shown, BoardContext& bcx) {
  // Taken before the five attempts (scroll, zoom, page, fit, wheel), each by its own route into
  // the board. The caller compares it with the area after a frame, so a lasting shift from one of
  // them shows.
  const Viewport start = pdf_live::visible_rect(shown.model);
  viewport::scroll_board(shown.model, -60, -300);
  const toolkit::Point at = centre(shown);
  viewport::zoom_at(shown.model, at.x, at.y, 1.3f);
  shown.changed(bcx);
  viewport::go_to_page(shown.model, viewport::visible_pages(shown.model).first + 2);
  shown.changed(bcx);
  shown.fit_content(bcx);
  toolkit::ScrollWheelEvent wheel;
  // The wheel event gets the board's origin added to the middle, whereas zoom_at takes the middle
  // in the element's own pixels.
  wheel.position = shown.bounds.origin + at;
  wheel.delta = {0, -400};
  shown.wheel(wheel, bcx);
  return start;
}

// A follower whose board lost its following and whose room view forgot the
// shared view: one poll of the follower must bring the teacher's scroll
// back. Answers the board's top after that poll.
float restored_top(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  on_board(app, window, room, [](scene::Board& shown, BoardContext& bcx) {
    // Following has to be dropped first. A following board is expected to ignore a page change, as
    // try_camera tests, so the top would stay where it was and the check would pass with nothing
    // restored.
    shown.model.set_shared_view(std::nullopt);
    viewport::go_to_page(shown.model, 0);
    bcx.notify();
  });
  return checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    // The top is read in the same update as this poll, so a later poll or frame cannot be what
    // brought the scroll back.
    view.smoke_follow_view_again(cx);
    const auto& model = view.record().classroom.read(cx.app()).board.read(cx.app()).model;
    // The pan is in zoomed pixels and negative once scrolled down: a pan of -6000 at zoom 1.25 is
    // a top of 4800, which passes kRestoredTop.
    return -model.pan().y / model.zoom();
  });
}

std::uint64_t frames(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  return checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    return view.media_smoke_state(cx.app()).remote_frame;
  });
}

// After a frame: the board's view width in pixels.
float view_width(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  if (!checks::frame(app, window)) checks::stop("window not found");
  return on_board(app, window, room, [](scene::Board& shown, BoardContext&) { return shown.model.viewport().x; });
}

// Whether the window system gave the window `asked` (raised to the
// toolkit's minimum).
bool took_size(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Size asked) {
  return checks::step(app, window, [asked](toolkit::Window& shown, toolkit::App&) {
    const toolkit::Size least = shown.min_size();
    const toolkit::Size size = shown.viewport_size();
    // The match is exact, after each side is raised to its minimum: with a minimum of 1000 by 600,
    // asking for 960 by 680 expects 1000 by 680. A window system that grants some other size
    // answers false until the caller's limit.
    return size == toolkit::Size{std::max(asked.width, least.width), std::max(asked.height, least.height)};
  });
}

// A GTK window takes a new size only once the window system applied it,
// which a loaded machine may delay past the reads that follow; so the
// reads begin once it has. A size that never lands is left to the step's
// own test.
toolkit::Task<void> resized(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Size asked) {
  checks::step(app, window, [asked](toolkit::Window& shown, toolkit::App&) { shown.resize(asked); });
  const auto asked_at = app.clock().now();
  while (!took_size(app, window, asked) &&
         checks::whole_seconds(app.clock().now() - asked_at) < kResizeLimitS) {
    co_await app.timer(50ms);
  }
}

}  // namespace

// The follower's window may have another shape, so its area need not equal the teacher's: it must
// cover it on all four sides and share its centre, each within kSlack. For an expected 800 by 600
// at 0,0, an area 1000 by 600 at -100,0 follows. The same area at 0,0 covers it too, but its
// centre is 100 off, so it does not.
bool follows(const Viewport& area, const Viewport& expected) {
  const float area_centre_x = area.x + area.width * 0.5f;
  const float area_centre_y = area.y + area.height * 0.5f;
  const float expected_centre_x = expected.x + expected.width * 0.5f;
  const float expected_centre_y = expected.y + expected.height * 0.5f;
  return expected.x + kSlack >= area.x && expected.y + kSlack >= area.y &&
         area.x + area.width + kSlack >= expected.x + expected.width &&
         area.y + area.height + kSlack >= expected.y + expected.height &&
         std::abs(area_centre_x - expected_centre_x) < kSlack && std::abs(area_centre_y - expected_centre_y) < kSlack;
}

bool converges(const Reading& reading, const std::optional<Viewport>& expected, bool teacher) {
  // No expected area means the teacher's file is not there or not readable yet; false keeps the
  // caller polling.
  if (!expected) return false;
  // Both sides need the scene itself to carry the teacher's area, so a board that merely happens
  // to show the right place does not pass. A scene without the member reads as null and does not
  // match.
  if (!quro_core::kit::json_equal(reading.shared, expected->to_json())) return false;
  // The teacher's own area must not have moved since it was written.
  if (teacher) return reading.area == *expected;
  return follows(reading.area, *expected);
}

// Steps past the teacher's last one write no file, so they are judged against the last area it
// wrote.
std::string view_file(std::uint32_t step) { return fmt::format("view-{}.json", std::min(step, kLastTeacherStep)); }

std::optional<Viewport> expected_area(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto read = Viewport::read_text(*text);
  // Text that does not parse counts as not written yet, so the wait goes on to its limit instead
  // of failing here.
  if (!read) return std::nullopt;
  return *read;
}

// Read afresh on each poll, because the student can reach a step before the teacher has written
// its area.
std::optional<Viewport> read_expected(const checks::Barrier& barrier, std::uint32_t step) {
  std::ifstream in(barrier.path(view_file(step)), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return expected_area(text);
}

std::string viewport_text(const Viewport& area) {
  return fmt::format("Viewport {{ x: {}, y: {}, width: {}, height: {} }}", checks::number_text(area.x),
                     checks::number_text(area.y), checks::number_text(area.width), checks::number_text(area.height));
}

Viewport visible_area(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  if (!checks::frame(app, window)) checks::stop("window not found");
  return on_board(app, window, room,
                  [](scene::Board& shown, BoardContext&) { return pdf_live::visible_rect(shown.model); });
}

bool converged(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
               const std::optional<Viewport>& expected, bool teacher) {
  if (!checks::frame(app, window)) checks::stop("window not found");
  // Area, shared view and call phase are read in one step, so they belong to the same moment.
  auto [reading, phase] = checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    const scene::Board& shown = view.record().classroom.read(cx.app()).board.read(cx.app());
    Reading read{pdf_live::visible_rect(shown.model),
                 member_or_null(member_or_null(view.record().state.scene, "viewport"), "view")};
    return std::pair{std::move(read), view.media_smoke_state(cx.app()).phase};
  });
  // Tested on each poll before the areas are compared, so a call that leaves this phase partway
  // through a step is noticed even if the boards agree.
  checks::expect_eq("scroll stopped RTC", phase, std::uint64_t{2});
  return converges(reading, expected, teacher);
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  const bool teacher = barrier.role == checks::Role::Teacher;
  // Counted before the first resize or move; the end of the run wants a strictly higher count, so
  // remote frames must have arrived in between.
  const std::uint64_t first_frames = frames(app, window, room);

  if (!teacher) {
    checks::step(app, window, [](toolkit::Window& shown, toolkit::App&) { shown.resize(kStudentSmaller); });
    const auto asked_at = app.clock().now();
    for (;;) {
      // A width that is not a number ends the wait as well.
      if (!(view_width(app, window, room) > kShrunkWidth)) break;
      co_await app.timer(50ms);
      if (checks::whole_seconds(app.clock().now() - asked_at) >= kResizeLimitS) {
        // Running out of time is an error here, whereas `resized` carries on and leaves the
        // verdict to the step that follows.
        co_return quro_core::fail("student window did not shrink");
      }
    }
  }

  // The area of the teacher's previous step; empty before step 0 and on the student's side
  // throughout.
  std::optional<toolkit::Size> shared_size;
  for (std::uint32_t step = 0; step < kSteps; ++step) {
    if (teacher && step <= kLastTeacherStep) {
      if (step == kLargerStep) {
        co_await resized(app, window, kTeacherLarger);
      } else {
        on_board(app, window, room, [step](scene::Board& shown, BoardContext& bcx) { act(step, shown, bcx); });
      }
      // Two equal readings in a row count as settled: areas A, B, B end the loop at the third
      // read. The first read cannot end it, but it does fill `settled`, so the uses below the loop
      // have a value.
      std::optional<Viewport> settled;
      for (int read = 0; read < kSettleReads; ++read) {
        co_await app.timer(50ms);
        const Viewport area = visible_area(app, window, room);
        const bool same = settled && *settled == area;
        settled = area;
        if (same) break;
      }
      // Step 3 changes only the window, so its area must exceed step 2's in both width and height.
      if (step == kLargerStep && shared_size &&
          !(settled->width > shared_size->width && settled->height > shared_size->height)) {
        co_return quro_core::fail("the larger window shared no larger area");
      }
      shared_size = toolkit::Size{settled->width, settled->height};
      // Written only now because `converges` holds the teacher to this exact area; one written
      // while the board still moved could never be matched again.
      CHECK_TRY_VOID(barrier.data(view_file(step), settled->to_text()));
    }
    // Resized before the wait below, so the student has to converge on the shared view at its new
    // size.
    if (!teacher && step == kFollowerResizeStep) co_await resized(app, window, kStudentLarger);

    const auto begun = app.clock().now();
    for (;;) {
      co_await app.timer(50ms);
      if (converged(app, window, room, read_expected(barrier, step), teacher)) break;
      if (checks::whole_seconds(app.clock().now() - begun) >= kConvergeLimitS) {
        co_return quro_core::fail(fmt::format("board viewport did not converge, step={}", step));
      }
    }

    if (!teacher) {
      // Runs only after the student has converged, so the area it must keep is the followed one.
      const Viewport start = on_board(app, window, room, try_camera);
      const Viewport final_area = visible_area(app, window, room);
      if (!(final_area == start)) {
        checks::stop(checks::comparison_failure("==", fmt::format("a student moved its camera, step={}", step),
                                                viewport_text(final_area), viewport_text(start)));
      }
      // Step 0 sent the teacher five pages on, so by now the shared view lies well away from the
      // page 0 that restored_top resets to.
      if (step == kRestoreStep) {
        const float top = restored_top(app, window, room);
        if (!(top > kRestoredTop)) co_return quro_core::fail("restored follower lost scroll position");
      }
    }

    // Marked only after the camera attempts. The teacher waits for this mark before its next move,
    // which would otherwise shift the student's area between the two readings it compares.
    CHECK_TRY_VOID(barrier.mark(fmt::format("board-{}-{}", step, barrier.own()), "ok"));
    const std::string teacher_marker = fmt::format("board-{}-teacher", step);
    const std::string student_marker = fmt::format("board-{}-student", step);
    while (!(barrier.exists(teacher_marker) && barrier.exists(student_marker))) {
      co_await app.timer(50ms);
      if (checks::whole_seconds(app.clock().now() - begun) >= kBarrierLimitS) {
        co_return quro_core::fail("board viewport peer barrier");
      }
    }
  }

  checks::expect(frames(app, window, room) > first_frames, kFramesGrew);
  checks::say(kSuccess);
  co_return quro_core::ok();
}

}  // namespace workspace::room::board_view_check
