// The board's ink: layer plans with tiles, path painting with its caches,
// the projection of the shared strokes, the ink policy and remote eraser
// trails.
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

#include "scene/board/board.h"
#include "toolkit/cairo_handles.h"

namespace scene {

namespace {

namespace gesture = model::gesture;
using ink_tiles::kTileSize;

// Round half away from zero into 64 bits, saturating; NaN gives 0.
std::int64_t ink_round(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// floor / ceil into 64 bits, saturating; NaN gives 0.
std::int64_t ink_floor(double value) { return ink_round(std::floor(value)); }
std::int64_t ink_ceil(double value) { return ink_round(std::ceil(value)); }

const quro_core::scene::eraser::Trail* ink_local_trail(const model::BoardModel& board) {
  if (const auto* erasing = std::get_if<gesture::Erasing>(&board.gesture())) return &erasing->trail;
  return nullptr;
}

// What stands in for a missing tile: the newest cached image of the same
// place whose strokes are the first k of the tile's `picked` strokes, with
// at most kMaxNewer strokes left after them; (no image, 0) when the tile has
// few enough strokes to draw them all. Refreshes the image's last use.
std::optional<std::pair<ink_tiles::TileImage, std::size_t>> ink_older_tile(ink_tiles::InkTiles& state,
                                                                           ink_tiles::TileKey key,
                                                                           std::span<const std::size_t> picked,
                                                                           std::span<const std::uint64_t> hashes,
                                                                           Board::Instant now) {
  const std::size_t count = picked.size();
  const std::size_t lowest = count > ink_tiles::kMaxNewer ? count - ink_tiles::kMaxNewer : 0;
  // The tile hash of each beginning that may stand in, as the tile's own
  // hash is formed.
  std::vector<std::uint64_t> beginnings(count, 0);
  ink_tiles::Hasher hasher;
  for (std::size_t k = 0; k < count; ++k) {
    hasher.u64(hashes[picked[k]]);
    if (k + 1 >= lowest) beginnings[k] = hasher.finish();
  }
  for (std::size_t k = count - 1; k >= 1 && k >= lowest; --k) {
    key.hash = beginnings[k - 1];
    if (auto found = state.tiles.find(key); found != state.tiles.end() && found->second.first) {
      found->second.second = now;
      return std::pair{found->second.first, k};
    }
  }
  if (lowest == 0) return std::pair{ink_tiles::TileImage{}, std::size_t{0}};
  return std::nullopt;
}

// A repaired tile to be made into an image of its own in the background:
// its key, the image it is made from and that image's key, per area the
// strokes drawn in it (positions in the layer's direct list, in order), and
// what it holds.
struct InkRepair {
  ink_tiles::TileKey key;
  ink_tiles::TileKey from;
  ink_tiles::TileImage base;
  std::vector<std::pair<ink_tiles::DeviceRect, std::vector<std::size_t>>> areas;
  std::shared_ptr<const ink_tiles::TileContent> content;
  // Whether it is worth an image: the edits go on from the last repaired
  // content rather than back to the images at hand (erasing on, a stroke
  // changed again), as they do not when another stroke is selected each
  // time.
  bool render = false;
};

// The layer's direct strokes as the repairs take them, by position in the
// direct list.
using InkStrokes = ink_tiles::TileStrokes;

// What a tile holds: the strokes `kept` (positions in the direct list).
std::shared_ptr<ink_tiles::TileContent> ink_content(std::span<const std::size_t> kept, const InkStrokes& strokes) {
  auto content = std::make_shared<ink_tiles::TileContent>();
  content->hashes.reserve(kept.size());
  content->boxes.reserve(kept.size());
  content->bases.reserve(kept.size());
  content->cuts.reserve(kept.size());
  for (std::size_t k : kept) {
    content->hashes.push_back(strokes.hashes[k]);
    content->boxes.push_back(strokes.boxes[k]);
    content->bases.push_back(strokes.bases[k]);
    content->cuts.push_back(strokes.cuts[k]);
  }
  content->sorted = content->bases;
  std::sort(content->sorted.begin(), content->sorted.end());
  return content;
}

// Where `old` differs from the strokes `chosen` (positions in the direct
// list) of tile `tile`, with the strokes overlapping each area and their
// count; none as `changed_areas`.
std::optional<std::pair<std::vector<std::pair<ink_tiles::DeviceRect, std::vector<std::size_t>>>, std::size_t>> ink_redrawn(
    const ink_tiles::TileContent& old, const ink_tiles::TileKey& tile, std::span<const std::size_t> chosen,
    const InkStrokes& strokes) {
  std::vector<std::uint64_t> tile_hashes;
  std::vector<std::uint64_t> tile_bases;
  std::vector<ink_tiles::StrokeBox> tile_boxes;
  std::vector<ink_tiles::Cut> tile_cuts;
  tile_hashes.reserve(chosen.size());
  tile_bases.reserve(chosen.size());
  tile_boxes.reserve(chosen.size());
  tile_cuts.reserve(chosen.size());
  for (std::size_t k : chosen) {
    tile_hashes.push_back(strokes.hashes[k]);
    tile_bases.push_back(strokes.bases[k]);
    tile_boxes.push_back(strokes.boxes[k]);
    tile_cuts.push_back(strokes.cuts[k]);
  }
  const ink_tiles::TileStrokes tile_strokes{tile_hashes, tile_bases, tile_boxes, tile_cuts,
                                            [&](std::size_t k) { return strokes.stroke(chosen[k]); }};
  const auto areas = ink_tiles::changed_areas(old, tile_strokes, tile.x, tile.y);
  if (!areas) return std::nullopt;
  std::vector<std::pair<ink_tiles::DeviceRect, std::vector<std::size_t>>> redrawn;
  std::size_t cost = 0;
  for (const ink_tiles::DeviceRect& area : *areas) {
    std::vector<std::size_t> over;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      if (ink_tiles::overlaps(tile_boxes[k], area)) over.push_back(chosen[k]);
    }
    cost += over.size();
    redrawn.emplace_back(area, std::move(over));
  }
  return std::pair{std::move(redrawn), cost};
}

// A repair of a tile drawn in runs, made from `old` (what `base` was drawn
// from, with the pictures of its runs) for the strokes `picked` (positions
// in the direct list), which hold the strokes both share in the same order:
// each stroke keeps the run it was in (a stroke new to the tile joins the
// run of the stroke below it), each run that lost or gained strokes is drawn
// again from its own strokes within their boxes only, and the runs are laid
// over one another there. So a stroke taken from under many others draws again
// the few of its run there, not all. The image, what it holds with its runs,
// and the count of strokes drawn.
std::tuple<ink_tiles::TileImage, std::shared_ptr<const ink_tiles::TileContent>, std::size_t> ink_band_repair(
    const ink_tiles::TileContent& old, const toolkit::Raster& base, const ink_tiles::TileKey& tile,
    std::span<const std::size_t> picked, const InkStrokes& strokes) {
  const std::size_t bands = old.bands.size();
  // The run of each old stroke, and of each new one.
  auto old_band = [&](std::size_t i) {
    return static_cast<std::size_t>(std::upper_bound(old.band_ends.begin(), old.band_ends.end(), i) - old.band_ends.begin());
  };
  auto content = ink_content(picked, strokes);
  std::vector<std::size_t> band_of(picked.size(), 0);
  // Per stroke, where the old content held it (the count of old strokes
  // when it did not).
  std::vector<std::size_t> old_at(picked.size(), old.hashes.size());
  std::size_t at = 0;
  std::size_t band = 0;
  for (std::size_t k = 0; k < picked.size(); ++k) {
    const std::uint64_t stroke_base = content->bases[k];
    if (std::binary_search(old.sorted.begin(), old.sorted.end(), stroke_base)) {
      while (at < old.hashes.size() && old.base(at) != stroke_base) ++at;
      band = std::min(old_band(at), bands - 1);
      old_at[k] = at;
    }
    band_of[k] = band;
  }
  content->band_ends.assign(bands, 0);
  for (std::size_t k = 0; k < picked.size(); ++k) {
    for (std::size_t b = band_of[k]; b < bands; ++b) ++content->band_ends[b];
  }
  // Per run, the boxes of the strokes it lost or gained: only there is it
  // drawn again.
  std::vector<std::vector<ink_tiles::StrokeBox>> changed(bands);
  for (std::size_t i = 0; i < old.hashes.size(); ++i) {
    if (!std::binary_search(content->sorted.begin(), content->sorted.end(), old.base(i))) {
      changed[std::min(old_band(i), bands - 1)].push_back(old.boxes[i]);
    }
  }
  for (std::size_t k = 0; k < picked.size(); ++k) {
    if (old_at[k] == old.hashes.size()) {
      changed[band_of[k]].push_back(content->boxes[k]);
    } else if (old.hashes[old_at[k]] != content->hashes[k]) {
      // Cut apart from what the run was drawn with: drawn again only where
      // the two cuts differ.
      for (const ink_tiles::StrokeBox& box :
           ink_tiles::cut_difference(strokes.stroke(picked[k]), old.cut(old_at[k]), content->cut(k))) {
        changed[band_of[k]].push_back(box);
      }
    }
  }
  std::size_t drawn = 0;
  std::vector<ink_tiles::DeviceRect> rects;
  content->bands = old.bands;
  for (std::size_t b = 0; b < bands; ++b) {
    if (changed[b].empty() || !old.bands[b]) continue;
    std::vector<ink_tiles::RedrawnArea> redrawn;
    for (const ink_tiles::DeviceRect& rect : ink_tiles::box_areas(changed[b], tile.x, tile.y)) {
      ink_tiles::RedrawnArea area{rect, {}};
      for (std::size_t k = 0; k < picked.size(); ++k) {
        if (band_of[k] == b && ink_tiles::overlaps(content->boxes[k], rect)) area.strokes.push_back(strokes.stroke(picked[k]));
      }
      drawn += area.strokes.size();
      rects.push_back(rect);
      redrawn.push_back(std::move(area));
    }
    if (!redrawn.empty()) content->bands[b] = ink_tiles::redraw(*old.bands[b], redrawn, tile.x, tile.y);
  }
  ink_tiles::TileImage image = ink_tiles::compose(base, content->bands, rects, tile.x, tile.y);
  return {std::move(image), std::move(content), drawn};
}

// Shows a missing tile from an image of its place when the two differ only
// in strokes whose boxes are small next to the tile: the image outside those
// boxes goes to `parts`, and per box the tile's strokes overlapping it go to
// `newer`, drawn clipped to it. The image is the one last rendered or
// repaired there, or the one that was made from, whichever needs fewer
// strokes drawn. The repaired tile goes to `repairs`, to be kept as an image
// of its content; when the strokes new to it are a few on top, of the
// content below them instead, so that changing those again draws only them.
// False (nothing added) when there is no such image, the shared strokes
// changed order, or the boxes hold as many strokes as the tile.
// A repair worth an image of the tile's very content is drawn at once with
// `redraw_now` and shown as the tile (in `painted`) instead: the frame would
// otherwise draw the same strokes as paths and the background draw them again
// (an eraser sweep makes one such repair a frame).
template <typename Logical, typename RedrawNow>
bool ink_repair_tile(ink_tiles::InkTiles& state, const ink_tiles::TileKey& tile, std::span<const std::size_t> picked,
                     const InkStrokes& strokes, std::span<const std::size_t> direct, Board::Instant now, const Logical& logical,
                     toolkit::Bounds rect, std::vector<std::tuple<toolkit::Bounds, toolkit::Bounds, ink_tiles::TileImage>>& parts,
                     std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>>& newer, std::size_t& patch_cost,
                     std::vector<InkRepair>& repairs, std::vector<std::pair<toolkit::Bounds, ink_tiles::TileImage>>& painted,
                     const RedrawNow& redraw_now) {
  const std::span<const std::uint64_t> hashes = strokes.hashes;
  ink_tiles::TileKey place = tile;
  place.hash = 0;
  const auto newest = state.newest.find(place);
  if (newest == state.newest.end()) return false;
  std::optional<ink_tiles::TileKey> candidates[2] = {newest->second, std::nullopt};
  if (const auto source = state.made_from.find(newest->second); source != state.made_from.end()) candidates[1] = source->second;
  // The candidate needing the fewest strokes drawn.
  using Redrawn = std::vector<std::pair<ink_tiles::DeviceRect, std::vector<std::size_t>>>;
  std::optional<Redrawn> best;
  std::size_t cost = 0;
  ink_tiles::TileKey from{};
  ink_tiles::TileImage base;
  std::shared_ptr<const ink_tiles::TileContent> old;
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    const auto image = state.tiles.find(*candidate);
    const auto content = state.contents.find(*candidate);
    if (image == state.tiles.end() || !image->second.first || content == state.contents.end() || !content->second) continue;
    auto redrawn = ink_redrawn(*content->second, tile, picked, strokes);
    if (!redrawn || redrawn->second >= picked.size() || (best && redrawn->second >= cost)) continue;
    image->second.second = now;
    best = std::move(redrawn->first);
    cost = redrawn->second;
    from = *candidate;
    base = image->second.first;
    old = content->second;
  }
  if (!best) return false;
  // A tile drawn in runs is repaired in the frame, its runs kept with it.
  if (!old->bands.empty() && old->band_ends.size() == old->bands.size() && old->band_ends.back() == old->hashes.size() &&
      !state.repairing.contains(tile)) {
    auto [image, content, drawn] = ink_band_repair(*old, *base, tile, picked, strokes);
    patch_cost += drawn;
    ++state.repaired_tiles;
    ++state.repairs_started;
    state.last_repair[place] = content;
    state.keep(tile, image, std::move(content), now, from);
    painted.emplace_back(rect, std::move(image));
    return true;
  }
  std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>> shown;
  std::vector<toolkit::Bounds> holes;
  holes.reserve(best->size());
  for (const auto& [area, over] : *best) {
    holes.push_back(logical(area));
    if (over.empty()) continue;
    std::vector<std::size_t> indices;
    indices.reserve(over.size());
    for (std::size_t k : over) indices.push_back(direct[k]);
    shown.emplace_back(holes.back(), std::move(indices));
  }
  patch_cost += cost;
  ++state.repaired_tiles;

