/*
 * Holds the arithmetic that the UI script checks and aims with. MaterialWindow turns a frame in
 * board units into board-local pixels by scaling with the zoom and adding the pan; a caller adds
 * the board's origin to get a window point. The other functions judge colours, coverage and pixel
 * counts, or print values for failure lines, and none of them keeps state.
 */
#include "checks/classroom/rules.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include "checks/harness/format.h"

namespace workspace::classroom::checks {

namespace {

// x ≤ y in the total order of floats: a (positive) NaN sorts above every
// number, so a NaN point or near edge never counts as inside, while a NaN
// size leaves the far edge above every point.
bool at_most(float x, float y) { return std::strong_order(x, y) <= 0; }

}  // namespace

std::uint32_t cursor_colour(std::uint32_t colour) {
  const std::uint32_t r = (colour >> 16) & 0xFF;
  const std::uint32_t g = (colour >> 8) & 0xFF;
  const std::uint32_t b = colour & 0xFF;
  // Grey 0xC8C8C8 sums to exactly 2000 and keeps its own colour, while yellow 0xFFFF00 reaches
  // 2295 and gets the accent.
  if (r * 3 + g * 6 + b > 2000) return kCursorAccent;
  return colour & 0xFFFFFF;
}

// The total order also puts -0 below +0, so a point at -0 lies outside a rectangle that starts at
// +0.
bool covers(const toolkit::Bounds& rect, toolkit::Point point) {
  return at_most(rect.origin.x, point.x) && at_most(point.x, rect.origin.x + rect.size.width) &&
         at_most(rect.origin.y, point.y) && at_most(point.y, rect.origin.y + rect.size.height);
}

// A frame 200 wide at zoom 0.5 would be 100 pixels, so the minimum of 120 applies.
float MaterialWindow::width() const { return std::max(z * f.size.x, 120.0f); }

XY MaterialWindow::top_left() const { return {s.x + f.position.x * z, s.y + f.position.y * z}; }

XY MaterialWindow::title_bar(float dx) const {
  const XY corner = top_left();
  return {corner.x + dx, corner.y - 14};
}

// The right-hand controls are placed from width(), not the scaled frame, so they stay on a window
// held at its minimum. For a 200 × 150 frame at (100, 100), zoom 1 and no pan, this gives (246,
// 266), corner gives (298, 280) and minimize_button gives (260, 86).
XY MaterialWindow::next_page() const {
  return {z * f.position.x + s.x + width() * 0.5f + 46, z * (f.position.y + f.size.y) + s.y + 16};
}

XY MaterialWindow::corner() const {
  return {z * f.position.x + s.x + width() - 2, z * (f.position.y + f.size.y) + s.y + 32 - 2};
}

XY MaterialWindow::minimize_button() const { return {z * f.position.x + s.x + width() - 40, z * f.position.y + s.y - 14}; }

std::uint64_t square_pixels(float scale) {
  const double side = static_cast<double>(scale) * 12.0;
  // Scale 1.1 gives 13.2 squared, 174.24, cut to 174.
  return static_cast<std::uint64_t>(side * side);
}

bool mostly_white(std::optional<std::uint64_t> count, std::uint64_t expected) {
  // A missing count fails. Of 144 expected pixels, 130 pass and 129 do not.
  return count && *count * 10 >= expected * 9;
}

std::string point_text(XY point) {
  return "XY { x: " + workspace::checks::number_text(point.x) + ", y: " + workspace::checks::number_text(point.y) + " }";
}

std::string point_text(toolkit::Point point) {
  return "Point { x: " + workspace::checks::number_text(point.x) + ", y: " + workspace::checks::number_text(point.y) + " }";
}

std::string frame_text(const Frame& frame) {
  return "Frame { position: " + point_text(frame.position) + ", size: " + point_text(frame.size) + " }";
}

std::string bounds_text(const toolkit::Bounds& bounds) {
  return "Bounds { origin: " + point_text(bounds.origin) + ", size: Size { width: " +
         workspace::checks::number_text(bounds.size.width) + ", height: " +
         workspace::checks::number_text(bounds.size.height) + " } }";
}

}  // namespace workspace::classroom::checks
