/*
 * Computes the new frame when a handle is dragged by a board distance. A direction of -1, 0 or 1
 * per axis tells which edge moves; the size is settled and limited first, and placed() then fixes
 * the position. resized() scales both sides together at a corner but one side alone at an edge,
 * while resized_to() holds a given aspect throughout.
 */
#include "scene/model/resize_handle.h"

#include <cmath>

namespace quro_core::scene::model {
namespace {

constexpr float kResizeMinSide = 12;
constexpr float kResizeMaxSide = 4000;

// Moves the position so that a handle on the left or top keeps the opposite
// edge in place.
Frame placed(const ResizeHandle& handle, const Frame& frame, XY size) {
  Frame result{frame.position, size};
  // Widening from 100 to 140 by the left handle moves x by -40, so the right edge stays.
  if (handle.horizontal == -1) result.position.x += frame.size.x - size.x;
  if (handle.vertical == -1) result.position.y += frame.size.y - size.y;
  return result;
}

}  // namespace

Frame ResizeHandle::resized(const Frame& frame, float dx, float dy) const {
  if (horizontal == 0 && vertical == 0) return frame;
  const float width = frame.size.x;
  const float height = frame.size.y;
  const float wanted_width = clamped(width + dx * static_cast<float>(horizontal), kResizeMinSide, kResizeMaxSide);
  const float wanted_height = clamped(height + dy * static_cast<float>(vertical), kResizeMinSide, kResizeMaxSide);
  if (vertical == 0) return placed(*this, frame, {wanted_width, height});
  if (horizontal == 0) return placed(*this, frame, {width, wanted_height});
  const float ratio_x = wanted_width / width;
  const float ratio_y = wanted_height / height;
  // The axis with the larger relative change leads: 100 by 200 dragged by 50 and 20 gives 1.5
  // against 1.1, hence 150 by 300.
  float scale = std::fabs(ratio_y - 1) < std::fabs(ratio_x - 1) ? ratio_x : ratio_y;
  const float high = kResizeMaxSide / max_of(width, height);
  // The cap at 1 spares a frame already below the minimum from being forced to grow, and the cap
  // at `high` keeps the range valid.
  const float low = min_of(min_of(kResizeMinSide / min_of(width, height), 1), high);
  scale = clamped(scale, low, high);
  return placed(*this, frame, {min_of(width * scale, kResizeMaxSide), min_of(height * scale, kResizeMaxSide)});
}

Frame ResizeHandle::resized_to(const Frame& frame, float dx, float dy, float aspect) const {
  if (horizontal == 0 && vertical == 0) return frame;
  const float width = frame.size.x;
  const float height = frame.size.y;
  const float wanted_width = width + dx * static_cast<float>(horizontal);
  const float wanted_height = height + dy * static_cast<float>(vertical);
  float new_width = 0;
  if (vertical == 0) {
    new_width = wanted_width;
  } else if (horizontal == 0) {
    new_width = wanted_height * aspect;
  } else if (std::fabs(wanted_width / width - 1) > std::fabs(wanted_height / height - 1)) {
    new_width = wanted_width;
  } else {
    new_width = wanted_height * aspect;
  }
  // Both limits are put in terms of width so that the height obeys them too. An aspect of 2 allows
  // widths from 24 to 4000.
  const float low = max_of(kResizeMinSide * aspect, kResizeMinSide);
  const float high = min_of(kResizeMaxSide * aspect, kResizeMaxSide);
  // An extreme aspect leaves no valid width: 400 would need at least 4800 but at most 4000.
  if (!(low <= high)) return frame;
  new_width = clamped(new_width, low, high);
  return placed(*this, frame, {new_width, new_width / aspect});
}

}  // namespace quro_core::scene::model