  // The first stroke the older image lacks (a stroke cut apart it still
  // holds); when it is among the topmost kMaxNewer, the image kept is of the
  // strokes below it.
  std::size_t first_new = picked.size();
  for (std::size_t k = 0; k < picked.size(); ++k) {
    if (!std::binary_search(old->sorted.begin(), old->sorted.end(), strokes.bases[picked[k]])) {
      first_new = k;
      break;
    }
  }
  InkRepair repair{tile, from, base, std::move(*best), {}, state.made_from.contains(from)};
  std::span<const std::size_t> kept = picked;
  if (first_new > 0 && first_new < picked.size() && picked.size() - first_new <= ink_tiles::kMaxNewer) {
    const auto below = picked.first(first_new);
    if (auto redrawn = ink_redrawn(*old, tile, below, strokes)) {
      ink_tiles::Hasher hasher;
      for (std::size_t k : below) hasher.u64(hashes[k]);
      repair.key.hash = hasher.finish();
      repair.areas = std::move(redrawn->first);
      kept = below;
    }
  }
  std::shared_ptr<const ink_tiles::TileContent> content = ink_content(kept, strokes);
  // Had the last repair of this place been kept, would it serve better?
  if (const auto last = state.last_repair.find(place); !repair.render && last != state.last_repair.end() && last->second) {
    const auto redrawn = ink_redrawn(*last->second, tile, picked, strokes);
    repair.render = redrawn && redrawn->second < cost;
  }
  state.last_repair[place] = content;
  repair.content = std::move(content);
  if (repair.render && repair.key == tile && !state.repairing.contains(tile)) {
    ++state.repairs_started;
    ink_tiles::TileImage image = redraw_now(repair);
    state.keep(tile, image, std::move(repair.content), now, from);
    painted.emplace_back(rect, std::move(image));
    return true;
  }
  for (const toolkit::Bounds& piece : subtract(rect, holes)) parts.emplace_back(piece, rect, base);
  for (auto& entry : shown) newer.push_back(std::move(entry));
  repairs.push_back(std::move(repair));
  return true;
}

// Shows a missing tile (`rect`, visible within `area`) from the layer's
// tiles of another scale, scaled: each goes to `parts` clipped to the
// visible part of the tile it covers. Outside the part of the layer those
// tiles showed (the view at that scale showed less of it), the tile's
// strokes overlapping the rest are drawn as paths in `newer`. False (nothing added)
// when those would be as many as the tile's strokes.
template <typename Device, typename Scaled>
bool ink_scaled_tile(const ink_tiles::SharpTiles& sharp, toolkit::Bounds rect, toolkit::Bounds area,
                     std::span<const std::size_t> picked, std::span<const ink_tiles::StrokeBox> boxes,
                     std::span<const std::size_t> direct, const Scaled& scaled, const Device& device,
                     std::vector<std::tuple<toolkit::Bounds, toolkit::Bounds, ink_tiles::TileImage>>& parts,
                     std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>>& newer, std::size_t& patch_cost) {
  const toolkit::Bounds shown = rect.intersect(area);
  if (shown.empty()) return true;
  const toolkit::Bounds covered = scaled(static_cast<double>(sharp.shown.x0), static_cast<double>(sharp.shown.y0),
                                         static_cast<double>(sharp.shown.x1), static_cast<double>(sharp.shown.y1));
  std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>> uncovered;
  std::size_t cost = 0;
  for (const toolkit::Bounds& piece : subtract(shown, std::span(&covered, 1))) {
    const ink_tiles::DeviceRect at = device(piece);
    std::vector<std::size_t> over;
    for (std::size_t k : picked) {
      if (ink_tiles::overlaps(boxes[k], at)) over.push_back(direct[k]);
    }
    cost += over.size();
    if (cost >= picked.size()) return false;
    if (!over.empty()) uncovered.emplace_back(piece, std::move(over));
  }
  const toolkit::Bounds inside = shown.intersect(covered);
  if (!inside.empty()) {
    for (const auto& [x, y, image] : sharp.tiles) {
      const double left = static_cast<double>(kTileSize) * x;
      const double top = static_cast<double>(kTileSize) * y;
      const toolkit::Bounds placed = scaled(left, top, left + kTileSize, top + kTileSize);
      const toolkit::Bounds piece = inside.intersect(placed);
      if (!piece.empty() && image) parts.emplace_back(piece, placed, image);
    }
  }
  for (auto& entry : uncovered) newer.push_back(std::move(entry));
  patch_cost += cost;
  return true;
}

}  // namespace

