// Colours as the painter blends them, for tests that sample drawn frames:
// a translucent fill over a known pixel, compared channel by channel.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace desktop_testing {

// `top` over `bottom` at alpha `a`, per channel, as the painter blends.
inline std::uint32_t blend(std::uint32_t top, std::uint32_t a, std::uint32_t bottom) {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double t = (top >> shift) & 0xFF;
    const double b = (bottom >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>(std::lround(t * a / 255.0 + b * (255 - a) / 255.0)) << shift;
  }
  return out;
}

// Each channel of `got` within 2 of `want`: the painter's own rounding.
inline void expect_rgb_near(std::uint32_t got, std::uint32_t want, std::string_view what) {
  for (int shift : {16, 8, 0}) {
    const int g = static_cast<int>((got >> shift) & 0xFF);
    const int w = static_cast<int>((want >> shift) & 0xFF);
    EXPECT_LE(std::abs(g - w), 2) << what << fmt::format(": got {:06X}, want {:06X}", got, want);
  }
}

}  // namespace desktop_testing
