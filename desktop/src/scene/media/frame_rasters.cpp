#include "scene/media/frame_rasters.h"

#include <limits>
#include <utility>

namespace scene::media {

std::optional<std::shared_ptr<const toolkit::Raster>> FrameRasters::take(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& bytes,
    const std::shared_ptr<const toolkit::Raster>& shown) {
  constexpr std::uint64_t kLargestRow = std::numeric_limits<int>::max() / 4;
  if (width > kLargestRow || height > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
  // Both at most 2^31, so the product of the three fits.
  const std::uint64_t length = std::uint64_t{width} * height * 4;
  if (bytes.size() != length) return std::nullopt;

  // Free: held by this pair alone, and by the caller's `shown` when it is
  // the one shown.
  auto is_free = [&](const std::shared_ptr<toolkit::Raster>& raster) {
    return raster && raster.use_count() == (raster == shown ? 2 : 1);
  };
  std::shared_ptr<toolkit::Raster>* target = nullptr;
  for (auto& raster : rasters_) {
    if (raster != shown && is_free(raster)) target = &raster;
  }
  if (target == nullptr) {
    for (auto& raster : rasters_) {
      if (is_free(raster)) target = &raster;
    }
  }
  if (target == nullptr) {
    // Both held by drawn frames (or not made yet): a new raster takes the
    // place of the one not shown, whose holders keep it alive.
    target = rasters_[0] == shown ? &rasters_[1] : &rasters_[0];
    *target = std::make_shared<toolkit::Raster>();
  }
  toolkit::Raster& raster = **target;
  raster.width = static_cast<int>(width);
  raster.height = static_cast<int>(height);
  raster.stride = raster.width * 4;
  std::swap(raster.pixels, bytes);
  return std::shared_ptr<const toolkit::Raster>(*target);
}

}  // namespace scene::media
