// Stage video windows: the participants' live camera pictures that float over
// the whiteboard, and the rectangles they and materials are placed in.
//
// A window's stored frame is in thousandths of the *stage* (the part of the
// board view that the class sees), measured from the stage's top-left corner:
// x and width in thousandths of the stage width, y and height in thousandths
// of its height. Stored frames therefore stay valid when the view is resized
// or a student follows the teacher's view at another size.
//
// The stage rectangle S, in view pixels, is computed from the board model on
// every call: the followed shared view as shown on screen when there is one,
// else the whole viewport; when either side is not above 0 (before the first
// paint) a 16:9 stand-by stage of 1777.7778 x 1000 at (0, 0).
//
// The operations are methods of `scene::model::BoardModel` (board_model.h):
// `window_rect`, `open_window`, `slot`, `free_slot`, `inside`,
// `material_area` and `begin_window`; nothing about windows is recorded for
// undo.
#pragma once

#include "scene/model/board_object.h"
#include "scene/model/frame.h"

namespace quro_core::scene::stage {

// One live video window: its id, whose camera it shows, and its stored frame
// in stage thousandths.
struct VideoWindow {
  model::Uuid id;
  model::LiveSource source;
  model::Frame frame;
};

// The window ratio 16:9.
inline constexpr float kWindowRatio = 1.7777778f;
// The number of slots along the stage's right edge.
inline constexpr unsigned kSlotCount = 32;
// The narrowest window, in view pixels (or the stage width when narrower).
inline constexpr float kMinWindowWidth = 160;

}  // namespace quro_core::scene::stage
