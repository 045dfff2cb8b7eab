// What of the board a change confined to it touches, and the board's report
// of it to the window as a live part: a peer's pointer that moved, a peer's
// live ink that grew, strokes that arrived repaint their own areas; a tile
// that finished or a layer that settled repaints the board, never the whole
// window.
#include <algorithm>
#include <cmath>

#include "scene/board/board.h"

namespace scene {

namespace {

// The widest a label glyph of the pointers' 10 px text can be, with room to
// spare, so that a name's width bounds its label without measuring it.
constexpr float kLabelGlyphReach = 13;
// What antialiasing adds around a stroke.
constexpr float kStrokeFringe = 2;
// Beyond this many areas the board is painted whole.
constexpr std::size_t kDamageAreas = 16;

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The smallest box around `points` mapped by `map`, widened by a stroke of
// `width` (the path's units, scaled by the map) and its fringe.
std::optional<toolkit::Bounds> stroke_reach(std::span<const model::XY> points, const toolkit::Affine& map, float width) {
  if (points.empty()) return std::nullopt;
  double left = INFINITY;
  double top = INFINITY;
  double right = -INFINITY;
  double bottom = -INFINITY;
  for (const model::XY& point : points) {
    const double x = map.xx * point.x + map.xy * point.y + map.x0;
    const double y = map.yx * point.x + map.yy * point.y + map.y0;
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  const double stretch = std::max(std::hypot(map.xx, map.yx), std::hypot(map.xy, map.yy));
  const double pad = static_cast<double>(width) / 2 * stretch + kStrokeFringe;
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(pad)) {
    return std::nullopt;
  }
  left = std::floor(left - pad);
  top = std::floor(top - pad);
  return toolkit::Bounds{{static_cast<float>(left), static_cast<float>(top)},
                         {static_cast<float>(std::ceil(right + pad) - left), static_cast<float>(std::ceil(bottom + pad) - top)}};
}

}  // namespace

void Board::redraw_areas(std::span<const toolkit::Bounds> areas, toolkit::Context<Board>& cx, bool pixels_only) {
  // Many areas cost more to clip than the board to paint; a board no frame
  // shows (a shared screen in its place) keeps one flag, not a growing list.
  if (damage.areas.size() + areas.size() > kDamageAreas) {
    damage.whole = true;
    damage.areas.clear();
  } else if (!damage.whole) {
    damage.areas.insert(damage.areas.end(), areas.begin(), areas.end());
  }
  if (pixels_only) {
    cx.notify_pictures();
  } else {
    cx.notify_live();
  }
}

void Board::redraw_board(toolkit::Context<Board>& cx, bool pixels_only) {
  damage.whole = true;
  if (pixels_only) {
    cx.notify_pictures();
  } else {
    cx.notify_live();
  }
}

std::vector<toolkit::Bounds> Board::take_damage() {
  std::vector<toolkit::Bounds> areas;
  if (damage.whole) {
    areas.push_back(shown_board.bounds);
  } else {
    areas = std::move(damage.areas);
  }
  damage = {};
  return areas;
}

void Board::report_damage(toolkit::Bounds area, toolkit::Window& window) {
  const std::uint64_t frame = window.built_frame_count() + 1;
  const float zoom = model.zoom();
  const model::XY pan = model.pan();
  const bool continuing = shown_board.frame != 0 && shown_board.frame + 1 == frame && shown_board.bounds == area &&
                          shown_board.zoom == zoom && shown_board.pan.x == pan.x && shown_board.pan.y == pan.y;
  if (damage.whole) {
    window.report_live_part(area, continuing, std::span<const toolkit::Bounds>(&area, 1));
  } else {
    window.report_live_part(area, continuing, damage.areas);
  }
  damage = {};
  shown_board = ShownBoard{frame, area, zoom, pan};
}

toolkit::Bounds Board::pen_reach(const quro_core::scene::pen_preview::RemotePen& pen) const {
  // As `remote_pen` places them: the icon (20 to 34 px, with its outline)
  // left of and above the point, the label beside it.
  const float x = bounds.origin.x + model.pan().x + pen.at.x * model.zoom();
  const float y = bounds.origin.y + model.pan().y + pen.at.y * model.zoom();
  const float label = 10 + kLabelGlyphReach * static_cast<float>(code_points(pen.who));
  const float left = std::floor(x - 20);
  const float top = std::floor(y - 40);
  return {{left, top}, {std::ceil(x + 34 + label) - left, std::ceil(y + 22) - top}};
}

std::optional<toolkit::Bounds> Board::ink_reach(const RemoteInk& remote) const {
  const model::XY size = remote.preview.parent ? remote.preview.base_size : model::XY{1, 1};
  if (!(size.x > 0) || !(size.y > 0)) return std::nullopt;
  const auto map = ink_paint::ink_map(remote.frame, size, model.zoom(), model.pan(), {bounds.origin.x, bounds.origin.y});
  return stroke_reach(remote.preview.points, map, remote.preview.width);
}

std::optional<toolkit::Bounds> Board::object_reach(const model::BoardObject& object) const {
  const auto* content = std::get_if<model::Ink>(&object.content);
  if (content == nullptr || !(content->size.x > 0) || !(content->size.y > 0)) return std::nullopt;
  const auto frame = model.doc.frame(object);
  if (!frame) return std::nullopt;
  const auto map = ink_paint::ink_map(*frame, content->size, model.zoom(), model.pan(), {bounds.origin.x, bounds.origin.y});
  return stroke_reach(content->points.items(), map, content->width);
}

std::optional<toolkit::Bounds> Board::gesture_reach() const {
  const auto* stroke = std::get_if<gesture::Stroke>(&model.gesture());
  if (stroke == nullptr) return std::nullopt;
  // As `paint_gesture` places it: board points, or the parent's space.
  model::Frame frame{{0, 0}, {1, 1}};
  model::XY size{1, 1};
  if (stroke->attachment && stroke->parent_frame) {
    frame = *stroke->parent_frame;
    size = stroke->base;
  }
  if (!(size.x > 0) || !(size.y > 0)) return std::nullopt;
  const auto map = ink_paint::ink_map(frame, size, model.zoom(), model.pan(), {bounds.origin.x, bounds.origin.y});
  return stroke_reach(stroke->points, map, stroke->width);
}

toolkit::Bounds Board::pen_cursor_reach(toolkit::Point cursor) {
  // As the canvas paints it: the pen's or the highlighter's 24 px icon
  // above and right of the point, outlined one pixel each way.
  const float left = std::floor(cursor.x - 8);
  const float top = std::floor(cursor.y - 24);
  return {{left, top}, {std::ceil(cursor.x + 24) - left, std::ceil(cursor.y + 9) - top}};
}

bool Board::stroke_under_way() const { return std::holds_alternative<gesture::Stroke>(model.gesture()); }

bool Board::stroke_grew(std::optional<toolkit::Point> cursor, toolkit::Context<Board>& cx) {
  const auto reach = gesture_reach();
  if (!reach) return false;
  // One box around them all: the cursor lies at the stroke's end, and a
  // clip of overlapping boxes blends the stroke's edge a shade apart from a
  // whole frame along the rows where the boxes meet.
  toolkit::Bounds area = *reach;
  const auto widen = [&area](const toolkit::Bounds& more) {
    const float left = std::min(area.left(), more.left());
    const float top = std::min(area.top(), more.top());
    const float right = std::max(area.right(), more.right());
    const float bottom = std::max(area.bottom(), more.bottom());
    area = toolkit::Bounds{{left, top}, {right - left, bottom - top}};
  };
  if (stroke_cursor) widen(pen_cursor_reach(*stroke_cursor));
  if (cursor) {
    widen(pen_cursor_reach(*cursor));
    stroke_cursor = cursor;
  }
  redraw_areas(std::span<const toolkit::Bounds>(&area, 1), cx, true);
  return true;
}

}  // namespace scene
