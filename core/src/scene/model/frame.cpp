/*
 * Rectangle tests and clipping, worked from a frame's position and its far corner. Each test is
 * one chain of comparisons, so a NaN coordinate in it makes the answer false, and intersection
 * relies on the overlap test before it subtracts corners.
 */
#include "scene/model/frame.h"

#include <cmath>

namespace quro_core::scene::model {

float min_of(float a, float b) { return std::fmin(a, b); }
float max_of(float a, float b) { return std::fmax(a, b); }

float clamped(float value, float low, float high) {
  // NaN fails both comparisons and so reaches the last return unchanged.
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

double clamped(double value, double low, double high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

bool Frame::contains(XY point) const {
  const XY corner = far();
  return position.x <= point.x && point.x <= corner.x && position.y <= point.y &&
         point.y <= corner.y;
}

bool Frame::covers(const Frame& inner) const {
  const XY corner = far();
  const XY inner_corner = inner.far();
  return position.x <= inner.position.x && position.y <= inner.position.y &&
         inner_corner.x <= corner.x && inner_corner.y <= corner.y;
}

bool Frame::overlaps(const Frame& other) const {
  const XY corner = far();
  const XY other_corner = other.far();
  // Spans 0 to 10 and 10 to 20 fail here because 10 < 10 is false. A frame of zero width at x = 5
  // does overlap the span 0 to 10, so an intersection can have a zero side.
  return position.x < other_corner.x && other.position.x < corner.x &&
         position.y < other_corner.y && other.position.y < corner.y;
}

std::optional<Frame> Frame::intersection(const Frame& a, const Frame& b) {
  if (!a.overlaps(b)) return std::nullopt;
  const XY a_far = a.far();
  const XY b_far = b.far();
  const XY position{max_of(a.position.x, b.position.x), max_of(a.position.y, b.position.y)};
  const XY corner{min_of(a_far.x, b_far.x), min_of(a_far.y, b_far.y)};
  return Frame{position, {corner.x - position.x, corner.y - position.y}};
}

}  // namespace quro_core::scene::model
