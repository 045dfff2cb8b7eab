// Resize handles: the four corners and four edges of a frame, and how
// dragging one changes the frame.
#pragma once

#include <cstdint>

#include "scene/model/frame.h"

namespace quro_core::scene::model {

// Two signed steps, each -1 (left or top edge), 0 (neither) or +1 (right or
// bottom edge). A step of -1 keeps the opposite edge in place.
struct ResizeHandle {
  std::int8_t horizontal = 0;
  std::int8_t vertical = 0;

  // The frame after dragging this handle by (dx, dy). Sides stay within
  // [12, 4000]; a corner keeps the aspect ratio, following whichever side
  // moved relatively more. A handle with both steps zero changes nothing.
  [[nodiscard]] Frame resized(const Frame& frame, float dx, float dy) const;
  // The same with the width-to-height ratio `aspect` kept: the width follows
  // the drag (or the height times `aspect` on a vertical edge or when the
  // height moved relatively more) within [max(12a, 12), min(4000a, 4000)].
  // A ratio beyond 4000 / 12 either way has no allowed width: the frame is
  // returned unchanged.
  [[nodiscard]] Frame resized_to(const Frame& frame, float dx, float dy, float aspect) const;

  friend bool operator==(const ResizeHandle&, const ResizeHandle&) = default;
};

}  // namespace quro_core::scene::model
