/*
 * Checks and sizes packed four-byte pixel buffers. Both ways in share one overflow-safe length
 * check but differ on failure: `into_image` aborts the process, `raster_from_bgra` returns a
 * message.
 */
#include "pdf/raster.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace pdf {

namespace {

// 4 × width × height in bytes, or none when it does not fit.
std::optional<std::size_t> checked_bgra_length(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::size_t>::max();
  // Dividing the limit instead of multiplying the sides keeps the test itself from overflowing; a
  // zero side gives length 0.
  if (width != 0 && height > kMax / 4 / width) return std::nullopt;
  return static_cast<std::size_t>(4 * width * height);
}

std::uint32_t saturate_raster_side(float value) {
  const float rounded = std::round(value);  // half away from zero
  // Written as a negation so that NaN also ends up as 1.
  if (!(rounded >= 1)) return 1;
  // The float constant rounds to 2^32, one past the largest uint32, so everything that reaches the
  // cast below fits.
  if (rounded >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace

std::shared_ptr<const Raster> into_image(Raster&& raster) {
  // The stride is compared in 64 bits, where 4 × width cannot overflow.
  const bool sizes = raster.width >= 0 && raster.height >= 0 && static_cast<std::int64_t>(raster.stride) == 4 * static_cast<std::int64_t>(raster.width);
  const auto length = sizes ? checked_bgra_length(static_cast<std::uint64_t>(raster.width), static_cast<std::uint64_t>(raster.height)) : std::nullopt;
  if (!length || raster.pixels.size() < *length) {
    std::fputs("BGRA raster length\n", stderr);
    std::abort();
  }
  return std::make_shared<const Raster>(std::move(raster));
}

quro_core::Result<Raster> raster_from_bgra(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
  // The widest picture whose stride still fits an int: 536,870,911 pixels.
  constexpr auto kLargest = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
  const auto length = checked_bgra_length(width, height);
  if (width > kLargest || height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) || !length) {
    return quro_core::fail("画面尺寸无效");
  }
  if (pixels.size() < *length) return quro_core::fail("画面数据不完整");
  pixels.resize(*length);
  Raster raster;
  raster.width = static_cast<int>(width);
  raster.height = static_cast<int>(height);
  raster.stride = raster.width * 4;
  raster.pixels = std::move(pixels);
  return raster;
}

PixelSize raster_size(float width, float height) {
  // For 800 × 600 the scale is 2048 / 800 = 2.56, giving 2048 × 1536.
  const float scale = kRasterLongSide / std::max(width, height);
  return PixelSize{saturate_raster_side(width * scale), saturate_raster_side(height * scale)};
}

}  // namespace pdf
