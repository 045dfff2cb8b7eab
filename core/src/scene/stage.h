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
// The operations are free functions over `scene::model::BoardModel`
// (board_model.h), which keeps the windows in its document's `windows`;
// nothing about windows is recorded for undo. The document includes this
// header for `VideoWindow`, so the model is only named here.
#pragma once

#include <optional>

#include "scene/model/board_object.h"
#include "scene/model/frame.h"
#include "scene/model/resize_handle.h"

namespace quro_core::scene::model {
class BoardModel;
namespace gesture {
struct StageWindow;
}
}  // namespace quro_core::scene::model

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

// The stage rectangle in view pixels.
[[nodiscard]] model::Frame stage(const model::BoardModel& board);
// Where a window with the stored frame is drawn: fitted to 16:9, centred.
[[nodiscard]] model::Frame window_rect(const model::BoardModel& board, const model::Frame& stored);
// The stored frame for a new window centred at `centre` (view pixels; the
// stage centre when none). The caller adds the window to `doc.windows`.
[[nodiscard]] model::Frame open_window(const model::BoardModel& board, std::optional<model::XY> centre);
// The n-th slot along the stage's right edge, stored frame.
[[nodiscard]] model::Frame slot(const model::BoardModel& board, unsigned n);
// The first of the 32 slots that no window overlaps (slot 0 when all are).
[[nodiscard]] model::Frame free_slot(const model::BoardModel& board);
// `rect` (view pixels) moved into the stage, its size unchanged.
[[nodiscard]] model::Frame inside(const model::BoardModel& board, const model::Frame& rect);
// The area for materials in board units, leaving `top` and `bottom` view
// pixels free and the right fifth of the stage to the video windows.
[[nodiscard]] model::Frame material_area(const model::BoardModel& board, float top, float bottom);
// Ends the gesture and starts dragging (or with a handle, resizing) window
// `id` from view point (x, y); nothing more for an unknown id.
void begin_window(model::BoardModel& board, const model::Uuid& id,
                  std::optional<model::ResizeHandle> handle, float x, float y);
// Moves (or resizes) the window of `drag` for the pointer at view point
// (x, y): 16:9, at least 160 pixels wide, inside the stage. The board model's
// `motion` calls it during a window drag.
void drag_window(model::BoardModel& board, const model::gesture::StageWindow& drag, float x, float y);

}  // namespace quro_core::scene::stage
