// The picture codecs of the paste flow: formats told by their first bytes,
// sizes read before anything is decoded, whole decoding into straight
// RGBA under fixed limits, Catmull-Rom scaling, and PNG and JPEG encoding.
//
// Libraries: libpng and libjpeg-turbo (decoding and encoding), giflib,
// libwebp, libtiff, and stb_image for BMP; stb_image_resize scales. None
// of them is asked to decode a picture whose header names a size beyond
// the limits. Blocking and pure: they run on the background pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/result.h"

namespace workspace::paste::codecs {

enum class Format : std::uint8_t { Png, Jpeg, Gif, Webp, Tiff, Bmp };

// Width and height each at most this; decoded pixels at most kPixelBytes.
inline constexpr std::uint32_t kSideLimit = 16384;
inline constexpr std::uint64_t kPixelBytes = 268435456;  // 256 MiB

// The format whose signature `header` begins with, if any.
std::optional<Format> detect(std::span<const std::uint8_t> header);

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
// Whether a picture of `size` may be decoded: both sides from 1 to the side
// limit and its RGBA pixels within the byte limit.
bool within_limits(Size size);

// 8-bit straight RGBA, rows packed.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The size a PNG or JPEG header gives, within the limits; a failure text
// (English, for logs) otherwise.
quro_core::Result<Size> read_size(std::span<const std::uint8_t> bytes, Format format);
// The whole picture (the first frame of an animation), within the limits.
quro_core::Result<Rgba> decode(std::span<const std::uint8_t> bytes, Format format);
// Scaled so that it fits `longest` × `longest`, aspect kept, each side
// rounded half away from zero and at least 1; unchanged when it already
// fits.
quro_core::Result<Rgba> fit(Rgba picture, std::uint32_t longest);
quro_core::Result<std::vector<std::uint8_t>> encode_png(const Rgba& picture);
// Laid over white (c × a + 255 × (255 − a)) ÷ 255, then JPEG at `quality`.
quro_core::Result<std::vector<std::uint8_t>> encode_jpeg(const Rgba& picture, int quality);

}  // namespace workspace::paste::codecs
