// The synthetic screen and camera pictures, pixel by pixel where the rule
// has edges: the bar's columns, the stripes and the gradients.
#include "native/media/screen_share_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Pixel {
  int b, g, r, a;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

Pixel at(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::vector<std::uint32_t> bar_columns(std::uint32_t width, std::uint32_t height, std::uint64_t tick) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  kelu_media::draw_synthetic_picture(pixels, std::size_t{width} * 4, width, height, tick);
  std::vector<std::uint32_t> columns;
  for (std::uint32_t x = 0; x < width; ++x) {
    if (at(pixels, width, x, 0) == Pixel{50, 210, 245, 255}) columns.push_back(x);
  }
  return columns;
}

TEST(SyntheticPicture, TheBarSitsWhereTheRulePutsIt) {
  EXPECT_EQ(bar_columns(58, 4, 0), (std::vector<std::uint32_t>{0, 1}));
  const auto screen = bar_columns(1280, 8, 8);  // 1280 / 29 = 44
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.front(), 0u);
  EXPECT_EQ(screen.back(), 51u);
  EXPECT_EQ(screen.size(), 52u);
  const auto wrapped = bar_columns(58, 4, 58 + 10);  // the tick wraps at the width
  EXPECT_EQ(wrapped, (std::vector<std::uint32_t>{9, 10, 11}));
}

TEST(SyntheticPicture, StripesAndGradientsAreExact) {
  const std::uint32_t width = 640, height = 360;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  kelu_media::draw_synthetic_picture(pixels, std::size_t{width} * 4, width, height, 320);
  struct Row {
    std::uint32_t x, y;
    Pixel expected;
  };
  const std::vector<Row> rows = {
      {0, 0, {60, 70, 30, 255}},          // first stripe, top left
      {79, 0, {60, 85, 30, 255}},         // 79*128/640 = 15
      {80, 0, {60, 86, 90, 255}},         // second stripe is red 90
      {639, 359, {179, 197, 90, 255}},    // 359*120/360 = 119; 639*128/640 = 127
      {160, 180, {120, 102, 30, 255}},    // third stripe
  };
  for (const auto& row : rows) EXPECT_EQ(at(pixels, width, row.x, row.y), row.expected) << row.x << "," << row.y;
  // A padded stride leaves the padding alone; a short buffer is not written.
  std::vector<std::uint8_t> padded(std::size_t{(58 * 4 + 8)} * 2, 7);
  kelu_media::draw_synthetic_picture(padded, 58 * 4 + 8, 58, 2, 0);
  EXPECT_EQ(padded[58 * 4], 7);
  std::vector<std::uint8_t> short_buffer(10, 7);
  kelu_media::draw_synthetic_picture(short_buffer, 58 * 4, 58, 2, 0);
  EXPECT_EQ(short_buffer[0], 7);
}

}  // namespace
