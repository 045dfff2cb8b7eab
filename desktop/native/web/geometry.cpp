/*
 * Works out where a scaled page lands in its window and which window pixels are left to the UI for
 * mouse input. place_page yields a Placement, page_input_area combines it with the holes from
 * read_mask, and ui_input_shape merges the resulting areas of the pages into one list that
 * contains can test. Coordinates stay fractional until ui_input_shape, which rounds them to whole
 * pixels for cairo's integer regions. The functions share no state.
 */
#include "native/web/geometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelu::web {

namespace {

struct RegionRelease {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionRelease>;

// Whole pixels covering `r` (a cut that touches a pixel owns it).
cairo_rectangle_int_t pixel_rect(const Rect& r) {
  // Rounds outward: x 10.2 with width 5.5 ends at 15.7 and covers pixels 10 up to 16, a width of
  // 6.
  const int left = static_cast<int>(std::floor(r.x));
  const int top = static_cast<int>(std::floor(r.y));
  const int right = static_cast<int>(std::ceil(r.right()));
  const int bottom = static_cast<int>(std::ceil(r.bottom()));
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

}  // namespace

Placement place_page(Rect target, Rect clip, double page_height) {
  Placement placement;
  if (clip.width < 1 || clip.height < 1 || page_height <= 0) return placement;
  // The smaller ratio lets the whole page fit. A 512 by 400 target with a page height of 1600
  // gives min(0.5, 0.25) = 0.25, so the page is 256 wide and starts 128 points in from the
  // target's left.
  const double s = std::min(target.width / kPageWidth, target.height / page_height);
  // Written as a negation so that NaN is turned away along with zero and negative scales.
  if (!(s > 0)) return placement;
  const double ox = target.x + (target.width - kPageWidth * s) / 2;
  const double oy = target.y + (target.height - page_height * s) / 2;
  const double left = std::max(ox, clip.x);
  const double top = std::max(oy, clip.y);
  const double width = std::min(clip.right(), ox + kPageWidth * s) - left;
  if (width < 1) return placement;
  const double bottom = std::min(clip.bottom(), oy + page_height * s);
  const double height = bottom - top;
  if (height < 1) return placement;
  placement.visible = true;
  placement.scale = s;
  placement.frame = {left, top, width, height};
  // Never positive, since left is the larger of ox and clip.x. With ox 128 and a clip starting at
  // 150, the page begins at -22 inside the frame.
  placement.page_x = ox - left;
  placement.page_y = oy - top;
  return placement;
}

std::vector<Rect> read_mask(const float* values, std::int32_t count) {
  std::vector<Rect> holes;
  if (values == nullptr || count < 5) return holes;
  // Only whole records are read: a count of 12 gives at most two holes and ignores the last two
  // floats.
  for (std::int32_t at = 0; at + 5 <= count; at += 5) {
    if (values[at] != 0.0f) break;
    holes.push_back({values[at + 1], values[at + 2], values[at + 3], values[at + 4]});
  }
  return holes;
}

InputArea page_input_area(const Placement& placement, std::span<const Rect> holes_in_page) {
  InputArea area;
  if (!placement.visible) return area;
  area.frame = placement.frame;
  // Undoes the subtraction in place_page to get the uncut page's corner: 150 + -22 = 128. At scale
  // 0.25 a hole at page x 100 then lands at window x 153.
  const double page_left = placement.frame.x + placement.page_x;
  const double page_top = placement.frame.y + placement.page_y;
  for (const Rect& hole : holes_in_page) {
    if (!(hole.width > 0) || !(hole.height > 0)) continue;
    const Rect moved{page_left + hole.x * placement.scale, page_top + hole.y * placement.scale,
                     hole.width * placement.scale, hole.height * placement.scale};
    const double left = std::max(moved.x, area.frame.x);
    const double top = std::max(moved.y, area.frame.y);
    const double right = std::min(moved.right(), area.frame.right());
    const double bottom = std::min(moved.bottom(), area.frame.bottom());
    // Holes are trimmed to the visible cut, and one that lies wholly outside it is dropped.
    if (right > left && bottom > top) area.holes.push_back({left, top, right - left, bottom - top});
  }
  return area;
}

std::vector<Rect> ui_input_shape(double window_width, double window_height, std::span<const InputArea> areas) {
  const cairo_rectangle_int_t whole{0, 0, static_cast<int>(std::ceil(window_width)),
                                    static_cast<int>(std::ceil(window_height))};
  // What the pages take: each cut minus its holes. A hole of a page in front
  // still lets a page behind it take the mouse there.
  RegionPtr taken(cairo_region_create());
  for (const InputArea& area : areas) {
    const cairo_rectangle_int_t frame = pixel_rect(area.frame);
    if (frame.width == 0 || frame.height == 0) continue;
    // Each page gets its own region, so its holes are cut out before the union and cannot remove
    // pixels that another page takes.
    RegionPtr page(cairo_region_create_rectangle(&frame));
    for (const Rect& hole : area.holes) {
      // A hole's inner pixels only, so the page keeps every pixel it shows.
      const int left = static_cast<int>(std::ceil(hole.x));
      const int top = static_cast<int>(std::ceil(hole.y));
      const int right = static_cast<int>(std::floor(hole.right()));
      const int bottom = static_cast<int>(std::floor(hole.bottom()));
      // Inward rounding can leave nothing: a hole from 10.2 to 15.7 keeps pixels 11 up to 15,
      // while one from 10.2 to 10.9 gives 11 and 10 and is skipped.
      if (right <= left || bottom <= top) continue;
      const cairo_rectangle_int_t inner{left, top, right - left, bottom - top};
      cairo_region_subtract_rectangle(page.get(), &inner);
    }
    cairo_region_union(taken.get(), page.get());
  }
  RegionPtr shape(cairo_region_create_rectangle(&whole));
  // Starting from the window's own rectangle means page parts beyond its edges have no effect.
  // Pages covering the whole window leave an empty list.
  cairo_region_subtract(shape.get(), taken.get());
  std::vector<Rect> rectangles;
  const int n = cairo_region_num_rectangles(shape.get());
  rectangles.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(shape.get(), i, &r);
    rectangles.push_back({static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                          static_cast<double>(r.height)});
  }
  return rectangles;
}

bool contains(std::span<const Rect> shape, double x, double y) {
  // Right and bottom edges are excluded, so a point on the border of two touching rectangles
  // belongs to just one.
  return std::ranges::any_of(shape, [&](const Rect& r) { return x >= r.x && x < r.right() && y >= r.y && y < r.bottom(); });
}

}  // namespace kelu::web
