// The pure rules the classroom UI check judges by: the colour the board
// draws its pen cursor in, when a floating control covers a point, where a
// material window's controls lie on screen, and when a probed square counts
// as white. Kept apart from the steps so that each rule can be tried on its
// own numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scene/model/frame.h"
#include "toolkit/geometry.h"

namespace workspace::classroom::checks {

using quro_core::scene::model::Frame;
using quro_core::scene::model::XY;

// The board's own accent, used for the cursor of a very light pen.
inline constexpr std::uint32_t kCursorAccent = 0x4D7396;

// The RGB the cursor glyph is drawn in for the pen colour `colour`
// (0xRRGGBB or 0xAARRGGBB): the pen's own, unless 3R + 6G + B exceeds 2000.
std::uint32_t cursor_colour(std::uint32_t colour);

// Whether `rect` covers `point`, edges included, compared by the total
// order of floats (where NaN sorts above every number).
bool covers(const toolkit::Bounds& rect, toolkit::Point point);

// Where a material window's controls lie, in board-local pixels, for the
// frame `f` under zoom `z` and pan `s`: the window is max(z × width, 120)
// wide, its title bar above the frame, its page bar and corner below.
struct MaterialWindow {
  Frame f;
  float z = 1;
  XY s;

  float width() const;
  XY top_left() const;
  // A point on the title bar, `dx` right of the frame's left edge.
  XY title_bar(float dx) const;
  XY next_page() const;
  // 2 px inside the window's bottom-right corner.
  XY corner() const;
  XY minimize_button() const;
};

// The pixels a 12 × 12 square holds at `scale` (truncated), and whether
// `count` of them being white is at least 90 % of it.
std::uint64_t square_pixels(float scale);
bool mostly_white(std::optional<std::uint64_t> count, std::uint64_t expected);

// Debug forms for the failure lines.
std::string point_text(XY point);
std::string point_text(toolkit::Point point);
std::string frame_text(const Frame& frame);
std::string bounds_text(const toolkit::Bounds& bounds);

}  // namespace workspace::classroom::checks
