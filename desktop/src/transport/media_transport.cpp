#include "transport/media_transport.h"

#include <cstring>
#include <utility>

namespace transport {

Image turn_upright(Image image, std::uint32_t rotation) {
  if (rotation < 1 || rotation > 3) return image;
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  Image turned;
  turned.width = rotation == 2 ? w : h;
  turned.height = rotation == 2 ? h : w;
  turned.bytes.resize(image.bytes.size());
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
      std::memcpy(&turned.bytes[(std::size_t{ty} * turned.width + tx) * 4], &image.bytes[(std::size_t{y} * w + x) * 4],
                  4);
    }
  }
  return turned;
}

}  // namespace transport
