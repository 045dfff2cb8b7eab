// A picture reduced to a smaller size: each pixel the average of the area
// of the picture it covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "toolkit/painter.h"

namespace toolkit {
namespace {

// A premultiplied picture with detail at every pixel: channels of
// different ramps and a hash, each colour within its pixel's alpha.
Raster busy(int width, int height, bool translucent) {
  Raster raster = Raster::blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* at = raster.pixels.data() + static_cast<std::size_t>(y) * raster.stride + static_cast<std::size_t>(x) * 4;
      const auto hash = static_cast<std::uint32_t>(x * 2654435761u ^ y * 40503u);
      const int alpha = translucent ? static_cast<int>(hash >> 24) : 255;
      const int values[3] = {(x * 255) / width, (y * 255) / height, static_cast<int>(hash & 0xFF)};
      for (int c = 0; c < 3; ++c) at[c] = static_cast<std::uint8_t>(values[c] * alpha / 255);
      at[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return raster;
}

// The exact area average of channel `c` over target pixel (x, y).
double exact(const Raster& from, int width, int height, int x, int y, int c) {
  const double sx = static_cast<double>(from.width) / width;
  const double sy = static_cast<double>(from.height) / height;
  const auto cover = [](double begin, double end, int i) { return std::max(0.0, std::min(end, i + 1.0) - std::max(begin, static_cast<double>(i))); };
  double sum = 0;
  for (int j = static_cast<int>(std::floor(y * sy)); j < std::min(from.height, static_cast<int>(std::ceil((y + 1) * sy))); ++j) {
    const double wy = cover(y * sy, (y + 1) * sy, j);
    for (int i = static_cast<int>(std::floor(x * sx)); i < std::min(from.width, static_cast<int>(std::ceil((x + 1) * sx))); ++i) {
      sum += wy * cover(x * sx, (x + 1) * sx, i) * from.pixels[static_cast<std::size_t>(j) * from.stride + static_cast<std::size_t>(i) * 4 + c];
    }
  }
  return sum / (sx * sy);
}

// Reduced by a third and more (a camera's picture into a tile, a shared
// screen into its view), every channel is within a level and a half of the
// exact average, and never a colour above its alpha; a flat colour stays
// exactly that colour.
TEST(ScaleRaster, AReductionIsTheAreaAverageWithinALevelAndKeepsFlatColoursExact) {
  struct Case {
    int from_width, from_height, width, height;
    bool translucent;
  };
  const std::vector<Case> cases = {
      {640, 360, 220, 124, false},   // a camera picture into a tile
      {1280, 720, 220, 124, true},   // a larger one, see-through
      {331, 197, 100, 60, true},     // uneven steps
      {140, 100, 100, 70, false},    // just past where the average begins
      {97, 61, 1, 1, true},          // all into one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from_width << "x" << c.from_height << " to " << c.width << "x" << c.height);
    const Raster from = busy(c.from_width, c.from_height, c.translucent);
    const Raster scaled = scale_raster(from, c.width, c.height);
    ASSERT_EQ(scaled.width, c.width);
    ASSERT_EQ(scaled.height, c.height);
    double worst = 0;
    int above_alpha = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint8_t* at = scaled.pixels.data() + static_cast<std::size_t>(y) * scaled.stride + static_cast<std::size_t>(x) * 4;
        for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(at[ch] - exact(from, c.width, c.height, x, y, ch)));
        for (int ch = 0; ch < 3; ++ch) above_alpha += at[ch] > at[3] ? 1 : 0;
      }
    }
    EXPECT_LE(worst, 1.5);
    EXPECT_EQ(above_alpha, 0);

    Raster flat = Raster::blank(c.from_width, c.from_height);
    for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
      flat.pixels[i] = 0x12;
      flat.pixels[i + 1] = 0x9A;
      flat.pixels[i + 2] = 0xFE;
      flat.pixels[i + 3] = 0xFF;
    }
    const Raster flat_scaled = scale_raster(flat, c.width, c.height);
    int changed = 0;
    for (int y = 0; y < c.height; ++y) {
      const std::uint8_t* row = flat_scaled.pixels.data() + static_cast<std::size_t>(y) * flat_scaled.stride;
      for (int x = 0; x < c.width; ++x) {
        changed += row[x * 4] != 0x12 || row[x * 4 + 1] != 0x9A || row[x * 4 + 2] != 0xFE || row[x * 4 + 3] != 0xFF ? 1 : 0;
      }
    }
    EXPECT_EQ(changed, 0);
  }
}

}  // namespace
}  // namespace toolkit
