#include "native/media/screen_share_picture.h"

#include <cstring>

namespace kelu_media {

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
    for (std::uint32_t x = 0; x < width; ++x) {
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
    above = row;
    above_blue = blue;
  }
}

}  // namespace kelu_media
