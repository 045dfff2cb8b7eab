// Board rectangles and the float helpers that every board geometry shares.
//
// A `Frame` is a position (the corner with the smallest coordinates, the
// top-left on screen) and a size, both in 32-bit board units. Two frames
// overlap only when they overlap strictly on both axes: touching edges do
// not. Containment tests count edges as inside. The minimum and maximum of
// two floats ignore a NaN operand in favour of the other one, as every client
// does, so that results agree everywhere.
#pragma once

#include <optional>

#include "model.h"

namespace quro_core::scene::model {

using XY = quro_core::model::XY;

// The smaller / larger of two floats; a NaN operand yields the other one.
[[nodiscard]] float min_of(float a, float b);
[[nodiscard]] float max_of(float a, float b);
// `value` limited to [low, high]; a NaN value stays NaN.
[[nodiscard]] float clamped(float value, float low, float high);
[[nodiscard]] double clamped(double value, double low, double high);

struct Frame {
  XY position;
  XY size;

  // The corner opposite `position`: position + size.
  [[nodiscard]] XY far() const { return {position.x + size.x, position.y + size.y}; }

  // True when `point` lies inside, edges included.
  [[nodiscard]] bool contains(XY point) const;
  // True when `inner` lies entirely inside this frame, edges included.
  [[nodiscard]] bool covers(const Frame& inner) const;
  // True when the frames overlap strictly on both axes (NaN never overlaps).
  [[nodiscard]] bool overlaps(const Frame& other) const;

  // The overlap of `a` and `b`: position the component-wise larger position,
  // far corner the component-wise smaller far corner; none unless the frames
  // overlap strictly. A NaN coordinate of `b` yields `a`'s coordinate.
  [[nodiscard]] static std::optional<Frame> intersection(const Frame& a, const Frame& b);

  // Exact comparison of all four numbers; NaN never equals.
  friend bool operator==(const Frame&, const Frame&) = default;
};

}  // namespace quro_core::scene::model