ink_tiles::Layer Board::ink_layer(const ink_tiles::LayerKey& key,
                                  std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                                  toolkit::Bounds area, toolkit::Window& window, toolkit::Context<Board>& cx) {
  ink_tiles::Layer layer;
  auto& state = ink.ink_tiles;
  const auto* local_trail = ink_local_trail(model);
  const auto& selected = model.selection();
  // The spans a trail leaves of a stroke it is cutting, the local trail's
  // before any remote one's (as `paint_ink` draws them); null when none is.
  auto cut_of = [&](const Uuid& id) -> const ink_tiles::Spans* {
    if (local_trail != nullptr) {
      if (const auto found = local_trail->cuts().find(id); found != local_trail->cuts().end()) return &found->second;
    }
    for (const auto& remote : ink.remote_trails) {
      if (const auto found = remote.trail.cuts().find(id); found != remote.trail.cuts().end()) return &found->second;
    }
    return nullptr;
  };
  const bool cutting = local_trail != nullptr || !ink.remote_trails.empty();
  // Strokes being cut stay in their tiles, drawn as their pieces.
  std::vector<const ink_tiles::Spans*> direct_cuts;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const model::BoardObject& object = *objects[i].first;
    const auto* content = std::get_if<model::Ink>(&object.content);
    if (content == nullptr || !(ink_tiles::layer_key(object) == key)) continue;
    if (std::find(selected.begin(), selected.end(), object.id) != selected.end()) {
      layer.live.push_back(i);
      continue;
    }
    layer.direct.push_back(i);
    if (cutting) {
      direct_cuts.resize(layer.direct.size(), nullptr);
      direct_cuts.back() = cut_of(object.id);
    }
  }
  if (std::getenv("KELU_INK_OUTLINES") != nullptr) return layer;

  model::XY origin{0, 0};
  if (key.parent) {
    const auto kind = key.page ? model::AttachmentKind::Page : model::AttachmentKind::Object;
    const auto frame = model.doc.attachment_frame(*key.parent, kind, key.page.value_or(0));
    if (!frame) return layer;
    origin = frame->position;
  }
  const float s = window.scale_factor();
  const float zoom = model.zoom();
  const float pixel_scale = zoom * s;
  const std::int64_t ox = ink_round((static_cast<double>(origin.x) * zoom + model.pan().x + bounds.origin.x) * s);
  const std::int64_t oy = ink_round((static_cast<double>(origin.y) * zoom + model.pan().y + bounds.origin.y) * s);

  // Per direct stroke: its placement (scale, offset), hash and device box,
  // kept from frame to frame and made again only for strokes that changed.
  // The tile strokes themselves are made only for missing tiles.
  ink_tiles::LayerHashes& made = state.hashes[key];
  (void)made.update(objects, layer.direct, pixel_scale, origin, direct_cuts);
  const std::span<const std::uint64_t> hashes = made.hashes();
  const std::span<const std::pair<model::XY, model::XY>> placements = made.placements();
  const std::uint64_t hash = made.layer_hash();
  const auto now = cx.app().clock().now();
  bool settled = false;
  if (auto found = state.layers.find(key); found != state.layers.end() && found->second.first == hash) {
    settled = now - found->second.second >= ink_tiles::kSettle;
  } else {
    state.layers[key] = {hash, now};
  }

  // Tile indices are kept within ±kMaxTileIndex so that 512 × index fits.
  auto range = [](double low, double high) {
    std::int64_t first = ink_floor(low / kTileSize);
    std::int64_t last = ink_ceil(high / kTileSize);
    first = std::max(first, -ink_tiles::kMaxTileIndex);
    last = std::min(last, ink_tiles::kMaxTileIndex + 1);
    return std::pair{first, last};
  };
  const auto [row0, row1] = range(area.origin.y * s - static_cast<double>(oy), (area.origin.y + area.size.height) * s - static_cast<double>(oy));
  const auto [col0, col1] = range(area.origin.x * s - static_cast<double>(ox), (area.origin.x + area.size.width) * s - static_cast<double>(ox));
  std::vector<std::pair<toolkit::Bounds, ink_tiles::TileImage>> painted;
  std::vector<std::tuple<std::int32_t, std::int32_t, ink_tiles::TileImage>> painted_cells;
  std::vector<InkRepair> repairs;
  // Tiles shown from images made by repair: Cairo shades a few pixels along
  // a picture's edge apart, so once the layer holds still they are rendered
  // whole like missing ones.
  std::vector<std::pair<ink_tiles::TileKey, std::size_t>> redo;
  std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>> newer;
  std::vector<std::tuple<toolkit::Bounds, toolkit::Bounds, ink_tiles::TileImage>> parts;
  // Missing tiles: (key, cell); their strokes are gathered only for a render.
  std::vector<std::pair<ink_tiles::TileKey, std::size_t>> missing;
  const std::span<const ink_tiles::StrokeBox> boxes = made.boxes();
  // A device pixel rectangle relative to the layer origin, in the window.
  auto logical = [&](const ink_tiles::DeviceRect& r) {
    return toolkit::Bounds{{static_cast<float>((static_cast<double>(ox) + static_cast<double>(r.x0)) / s),
                            static_cast<float>((static_cast<double>(oy) + static_cast<double>(r.y0)) / s)},
                           {static_cast<float>(static_cast<double>(r.x1 - r.x0) / s),
                            static_cast<float>(static_cast<double>(r.y1 - r.y0) / s)}};
  };
  // Strokes drawn as paths in their own tiles' places; once that costs as
  // much as drawing the whole layer as paths, the layer goes to paths.
  std::size_t patch_cost = 0;
  bool whole = false;
  const std::uint32_t scale_bits = std::bit_cast<std::uint32_t>(pixel_scale);
  // The content hash of all the layer's strokes that are not paths, in view
  // or not (a zoom changes which are in view): each stroke's shape in layer
  // units, in order.
  auto whole_content = [&] {
    std::vector<Uuid> live;
    live.reserve(layer.live.size());
    for (std::size_t i : layer.live) live.push_back(objects[i].first->id);
    ink_tiles::Hasher all;
    for (const model::BoardObject& object : model.doc.objects) {
      const auto* ink_content = std::get_if<model::Ink>(&object.content);
      if (ink_content == nullptr || !(ink_tiles::layer_key(object) == key)) continue;
      if (std::find(live.begin(), live.end(), object.id) != live.end()) continue;
      const auto frame = model.doc.frame(object);
      if (!frame) continue;
      const auto points = ink_content->points.items();
      all.bytes(object.id.bytes().data(), object.id.bytes().size());
      all.u64(reinterpret_cast<std::uintptr_t>(points.data()));
      all.u64(points.size());
      all.u32(ink_content->color);
      all.f32(ink_content->width);
      all.f32(frame->size.x / ink_content->size.x);
      all.f32(frame->size.y / ink_content->size.y);
      all.f32(frame->position.x - origin.x);
      all.f32(frame->position.y - origin.y);
      if (const ink_tiles::Spans* cut = cutting ? cut_of(object.id) : nullptr) {
        all.u64(cut->size());
        for (const auto& span : *cut) {
          all.u64(std::bit_cast<std::uint64_t>(span.start));
          all.u64(std::bit_cast<std::uint64_t>(span.end));
        }
      }
    }
    return all.finish();
  };
  // The layer's tiles of another scale, when they hold this very content.
  const ink_tiles::SharpTiles* sharp = nullptr;
  if (auto found = state.sharp.find(key); found != state.sharp.end() && found->second.scale != scale_bits &&
                                          (found->second.visible == made.content_hash() || found->second.content == whole_content())) {
    sharp = &found->second;
  }
  // A window rectangle in device pixels relative to the layer origin.
  auto device = [&](const toolkit::Bounds& r) {
    return ink_tiles::DeviceRect{ink_floor(static_cast<double>(r.origin.x) * s - static_cast<double>(ox)),
                                 ink_floor(static_cast<double>(r.origin.y) * s - static_cast<double>(oy)),
                                 ink_ceil((static_cast<double>(r.origin.x) + r.size.width) * s - static_cast<double>(ox)),
                                 ink_ceil((static_cast<double>(r.origin.y) + r.size.height) * s - static_cast<double>(oy))};
  };
  // Device pixels of that scale, relative to the layer origin, in the window.
  auto scaled_map = [&](double x0, double y0, double x1, double y1) {
    const double ratio = sharp != nullptr ? static_cast<double>(pixel_scale) / std::bit_cast<float>(sharp->scale) : 1.0;
    return toolkit::Bounds{{static_cast<float>((static_cast<double>(ox) + x0 * ratio) / s),
                            static_cast<float>((static_cast<double>(oy) + y0 * ratio) / s)},
                           {static_cast<float>((x1 - x0) * ratio / s), static_cast<float>((y1 - y0) * ratio / s)}};
  };
  // A repair's areas with the strokes drawn in each, as `redraw` takes them.
  auto redrawn_areas = [&](const InkRepair& repair) {
    std::vector<ink_tiles::RedrawnArea> areas;
    areas.reserve(repair.areas.size());
    for (const auto& [rect, over] : repair.areas) {
      ink_tiles::RedrawnArea area{rect, {}};
      area.strokes.reserve(over.size());
      for (std::size_t i : over) {
        const auto& content = std::get<model::Ink>(objects[layer.direct[i]].first->content);
        area.strokes.push_back(
            {content.points, placements[i].first, placements[i].second, content.color, content.width, made.cuts()[i]});
      }
      areas.push_back(std::move(area));
    }
    return areas;
  };
  // The tile stroke of a stroke of the direct list.
  auto stroke_of = [&](std::size_t i) {
    const auto& content = std::get<model::Ink>(objects[layer.direct[i]].first->content);
    return ink_tiles::Stroke{content.points, placements[i].first, placements[i].second, content.color, content.width, made.cuts()[i]};
  };
  const InkStrokes strokes{hashes, made.bases(), boxes, made.cuts(), stroke_of};
  auto redraw_now = [&](const InkRepair& repair) {
    return ink_tiles::redraw(*repair.base, redrawn_areas(repair), repair.key.x, repair.key.y);
  };
  // The strokes of each visible tile, in layer order, and their tile hashes.
  const ink_tiles::LayerHashes::Grid& grid = made.grid(col0, col1, row0, row1);
  const std::int64_t columns = grid.columns();
  for (std::int64_t row = row0; row < row1; ++row) {
    for (std::int64_t column = col0; column < col1; ++column) {
      const double tx0 = static_cast<double>(kTileSize) * column;
      const double ty0 = static_cast<double>(kTileSize) * row;
      const std::size_t cell = static_cast<std::size_t>((row - row0) * columns + (column - col0));
      const std::vector<std::size_t>& picked = grid.cells[cell];
      if (picked.empty()) continue;
      const ink_tiles::TileKey tile{key, scale_bits, static_cast<std::int32_t>(column), static_cast<std::int32_t>(row),
                                    grid.hashes[cell]};
      const toolkit::Bounds rect{{static_cast<float>((static_cast<double>(ox) + tx0) / s),
                                  static_cast<float>((static_cast<double>(oy) + ty0) / s)},
                                 {kTileSize / s, kTileSize / s}};
      if (auto found = state.tiles.find(tile); found != state.tiles.end()) {
        found->second.second = now;
        // The image shown is the one a change is next repaired from, also when
        // it was made before the place's latest (an undo back to it).
        ink_tiles::TileKey place = tile;
        place.hash = 0;
        if (const auto last = state.newest.find(place);
            (last == state.newest.end() || !(last->second == tile)) && state.contents.contains(tile)) {
          state.newest[place] = tile;
        }
        painted.emplace_back(rect, found->second.first);
        painted_cells.emplace_back(tile.x, tile.y, found->second.first);
        if (state.made_from.contains(tile)) redo.emplace_back(tile, cell);
      } else {
        if (!whole) {
          // An older image whose strokes begin the tile's stands in, with the
          // rest over it; else (a stroke under others changed, was selected
          // or is being cut) the tile's strokes are drawn in its place, and
          // the tiles around keep their images.
          auto older = ink_older_tile(state, tile, picked, hashes, now);
          // Else the image last rendered in this place serves outside the
          // boxes of the strokes that changed, and inside them the strokes
          // overlapping them are drawn, in order, clipped to them.
          if (!older && ink_repair_tile(state, tile, picked, strokes, layer.direct, now, logical, rect, parts, newer, patch_cost,
                                        repairs, painted, redraw_now)) {
            missing.emplace_back(tile, cell);
            continue;
          }
          // Else, at a scale whose tiles have not arrived (a zoom), the
          // layer's tiles of the last scale it was wholly tiled at stand in,
          // scaled.
          if (!older && sharp != nullptr && ink_scaled_tile(*sharp, rect, area, picked, boxes, layer.direct, scaled_map,
                                                            device, parts, newer, patch_cost)) {
            missing.emplace_back(tile, cell);
            continue;
          }
          const bool redrawn = !older;
          if (redrawn) older = std::pair{ink_tiles::TileImage{}, std::size_t{0}};
          if (older->first) painted.emplace_back(rect, std::move(older->first));
          std::vector<std::size_t> over;
          over.reserve(picked.size() - older->second);
          for (std::size_t k = older->second; k < picked.size(); ++k) over.push_back(layer.direct[picked[k]]);
          patch_cost += over.size();
          newer.emplace_back(rect, std::move(over));
          if (redrawn && patch_cost >= layer.direct.size()) whole = true;
        }
        missing.emplace_back(tile, cell);
      }
    }
  }
  // Starts the render of a tile; false once kMaxRenders are in flight.
  auto start_render = [&](const ink_tiles::TileKey& tile, std::size_t cell) {
      if (state.pending.size() > ink_tiles::kMaxRenders - 1) return false;
      if (state.pending.contains(tile)) return true;
      state.pending.insert(tile);
      ++state.renders_started;
      const std::vector<std::size_t>& picked = grid.cells[cell];
      std::vector<ink_tiles::Stroke> chosen;
      chosen.reserve(picked.size());
      for (std::size_t i : picked) chosen.push_back(stroke_of(i));
      auto drawn = ink_content(picked, strokes);
      if (chosen.size() >= ink_tiles::kBandedStrokes) drawn->band_ends = ink_tiles::band_ends(chosen.size());
      cx.spawn([tile, chosen = std::move(chosen), drawn = std::move(drawn)](
                   toolkit::WeakEntity<Board> self, toolkit::App& app) -> toolkit::Task<void> {
            auto work = app.background_spawn([chosen, x = tile.x, y = tile.y] { return ink_tiles::draw_tile(chosen, x, y); });
            ink_tiles::DrawnTile made = co_await std::move(work);
            if (made.bands.size() == drawn->band_ends.size()) {
              drawn->bands = std::move(made.bands);
            } else {
              drawn->band_ends.clear();
            }
            (void)self.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
              board.ink.ink_tiles.pending.erase(tile);
              board.ink.ink_tiles.keep(tile, std::move(made.image), drawn, app.clock().now());
              inner.notify();
            });
          })
          .detach();
      return true;
  };
  // A repaint when the changing layer may have held still long enough.
  auto wake_at_settle = [&] {
    if (state.settle_wake) return;
    state.settle_wake = true;
    cx.spawn([](toolkit::WeakEntity<Board> self, toolkit::App& app) -> toolkit::Task<void> {
        co_await app.timer(ink_tiles::kSettle);
        (void)self.update(app, [](Board& board, toolkit::Context<Board>& inner) {
          board.ink.ink_tiles.settle_wake = false;
          inner.notify();
        });
      }).detach();
  };
  auto start_renders = [&] {
    for (const auto& [tile, cell] : missing) {
      if (!start_render(tile, cell)) return;
    }
    for (const auto& [tile, cell] : redo) {
      if (!start_render(tile, cell)) return;
    }
  };
  if (missing.empty()) {
    // These tiles stand in, scaled, for this content at other scales.
    ink_tiles::SharpTiles& kept = state.sharp[key];
    const ink_tiles::DeviceRect shown = device(area);
    if (kept.scale != scale_bits || kept.visible != made.content_hash() || kept.col0 != col0 || kept.col1 != col1 ||
        kept.row0 != row0 || kept.row1 != row1 || kept.tiles.size() != painted.size() || !(kept.shown == shown)) {
      kept.scale = scale_bits;
      kept.visible = made.content_hash();
      kept.content = whole_content();
      kept.shown = shown;
      kept.col0 = col0;
      kept.col1 = col1;
      kept.row0 = row0;
      kept.row1 = row1;
      kept.tiles = std::move(painted_cells);
    }
    // Strokes drawn from tiles need no window paths: dropping theirs once
    // keeps the per-frame pruning of the path caches off settled boards.
    if (!ink.paths.empty() || !ink.meshes.empty()) {
      for (std::size_t index : layer.direct) {
        ink.paths.erase(objects[index].first->id);
        ink.meshes.erase(objects[index].first->id);
      }
    }
    state.tiled.insert(state.tiled.end(), made.ids().begin(), made.ids().end());
    ++state.tiled_layers;
    layer.tiles = std::move(painted);
    if (!redo.empty()) {
      if (settled) {
        start_renders();
      } else {
        wake_at_settle();
      }
    }
    return layer;
  }
  // Repaired tiles become images of their own in the background, kept
  // without a repaint: this frame already shows them, and the next change
  // is then drawn from them.
  for (InkRepair& repair : repairs) {
    if (whole || !repair.render || state.tiles.contains(repair.key) || state.repairing.contains(repair.key)) continue;
    state.repairing.insert(repair.key);
    ++state.repairs_started;
    std::vector<ink_tiles::RedrawnArea> areas = redrawn_areas(repair);
    cx.spawn([key = repair.key, from = repair.from, base = std::move(repair.base), areas = std::move(areas),
              drawn = std::move(repair.content)](
                 toolkit::WeakEntity<Board> self, toolkit::App& app) -> toolkit::Task<void> {
          auto work = app.background_spawn([base, areas, x = key.x, y = key.y] { return ink_tiles::redraw(*base, areas, x, y); });
          ink_tiles::TileImage image = co_await std::move(work);
          (void)self.update(app, [&](Board& board, toolkit::Context<Board>&) {
            board.ink.ink_tiles.repairing.erase(key);
            board.ink.ink_tiles.keep(key, std::move(image), drawn, app.clock().now(), from);
          });
        })
        .detach();
  }
  if (settled) {
    start_renders();
  } else {
    wake_at_settle();
  }
  ++state.path_layers;
  if (!whole) {
    ++state.patched_layers;
    state.tiled.insert(state.tiled.end(), made.ids().begin(), made.ids().end());
    layer.tiles = std::move(painted);
    layer.newer = std::move(newer);
    layer.parts = std::move(parts);
  }
  return layer;
}

