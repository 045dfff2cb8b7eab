/*
 * Turns packed four-byte pixels upright: `copy_upright` sizes the target first, then copies whole
 * or pixel by pixel, and `turn_upright` wraps it for callers with no storage to reuse.
 */
#include "transport/media_transport.h"

#include <cstring>
#include <utility>

namespace transport {

void copy_upright(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t rotation,
                  Image& into) {
  const std::uint32_t w = width;
  const std::uint32_t h = height;
  const std::size_t length = std::size_t{w} * h * 4;
  const bool turned = rotation >= 1 && rotation <= 3;
  // Quarter turns swap the sides: a 4 × 2 picture with code 1 becomes 2 × 4, and its pixel (0, 0)
  // lands at (1, 0).
  into.width = turned && rotation != 2 ? h : w;
  into.height = turned && rotation != 2 ? w : h;
  if (!turned) {
    into.bytes.assign(pixels, pixels + length);
    return;
  }
  into.bytes.resize(length);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t tx = 0;
      std::uint32_t ty = 0;
      if (rotation == 1) {  // clockwise: (x, y) -> (h - 1 - y, x)
        tx = h - 1 - y;
        ty = x;
      } else if (rotation == 2) {
        tx = w - 1 - x;
        ty = h - 1 - y;
      } else {  // 270 clockwise: (x, y) -> (y, w - 1 - x)
        tx = y;
        ty = w - 1 - x;
      }
      // The target's rows use the turned width, so `into.width` must be set before this loop.
      std::memcpy(&into.bytes[(std::size_t{ty} * into.width + tx) * 4], &pixels[(std::size_t{y} * w + x) * 4], 4);
    }
  }
}

Image turn_upright(const Image& image, std::uint32_t rotation) {
  Image turned;
  copy_upright(image.bytes.data(), image.width, image.height, rotation, turned);
  return turned;
}

}  // namespace transport
