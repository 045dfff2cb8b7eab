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

// The rule pixel by pixel, as the picture was first drawn.
Pixel rule(std::uint32_t width, std::uint32_t height, std::uint64_t tick, std::uint32_t x, std::uint32_t y) {
  const std::uint64_t bar = tick % width;
  const std::uint64_t distance = x > bar ? x - bar : bar - x;
  if (distance < width / 29) return {50, 210, 245, 255};
  return {static_cast<int>(std::uint64_t{y} * 120 / height + 60), static_cast<int>(std::uint64_t{x} * 128 / width + 70),
          (std::uint64_t{x} * 8 / width) % 2 == 1 ? 90 : 30, 255};
}

// Rows of one blue are copied from the one above: every row, in every
// shape and stride, must still be the rule's, and the padding untouched.
TEST(SyntheticPicture, EveryPixelFollowsTheRule) {
  struct Shape {
    std::uint32_t width, height, padding;
    std::uint64_t tick;
  };
  const Shape shapes[] = {{640, 360, 0, 5}, {1280, 720, 0, 8 * 161}, {58, 2, 8, 57}, {33, 500, 4, 12}, {1, 1, 0, 0}};
  for (const auto& shape : shapes) {
    const std::size_t stride = std::size_t{shape.width} * 4 + shape.padding;
    std::vector<std::uint8_t> pixels(stride * shape.height, 7);
    kelu_media::draw_synthetic_picture(pixels, stride, shape.width, shape.height, shape.tick);
    int wrong = 0;
    for (std::uint32_t y = 0; y < shape.height; ++y) {
      for (std::uint32_t x = 0; x < shape.width; ++x) {
        const std::uint8_t* p = pixels.data() + stride * y + std::size_t{x} * 4;
        if (Pixel{p[0], p[1], p[2], p[3]} != rule(shape.width, shape.height, shape.tick, x, y)) ++wrong;
      }
      for (std::size_t pad = std::size_t{shape.width} * 4; pad < stride; ++pad) {
        if (pixels[stride * y + pad] != 7) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << shape.width << "x" << shape.height << " tick " << shape.tick;
  }
}

}  // namespace

// The camera's next picture is brought from the last one by the bar's
// columns alone: it must hold the bytes a whole drawing of it holds, for
// a step, a wrap past the right edge, a jump, a tick a whole width later
// and a picture too narrow for a bar, and leave the padding alone.
TEST(SyntheticPicture, ARedrawFromTheLastPictureIsTheWholeDrawing) {
  struct Step {
    std::uint32_t width, height, padding;
    std::uint64_t drawn, tick;
  };
  const Step steps[] = {{640, 360, 0, 5, 6},     {640, 360, 0, 639, 640}, {640, 360, 0, 630, 645},
                        {640, 360, 0, 20, 300},  {640, 360, 8, 100, 740}, {1280, 720, 0, 8 * 160, 8 * 161},
                        {58, 3, 4, 57, 58},      {28, 2, 0, 3, 9},        {640, 360, 0, 300, 5}};
  for (const auto& step : steps) {
    const std::size_t stride = std::size_t{step.width} * 4 + step.padding;
    std::vector<std::uint8_t> redrawn(stride * step.height, 7);
    std::vector<std::uint8_t> whole(stride * step.height, 7);
    kelu_media::draw_synthetic_picture(redrawn, stride, step.width, step.height, step.drawn);
    kelu_media::redraw_synthetic_picture(redrawn, stride, step.width, step.height, step.drawn, step.tick);
    kelu_media::draw_synthetic_picture(whole, stride, step.width, step.height, step.tick);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) differing += redrawn[i] != whole[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << step.width << "x" << step.height << " from tick " << step.drawn << " to " << step.tick;
  }
  // A short buffer is not written.
  std::vector<std::uint8_t> short_buffer(10, 7);
  kelu_media::redraw_synthetic_picture(short_buffer, 58 * 4, 58, 2, 0, 5);
  EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(10, 7));
}
