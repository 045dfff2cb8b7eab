// Where a web object's page goes in its window, which parts of the window
// the page takes the mouse in, and the holes the UI cuts into a page.
//
// A page is laid out 1024 points wide and `page_height` tall and shown at
// one scale, centred in the target rectangle and cut to the clip rectangle.
// All rectangles are in window points, origin top-left, unless they say
// they are in page points (origin at the page's top-left).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelu::web {

inline constexpr double kPageWidth = 1024;

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double right() const { return x + width; }
  double bottom() const { return y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A placed page: the visible cut (`frame`, in the window), and where the
// whole scaled page lies relative to that cut's top-left corner.
struct Placement {
  bool visible = false;
  double scale = 0;
  Rect frame;
  double page_x = 0;  // the page's top-left inside the frame (<= 0)
  double page_y = 0;
};

// A page placed in `target` and cut to `clip`; not visible when the clip is
// under one point either way or nothing of the page is left.
Placement place_page(Rect target, Rect clip, double page_height);

// Holes from mask records of five floats: a tag (0.0), then x, y, width and
// height in page points. Reading stops at the first other tag or at a
// record the count cuts off.
std::vector<Rect> read_mask(const float* values, std::int32_t count);

// What takes the mouse from the UI above: one web object's cut and its
// holes, in window points.
struct InputArea {
  Rect frame;
  std::vector<Rect> holes;
};

// The window rectangles where an interactive page takes the mouse: its cut
// minus its holes (each hole moved and scaled from page points).
InputArea page_input_area(const Placement& placement, std::span<const Rect> holes_in_page);

// The UI's input shape: the window minus what the pages take (each area's
// frame minus its holes), as disjoint rectangles of whole pixels. A hole
// gives the mouse back to the UI only where no other page takes it.
std::vector<Rect> ui_input_shape(double window_width, double window_height, std::span<const InputArea> areas);

// Whether a point lies in one of the rectangles.
bool contains(std::span<const Rect> shape, double x, double y);

}  // namespace kelu::web