void Board::paint_ink_layer(const ink_tiles::Layer& layer,
                            std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                            toolkit::Window& window, toolkit::Context<Board>&) {
  if (layer.tiles) {
    for (const auto& [rect, image] : *layer.tiles) {
      if (!image || !image->valid()) {
        std::fprintf(stderr, "INK_TILE_ERROR %s\n", "tile image missing");
        continue;
      }
      window.painter().paint_raster(*image, rect, toolkit::ObjectFit::Fill);
    }
    for (const auto& [piece, rect, image] : layer.parts) {
      window.painter().push_clip(piece);
      window.painter().paint_raster(*image, rect, toolkit::ObjectFit::Fill);
      window.painter().pop_clip();
    }
    ink_paints += layer.direct.size();
    for (const auto& [rect, indices] : layer.newer) {
      window.painter().push_clip(rect);
      for (std::size_t index : indices) paint_ink(*objects[index].first, objects[index].second, window);
      window.painter().pop_clip();
    }
  } else {
    for (std::size_t index : layer.direct) paint_ink(*objects[index].first, objects[index].second, window);
  }
  for (std::size_t index : layer.live) paint_ink(*objects[index].first, objects[index].second, window);
}

void Board::paint_ink(const model::BoardObject& object, const model::Frame& frame, toolkit::Window& window) {
  const auto* content = std::get_if<model::Ink>(&object.content);
  if (content == nullptr) return;
  const auto points = content->points.items();
  const quro_core::scene::eraser::Trail* local = ink_local_trail(model);
  std::optional<std::vector<std::vector<model::XY>>> pieces;
  if (local != nullptr) pieces = local->left(object.id, points);
  for (const auto& remote : ink.remote_trails) {
    if (pieces) break;
    pieces = remote.trail.left(object.id, points);
  }
  if (pieces) {
    paint_cut(object, std::move(*pieces), frame, window);
    return;
  }
  if (!ink_paint::paintable(points, frame, content->size, content->width)) return;
  const float scale = window.scale_factor();
  const ink_paint::Placed placed{frame, model.pan(), content->size, {bounds.origin.x, bounds.origin.y}, model.zoom(), scale};
  const toolkit::StrokeStyle style{ink_paint::ink_color(content->color), content->width};
  if (auto found = ink.paths.find(object.id); found != ink.paths.end() && found->second.first == placed) {
    ++ink_paints;
    window.painter().stroke_path(found->second.second.mesh->path, found->second.second.transform, style);
    return;
  }
  const float q = ink_paint::quantised_scale(frame, content->size, model.zoom(), scale);
  std::shared_ptr<const ink_mesh::Mesh> mesh;
  if (auto found = ink.meshes.find(object.id); found != ink.meshes.end() && found->second->scale >= q) {
    mesh = found->second;
  } else {
    mesh = ink_mesh::mesh(points, q);
    if (!mesh) return;
    ink.meshes[object.id] = mesh;
  }
  ink_paint::WindowPath path{mesh, ink_paint::ink_map(frame, content->size, model.zoom(), model.pan(), placed.origin)};
  ink.paths[object.id] = {placed, path};
  ++ink_paints;
  window.painter().stroke_path(mesh->path, path.transform, style);
}

