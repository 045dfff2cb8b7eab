// The frame's background: laid down by the first drawing, or replaced by
// an opaque drawing over the whole frame; never clipped, never grouped, and
// never leaving the last frame's pixels showing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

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

// Shadow masks: a panel's shadow is blurred once while it stays on the
// screen, however many frames repaint only a region away from it, and the
// masks no longer painted stay within a bound.
constexpr Size kWide{200, 120};

void paint_shadowed(Painter& painter, Bounds bounds) {
  const std::vector<BoxShadow> shadows{{rgba(0x00000040), {0, 4}, 12, 0}};
  painter.paint_shadows(bounds, Corners<float>::all(6), shadows);
  painter.paint_quad(quad(bounds, rgb(0xFFFFFF), 6));
}

std::vector<std::uint8_t> frame_pixels(const Painter& painter) {
  const std::uint8_t* data = painter.pixels();
  return {data, data + static_cast<std::ptrdiff_t>(painter.stride()) * painter.pixel_height()};
}

TEST(PainterShadows, RegionFramesAwayFromAShadowKeepItsMask) {
  const Bounds panel{{120, 10}, {60, 90}};
  const Bounds picture{{4, 4}, {30, 20}};
  Painter painter;
  painter.begin_frame(kWide, 1, kBackground);
  paint_shadowed(painter, panel);
  paint_shadowed(painter, panel.offset({-60, 0}));  // the same shape again
  painter.end_frame();
  EXPECT_EQ(painter.shadow_masks_made(), 1u);
  const auto whole = frame_pixels(painter);
  for (int n = 0; n < 200; ++n) {
    // A camera picture's frames: the shadow lies outside them.
    const Bounds areas[] = {picture};
    painter.begin_frame_within(kWide, 1, kBackground, areas);
    paint_shadowed(painter, panel);
    paint_shadowed(painter, panel.offset({-60, 0}));
    painter.paint_quad(quad(picture, rgb(n % 2 == 0 ? 0x00FF00 : 0x0000FF)));
    painter.end_frame();
  }
  painter.begin_frame(kWide, 1, kBackground);
  paint_shadowed(painter, panel);
  paint_shadowed(painter, panel.offset({-60, 0}));
  painter.end_frame();
  EXPECT_EQ(painter.shadow_masks_made(), 1u);
  EXPECT_EQ(frame_pixels(painter), whole);
}

TEST(PainterShadows, MasksNoLongerPaintedStayWithinABound) {
  // Forty shapes of about 400 KB each, one a frame: together far past what
  // a window keeps; the newest stay, the oldest are blurred again.
  constexpr Size big{700, 700};
  Painter painter;
  for (int n = 0; n < 40; ++n) {
    painter.begin_frame(big, 1, kBackground);
    paint_shadowed(painter, {{20, 20}, {600.0f - static_cast<float>(n), 600}});
    painter.end_frame();
  }
  ASSERT_EQ(painter.shadow_masks_made(), 40u);
  painter.begin_frame(big, 1, kBackground);
  paint_shadowed(painter, {{20, 20}, {600.0f - 39, 600}});
  painter.end_frame();
  EXPECT_EQ(painter.shadow_masks_made(), 40u) << "the newest mask is kept";
  painter.begin_frame(big, 1, kBackground);
  paint_shadowed(painter, {{20, 20}, {600, 600}});
  painter.end_frame();
  EXPECT_EQ(painter.shadow_masks_made(), 41u) << "the oldest mask went";
}

}  // namespace
}  // namespace toolkit
