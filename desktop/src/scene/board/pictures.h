// Pictures put on the board from a file: read and decoded off the UI thread
// (PNG through libpng, JPEG through libjpeg-turbo, recognised by their
// content), reduced to at most 2048 pixels on the longer side and turned into
// premultiplied BGRA, ready for `pdf::into_image`.
//
// Pictures are never enlarged: a small picture keeps its own pixels, so the
// board's picture budget counts what is really held. The object is still
// placed from the 2048-fitted size (`placed_size`), so it looks the same.
//
// Bounds: the file at most 32 MiB; the decoded picture is sized from its
// header before anything is decoded and refused when it would need more
// than 128 MiB. Failures are the user's finished messages:
//   the system's text for a file that cannot be looked at or read,
//   "图片超过 32 MB", and "图片无法解码：{}" with the decoder's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "kit/result.h"
#include "pdf/raster.h"

namespace scene::pictures {

inline constexpr std::size_t kFileLimit = 33554432;     // 32 MiB
inline constexpr std::size_t kDecodeLimit = 134217728;  // 128 MiB
inline constexpr std::size_t kBudget = 100663296;       // 96 MiB of pictures per board
inline constexpr double kLongSide = 2048;

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The picture scaled so that its longer side is 2048 (enlarged or reduced),
// each side rounded half away from zero and at least 1.
[[nodiscard]] Size fitted_size(std::uint32_t width, std::uint32_t height);
// What is kept: the picture itself up to 2048 on a side, else fitted_size.
[[nodiscard]] Size kept_size(std::uint32_t width, std::uint32_t height);
// The object's size in board units for a fitted size: within 600 × 500.
struct Placed {
  float width = 0;
  float height = 0;
};
[[nodiscard]] Placed placed_size(Size fitted);

struct Picture {
  std::string name;   // the file name, invalid UTF-8 replaced
  pdf::Raster raster;  // premultiplied BGRA, kept_size of the picture
  Size fitted;         // fitted_size of the picture, for placing it
};

// The largest size inside `box` with the proportions kept, each side
// rounded half away from zero and at least 1; it may enlarge.
[[nodiscard]] Size fit_within(std::uint32_t width, std::uint32_t height, Size box);

// Why bytes gave no picture: they are neither PNG nor JPEG, the file is
// damaged, or the header asks for more than the limits allow.
enum class FaultKind { Format, Damaged, Limit };
struct Fault {
  FaultKind kind = FaultKind::Damaged;
  std::string message;  // the board's finished text
};

struct Decoded {
  pdf::Raster raster;  // premultiplied BGRA, within the box
  Size original;       // the picture's own size
};

// Decodes PNG or JPEG bytes and reduces the picture by area average to the
// largest size inside `box`; a picture that fits keeps its pixels. A side
// above `max_side`, or a picture needing more than kDecodeLimit, is refused
// from the header alone. Runs on any thread.
[[nodiscard]] std::expected<Decoded, Fault> decode_within(std::span<const std::uint8_t> bytes, Size box,
                                                          std::uint32_t max_side);

// Decodes PNG or JPEG bytes into the kept raster.
[[nodiscard]] quro_core::Result<Picture> decode(std::span<const std::uint8_t> bytes);
// Reads and decodes a file. Blocks; runs on the background executor.
[[nodiscard]] quro_core::Result<Picture> load(const std::filesystem::path& path);

}  // namespace scene::pictures
