#include "native/media/screen_share_picture.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace kelu_media {
namespace {

// Pixel `x` of a row whose blue is `blue`: the bar's colour within
// `half_width` of column `bar`, else the picture's gradient and stripes.
void paint_pixel(std::uint8_t* row, std::uint32_t x, std::uint32_t width, std::uint64_t bar, std::uint64_t half_width,
                 std::uint8_t blue) {
  std::uint8_t* pixel = row + std::size_t{x} * 4;
  const std::uint64_t distance = x > bar ? x - bar : bar - x;
  if (distance < half_width) {
    pixel[0] = 50;
    pixel[1] = 210;
    pixel[2] = 245;
  } else {
    pixel[0] = blue;
    pixel[1] = static_cast<std::uint8_t>(std::uint64_t{x} * 128 / width + 70);
    pixel[2] = (std::uint64_t{x} * 8 / width) % 2 == 1 ? 90 : 30;
  }
  pixel[3] = 255;
}

}  // namespace

void draw_synthetic_picture(std::span<std::uint8_t> pixels, std::size_t stride, std::uint32_t width,
                            std::uint32_t height, std::uint64_t tick) {
  if (width == 0 || height == 0 || stride < std::size_t{width} * 4) return;
  if (pixels.size() < stride * (height - 1) + std::size_t{width} * 4) return;
  const std::uint64_t bar = tick % width;
  const std::uint64_t half_width = width / 29;
  const std::size_t row_bytes = std::size_t{width} * 4;
  // The blue gradient steps once every few rows (every third at 360 rows):
  // a row like the one above is copied rather than worked out again.
  const std::uint8_t* above = nullptr;
  std::uint8_t above_blue = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = pixels.data() + stride * y;
    const auto blue = static_cast<std::uint8_t>(std::uint64_t{y} * 120 / height + 60);
    if (above != nullptr && blue == above_blue) {
      std::memcpy(row, above, row_bytes);
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x) paint_pixel(row, x, width, bar, half_width, blue);
    above = row;
    above_blue = blue;
  }
}

namespace {

// The columns [first, last] of the picture for `tick`, on every row.
void draw_columns(std::span<std::uint8_t> pixels, std::size_t stride, std::uint32_t width, std::uint32_t height,
                  std::uint64_t tick, std::uint32_t first, std::uint32_t last) {
  const std::uint64_t bar = tick % width;
  const std::uint64_t half_width = width / 29;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = pixels.data() + stride * y;
    const auto blue = static_cast<std::uint8_t>(std::uint64_t{y} * 120 / height + 60);
    for (std::uint32_t x = first; x <= last; ++x) paint_pixel(row, x, width, bar, half_width, blue);
  }
}

// The bar's columns for `tick` as [first, last]; none when the picture is
// too narrow for a bar.
struct Columns {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
std::optional<Columns> bar_span(std::uint32_t width, std::uint64_t tick) {
  const std::uint64_t half_width = width / 29;
  if (half_width == 0) return std::nullopt;
  const std::uint64_t bar = tick % width;
  const std::uint64_t reach = half_width - 1;
  return Columns{static_cast<std::uint32_t>(bar > reach ? bar - reach : 0),
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(width - 1, bar + reach))};
}

}  // namespace

void redraw_synthetic_picture(std::span<std::uint8_t> pixels, std::size_t stride, std::uint32_t width,
                              std::uint32_t height, std::uint64_t drawn, std::uint64_t tick) {
  if (width == 0 || height == 0 || stride < std::size_t{width} * 4) return;
  if (pixels.size() < stride * (height - 1) + std::size_t{width} * 4) return;
  if (drawn % width == tick % width) return;
  for (const auto& span : {bar_span(width, drawn), bar_span(width, tick)}) {
    if (span) draw_columns(pixels, stride, width, height, tick, span->first, span->last);
  }
}

}  // namespace kelu_media
