// Colours as straight (not premultiplied) RGBA with components in 0..1.
#pragma once

#include <cstdint>

namespace toolkit {

struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  friend bool operator==(const Rgba&, const Rgba&) = default;

  constexpr Rgba with_alpha(float alpha) const { return {r, g, b, alpha}; }
  constexpr bool transparent() const { return a <= 0; }
  // The colour as 0xRRGGBBAA, each component rounded to 8 bits.
  std::uint32_t to_rgba32() const;
};

// An opaque colour from 0xRRGGBB.
constexpr Rgba rgb(std::uint32_t hex) {
  return {static_cast<float>((hex >> 16) & 0xFF) / 255.0f, static_cast<float>((hex >> 8) & 0xFF) / 255.0f,
          static_cast<float>(hex & 0xFF) / 255.0f, 1.0f};
}

// A colour from 0xRRGGBBAA.
constexpr Rgba rgba(std::uint32_t hex) {
  return {static_cast<float>((hex >> 24) & 0xFF) / 255.0f, static_cast<float>((hex >> 16) & 0xFF) / 255.0f,
          static_cast<float>((hex >> 8) & 0xFF) / 255.0f, static_cast<float>(hex & 0xFF) / 255.0f};
}

constexpr Rgba transparent_black() { return {0, 0, 0, 0}; }
constexpr Rgba black() { return {0, 0, 0, 1}; }
constexpr Rgba white() { return {1, 1, 1, 1}; }

}  // namespace toolkit
