// The library's picture decoder: the pictures of thumbnails and of the
// asset viewer, PNG or JPEG recognised by their content, reduced into a box
// and never enlarged. Sides above 16,384 px and pictures needing more than
// 128 MiB are refused from their header, before any pixel is decoded.
// Failures are the user's texts "图片格式无效" (neither PNG nor JPEG) and
// "图片解码失败或超出限制" (damaged, or over a limit).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kit/result.h"
#include "pdf/raster.h"

namespace workspace::library {

// A decoded picture ready for drawing; dropping the last reference hands it
// back.
using Picture = std::shared_ptr<const pdf::Raster>;

inline constexpr std::uint32_t kPictureSideLimit = 16384;

// Runs on any thread.
[[nodiscard]] quro_core::Result<Picture> picture(std::span<const std::uint8_t> bytes, std::uint32_t max_width,
                                                 std::uint32_t max_height);
[[nodiscard]] quro_core::Result<Picture> picture(std::string_view bytes, std::uint32_t max_width,
                                                 std::uint32_t max_height);

}  // namespace workspace::library
