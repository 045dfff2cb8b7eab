/*
 * Turns a stroke's points, frame and zoom into what painting needs, and cuts rectangles around
 * holes. Paths stay in ink coordinates, so a move or scroll changes only the transform from
 * ink_map. That transform divides by the ink's size, so placeable or paintable has to pass first
 * for it to be finite. The functions share no state.
 */
#include "scene/board/ink_paint.h"

#include <algorithm>
#include <cmath>

namespace scene::ink_mesh {

std::shared_ptr<const Mesh> mesh(std::span<const XY> points, float scale) {
  if (points.empty()) return nullptr;
  std::vector<toolkit::Point> path;
  path.reserve(points.size() + 1);
  for (const auto& point : points) path.push_back({point.x, point.y});
  // A lone point gets a tiny second one, so that round caps draw a dot.
  if (points.size() == 1) path.push_back({points[0].x + 0.01f, points[0].y + 0.01f});
  auto built = std::make_shared<Mesh>();
  built->path = toolkit::BuiltPath::polyline(path);
  // Only recorded: the points go into the path unscaled.
  built->scale = scale;
  return built;
}

}  // namespace scene::ink_mesh

namespace scene::ink_paint {

float quantised_scale(const Frame& frame, XY size, float zoom, float window_scale) {
  const float rx = frame.size.x / size.x;
  const float ry = frame.size.y / size.y;
  // 0/0 on one axis gives NaN, so the other axis decides alone; otherwise the larger stretch wins.
  float s = std::isnan(rx) ? ry : std::isnan(ry) ? rx : std::max(rx, ry);
  s *= zoom * window_scale;
  if (std::isnan(s)) return 1.0f / 64;
  const float floor_scale = std::max(s, 1.0f / 64);
  if (std::isinf(floor_scale)) return floor_scale;
  // Rounds up to a power of two, so small zoom steps share a scale: 3 has log2 of about 1.58,
  // which becomes 2 and gives 4.
  return std::exp2(std::ceil(std::log2(floor_scale)));
}

toolkit::Affine ink_map(const Frame& frame, XY size, float zoom, XY scroll, XY origin) {
  const double sx = static_cast<double>(frame.size.x) / size.x * zoom;
  const double sy = static_cast<double>(frame.size.y) / size.y * zoom;
  return {sx, 0, 0, sy, static_cast<double>(frame.position.x) * zoom + scroll.x + origin.x,
          static_cast<double>(frame.position.y) * zoom + scroll.y + origin.y};
}

std::size_t id_bits(const Uuid& id) {
  const auto& b = id.bytes();
  // Equal ids give equal bits, but different ids can collide, so a match still needs the full id
  // compared.
  return ((static_cast<std::size_t>(b[0]) | static_cast<std::size_t>(b[1]) << 8) ^ static_cast<std::size_t>(b[14]) << 4 ^
          static_cast<std::size_t>(b[15]) << 8) &
         (kIdBits - 1);
}

toolkit::Rgba ink_color(std::uint32_t color) {
  const std::uint32_t alpha = color >> 24;
  toolkit::Rgba rgba = toolkit::rgb(color & 0xFFFFFF);
  rgba.a = alpha == 0 ? 1.0f : static_cast<float>(alpha) / 255.0f;
  return rgba;
}

bool placeable(const Frame& frame, XY size, float width) {
  // Written as a negation so that a NaN width fails too.
  if (!(width > 0) || !std::isfinite(width)) return false;
  const float numbers[] = {frame.position.x, frame.position.y, frame.size.x, frame.size.y, size.x, size.y};
  for (float number : numbers) {
    if (!std::isfinite(number)) return false;
  }
  return size.x != 0 && size.y != 0;
}

bool finite_points(std::span<const XY> points) {
  // True for no points, which is why paintable tests for emptiness itself.
  return std::all_of(points.begin(), points.end(), [](const XY& point) { return std::isfinite(point.x) && std::isfinite(point.y); });
}

bool paintable(std::span<const XY> points, const Frame& frame, XY size, float width) {
  return !points.empty() && placeable(frame, size, width) && finite_points(points);
}

}  // namespace scene::ink_paint

namespace scene {

std::vector<toolkit::Bounds> subtract(const toolkit::Bounds& rect, std::span<const toolkit::Bounds> holes) {
  std::vector<toolkit::Bounds> pieces{rect};
  for (const auto& hole : holes) {
    std::vector<toolkit::Bounds> next;
    for (const auto& piece : pieces) {
      const float left = std::max(piece.left(), hole.left());
      const float top = std::max(piece.top(), hole.top());
      const float right = std::min(piece.right(), hole.right());
      const float bottom = std::min(piece.bottom(), hole.bottom());
      // Merely touching edges count as no overlap, and the piece stays whole.
      if (!(right > left && bottom > top)) {
        next.push_back(piece);
        continue;
      }
      auto keep = [&](float x0, float y0, float x1, float y1) {
        if (x1 > x0 && y1 > y0) next.push_back({{x0, y0}, {x1 - x0, y1 - y0}});
      };
      keep(piece.left(), piece.top(), piece.right(), top);
      keep(piece.left(), bottom, piece.right(), piece.bottom());
      // The sides span only the overlap's height, so they never overlap the top and bottom strips.
      // A 10 by 10 rect with a hole from 4 to 6 both ways leaves two 10 by 4 strips and two 4 by 2
      // sides.
      keep(piece.left(), top, left, bottom);
      keep(right, top, piece.right(), bottom);
    }
    // The next hole cuts what this one left.
    pieces = std::move(next);
  }
  return pieces;
}

}  // namespace scene
