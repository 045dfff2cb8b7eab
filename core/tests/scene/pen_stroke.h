// Test strokes stored the way the pen stores them: points relative to a
// frame that holds them with a margin of half the width plus 2 board units.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "scene/model/document.h"

namespace scene_test {

using quro_core::model::XY;
using quro_core::scene::model::Frame;
using quro_core::scene::model::Ink;
using quro_core::scene::model::SharedPoints;

inline std::pair<Ink, Frame> pen_stroke(std::vector<XY> points, float width, std::uint32_t color) {
  float low_x = INFINITY, low_y = INFINITY, high_x = -INFINITY, high_y = -INFINITY;
  for (const XY& p : points) {
    low_x = std::min(low_x, p.x), low_y = std::min(low_y, p.y);
    high_x = std::max(high_x, p.x), high_y = std::max(high_y, p.y);
  }
  const float margin = width / 2 + 2;
  const XY origin{low_x - margin, low_y - margin};
  const XY size{high_x - low_x + 2 * margin, high_y - low_y + 2 * margin};
  for (XY& p : points) p = {p.x - origin.x, p.y - origin.y};
  return {Ink{size, SharedPoints(points), color, width}, Frame{origin, size}};
}

}  // namespace scene_test
