// The classroom check's ink phase, headless: the comparison of a live and a
// finished stroke, the grab of a window rectangle, the eraser and selection
// rules, and the tile wait's question on a real board.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "checks/classroom/ink_check.h"
#include "scene/board/board_support.h"

namespace classroom_ink_check_tests {
namespace {

using namespace std::chrono_literals;
using namespace board_testing;
namespace ink = workspace::classroom::ink_checks;

// Pure white, so a pixel of contrast c holds 255 - c in its three channels: contrast 100 is stored
// as 155.
constexpr scene::web::Rgb kPaper{255, 255, 255};

// Two rows of 340 paper pixels with `dark` (column, contrast) pairs in the first.
ink::Image stroke(std::vector<std::pair<std::size_t, std::uint8_t>> dark) {
  ink::Image image(680, kPaper);
  for (const auto& [x, c] : dark) {
    const auto v = static_cast<std::uint8_t>(255 - c);
    image[x] = {v, v, v};
  }
  return image;
}

TEST(InkStroke, AFinishedStrokeMustSitWhereTheLiveOneWas) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint8_t>> finished;
    bool passes;
    double shift_x;
    double ink;
  };
  // The live stroke: one pixel of contrast 100 in column 10.
  const ink::Image live = stroke({{10, 100}});
  // The centre is the mean column weighted by contrast: 75 in column 10 and 25 in column 11 give
  // (750 + 275) / 100 = 10.25, a shift of 0.25, which still passes, while 0.26 fails. Ink is the
  // finished contrast over the live one, so 104 against 100 gives 1.04.
  const std::vector<Case> cases = {
      {"identical", {{10, 100}}, true, 0, 1},
      {"a quarter pixel right", {{10, 75}, {11, 25}}, true, 0.25, 1},
      {"0.26 pixels right", {{10, 74}, {11, 26}}, false, 0.26, 1},
      {"4 % more ink", {{10, 104}}, true, 0, 1.04},
      {"6 % more ink", {{10, 106}}, false, 0, 1.06},
      {"no ink at all: the centre is not a number", {}, false, std::nan(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ink::Comparison result = ink::compare(live, stroke(c.finished), 1);
    EXPECT_EQ(result.passes(), c.passes);
    // NaN compares unequal even to itself and EXPECT_NEAR would fail on it, so the case without
    // ink needs its own check and skips the exact shift_y check below.
    if (std::isnan(c.shift_x)) {
      EXPECT_TRUE(std::isnan(result.shift_x));
    } else {
      EXPECT_NEAR(result.shift_x, c.shift_x, 1e-9);
    }
    if (!std::isnan(c.shift_x)) {
      EXPECT_EQ(result.shift_y, 0);
    }
    EXPECT_NEAR(result.ink, c.ink, 1e-9);
  }
  // The row is the window's scale × 340 pixels: at scale 2 pixel 680 starts
  // the second row, so the same ink there is a row lower, not 680 columns on.
  ink::Image lower(1360, kPaper);
  // Index 681 is row 1, column 1 when a row has 680 pixels, and index 1 below is row 0, column 1.
  // Were the row still taken as 340 wide, 681 would land in row 2 and the shift would be 2.
  lower[681] = {155, 155, 155};
  ink::Image upper(1360, kPaper);
  upper[1] = {155, 155, 155};
  const ink::Comparison at_two = ink::compare(upper, lower, 2);
  EXPECT_EQ(at_two.shift_x, 0);
  EXPECT_EQ(at_two.shift_y, 1);
}

TEST(InkStroke, SoftEdgeAndTheSentence) {
  // Twice the finished soft edge may be three times the live one plus 20.
  EXPECT_TRUE((ink::Comparison{0, 0, 1, 10, 25}.passes()));
  // The allowance is 3 × 10 + 20 = 50: a finished edge of 25 doubles to 50 and just passes, 26
  // doubles to 52 and fails.
  EXPECT_FALSE((ink::Comparison{0, 0, 1, 10, 26}.passes()));
  // Soft edge is counted between a fifth and four fifths of the live peak.
  const ink::Comparison soft = ink::compare(stroke({{10, 100}, {20, 20}, {21, 79}, {22, 80}, {23, 19}}),
                                            stroke({{10, 100}, {20, 20}, {21, 79}, {22, 80}, {23, 19}}), 1);
  // With a live peak of 100 the band runs from 20 to 80. 100 and 19 lie outside and 79 inside, so
  // a count of 2 means that just one of the two border values, 20 and 80, is let in.
  EXPECT_EQ(soft.soft_live, 2u);
  EXPECT_EQ(soft.soft_finished, 2u);
  EXPECT_EQ((ink::Comparison{0.26, 0, 1.0604, 3, 40}.failure()),
            "a finished stroke shows as it was drawn: centre moved (0.26, 0.0) pixels, ink ×1.060, soft edge 3 while "
            "drawn, 40 finished");
  // The numbers are rounded to three decimals here, so 0.0004 prints as 0.000 and 0.9996 as 1.000;
  // the argument becomes the zoom.
  EXPECT_EQ((ink::Comparison{0.0004, 0.25, 0.9996, 12, 14}.line(2)),
            "INK_CRISP_OK zoom=2 shift=0.000,0.250 ink=1.000 soft_edge=12/14 tiled=true");
}

TEST(InkGrab, TakesTheRectangleAndNothingOutsideThePicture) {
  scene::web::Picture picture;
  picture.width = 4;
  picture.height = 3;
  picture.scale = 1;
  // Each pixel holds its own index, y × 4 + x, so the red channel alone tells where a grabbed
  // pixel came from.
  for (std::uint8_t i = 0; i < 12; ++i) picture.rgba.insert(picture.rgba.end(), {i, i, i, 255});
  const auto values = [](const ink::Image& image) {
    std::vector<int> out;
    for (const auto& p : image) out.push_back(p[0]);
    return out;
  };
  // Columns 1 to 2 of rows 1 to 2: 1 × 4 + 1 = 5, then 6, 9 and 10.
  EXPECT_EQ(values(ink::grab(picture, toolkit::Bounds{{1, 1}, {2, 2}})), (std::vector<int>{5, 6, 9, 10}));
  EXPECT_EQ(values(ink::grab(picture, toolkit::Bounds{{2, 2}, {10, 10}})), (std::vector<int>{10, 11}))
      << "clamped at the right and bottom edges";
  // The origin moves to 0 and the size stays 2 × 1. Cutting off the outside part instead would
  // leave no row at all, as the rectangle covers y -1 to 0.
  EXPECT_EQ(values(ink::grab(picture, toolkit::Bounds{{-1, -1}, {2, 1}})), (std::vector<int>{0, 1}))
      << "a negative origin starts at 0";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An origin on the width or height, a zero or negative size, NaN and 1e30 must all give an empty
  // image. The last two can't be converted to an integer index, which is undefined in C++, so they
  // have to be caught before any cast.
  for (const toolkit::Bounds& empty : {toolkit::Bounds{{4, 0}, {3, 3}}, toolkit::Bounds{{1, 1}, {0, 2}},
                                       toolkit::Bounds{{0, 0}, {-2, 2}}, toolkit::Bounds{{0, 3}, {2, 2}},
                                       toolkit::Bounds{{nan, 0}, {nan, 2}}, toolkit::Bounds{{1e30f, 0}, {1e30f, 2}}}) {
    EXPECT_TRUE(ink::grab(picture, empty).empty()) << empty.origin.x << "," << empty.origin.y;
  }
}

TEST(InkRules, EraserCursorCutAndTheBox) {
  // Three conditions hold together: the first count is above 40, the second is zero and the third
  // is not. Each of the next three lines breaks exactly one.
  EXPECT_TRUE(ink::eraser_cursor_shows(41, 0, 1));
  EXPECT_FALSE(ink::eraser_cursor_shows(40, 0, 1));
  EXPECT_FALSE(ink::eraser_cursor_shows(41, 1, 1)) << "one accent pixel down left";
  EXPECT_FALSE(ink::eraser_cursor_shows(41, 0, 0)) << "no white at the pointer";

  const std::vector<std::pair<float, float>> pieces{{296.5f, 442}, {458, 603.5f}};
  EXPECT_TRUE(ink::cut_in_two(pieces, 10));
  EXPECT_TRUE(ink::cut_in_two({pieces[1], pieces[0]}, 10)) << "either order";
  // Every end may be off by a little less than a tenth: 442.09 is accepted against 442, and 442.1
  // on the next line is not.
  EXPECT_TRUE(ink::cut_in_two({{296.45f, 442.09f}, {458.05f, 603.41f}}, 10));
  EXPECT_FALSE(ink::cut_in_two({{296.5f, 442.1f}, {458, 603.5f}}, 10));
  EXPECT_FALSE(ink::cut_in_two({{296.5f, 442}, {458, 603.5f}}, 12)) << "the cut grows with the eraser";
  EXPECT_FALSE(ink::cut_in_two({pieces[0]}, 10));
  EXPECT_EQ(ink::spans_text(pieces), "[(296.5, 442.0), (458.0, 603.5)]");

  const auto at_x = [](float x) { return quro_core::scene::model::Frame{{x, 0}, {10, 10}}; };
  EXPECT_TRUE(ink::far_away(at_x(600.5f)));
  EXPECT_FALSE(ink::far_away(at_x(600)));
  // Exactly 600 is neither far away nor reselected, so the two rules never overlap at the border.
  EXPECT_FALSE(ink::reselected(at_x(600)));
  EXPECT_TRUE(ink::reselected(at_x(599.5f)));
}

TEST(InkTiles, ReadyOnlyOnceTheFinishedStrokeShowsFromTiles) {
  BoardHarness h;
  h.with([](scene::Board& b, auto& cx) {
    b.model.set_tool(scene::Tool::Pen);
    b.model.begin(100, 100);
    b.model.motion(300, 160);
    b.finish(cx);
  });
  h.win().refresh();
  h.win().draw();
  // One drawn frame after the stroke ends is not enough, which is why the check has to wait before
  // it grabs the picture.
  EXPECT_FALSE(ink::tiles_ready(h.state())) << "its tiles are not drawn yet";
  h.redraw();
  h.app->advance_clock(130ms);
  // At most six redraws, so a board that never gets ready fails the last expectation instead of
  // looping forever.
  for (int i = 0; i < 6 && !ink::tiles_ready(h.state()); ++i) h.redraw();
  EXPECT_TRUE(ink::tiles_ready(h.state()));
}

}  // namespace
}  // namespace classroom_ink_check_tests
