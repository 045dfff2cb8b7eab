// Lengths of the style system: logical pixels, rems (the window's root font
// size, 16 px), a fraction of the containing box, or automatic.
#pragma once

namespace toolkit {

struct Length {
  enum class Unit { Px, Rems, Fraction, Auto };
  Unit unit = Unit::Auto;
  float value = 0;

  friend bool operator==(const Length&, const Length&) = default;
  bool is_auto() const { return unit == Unit::Auto; }

  // The length in px; fractions take `basis` (absent basis: not definite);
  // automatic lengths are not definite. Returns false when not definite.
  bool resolve(float rem_size, const float* basis, float& out) const {
    switch (unit) {
      case Unit::Px: out = value; return true;
      case Unit::Rems: out = value * rem_size; return true;
      case Unit::Fraction:
        if (basis == nullptr) return false;
        out = value * *basis;
        return true;
      case Unit::Auto: return false;
    }
    return false;
  }
};

constexpr Length px(float value) { return {Length::Unit::Px, value}; }
constexpr Length rems(float value) { return {Length::Unit::Rems, value}; }
// A fraction of the containing box: relative(0.5f) is 50 %.
constexpr Length relative(float fraction) { return {Length::Unit::Fraction, fraction}; }
constexpr Length percent(float value) { return {Length::Unit::Fraction, value / 100.0f}; }
constexpr Length auto_length() { return {Length::Unit::Auto, 0}; }

}  // namespace toolkit
