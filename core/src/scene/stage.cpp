/*
 * Places video windows by geometry in view pixels and keeps the results in stage thousandths. Most
 * functions start by asking `stage()` for the current rectangle; those that produce a window frame
 * clamp it with `inside_stage` and convert it with `to_stored`, while `window_rect` goes the other
 * way for drawing. A drag begins in `begin_window`, which saves the window's frame and the grab
 * point in the board's gesture, and `drag_window` then works from those saved values on each
 * pointer move. The state lives in the `BoardModel`; nothing is cached here.
 */
#include "scene/stage.h"

#include <algorithm>
#include <cmath>

#include "scene/model/board_model.h"

namespace quro_core::scene::stage {
namespace {

using model::BoardModel;
using model::Frame;
using model::max_of;
using model::min_of;
using model::XY;

// The stand-by stage before the first paint: 16:9 at (0, 0).
constexpr XY kStandbyStage{1777.7778f, 1000};
constexpr float kMarginShare = 0.012f;  // of the stage width

// Gaps in both directions come from the width, so they are equal in pixels: a stage 1600 wide
// gives 19.2.
float stage_margin(const Frame& stage) { return kMarginShare * stage.size.x; }

// A view rectangle in stage thousandths.
Frame to_stored(const Frame& stage, const Frame& view) {
  // Divides by the stage sides, so `stage` must be a result of `stage()`, whose sides are above 0.
  return {{(view.position.x - stage.position.x) * 1000 / stage.size.x,
           (view.position.y - stage.position.y) * 1000 / stage.size.y},
          {view.size.x * 1000 / stage.size.x, view.size.y * 1000 / stage.size.y}};
}

float fit_axis(float stage_position, float stage_size, float position, float size) {
  // The outer `max_of` matters when the rectangle is larger than the stage: the upper limit would
  // otherwise fall below the lower one. On a stage from 0 to 1000, size 300 at 900 moves to 700,
  // while size 1200 is pinned to 0 and runs over the far end.
  const float highest = max_of(stage_position + stage_size - size, stage_position);
  return min_of(highest, max_of(stage_position, position));
}

Frame inside_stage(const Frame& stage, const Frame& rect) {
  return {{fit_axis(stage.position.x, stage.size.x, rect.position.x, rect.size.x),
           fit_axis(stage.position.y, stage.size.y, rect.position.y, rect.size.y)},
          rect.size};
}

}  // namespace

Frame stage(const BoardModel& board) {
  Frame rect{{0, 0}, board.viewport()};
  if (const auto& shared = board.shared_view()) {
    const float zoom = board.zoom();
    const XY pan = board.pan();
    // Board units become pixels as position * zoom + pan. A shared view at (0, 1000) of 800 x 450
    // with zoom 2 and pan (0, -2000) gives a stage of 1600 x 900 at (0, 0).
    rect = {{shared->position.x * zoom + pan.x, shared->position.y * zoom + pan.y},
            {shared->size.x * zoom, shared->size.y * zoom}};
  }
  // The negated tests also catch NaN. The other functions divide by these sides and rely on this
  // line.
  if (!(rect.size.x > 0) || !(rect.size.y > 0)) rect = {{0, 0}, kStandbyStage};
  return rect;
}

Frame window_rect(const BoardModel& board, const Frame& stored) {
  const Frame stage_rect = stage(board);
  const Frame raw{{stage_rect.position.x + stored.position.x * stage_rect.size.x / 1000,
                   stage_rect.position.y + stored.position.y * stage_rect.size.y / 1000},
                  {stored.size.x * stage_rect.size.x / 1000, stored.size.y * stage_rect.size.y / 1000}};
  // The stored shape is 16:9 only on a stage of the proportions it was made for. On a 1000 x 1000
  // stage a stored 500 x 500 becomes 500 x 281.25, moved down by 109.375 to stay centred.
  const float width = min_of(raw.size.x, raw.size.y * kWindowRatio);
  const float height = width / kWindowRatio;
  return {{raw.position.x + (raw.size.x - width) / 2, raw.position.y + (raw.size.y - height) / 2},
          {width, height}};
}

Frame open_window(const BoardModel& board, std::optional<XY> centre) {
  const Frame stage_rect = stage(board);
  // Whichever limit is tighter wins: on 1600 x 900 the width allows 1200 and the height 1280, so
  // the window is 1200 x 675.
  const float width = min_of(0.75f * stage_rect.size.x, 0.8f * stage_rect.size.y * kWindowRatio);
  const float height = width / kWindowRatio;
  const XY middle = centre.value_or(XY{stage_rect.position.x + stage_rect.size.x / 2,
                                       stage_rect.position.y + stage_rect.size.y / 2});
  const Frame rect{{middle.x - width / 2, middle.y - height / 2}, {width, height}};
  // A centre near an edge is honoured only as far as the window still fits; the window is shifted,
  // not shrunk.
  return to_stored(stage_rect, inside_stage(stage_rect, rect));
}

// Slots fill a column from the top down, then go on in the next column to the left. On 1600 x 900
// a tile is 320 x 180 with 4 rows, so slot 5 is column 1, row 1, at (921.6, 218.4) in pixels.
Frame slot(const BoardModel& board, unsigned n) {
  const Frame stage_rect = stage(board);
  const float margin = stage_margin(stage_rect);
  const float tile_width = max_of(0.2f * stage_rect.size.x, min_of(stage_rect.size.x, kMinWindowWidth));
  const float tile_height = tile_width / kWindowRatio;
  // One margin is taken off first because a column of tiles has one more gap than it has tiles.
  const float rows = std::floor((stage_rect.size.y - margin) / (margin + tile_height));
  // At least 1, since `n` is divided by it below, and capped before the cast, because converting a
  // float beyond the range of `unsigned` is undefined.
  const unsigned per_column = rows >= 1 ? static_cast<unsigned>(std::min(rows, 1e9f)) : 1;
  const unsigned column = n / per_column;
  const unsigned row = n % per_column;
  const Frame tile{{stage_rect.position.x + stage_rect.size.x -
                        static_cast<float>(column + 1) * (margin + tile_width),
                    stage_rect.position.y + margin + static_cast<float>(row) * (margin + tile_height)},
                   {tile_width, tile_height}};
  // Columns beyond the left edge are pushed back to it, so high slots can coincide: on 1600 x 900
  // slots 16 and 20 both land at x = 0.
  return to_stored(stage_rect, inside_stage(stage_rect, tile));
}

Frame free_slot(const BoardModel& board) {
  const auto& windows = board.doc.windows;
  for (unsigned n = 0; n < kSlotCount; ++n) {
    const Frame candidate = slot(board, n);
    // Both frames are in stage thousandths, so they compare without conversion.
    const bool taken = std::any_of(windows.begin(), windows.end(),
                                   [&](const VideoWindow& window) { return window.frame.overlaps(candidate); });
    if (!taken) return candidate;
  }
  return slot(board, 0);
}

Frame inside(const BoardModel& board, const Frame& rect) { return inside_stage(stage(board), rect); }

Frame material_area(const BoardModel& board, float top, float bottom) {
  const Frame stage_rect = stage(board);
  const float margin = stage_margin(stage_rect);
  // Three margins are taken off so that one lies left of the area and one is left between it and
  // the first slot column. At 1600 wide the area ends at 1241.6 and the slots begin at 1260.8;
  // this holds while a tile is a fifth of the stage, from 800 pixels up.
  const Frame view{{stage_rect.position.x + margin, stage_rect.position.y + top + margin},
                   {0.8f * stage_rect.size.x - 3 * margin,
                    stage_rect.size.y - 2 * margin - top - bottom}};
  const float zoom = board.zoom();
  const XY pan = board.pan();
  // The inverse of the mapping in `stage()`: subtract the pan first, then divide by the zoom.
  return {{(view.position.x - pan.x) / zoom, (view.position.y - pan.y) / zoom},
          {view.size.x / zoom, view.size.y / zoom}};
}

void begin_window(BoardModel& board, const model::Uuid& id, std::optional<model::ResizeHandle> handle,
                  float x, float y) {
  board.finish();
  const auto& windows = board.doc.windows;
  // Looked up only after `finish`, so whatever ending the old gesture does to the list cannot
  // invalidate the iterator.
  const auto window =
      std::find_if(windows.begin(), windows.end(), [&](const VideoWindow& entry) { return entry.id == id; });
  if (window == windows.end()) return;
  board.begin(model::gesture::StageWindow{id, window->frame, {x, y}, handle});
}

void drag_window(BoardModel& board, const model::gesture::StageWindow& drag, float x, float y) {
  const Frame stage_rect = stage(board);
  // Positions are worked out afresh from the frame at the start, not from the last one, so
  // clamping does not build up: a pointer that overshoots the edge and returns brings the window
  // back with it.
  const Frame start = window_rect(board, drag.start_frame);
  const XY delta{x - drag.grab.x, y - drag.grab.y};
  Frame rect{{start.position.x + delta.x, start.position.y + delta.y}, start.size};
  if (drag.handle) {
    // Windows stay 16:9 (their drawn ratio) and at least 160 pixels wide.
    const float ratio = start.size.x / max_of(start.size.y, 1);
    // Only the width of the handle's result is used; the height follows from the ratio.
    float width = drag.handle->resized(start, delta.x, delta.y).size.x;
    width = min_of(width, stage_rect.size.x);
    width = min_of(width, stage_rect.size.y * ratio);
    // Comes last, so the minimum width beats the height limit. On a 1000 x 80 stage the height
    // allows 142 pixels, yet the width becomes 160 and the height 90, and `inside_stage` pins the
    // window to the top.
    width = max_of(width, min_of(stage_rect.size.x, kMinWindowWidth));
    const float height = width / ratio;
    // A left or top handle keeps the opposite edge in place: from x = 100 and width 320, growing
    // to 400 moves x to 20, and the right edge stays at 420.
    rect = {{drag.handle->horizontal == -1 ? start.position.x + start.size.x - width : start.position.x,
             drag.handle->vertical == -1 ? start.position.y + start.size.y - height : start.position.y},
            {width, height}};
  }
  const Frame stored = to_stored(stage_rect, inside_stage(stage_rect, rect));
  // If the window was removed during the drag, no id matches and nothing changes.
  for (auto& window : board.doc.windows) {
    if (window.id == drag.window) {
      window.frame = stored;
      break;
    }
  }
}

}  // namespace quro_core::scene::stage