void Board::paint_cut(const model::BoardObject& object, std::vector<std::vector<model::XY>> pieces, const model::Frame& frame,
                      toolkit::Window& window) {
  const auto& content = std::get<model::Ink>(object.content);
  const float s = window.scale_factor();
  const ink_paint::Placed placed{frame, model.pan(), content.size, {bounds.origin.x, bounds.origin.y}, model.zoom(), s};
  auto& cached = ink.cut_pictures[object.id];
  if (!(cached.placed == placed) || cached.pieces != pieces || cached.color != content.color ||
      std::bit_cast<std::uint32_t>(cached.width) != std::bit_cast<std::uint32_t>(content.width) || cached.used == 0) {
    // The pieces in device pixels and their extent, widened by half the
    // stroke and the pixels its edges shade.
    const toolkit::Affine map = ink_paint::ink_map(frame, content.size, model.zoom(), model.pan(), placed.origin);
    const toolkit::Affine device{map.xx * s, 0, 0, map.yy * s, map.x0 * s, map.y0 * s};
    double low_x = std::numeric_limits<double>::infinity(), low_y = low_x, high_x = -low_x, high_y = -low_x;
    std::vector<const std::vector<model::XY>*> shown;
    for (const auto& piece : pieces) {
      if (!ink_paint::paintable(piece, frame, content.size, content.width)) continue;
      shown.push_back(&piece);
      for (const model::XY& point : piece) {
        const double x = device.xx * point.x + device.x0;
        const double y = device.yy * point.y + device.y0;
        low_x = std::min(low_x, x);
        high_x = std::max(high_x, x);
        low_y = std::min(low_y, y);
        high_y = std::max(high_y, y);
      }
    }
    const double margin = std::max(std::fabs(device.xx), std::fabs(device.yy)) * content.width * 0.5 + 2;
    // Only the part within the board is ever shown.
    const double x0 = std::max(std::floor(low_x - margin), std::floor(static_cast<double>(bounds.origin.x) * s));
    const double y0 = std::max(std::floor(low_y - margin), std::floor(static_cast<double>(bounds.origin.y) * s));
    const double x1 = std::min(std::ceil(high_x + margin), std::ceil((static_cast<double>(bounds.origin.x) + bounds.size.width) * s));
    const double y1 = std::min(std::ceil(high_y + margin), std::ceil((static_cast<double>(bounds.origin.y) + bounds.size.height) * s));
    cached = {pieces, placed, content.color, content.width, nullptr, {}, 0};
    if (!shown.empty() && x1 > x0 && y1 > y0 && std::isfinite(x0) && std::isfinite(y0) && (x1 - x0) * (y1 - y0) <= 16777216.0) {
      auto picture = std::make_shared<toolkit::Raster>(toolkit::Raster::blank(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)));
      toolkit::SurfacePtr surface(cairo_image_surface_create_for_data(picture->pixels.data(), CAIRO_FORMAT_ARGB32, picture->width,
                                                                      picture->height, picture->stride));
      toolkit::ContextPtr cr(cairo_create(surface.get()));
      const toolkit::Affine shifted{device.xx, 0, 0, device.yy, device.x0 - x0, device.y0 - y0};
      const float q = ink_paint::quantised_scale(frame, content.size, model.zoom(), s);
      for (const auto* piece : shown) {
        if (const auto mesh = ink_mesh::mesh(*piece, q)) {
          toolkit::stroke_built_path(cr.get(), mesh->path, shifted, {ink_paint::ink_color(content.color), content.width});
        }
      }
      cairo_surface_flush(surface.get());
      cached.picture = std::move(picture);
      cached.at = {{static_cast<float>(x0 / s), static_cast<float>(y0 / s)},
                   {static_cast<float>((x1 - x0) / s), static_cast<float>((y1 - y0) / s)}};
    }
  }
  cached.used = paint_count + 1;
  if (cached.picture) window.painter().paint_raster(*cached.picture, cached.at, toolkit::ObjectFit::Fill);
}

