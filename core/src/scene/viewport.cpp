/*
 * Moves the board view by computing a pan and zoom, where a pixel is board position * zoom + pan.
 * The user's operations return early while a shared view is set; otherwise they end the gesture,
 * call `set_view` and let `clamp_scroll` correct the vertical pan. A teacher's view goes through
 * `follow_view`, which stores it before `apply_board_view` fits it to the viewport.
 * `outside_shared` then reads the same pan and zoom to find the area around that view.
 */
#include "scene/viewport.h"

#include <algorithm>
#include <cmath>

#include "scene/model/page_id.h"

namespace quro_core::scene::viewport {
namespace {

using model::BoardModel;
using model::clamped;
using model::Frame;
using model::max_of;
using model::min_of;
using model::XY;

constexpr float kBoardHeight = model::kPageHeight * static_cast<float>(model::kPageCount);
constexpr unsigned kLastPage = static_cast<unsigned>(model::kPageCount) - 1;

// The limits are tested before the cast, as converting a negative or too large float to `unsigned`
// is undefined. NaN fails the first test and gives page 0.
unsigned page_of(float y) {
  const float page = std::floor(y / model::kPageHeight);
  if (!(page > 0)) return 0;
  return page >= static_cast<float>(kLastPage) ? kLastPage : static_cast<unsigned>(page);
}

}  // namespace

bool valid_board_view(const Frame& view) {
  const auto side = [](float value) { return std::isfinite(value) && value >= 1 && value <= 100000; };
  // The bound on |x| also refuses NaN and infinity.
  return std::fabs(view.position.x) <= 1000000 && std::isfinite(view.position.y) &&
         view.position.y >= -1000 && view.position.y <= 20000 && side(view.size.x) && side(view.size.y);
}

std::pair<unsigned, unsigned> visible_pages(const BoardModel& board) {
  const float zoom = board.zoom();
  const float top = max_of(0, -board.pan().y / zoom);
  const float height = max_of(board.viewport().y, 1);
  // The small step back keeps a page that merely touches the bottom edge from counting. With zoom
  // 1, pan.y -1500 and height 500 the bottom is 1999.99, on page 1, not 2000 on page 2.
  const float bottom = max_of(top, top + height / zoom - 0.01f);
  return {page_of(top), page_of(bottom)};
}

void clamp_scroll(BoardModel& board) {
  // A fitted view may need a pan outside the scroll limits, such as a wide view centred in a tall
  // viewport, and clamping would shift it.
  if (board.shared_view()) return;
  const float zoom = board.zoom();
  const XY pan = board.pan();
  // At zoom 0.2 the board is 4000 pixels tall, so a 900 pixel viewport gives -3150. A viewport
  // taller than the board gives -50.
  const float low = -kScrollMargin - max_of(0, zoom * kBoardHeight - board.viewport().y);
  board.set_view({pan.x, min_of(kScrollMargin, max_of(low, pan.y))}, zoom);
}

void scroll_board(BoardModel& board, float dx, float dy) {
  // A NaN in pan.x would stay there, since `clamp_scroll` passes that value through.
  if (!std::isfinite(dx) || !std::isfinite(dy) || board.shared_view()) return;
  board.finish();
  const XY pan = board.pan();
  board.set_view({pan.x + dx, pan.y + dy}, board.zoom());
  clamp_scroll(board);
}

void go_to_page(BoardModel& board, unsigned n) {
  if (board.shared_view()) return;
  board.finish();
  const unsigned page = std::min(n, kLastPage);
  const float zoom = board.zoom();
  board.set_view({board.pan().x, -zoom * static_cast<float>(page) * model::kPageHeight}, zoom);
  // Pages near the end may not reach the top. At zoom 1 in a 1200 pixel viewport page 19 asks for
  // -19000 but gets -18850, so it starts 150 pixels down.
  clamp_scroll(board);
}

void zoom_at(BoardModel& board, float x, float y, float factor) {
  if (board.shared_view()) return;
  board.finish();
  const float before = board.zoom();
  const float after = clamped(factor * before, model::kMinBoardZoom, model::kMaxBoardZoom);
  const XY pan = board.pan();
  // Uses the clamped zoom, not `factor`, so nothing shifts at a zoom limit. With x = 400, pan 100
  // and zoom 1 to 2, the pan becomes -200 and board x 300 stays under the pointer.
  board.set_view({x - (x - pan.x) * after / before, y - (y - pan.y) * after / before}, after);
  clamp_scroll(board);
}

std::optional<std::tuple<float, float, float>> fitted(const BoardModel& board, const Frame& view) {
  if (!valid_board_view(view)) return std::nullopt;
  const XY size = board.viewport();
  if (!(size.x > 0) || !(size.y > 0)) return std::nullopt;
  // The smaller ratio lets both sides fit: 1000 x 1000 at (0, 2000) in 1600 x 900 gives scale 0.9
  // and pan (350, -1800).
  float scale = min_of(size.x / view.size.x, size.y / view.size.y);
  scale = clamped(scale, model::kMinBoardZoom, model::kMaxBoardZoom);
  return std::tuple{(size.x - view.size.x * scale) / 2 - view.position.x * scale,
                    (size.y - view.size.y * scale) / 2 - view.position.y * scale, scale};
}

void apply_board_view(BoardModel& board, const Frame& view) {
  const auto fit = fitted(board, view);
  // Tested before `finish`, so a view that cannot be shown leaves the gesture running.
  if (!fit) return;
  board.finish();
  board.set_view({std::get<0>(*fit), std::get<1>(*fit)}, std::get<2>(*fit));
  clamp_scroll(board);
}

void follow_view(BoardModel& board, const Frame& view) {
  // Taking an invalid view would freeze the user's own scrolling and zoom
  // while no view is shown at all.
  if (!valid_board_view(view)) return;
  // Must come before the fit: once the shared view is set, `clamp_scroll` leaves the centred pan
  // alone. The view is also kept when the viewport is still empty and nothing can be fitted yet.
  board.set_shared_view(view);
  apply_board_view(board, view);
}

std::vector<Frame> outside_shared(const BoardModel& board) {
  const auto& shared = board.shared_view();
  if (!shared) return {};
  const float width = board.viewport().x;
  const float height = board.viewport().y;
  const float zoom = board.zoom();
  const XY pan = board.pan();
  const Frame& view = *shared;
  const float left_edge = view.position.x * zoom + pan.x;
  const float top_edge = view.position.y * zoom + pan.y;
  // Each edge is held inside the viewport and right and bottom never fall before left and top, so
  // no strip has a negative size. A view wholly off to the left gives left = right = 0, and the
  // right strip takes the full width.
  const float left = min_of(width, max_of(0, left_edge));
  const float top = min_of(height, max_of(0, top_edge));
  const float right = min_of(width, max_of(left, left_edge + view.size.x * zoom));
  const float bottom = min_of(height, max_of(top, top_edge + view.size.y * zoom));
  // The strips above and below span the full width and the side ones only the height between, so
  // they do not overlap.
  const Frame candidates[] = {
      {{0, 0}, {width, top}},
      {{0, bottom}, {width, height - bottom}},
      {{0, top}, {left, bottom - top}},
      {{right, top}, {width - right, bottom - top}},
  };
  std::vector<Frame> strips;
  for (const Frame& strip : candidates) {
    if (strip.size.x >= 1 && strip.size.y >= 1) strips.push_back(strip);
  }
  return strips;
}

}  // namespace quro_core::scene::viewport
