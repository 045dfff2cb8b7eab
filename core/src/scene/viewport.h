// Pages, scrolling, zoom and the teacher's shared view of the board.
//
// The board is 20 pages of 1000 units stacked downwards from y = 0 (20000
// units tall) with no horizontal limit. The view is the board model's `pan`,
// `zoom` (0.2 to 3) and `viewport`; the vertical pan keeps the top of page 0
// at most 50 pixels below the view's top and the bottom of page 19 at most
// 50 pixels above its bottom. While a shared view is followed, it alone
// decides pan and zoom (shown whole and centred, letterboxed) and the user's
// own scrolling, zooming, page turns and the hand tool do nothing.
//
// The operations are methods of `scene::model::BoardModel` (board_model.h):
// `visible_pages`, `clamp_scroll`, `scroll_board`, `go_to_page`, `zoom_at`,
// `fitted`, `apply_board_view`, `follow_view` and `outside_shared`.
#pragma once

#include "scene/model/frame.h"

namespace quro_core::scene::viewport {

// Pixels that page 0's top and page 19's bottom may move inside the view.
inline constexpr float kScrollMargin = 50;

// True when `view` is a usable board view rectangle: |x| <= 1000000, y finite
// within [-1000, 20000], width and height finite within [1, 100000].
[[nodiscard]] bool valid_board_view(const model::Frame& view);

}  // namespace quro_core::scene::viewport