void Board::paint_stroke(std::span<const model::XY> points, std::uint32_t color, const model::Frame& frame,
                         toolkit::Window& window, float width, model::XY size) {
  if (!ink_paint::paintable(points, frame, size, width)) return;
  const float q = ink_paint::quantised_scale(frame, size, model.zoom(), window.scale_factor());
  const auto mesh = ink_mesh::mesh(points, q);
  if (!mesh) return;
  window.painter().stroke_path(mesh->path,
                               ink_paint::ink_map(frame, size, model.zoom(), model.pan(), {bounds.origin.x, bounds.origin.y}),
                               {ink_paint::ink_color(color), width});
}

void Board::forget_tiles(Instant now) { (void)ink.ink_tiles.forget(now); }

bool Board::ink_placed(const Uuid& id) const { return ink.paths.contains(id) || std::find(ink.ink_tiles.tiled.begin(), ink.ink_tiles.tiled.end(), id) != ink.ink_tiles.tiled.end();
}

void Board::project_ink(std::vector<model::BoardObject> objects, IdSet ids, toolkit::Context<Board>& cx) {
  if (!std::holds_alternative<gesture::Idle>(model.gesture())) return;
  IdSet given;
  for (const auto& object : objects) given.insert(object.id);
  IdSet managed = shared_inks;
  managed.insert(ids.begin(), ids.end());
  std::erase_if(model.doc.objects, [&](const model::BoardObject& object) {
    return managed.contains(object.id) && !given.contains(object.id);
  });
  for (const auto& object : objects) {
    if (model::BoardObject* existing = model.doc.get_mut(object.id)) {
      *existing = object;
    } else {
      model.doc.objects.push_back(object);
    }
  }
  std::size_t next = 0;
  for (auto& object : model.doc.objects) {
    if (next < objects.size() && given.contains(object.id)) object = objects[next++];
  }
  model.doc.layer();
  model.doc.forget_history(managed);
  shared_inks = std::move(ids);
  if (const auto& target = model.target()) {
    if (shared_inks.contains(*target)) ink_touched = true;
    if (model.doc.get(*target) == nullptr) model.set_target(std::nullopt);
  }
  cx.notify();
}

