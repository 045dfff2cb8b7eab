// The synthetic pictures that stand in for the camera and the screen when
// a host runs synthetic media: a moving bar over eight stripes on two
// gradients, the same bytes on every machine (whole-number arithmetic).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelu_media {

inline constexpr std::uint32_t kSyntheticScreenWidth = 1280;
inline constexpr std::uint32_t kSyntheticScreenHeight = 720;

// Fills `width` x `height` BGRA pixels, rows `stride` bytes apart, for
// `tick`. Nothing is written when the buffer is too small for them.
void draw_synthetic_picture(std::span<std::uint8_t> pixels, std::size_t stride, std::uint32_t width,
                            std::uint32_t height, std::uint64_t tick);

// Brings pixels that hold the picture for `drawn` to the one for `tick`,
// writing only the columns the bar leaves and reaches: the same bytes as
// `draw_synthetic_picture` for `tick`, at a fraction of its work.
void redraw_synthetic_picture(std::span<std::uint8_t> pixels, std::size_t stride, std::uint32_t width,
                              std::uint32_t height, std::uint64_t drawn, std::uint64_t tick);

}  // namespace kelu_media
