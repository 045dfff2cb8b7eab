/*
 * Both axes narrow one shared range of t, so what is left after the x and y passes is the overlap
 * of the two.
 */
#include "scene/model/segment_clip.h"

#include <cmath>

namespace quro_core::scene::model {
namespace {

// Narrows [t0, t1] to where start + t * delta lies in [low, high].
bool clip_axis(double start, double delta, double low, double high, double& t0, double& t1) {
  // Dividing by a near-zero extent would blow up a and b, so only the start decides.
  if (std::fabs(delta) < kEpsilon) return low <= start && start <= high;
  const double a = (low - start) / delta;
  const double b = (high - start) / delta;
  // A negative delta swaps a and b, hence the min and max. From 0 to 10 within [2, 5] gives [0.2,
  // 0.5].
  t0 = std::fmax(t0, std::fmin(a, b));
  t1 = std::fmin(t1, std::fmax(a, b));
  return t0 <= t1;
}

}  // namespace

std::optional<std::pair<double, double>> clip_segment(double x0, double y0, double x1, double y1,
                                                      const Bounds& bounds) {
  double t0 = 0;
  double t1 = 1;
  if (!clip_axis(x0, x1 - x0, bounds.left, bounds.right, t0, t1)) return std::nullopt;
  if (!clip_axis(y0, y1 - y0, bounds.top, bounds.bottom, t0, t1)) return std::nullopt;
  return std::pair{t0, t1};
}

}  // namespace quro_core::scene::model
