// Ink painted as paths: the stroke in progress, live previews, eraser-cut
// pieces, selected strokes and layers whose tiles are missing.
//
// A stroke's points become a built path once per quantised pixel scale
// (`ink_mesh::mesh`); painting maps that path into the window by one affine
// transform and lets Cairo stroke it with the tile rasteriser's very
// settings, so a layer that switches from paths to tiles does not shift or
// change colour, and translucent ink never blends over itself. Settled
// strokes keep their mesh and their placed window path in `InkCache`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/board/ink_tiles.h"
#include "scene/eraser.h"
#include "scene/model/board_object.h"
#include "scene/model/frame.h"
#include "toolkit/painter.h"

namespace scene::ink_mesh {

using XY = quro_core::model::XY;

// A stroke ready to paint, built for pixel scales up to `scale`.
struct Mesh {
  toolkit::BuiltPath path;  // in the ink's own coordinates
  float scale = 1;
};

// The mesh of a polyline; none for no points.
std::shared_ptr<const Mesh> mesh(std::span<const XY> points, float scale);

}  // namespace scene::ink_mesh

namespace scene::ink_paint {

using Frame = quro_core::scene::model::Frame;
using Uuid = quro_core::kit::Uuid;
using XY = quro_core::model::XY;

// The placement a window path was built for; equal only when all twelve
// numbers are equal (NaN never matches).
struct Placed {
  Frame frame;
  XY scroll;
  XY size;
  XY origin;
  float zoom = 1;
  float scale = 1;
  friend bool operator==(const Placed&, const Placed&) = default;
};

// A mesh placed in the window.
struct WindowPath {
  std::shared_ptr<const ink_mesh::Mesh> mesh;
  toolkit::Affine transform;  // ink units → window logical pixels
};

// One remote eraser trail applied to this board.
struct RemoteTrail {
  quro_core::scene::eraser::Trail trail;
  Uuid id;
  bool finished = false;
};

// The surviving pieces of a stroke being cut, drawn once into a picture in
// device pixels (whole pixels apart from the window, so that each piece is
// the path it would be in the window) and then only copied while neither
// the pieces nor their placement change: while its layer is drawn as paths
// (its tiles missing, or in the boxes a repair draws as paths), a sweep
// keeps the strokes it cut before, which would otherwise be drawn again as
// paths every frame.
struct CutPicture {
  std::vector<std::vector<XY>> pieces;
  Placed placed;
  std::uint32_t color = 0;
  float width = 0;
  std::shared_ptr<const toolkit::Raster> picture;  // none when nothing shows
  toolkit::Bounds at;                              // window logical pixels
  std::uint64_t used = 0;                          // the board paint that last showed it
};

struct InkCache {
  std::vector<RemoteTrail> remote_trails;
  std::unordered_map<Uuid, CutPicture, quro_core::scene::model::UuidHash> cut_pictures;
  std::unordered_map<Uuid, std::shared_ptr<const ink_mesh::Mesh>, quro_core::scene::model::UuidHash> meshes;
  std::unordered_map<Uuid, std::pair<Placed, WindowPath>, quro_core::scene::model::UuidHash> paths;
  ink_tiles::InkTiles ink_tiles;
};

// Step Q: 2^ceil(log2(max(s, 1/64))) for the stroke's pixel scale s.
float quantised_scale(const Frame& frame, XY size, float zoom, float window_scale);

// The map of ink coordinates into the window: ((v × frame.size / size +
// frame.origin) × zoom + scroll + origin).
toolkit::Affine ink_map(const Frame& frame, XY size, float zoom, XY scroll, XY origin);

// 0xAARRGGBB with alpha 0 meaning opaque.
toolkit::Rgba ink_color(std::uint32_t color);

// Whether every number of the stroke can be painted (finite points, frame
// and extent, positive width); strokes that fail paint nothing.
bool paintable(std::span<const XY> points, const Frame& frame, XY size, float width);
// The two halves of `paintable`: the numbers that place the stroke, and its
// points. Tiles place strokes by the first and draw only those that pass the
// second, so that a frame does not read every point of settled ink.
bool placeable(const Frame& frame, XY size, float width);
bool finite_points(std::span<const XY> points);

// Some bits of an id (below kIdBits), for telling most ids apart from a
// set at once: a board of many strokes asks of each whether it is one of a
// few, or of the thousands an eraser sweep across it has cut.
inline constexpr std::size_t kIdBits = std::size_t{1} << 16;
std::size_t id_bits(const Uuid& id);

}  // namespace scene::ink_paint

namespace scene {

// `rect` minus `holes`: disjoint rectangles in the order top, bottom, left,
// right per hole; [rect] without holes, empty when covered.
std::vector<toolkit::Bounds> subtract(const toolkit::Bounds& rect, std::span<const toolkit::Bounds> holes);

}  // namespace scene
