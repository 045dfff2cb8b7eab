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
// The operations are free functions over `scene::model::BoardModel`
// (board_model.h); they move its view with `BoardModel::set_view`, ending
// the gesture first, except `clamp_scroll`, which a gesture in progress
// survives (the board view clamps on every paint, the hand tool on every
// drag).
#pragma once

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "scene/model/board_model.h"
#include "scene/model/frame.h"

namespace quro_core::scene::viewport {

// Pixels that page 0's top and page 19's bottom may move inside the view.
inline constexpr float kScrollMargin = 50;

// True when `view` is a usable board view rectangle: |x| <= 1000000, y finite
// within [-1000, 20000], width and height finite within [1, 100000].
[[nodiscard]] bool valid_board_view(const model::Frame& view);

// The first and last page the view shows, each 0 to 19.
[[nodiscard]] std::pair<unsigned, unsigned> visible_pages(const model::BoardModel& board);
// Keeps pan.y within [-50 - max(0, zoom * 20000 - viewport height), 50]
// unless following a shared view; the gesture goes on.
void clamp_scroll(model::BoardModel& board);
// Scrolls by a pixel delta; nothing while following or for non-finite deltas.
void scroll_board(model::BoardModel& board, float dx, float dy);
// Shows page min(n, 19) at the top; nothing while following.
void go_to_page(model::BoardModel& board, unsigned n);
// Zooms by `factor` about the view point, which stays; nothing while following.
void zoom_at(model::BoardModel& board, float x, float y, float factor);
// The (pan x, pan y, zoom) that show the board rectangle `view` whole and
// centred; none when `view` is not a valid board view or the viewport is empty.
[[nodiscard]] std::optional<std::tuple<float, float, float>> fitted(const model::BoardModel& board,
                                                                     const model::Frame& view);
// Shows `view` as `fitted` says; nothing when it gives none.
void apply_board_view(model::BoardModel& board, const model::Frame& view);
// Follows the teacher's view: takes it as `shared_view` and shows it. An
// invalid view is ignored whole, so a bad record cannot freeze the user's
// own scrolling while showing nothing.
void follow_view(model::BoardModel& board, const model::Frame& view);
// The parts of the viewport outside the shared view, in view pixels: above,
// below, left, right, each at least 1 pixel in both directions.
[[nodiscard]] std::vector<model::Frame> outside_shared(const model::BoardModel& board);

}  // namespace quro_core::scene::viewport