void Board::set_ink_policy(bool allowed, IdSet editable, toolkit::Context<Board>& cx) {
  ink_allowed = allowed ? Policy::Allowed : Policy::Refused;
  editable_inks = std::move(editable);
  const auto& current = model.gesture();
  if (!allowed && (std::holds_alternative<gesture::Stroke>(current) || std::holds_alternative<gesture::Erasing>(current))) {
    model.abandon();
  }
  if (allowed) model.uncut([&](const Uuid& id) { return object_locked(id); });
  std::vector<Uuid> locked;
  std::vector<Uuid> kept;
  for (const Uuid& id : model.selection()) (object_locked(id) ? locked : kept).push_back(id);
  if (!locked.empty()) model.set_selection(std::move(kept));
  if (const auto* transform = std::get_if<gesture::Transform>(&model.gesture());
      transform != nullptr && object_locked(transform->object)) {
    if (model::BoardObject* object = model.doc.get_mut(transform->object)) object->frame = transform->start_frame;
    model.abandon();
  }
  if (const auto* move = std::get_if<gesture::MoveSelection>(&model.gesture())) {
    const bool hit = std::any_of(move->items.begin(), move->items.end(), [&](const gesture::MoveItem& item) {
      return std::find(locked.begin(), locked.end(), item.id) != locked.end();
    });
    if (hit) {
      for (const auto& item : move->items) {
        if (model::BoardObject* object = model.doc.get_mut(item.id)) object->frame = item.start_frame;
      }
      model.abandon();
    }
  }
  cx.notify();
}

