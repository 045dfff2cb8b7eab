// Parametric clipping of a segment against a rectangle (Liang–Barsky), shared
// by the touch test and the eraser.
#pragma once

#include <optional>
#include <utility>

namespace quro_core::scene::model {

// Extents below this (the single-precision machine epsilon) count as zero.
inline constexpr double kEpsilon = 1.1920929e-7;

struct Bounds {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// The part [t0, t1] of t in [0, 1] for which (x0, y0) + t * ((x1, y1) - (x0, y0))
// lies inside `bounds`, edges included; none when the segment misses it. An
// axis along which the segment's extent is below `kEpsilon` is treated as
// parallel: the segment lies within on that axis only when its start does.
[[nodiscard]] std::optional<std::pair<double, double>> clip_segment(double x0, double y0, double x1,
                                                                    double y1, const Bounds& bounds);

}  // namespace quro_core::scene::model
