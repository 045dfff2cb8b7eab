// The rasters one live source's pictures are shown in. A camera sends the
// same size thirty times a second: each picture's bytes are swapped into a
// raster that is no longer shown, so while the size holds no picture costs
// an allocation. A raster a drawn frame still holds is never written: the
// picture goes into the other one, or into a new one when both are held.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/raster.h"

namespace scene::media {

class FrameRasters {
 public:
  // The raster now holding `bytes`, a width × height BGRA picture with rows
  // packed; `bytes` gets the storage the raster had, for the next picture.
  // None, `bytes` untouched, when the bytes do not match the size exactly
  // or the toolkit cannot hold the size. `shown` is the raster shown now
  // (one of ours, or none): it may be written only when nothing else holds
  // it.
  std::optional<std::shared_ptr<const toolkit::Raster>> take(std::uint32_t width, std::uint32_t height,
                                                             std::vector<std::uint8_t>& bytes,
                                                             const std::shared_ptr<const toolkit::Raster>& shown);

 private:
  std::array<std::shared_ptr<toolkit::Raster>, 2> rasters_;
};

}  // namespace scene::media
