// Showing a layer's tiles whose images are missing from images at hand:
// an older image of the same place whose strokes begin the tile's (with the
// newer ones drawn over it), an image of other content repaired where the
// two differ (with a crowded tile's runs drawn again in the frame), or the
// layer's tiles of another scale, scaled. The board plans a layer's tiles
// with these on the UI thread (board_ink.cpp); the tile state, hashes and
// raster routines they use are in ink_tiles.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "scene/board/ink_tiles.h"
#include "toolkit/geometry.h"

namespace toolkit {
class ThreadPool;
}

namespace scene::ink_repair {

using Instant = ink_tiles::Instant;

// Round half away from zero into 64 bits, saturating; NaN gives 0. And
// floor and ceil the same way.
[[nodiscard]] std::int64_t round_to_int(double value);
[[nodiscard]] std::int64_t floor_to_int(double value);
[[nodiscard]] std::int64_t ceil_to_int(double value);

// Where a layer lies in the window for one frame: the window's scale, the
// layer's pixel scale, and its origin snapped to device pixels.
struct Placement {
  float s = 1;
  float pixel_scale = 1;
  std::int64_t ox = 0;
  std::int64_t oy = 0;

  // A device pixel rectangle relative to the layer origin, in the window.
  [[nodiscard]] toolkit::Bounds logical(const ink_tiles::DeviceRect& r) const;
  // A window rectangle in device pixels relative to the layer origin.
  [[nodiscard]] ink_tiles::DeviceRect device(const toolkit::Bounds& r) const;
  // Tile (column, row) in the window.
  [[nodiscard]] toolkit::Bounds tile(std::int64_t column, std::int64_t row) const;
  // Device pixels of another pixel scale (`ratio` of this one to that),
  // relative to the layer origin, in the window.
  [[nodiscard]] toolkit::Bounds scaled(double ratio, double x0, double y0, double x1, double y1) const;
};

// The layer's direct strokes as the repairs take them, by position in the
// direct list.
using Strokes = ink_tiles::TileStrokes;

// Areas of a tile with the strokes drawn in each (positions in the direct
// list, in order).
using Areas = std::vector<std::pair<ink_tiles::DeviceRect, std::vector<std::size_t>>>;

// A repaired tile to be made into an image of its own in the background:
// its key, the image it is made from and that image's key, the areas drawn
// again, and what it holds.
struct Repair {
  ink_tiles::TileKey key;
  ink_tiles::TileKey from;
  ink_tiles::TileImage base;
  Areas areas;
  std::shared_ptr<const ink_tiles::TileContent> content;
  // Whether it is worth an image: the edits go on from the last repaired
  // content rather than back to the images at hand (erasing on, a stroke
  // changed again), as they do not when another stroke is selected each
  // time.
  bool render = false;
};

// What a frame shows of a layer's tiles, and what it leaves to do.
struct TilePlan {
  // Tiles shown whole from an image: (rectangle in the window, image).
  std::vector<std::pair<toolkit::Bounds, ink_tiles::TileImage>> painted;
  // The same by tile index, for the layer's tiles of its scale.
  std::vector<std::tuple<std::int32_t, std::int32_t, ink_tiles::TileImage>> painted_cells;
  // Repaired tiles to be kept as images of their own.
  std::vector<Repair> repairs;
  // Tiles shown from images made by repair: Cairo shades a few pixels along
  // a picture's edge apart, so once the layer holds still they are rendered
  // whole like missing ones. (key, cell of the grid.)
  std::vector<std::pair<ink_tiles::TileKey, std::size_t>> redo;
  // Strokes drawn as paths: (rectangle they are clipped to, indices into the
  // visible list).
  std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>> newer;
  // Images shown in part: (piece shown, the tile's rectangle, image).
  std::vector<std::tuple<toolkit::Bounds, toolkit::Bounds, ink_tiles::TileImage>> parts;
  // Missing tiles: (key, cell); their strokes are gathered only for a render.
  std::vector<std::pair<ink_tiles::TileKey, std::size_t>> missing;
  // Strokes drawn as paths in their own tiles' places; once that costs as
  // much as drawing the whole layer as paths, the layer goes to paths.
  std::size_t patch_cost = 0;
  bool whole = false;
};

// What a tile holds: the strokes `kept` (positions in the direct list).
[[nodiscard]] std::shared_ptr<ink_tiles::TileContent> content_of(std::span<const std::size_t> kept, const Strokes& strokes);

// Where `old` differs from the strokes `chosen` (positions in the direct
// list) of tile `tile`, with the strokes overlapping each area and their
// count; none as `changed_areas`.
[[nodiscard]] std::optional<std::pair<Areas, std::size_t>> redrawn(const ink_tiles::TileContent& old,
                                                                  const ink_tiles::TileKey& tile,
                                                                  std::span<const std::size_t> chosen,
                                                                  const Strokes& strokes);

// A repair's areas with the strokes drawn in each, as `redraw` takes them.
[[nodiscard]] std::vector<ink_tiles::RedrawnArea> areas_of(const Repair& repair, const Strokes& strokes);

// What stands in for a missing tile: the newest cached image of the same
// place whose strokes are the first k of the tile's `picked` strokes, with
// at most kMaxNewer strokes left after them; (no image, 0) when the tile has
// few enough strokes to draw them all. Refreshes the image's last use.
[[nodiscard]] std::optional<std::pair<ink_tiles::TileImage, std::size_t>> older_tile(ink_tiles::InkTiles& state,
                                                                                   ink_tiles::TileKey key,
                                                                                   std::span<const std::size_t> picked,
                                                                                   std::span<const std::uint64_t> hashes,
                                                                                   Instant now);

// Shows a missing tile (`rect` in the window) from an image of its place
// when the two differ only in strokes whose boxes are small next to the
// tile: the image outside those boxes goes to the plan's `parts`, and per
// box the tile's strokes overlapping it go to `newer`, drawn clipped to it.
// The image is the one last rendered or repaired there, or the one that was
// made from, whichever needs fewer strokes drawn. The repaired tile goes to
// `repairs`, to be kept as an image of its content; when the strokes new to
// it are a few on top, of the content below them instead, so that changing
// those again draws only them. False (nothing added) when there is no such
// image, the shared strokes changed order, or the boxes hold as many strokes
// as the tile. A repair worth an image of the tile's very content is drawn
// at once and shown as the tile (in `painted`) instead: the frame would
// otherwise draw the same strokes as paths and the background draw them
// again (an eraser sweep makes one such repair a frame). A tile drawn in
// runs is repaired in the frame, its runs kept with it, those runs drawn
// together on `helpers` and the calling thread.
bool repair_tile(ink_tiles::InkTiles& state, const ink_tiles::TileKey& tile, std::span<const std::size_t> picked,
                 const Strokes& strokes, std::span<const std::size_t> direct, Instant now, const Placement& placement,
                 toolkit::Bounds rect, TilePlan& plan, toolkit::ThreadPool& helpers);

// Shows a missing tile (`rect`, visible within `area`) from the layer's
// tiles of another scale, scaled: each goes to the plan's `parts` clipped to
// the visible part of the tile it covers. Outside the part of the layer
// those tiles showed (the view at that scale showed less of it), the tile's
// strokes overlapping the rest are drawn as paths in `newer`. False
// (nothing added) when those would be as many as the tile's strokes.
bool scaled_tile(const ink_tiles::SharpTiles& sharp, toolkit::Bounds rect, toolkit::Bounds area,
                 std::span<const std::size_t> picked, std::span<const ink_tiles::StrokeBox> boxes,
                 std::span<const std::size_t> direct, const Placement& placement, TilePlan& plan);

}  // namespace scene::ink_repair
