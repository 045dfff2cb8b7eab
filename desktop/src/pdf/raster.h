// Pictures of the application: premultiplied BGRA rasters (PDF pages, and
// later ink tiles, camera and video frames, screen thumbnails) on their way
// to the screen. `pdf::Raster` is the toolkit's raster with rows packed
// (stride exactly 4 × width); turning one into an image moves its pixels,
// never copies them.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kit/result.h"
#include "toolkit/raster.h"

namespace pdf {

using Raster = toolkit::Raster;

// The image the toolkit draws (`toolkit::img`), taking the raster's pixels
// without a copy. A raster that breaks its invariant (negative sizes, a
// stride other than 4 × width, fewer than 4 × width × height bytes) is a
// bug of ours and stops the process with "BGRA raster length"; pictures
// from outside come in through `raster_from_bgra`, which refuses them.
std::shared_ptr<const Raster> into_image(Raster&& raster);

// A raster over pixels from outside the program (camera and video frames):
// refuses, with a message, a size the toolkit cannot hold or a buffer
// shorter than 4 × width × height bytes. A longer buffer is cut to size.
quro_core::Result<Raster> raster_from_bgra(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);

// The raster size of a page whose fitted size is w × h: the longer side
// becomes 2048 pixels and the other keeps the proportion (each rounded half
// away from zero, at least 1, saturating).
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
inline constexpr float kRasterLongSide = 2048;
PixelSize raster_size(float width, float height);

}  // namespace pdf
