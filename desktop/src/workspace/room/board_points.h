// Where a board point shows in the board's view, for the checks and hooks
// that drive the board in board units whatever its scroll and zoom.
#pragma once

#include "model.h"
#include "scene/board/board.h"

namespace workspace::room {

// The board point scaled by the zoom and moved by the scroll.
inline quro_core::model::XY view_point(const scene::Board& shown, quro_core::model::XY point) {
  const float zoom = shown.model.zoom();
  const quro_core::model::XY pan = shown.model.pan();
  return {point.x * zoom + pan.x, point.y * zoom + pan.y};
}

}  // namespace workspace::room
