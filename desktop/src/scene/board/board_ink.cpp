// The board's ink: layer plans with tiles, path painting with its caches,
// the projection of the shared strokes, the ink policy and remote eraser
// trails.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <tuple>

#include "scene/board/board.h"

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

// Shows a missing tile from the image last rendered in its place when the
// two differ only in strokes whose boxes are small next to the tile: the
// image outside those boxes goes to `parts`, and per box the tile's strokes
// overlapping it go to `newer`, drawn clipped to it. False (nothing added)
// when there is no such image, the shared strokes changed order, or the
// boxes hold as many strokes as the tile.
template <typename Logical>
bool ink_repair_tile(ink_tiles::InkTiles& state, const ink_tiles::TileKey& tile, std::span<const std::size_t> picked,
                     std::span<const std::uint64_t> hashes, std::span<const ink_tiles::StrokeBox> boxes,
                     std::span<const std::size_t> direct, Board::Instant now, const Logical& logical, toolkit::Bounds rect,
                     std::vector<std::tuple<toolkit::Bounds, toolkit::Bounds, ink_tiles::TileImage>>& parts,
                     std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>>& newer, std::size_t& patch_cost) {
  ink_tiles::TileKey place = tile;
  place.hash = 0;
  const auto newest = state.newest.find(place);
  if (newest == state.newest.end()) return false;
  const auto image = state.tiles.find(newest->second);
  const auto content = state.contents.find(newest->second);
  if (image == state.tiles.end() || !image->second.first || content == state.contents.end() || !content->second) return false;
  std::vector<std::uint64_t> tile_hashes;
  std::vector<ink_tiles::StrokeBox> tile_boxes;
  tile_hashes.reserve(picked.size());
  tile_boxes.reserve(picked.size());
  for (std::size_t k : picked) {
    tile_hashes.push_back(hashes[k]);
    tile_boxes.push_back(boxes[k]);
  }
  const auto areas = ink_tiles::changed_areas(*content->second, tile_hashes, tile_boxes, tile.x, tile.y);
  if (!areas) return false;
  std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>> redrawn;
  std::size_t cost = 0;
  for (const ink_tiles::DeviceRect& area : *areas) {
    std::vector<std::size_t> over;
    for (std::size_t k = 0; k < picked.size(); ++k) {
      if (ink_tiles::overlaps(tile_boxes[k], area)) over.push_back(direct[picked[k]]);
    }
    cost += over.size();
    if (cost >= picked.size()) return false;
    redrawn.emplace_back(logical(area), std::move(over));
  }
  image->second.second = now;
  std::vector<toolkit::Bounds> holes;
  holes.reserve(redrawn.size());
  for (const auto& entry : redrawn) holes.push_back(entry.first);
  for (const toolkit::Bounds& piece : subtract(rect, holes)) parts.emplace_back(piece, rect, image->second.first);
  for (auto& entry : redrawn) {
    if (!entry.second.empty()) newer.push_back(std::move(entry));
  }
  patch_cost += cost;
  ++state.repaired_tiles;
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
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const model::BoardObject& object = *objects[i].first;
    const auto* content = std::get_if<model::Ink>(&object.content);
    if (content == nullptr || !(ink_tiles::layer_key(object) == key)) continue;
    bool live = std::find(selected.begin(), selected.end(), object.id) != selected.end();
    if (!live && (local_trail != nullptr || !ink.remote_trails.empty())) {
      const auto points = content->points.items();
      if (local_trail != nullptr && local_trail->left(object.id, points)) live = true;
      for (const auto& remote : ink.remote_trails) {
        if (!live && remote.trail.left(object.id, points)) live = true;
      }
    }
    (live ? layer.live : layer.direct).push_back(i);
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
  (void)made.update(objects, layer.direct, pixel_scale, origin);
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
        painted.emplace_back(rect, found->second.first);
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
          if (!older && ink_repair_tile(state, tile, picked, hashes, boxes, layer.direct, now, logical, rect, parts, newer,
                                        patch_cost)) {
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
  if (missing.empty()) {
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
    return layer;
  }
  if (settled) {
    for (const auto& [tile, cell] : missing) {
      if (state.pending.size() > ink_tiles::kMaxRenders - 1) break;
      if (state.pending.contains(tile)) continue;
      state.pending.insert(tile);
      ++state.renders_started;
      const std::vector<std::size_t>& picked = grid.cells[cell];
      std::vector<ink_tiles::Stroke> chosen;
      chosen.reserve(picked.size());
      auto drawn = std::make_shared<ink_tiles::TileContent>();
      drawn->hashes.reserve(picked.size());
      drawn->boxes.reserve(picked.size());
      for (std::size_t i : picked) {
        const auto& content = std::get<model::Ink>(objects[layer.direct[i]].first->content);
        chosen.push_back({content.points, placements[i].first, placements[i].second, content.color, content.width});
        drawn->hashes.push_back(hashes[i]);
        drawn->boxes.push_back(boxes[i]);
      }
      drawn->sorted = drawn->hashes;
      std::sort(drawn->sorted.begin(), drawn->sorted.end());
      cx.spawn([tile, chosen = std::move(chosen), drawn = std::shared_ptr<const ink_tiles::TileContent>(std::move(drawn))](
                   toolkit::WeakEntity<Board> self, toolkit::App& app) -> toolkit::Task<void> {
            auto work = app.background_spawn([chosen, x = tile.x, y = tile.y] { return ink_tiles::draw(chosen, x, y); });
            ink_tiles::TileImage image = co_await std::move(work);
            (void)self.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
              board.ink.ink_tiles.pending.erase(tile);
              board.ink.ink_tiles.keep(tile, std::move(image), drawn, app.clock().now());
              inner.notify();
            });
          })
          .detach();
    }
  } else if (!state.settle_wake) {
    state.settle_wake = true;
    cx.spawn([](toolkit::WeakEntity<Board> self, toolkit::App& app) -> toolkit::Task<void> {
        co_await app.timer(ink_tiles::kSettle);
        (void)self.update(app, [](Board& board, toolkit::Context<Board>& inner) {
          board.ink.ink_tiles.settle_wake = false;
          inner.notify();
        });
      }).detach();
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
    for (const auto& piece : *pieces) paint_stroke(piece, content->color, frame, window, content->width, content->size);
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
