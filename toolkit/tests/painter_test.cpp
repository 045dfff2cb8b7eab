// The frame's background: laid down by the first drawing, or replaced by
// an opaque drawing over the whole frame; never clipped, never grouped, and
// never leaving the last frame's pixels showing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "toolkit/painter.h"

namespace toolkit {
namespace {

constexpr Size kFrame{40, 30};
const Rgba kBackground = rgb(0x336699);
constexpr std::uint32_t kBackgroundPixel = 0xFF336699u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// The pixel as 0xAARRGGBB (premultiplied, as the frame holds it).
std::uint32_t pixel(const Painter& painter, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, painter.pixels() + static_cast<std::ptrdiff_t>(y) * painter.stride() + x * 4, 4);
  return value;
}

PaintQuad quad(Bounds bounds, Rgba color, float radius = 0) {
  PaintQuad made;
  made.bounds = bounds;
  made.corner_radii = Corners<float>::all(radius);
  made.background = color;
  return made;
}

TEST(PainterBackground, EveryFirstDrawingLeavesNoStalePixels) {
  struct Case {
    const char* name;
    std::function<void(Painter&)> draw;
    std::uint32_t corner;  // at (0, 0)
    std::uint32_t middle;  // at (20, 15)
  };
  const Case cases[] = {
      {"nothing drawn", [](Painter&) {}, kBackgroundPixel, kBackgroundPixel},
      {"an opaque square over the whole frame",
       [](Painter& p) { p.paint_quad(quad({{0, 0}, kFrame}, rgb(0x00FF00))); }, kGreen, kGreen},
      {"a translucent quad over the whole frame lies over the background",
       [](Painter& p) { p.paint_quad(quad({{0, 0}, kFrame}, Rgba{1, 1, 1, 0})); },
       kBackgroundPixel, kBackgroundPixel},
      {"rounded corners show the background",
       [](Painter& p) {
         p.paint_quad(quad({{0, 0}, kFrame}, rgb(0x00FF00), 10));
       },
       kBackgroundPixel, kGreen},
      {"a quad short of the frame",
       [](Painter& p) { p.paint_quad(quad({{1, 0}, kFrame}, rgb(0x00FF00))); }, kBackgroundPixel,
       kGreen},
      {"a clip first does not clip the background",
       [](Painter& p) {
         p.push_clip({{18, 13}, {4, 4}});
         p.paint_quad(quad({{0, 0}, kFrame}, rgb(0x00FF00)));
         p.pop_clip();
       },
       kBackgroundPixel, kGreen},
      {"a group first lies over the background",
       [](Painter& p) {
         p.push_opacity(0);
         p.paint_quad(quad({{0, 0}, kFrame}, rgb(0x00FF00)));
         p.pop_opacity();
       },
       kBackgroundPixel, kBackgroundPixel},
      {"a path first",
       [](Painter& p) {
         p.begin_path();
         p.rounded_rectangle({{18, 13}, {4, 4}}, {});
         p.fill(rgb(0x00FF00));
       },
       kBackgroundPixel, kGreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Painter painter;
    // The frame before leaves its pixels in the image the next one reuses.
    painter.begin_frame(kFrame, 1, rgb(0xFF0000));
    painter.end_frame();
    ASSERT_EQ(pixel(painter, 0, 0), 0xFFFF0000u);
    painter.begin_frame(kFrame, 1, kBackground);
    c.draw(painter);
    painter.end_frame();
    EXPECT_EQ(pixel(painter, 0, 0), c.corner);
    EXPECT_EQ(pixel(painter, 20, 15), c.middle);
  }
}

}  // namespace
}  // namespace toolkit
