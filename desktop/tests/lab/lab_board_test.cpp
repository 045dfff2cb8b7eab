/*
 * Exercises the lab board through a fresh `LabHarness` per test or table row, so no model state or
 * paint counter carries over. The view tests compare camera values with numbers worked out by
 * hand, the paint tests read cache counters and frame pixels, and the input tests send driver
 * events and look at the model and the `Summary` events that follow. Tests change the model
 * through `with` and read it back through `state`. Where a counter matters, it is saved before the
 * action, because building the harness already runs the app.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "lab/lab_board_support.h"

namespace {

using namespace std::chrono_literals;
using lab_testing::LabHarness;
using quro_core::model::Tool;
using quro_core::model::XY;
namespace gesture = quro_core::model::page_gesture;

// Starts a pen stroke of `count` points in board-local pixels.
void draw_points(lab::Board& b, std::size_t count) {
  // `begin` supplies the first point and the loop the other `count` - 1. The gesture stays open
  // until the caller runs `finish`, which the chunk test relies on and the committed-path test
  // does by hand.
  b.model.begin({100, 100});
  for (std::size_t i = 1; i < count; ++i) b.model.motion({100 + static_cast<float>(i), 100 + static_cast<float>(i % 7)});
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST(LabBoardView, ResetViewFitsTheDemoContentToTheArea) {
  struct Case {
    toolkit::Size area;
    float zoom;
    XY pan;
  };
  // The content measures 870 by 590, and the expected zoom is the smaller ratio of area to
  // content, held between 0.35 and 1. A 435 by 295 area gives 0.5 with nothing left over. A 100 by
  // 100 area would need about 0.11, gets 0.35, and so has the negative pan (100 - 304.5) / 2 =
  // -102.25. At 2000 by 2000 the zoom stops at 1 and the spare room is halved: (2000 - 870) / 2 =
  // 565.
  const Case cases[] = {
      {{870, 590}, 1, {0, 0}},
      {{435, 295}, 0.5f, {0, 0}},
      {{100, 100}, 0.35f, {(100 - 0.35f * 870) * 0.5f, (100 - 0.35f * 590) * 0.5f}},
      {{2000, 2000}, 1, {565, 705}},
  };
  for (const auto& c : cases) {
    LabHarness h(c.area);
    h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.reset_view(cx); });
    EXPECT_FLOAT_EQ(h.state().model.zoom(), c.zoom) << c.area.width;
    EXPECT_FLOAT_EQ(h.state().model.pan.x, c.pan.x) << c.area.width;
    EXPECT_FLOAT_EQ(h.state().model.pan.y, c.pan.y) << c.area.width;
  }
}

TEST(LabBoardView, ResetViewCentresThePdfPage) {
  LabHarness h({1200, 900});
  h.open_demo();
  ASSERT_TRUE(h.state().pdf.has_value());
  const auto& b = h.state();
  const auto& card = b.model.current().cards.front();
  const float zoom = b.model.zoom();
  // A board point reaches the window as position times zoom plus pan. The card's middle must
  // therefore land on the middle of the 1200 by 900 window, at 600 and 450, whatever zoom was
  // chosen.
  const float middle_x = (card.position.x + card.size.x * 0.5f) * zoom + b.model.pan.x;
  const float middle_y = (card.position.y + card.size.y * 0.5f) * zoom + b.model.pan.y;
  EXPECT_NEAR(middle_x, 600, 0.01);
  EXPECT_NEAR(middle_y, 450, 0.01);
  EXPECT_LE(zoom, 1.0f);
}

TEST(LabBoardView, FirstSummaryCountsNothingAndPagesClamp) {
  LabHarness h;
  EXPECT_TRUE(h.summaries.empty()) << "a new board emits nothing";
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) {
    // A leftover failure mark is planted so that the page change can be seen to clear it. Page 7
    // is past the end and must become 2, the last index.
    b.failed_page = 2;
    b.page(7, cx);
  });
  h.app->run_until_idle();
  EXPECT_EQ(h.state().model.page(), 2u);
  EXPECT_FALSE(h.state().failed_page.has_value());
  ASSERT_FALSE(h.summaries.empty());
  EXPECT_EQ(h.summaries.front().strokes, 0u);
  EXPECT_EQ(h.summaries.front().points, 0u);
}

TEST(LabBoardPaint, DotGridFollowsTheCamera) {
  // Dots are 24 pixels apart at zoom 1, and the offset is the pan wrapped into that spacing: 30
  // leaves 6, and -30 wraps upwards to 18 instead of staying negative. At zoom 0.35 the spacing is
  // 24 * 0.35 = 8.4.
  const lab::DotGrid grid = lab::dot_grid({30, -30}, 1, {100, 50});
  EXPECT_FLOAT_EQ(grid.offset.x, 6);
  EXPECT_FLOAT_EQ(grid.offset.y, 18);
  EXPECT_EQ(grid.columns * grid.rows, 15);
  const lab::DotGrid small = lab::dot_grid({0, 0}, 0.35f, {1920, 1080});
  EXPECT_FLOAT_EQ(small.spacing, 8.4f);
  const lab::DotGrid none = lab::dot_grid({0, 0}, NAN, {100, 100});
  EXPECT_LE(none.columns * none.rows, 0) << "a grid of NaN spacing draws nothing";
}

TEST(LabBoardPaint, DotsAndBackgroundLandWhereTheGridSays) {
  LabHarness h({300, 200});
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) {
    // 480 is twenty whole spacings of 24, so the shift moves the cards away and leaves the dots in
    // phase, at x 6 and y 18.
    b.model.pan = {30 + 480, -30};  // the cards lie off to the right
    cx.notify();
  });
  h.redraw();
  // The first pixel lies on a dot and the second, one step down and right, already shows the
  // background, so a grid that is off by a pixel fails here.
  EXPECT_EQ(desktop_testing::frame_rgb(*h.app, h.window, {6, 18}), 0xC3D0C3u);
  EXPECT_EQ(desktop_testing::frame_rgb(*h.app, h.window, {7, 19}), 0xE3EAE3u);
}

TEST(LabBoardPaint, StrokeInProgressIsCachedInChunks) {
  struct Case {
    std::size_t points;
    std::size_t chunks;
    std::size_t covered;
  };
  // A chunk covers 96 points and is cached once two more points exist beyond it: 97 points give
  // none, 98 give one chunk covering 96, and 194 = 2 * 96 + 2 give two covering 192.
  for (const Case& c : {Case{97, 0, 0}, Case{98, 1, 96}, Case{194, 2, 192}}) {
    LabHarness h;
    h.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) {
      draw_points(b, c.points);
      cx.notify();
    });
    h.redraw();
    EXPECT_EQ(h.state().live_paths.size(), c.chunks) << c.points;
    EXPECT_EQ(h.state().live_points, c.covered) << c.points;
    // The stroke must still be open, otherwise the counts above would describe a committed stroke
    // and not the live cache.
    ASSERT_TRUE(std::holds_alternative<gesture::Draw>(h.state().model.gesture));
  }
}

TEST(LabBoardPaint, UnchangedViewReusesCommittedPaths) {
  LabHarness h;
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) {
    for (int i = 0; i < 3; ++i) {
      draw_points(b, 20);
      b.model.finish();
    }
    cx.notify();
  });
  h.redraw();
  EXPECT_EQ(h.state().stroke_paths.size(), 3u);
  // Both counters are saved after the first redraw. The rising `draws` proves that the second
  // redraw did paint, without which an equal `paths_built` would show nothing.
  const auto built = h.state().paths_built;
  const auto draws = h.state().draws;
  h.redraw();
  EXPECT_GT(h.state().draws, draws);
  EXPECT_EQ(h.state().paths_built, built) << "an unchanged view is only repainted";
  // A pan is a new view.
  h.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) {
    b.model.pan.x += 1;
    cx.notify();
  });
  h.redraw();
  // One path is rebuilt for each of the three strokes, since a pan of a single pixel is enough to
  // make the cached ones stale.
  EXPECT_EQ(h.state().paths_built, built + 3);
}

TEST(LabBoardPaint, PathsScaleWithZoomAndATapIsADot) {
  LabHarness h;
  h.with([](lab::Board& b, toolkit::Context<lab::Board>&) {
    b.model.set_zoom(2);
    quro_core::model::Stroke stroke;
    stroke.width = 3;
    const XY two[] = {{0, 0}, {10, 10}};
    auto wide = b.path(stroke, two);
    ASSERT_TRUE(wide.has_value());
    // The line width grows with the zoom: 3 * 2 = 6.
    EXPECT_FLOAT_EQ(wide->width, 6);
    const XY one[] = {{5, 5}};
    auto dot = b.path(stroke, one);
    ASSERT_TRUE(dot.has_value());
    EXPECT_EQ(dot->path.points(), 2u) << "one point is drawn as a short segment";
    EXPECT_FALSE(b.path(stroke, {}).has_value());
  });
}

TEST(LabBoardPaint, FirstPaintLineIsWrittenOnce) {
  // Capture starts before the harness exists, because its constructor already runs the app and may
  // paint the frame that writes the line.
  testing::internal::CaptureStderr();
  {
    LabHarness h;
    h.redraw();
    h.redraw();
    EXPECT_GE(h.state().draws, 2u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "TOOLKIT_PAINT_OK: native canvas rendered\n"), 1u) << err;
}

TEST(LabBoardPaint, PagesShowTheirOwnHeadings) {
  // The heading lines differ per page: the pixels of their band differ.
  LabHarness h;
  auto band = [&] {
    auto raster = h.win().frame_raster();
    std::vector<std::uint32_t> colors;
    // Samples every second pixel of one row, 160 colours in all, which is enough to tell the
    // headings apart without comparing whole frames.
    for (int x = 80; x < 400; x += 2) colors.push_back(raster->pixel(x, 150).to_rgba32());
    return colors;
  };
  std::vector<std::vector<std::uint32_t>> bands;
  for (std::size_t page = 0; page < 3; ++page) {
    h.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.page(page, cx); });
    h.redraw();
    bands.push_back(band());
  }
  EXPECT_NE(bands[0], bands[1]);
  EXPECT_NE(bands[1], bands[2]);
}

// --- input

TEST(LabBoardInput, KeyTable) {
  struct Case {
    std::size_t from;
    const char* keys;
    std::size_t page;
    Tool tool;
  };
  // The ends of the page range hold: "left" on page 0 and "right" on page 2 stay put. The last row
  // picks another tool before ctrl-p, because a board that starts with the pen could not show that
  // the key did anything.
  const Case cases[] = {
      {0, "left", 0, Tool::Pen},     {0, "pageup", 0, Tool::Pen},    {2, "right", 2, Tool::Pen},
      {2, "pagedown", 2, Tool::Pen}, {1, "right", 2, Tool::Pen},     {1, "pageup", 0, Tool::Pen},
      {0, "v", 0, Tool::Select},     {0, "h", 0, Tool::Pan},         {0, "h ctrl-p", 0, Tool::Pen},
  };
  for (const auto& c : cases) {
    LabHarness h;
    h.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.page(c.from, cx); });
    // Keystrokes go to the focused element, so the board must have the focus before any are sent.
    h.win().focus(h.state().focus);
    h.app->run_until_idle();
    ASSERT_TRUE(h.driver().send_keystrokes(c.keys).has_value());
    EXPECT_EQ(h.state().model.page(), c.page) << c.keys;
    EXPECT_EQ(h.state().model.tool, c.tool) << c.keys;
  }
}

TEST(LabBoardInput, ControlZUndoesAndControlShiftZRedoes) {
  LabHarness h;
  auto d = h.driver();
  // Press, move and release give one point each, which makes the three points expected below.
  ASSERT_TRUE(d.mouse_down({100, 100}).has_value());
  ASSERT_TRUE(d.move_pointer({150, 130}).has_value());
  ASSERT_TRUE(d.mouse_up({200, 160}).has_value());
  ASSERT_EQ(h.state().model.current().strokes.size(), 1u);
  EXPECT_EQ(h.state().model.current().strokes[0].points.size(), 3u) << "the release point ends the stroke";

  // Counted after the stroke is committed, so that any summary caused by the ignored keys would
  // show up as a difference.
  const auto summaries = h.summaries.size();
  ASSERT_TRUE(d.send_keystrokes("z super-z").has_value());
  EXPECT_EQ(h.state().model.current().strokes.size(), 1u) << "a bare z and Super+Z do nothing";
  EXPECT_EQ(h.summaries.size(), summaries);
  ASSERT_TRUE(d.send_keystrokes("ctrl-z").has_value());
  EXPECT_TRUE(h.state().model.current().strokes.empty());
  ASSERT_TRUE(d.send_keystrokes("ctrl-shift-z").has_value());
  EXPECT_EQ(h.state().model.current().strokes.size(), 1u);
}

TEST(LabBoardInput, ControlWheelZoomsWithinItsRange) {
  LabHarness h;
  // A wheel step multiplies the zoom by exp(-0.006 * `dy`): 100 gives exp(-0.6) = 0.5488 and -100
  // gives exp(0.6) = 1.8221. An `ASSERT_TRUE` that fails in here leaves only this lambda, not the
  // test.
  auto wheel = [&](float dy, bool control) {
    toolkit::ScrollWheelEvent event;
    event.position = {300, 200};
    event.delta = {0, dy};
    event.modifiers.control = control;
    ASSERT_TRUE(h.driver().inject(event).has_value());
  };
  wheel(100, true);
  EXPECT_NEAR(h.state().model.zoom(), 0.5488f, 1e-4);
  // Back to 1, so that the next expected value is the factor itself and not a product with 0.5488.
  h.with([](lab::Board& b, toolkit::Context<lab::Board>&) { b.model.set_zoom(1); });
  wheel(-100, true);
  EXPECT_NEAR(h.state().model.zoom(), 1.8221f, 1e-4);
  wheel(-100, true);
  wheel(-100, true);
  EXPECT_FLOAT_EQ(h.state().model.zoom(), 2.5f);
  // Three steps down from 2.5 give about 0.41, still in range. The fourth would give 0.23 and is
  // held at 0.35.
  for (int i = 0; i < 4; ++i) wheel(100, true);
  EXPECT_FLOAT_EQ(h.state().model.zoom(), 0.35f);
}

TEST(LabBoardInput, PlainWheelPansAndEndsAStroke) {
  LabHarness h;
  auto d = h.driver();
  ASSERT_TRUE(d.mouse_down({100, 100}).has_value());
  ASSERT_TRUE(d.move_pointer({140, 120}).has_value());
  // One wheel line counts as 20 pixels, so {1, 3} pans by 20 and 60. The pixel scroll further down
  // is added as it is: 20 - 5 = 15 and 60 + 7 = 67.
  ASSERT_TRUE(d.scroll_lines({140, 120}, {1, 3}).has_value());
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.state().model.gesture));
  EXPECT_EQ(h.state().model.current().strokes.size(), 1u) << "the wheel committed the stroke";
  EXPECT_FLOAT_EQ(h.state().model.pan.x, 20);
  EXPECT_FLOAT_EQ(h.state().model.pan.y, 60);
  ASSERT_TRUE(d.scroll({140, 120}, {-5, 7}).has_value());
  EXPECT_FLOAT_EQ(h.state().model.pan.x, 15);
  EXPECT_FLOAT_EQ(h.state().model.pan.y, 67);
}

TEST(LabBoardInput, MovesWithoutAGestureChangeNothing) {
  LabHarness h;
  const auto summaries = h.summaries.size();
  const auto revision = h.state().model.current().revision;
  ASSERT_TRUE(h.driver().move_pointer({200, 200}).has_value());
  ASSERT_TRUE(h.driver().move_pointer({220, 240}).has_value());
  EXPECT_EQ(h.summaries.size(), summaries);
  EXPECT_EQ(h.state().model.current().revision, revision);
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.state().model.gesture));
  ASSERT_TRUE(h.driver().mouse_down({200, 200}, toolkit::MouseButton::Right).has_value());
  ASSERT_TRUE(h.driver().mouse_up({200, 200}, toolkit::MouseButton::Right).has_value());
  EXPECT_TRUE(h.state().model.current().strokes.empty()) << "a right press draws nothing";
}

TEST(LabBoardInput, SummariesDuringADragAreHalfASecondApart) {
  LabHarness h;
  // Puts more than half a second between the board's start and the drag, so the spacing rule does
  // not hold back the first move.
  h.app->advance_clock(1s);
  auto d = h.driver();
  ASSERT_TRUE(d.mouse_down({100, 100}).has_value());
  h.summaries.clear();
  toolkit::MouseMoveEvent move;
  // An injected event carries only what is set here, so the held button has to be given for the
  // move to count as part of a drag.
  move.pressed_button = toolkit::MouseButton::Left;
  for (int i = 1; i <= 20; ++i) {
    move.position = {100 + static_cast<float>(i), 100};
    ASSERT_TRUE(d.inject(move).has_value());
    // Move i happens at (i - 1) * 100 ms. A summary needs more than 500 ms since the one before,
    // so they fall at 0, 600, 1200 and 1800 ms.
    h.app->advance_clock(100ms);
  }
  // The first move comes over 500 ms after the last one, then every 600 ms.
  EXPECT_EQ(h.summaries.size(), 4u);
  ASSERT_TRUE(d.mouse_up({130, 100}).has_value());
  // The release reports at once, although only 200 ms have passed since the summary at 1800 ms.
  // Its stroke has 22 points: the press, 20 moves and the release.
  EXPECT_EQ(h.summaries.size(), 5u);
  EXPECT_EQ(h.summaries.back().strokes, 1u);
  EXPECT_EQ(h.summaries.back().points, 22u);
}

TEST(LabBoardInput, ReleaseOutsideEndsTheStrokeWithoutItsPoint) {
  // The board takes the left 400 of 800 pixels, so x = 600 falls on the element beside it.
  LabHarness h({800, 400}, 400);
  auto d = h.driver();
  ASSERT_TRUE(d.mouse_down({100, 100}).has_value());
  ASSERT_TRUE(d.move_pointer({150, 100}).has_value());
  ASSERT_TRUE(d.mouse_up({600, 100}).has_value());
  ASSERT_EQ(h.state().model.current().strokes.size(), 1u);
  EXPECT_EQ(h.state().model.current().strokes[0].points.size(), 2u);
  // A release outside with no gesture still settles the board.
  const auto summaries = h.summaries.size();
  ASSERT_TRUE(d.click_at({600, 200}).has_value());
  EXPECT_EQ(h.summaries.size(), summaries + 1);
  EXPECT_EQ(h.state().model.current().strokes.size(), 1u);
}

}  // namespace