void Board::set_remote_trails(std::span<const HeardTrail> trails, toolkit::Context<Board>& cx) {
  std::vector<ink_paint::RemoteTrail> current = std::move(ink.remote_trails);
  std::vector<ink_paint::RemoteTrail> next;
  bool change = trails.size() != current.size();
  for (const HeardTrail& heard : trails) {
    std::optional<ink_paint::RemoteTrail> kept;
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (current[i].id != heard.id) continue;
      kept = std::move(current[i]);
      current[i] = std::move(current.back());
      current.pop_back();
      break;
    }
    auto fresh = [&](bool finished) {
      return ink_paint::RemoteTrail{quro_core::scene::eraser::Trail(heard.radius, heard.id), heard.id, finished};
    };
    if (!kept) kept = fresh(heard.finished);
    const auto& swept = kept->trail.points();
    bool prefix = swept.size() <= heard.points.size();
    for (std::size_t i = 0; prefix && i < swept.size(); ++i) {
      prefix = swept[i].x == heard.points[i].x && swept[i].y == heard.points[i].y;
    }
    if (!prefix) kept = fresh(kept->finished);
    const std::size_t k = kept->trail.points().size();
    if (k < heard.points.size() || heard.finished != kept->finished) change = true;
    for (std::size_t i = k; i < heard.points.size(); ++i) {
      (void)kept->trail.sweep(model.doc, [&](const Uuid& id) { return heard.erasable.contains(id); }, heard.points[i].x,
                              heard.points[i].y);
    }
    kept->finished = heard.finished;
    next.push_back(std::move(*kept));
  }
  ink.remote_trails = std::move(next);
  if (change) cx.notify();
}

std::vector<Uuid> Board::settled_trails() const {
  std::vector<Uuid> settled;
  for (const auto& remote : ink.remote_trails) {
    if (!remote.finished) continue;
    const bool remaining = std::any_of(remote.trail.cuts().begin(), remote.trail.cuts().end(),
                                       [&](const auto& entry) { return model.doc.get(entry.first) != nullptr; });
    if (!remaining) settled.push_back(remote.id);
  }
  return settled;
}

}  // namespace scene
