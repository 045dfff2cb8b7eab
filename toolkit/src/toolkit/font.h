// Font descriptions and identifiers shared by the style system and the text
// system.
#pragma once

#include <cstdint>

#include "toolkit/shared_string.h"

namespace toolkit {

// CSS weights: 100 thin .. 400 normal .. 700 bold .. 900 black.
struct FontWeight {
  float value = 400;

  friend bool operator==(FontWeight, FontWeight) = default;
  static constexpr FontWeight thin() { return {100}; }
  static constexpr FontWeight light() { return {300}; }
  static constexpr FontWeight normal() { return {400}; }
  static constexpr FontWeight medium() { return {500}; }
  static constexpr FontWeight semibold() { return {600}; }
  static constexpr FontWeight bold() { return {700}; }
  static constexpr FontWeight black() { return {900}; }
};

enum class FontStyle { Normal, Italic, Oblique };

// What a caller asks for; the text system resolves it to a real font.
// A family name that begins with "." (".SystemUIFont", ".AppleSystemUIFont")
// stands for the system's user-interface family.
struct Font {
  SharedString family;
  FontWeight weight;
  FontStyle style = FontStyle::Normal;

  friend bool operator==(const Font&, const Font&) = default;
};

// A concrete font face known to one text system (one file and face index).
struct FontId {
  std::uint32_t value = 0;
  friend auto operator<=>(FontId, FontId) = default;
};

}  // namespace toolkit
