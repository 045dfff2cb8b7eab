#include "scene/viewport.h"

#include <cmath>

#include "scene/model/board_model.h"
#include "scene/model/page_id.h"

namespace quro_core::scene {
namespace viewport {

bool valid_board_view(const model::Frame& view) {
  const auto side = [](float value) { return std::isfinite(value) && value >= 1 && value <= 100000; };
  return std::fabs(view.position.x) <= 1000000 && std::isfinite(view.position.y) &&
         view.position.y >= -1000 && view.position.y <= 20000 && side(view.size.x) && side(view.size.y);
}

}  // namespace viewport

namespace model {
namespace {

constexpr float kBoardHeight = kPageHeight * static_cast<float>(kPageCount);
constexpr unsigned kLastPage = static_cast<unsigned>(kPageCount) - 1;

unsigned page_of(float y) {
  const float page = std::floor(y / kPageHeight);
  if (!(page > 0)) return 0;
  return page >= static_cast<float>(kLastPage) ? kLastPage : static_cast<unsigned>(page);
}

}  // namespace

std::pair<unsigned, unsigned> BoardModel::visible_pages() const {
  const float top = max_of(0, -pan.y / zoom);
  const float height = max_of(viewport.y, 1);
  const float bottom = max_of(top, top + height / zoom - 0.01f);
  return {page_of(top), page_of(bottom)};
}

void BoardModel::clamp_scroll() {
  if (shared_view) return;
  const float low = -viewport::kScrollMargin - max_of(0, zoom * kBoardHeight - viewport.y);
  pan.y = min_of(viewport::kScrollMargin, max_of(low, pan.y));
}

void BoardModel::scroll_board(float dx, float dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || shared_view) return;
  finish();
  pan = {pan.x + dx, pan.y + dy};
  clamp_scroll();
}

void BoardModel::go_to_page(unsigned n) {
  if (shared_view) return;
  finish();
  const unsigned page = std::min(n, kLastPage);
  pan.y = -zoom * static_cast<float>(page) * kPageHeight;
  clamp_scroll();
}

void BoardModel::zoom_at(float x, float y, float factor) {
  if (shared_view) return;
  finish();
  const float before = zoom;
  const float after = clamped(factor * zoom, kMinBoardZoom, kMaxBoardZoom);
  pan = {x - (x - pan.x) * after / before, y - (y - pan.y) * after / before};
  zoom = after;
  clamp_scroll();
}

std::optional<std::tuple<float, float, float>> BoardModel::fitted(const Frame& view) const {
  if (!viewport::valid_board_view(view)) return std::nullopt;
  if (!(viewport.x > 0) || !(viewport.y > 0)) return std::nullopt;
  float scale = min_of(viewport.x / view.size.x, viewport.y / view.size.y);
  scale = clamped(scale, kMinBoardZoom, kMaxBoardZoom);
  return std::tuple{(viewport.x - view.size.x * scale) / 2 - view.position.x * scale,
                    (viewport.y - view.size.y * scale) / 2 - view.position.y * scale, scale};
}

void BoardModel::apply_board_view(const Frame& view) {
  const auto fit = fitted(view);
  if (!fit) return;
  finish();
  pan = {std::get<0>(*fit), std::get<1>(*fit)};
  zoom = std::get<2>(*fit);
  clamp_scroll();
}

void BoardModel::follow_view(const Frame& view) {
  // Taking an invalid view would freeze the user's own scrolling and zoom
  // while no view is shown at all.
  if (!viewport::valid_board_view(view)) return;
  shared_view = view;
  apply_board_view(view);
}

std::vector<Frame> BoardModel::outside_shared() const {
  if (!shared_view) return {};
  const float width = viewport.x;
  const float height = viewport.y;
  const Frame& view = *shared_view;
  const float left_edge = view.position.x * zoom + pan.x;
  const float top_edge = view.position.y * zoom + pan.y;
  const float left = min_of(width, max_of(0, left_edge));
  const float top = min_of(height, max_of(0, top_edge));
  const float right = min_of(width, max_of(left, left_edge + view.size.x * zoom));
  const float bottom = min_of(height, max_of(top, top_edge + view.size.y * zoom));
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

}  // namespace model
}  // namespace quro_core::scene
