// The board's ink: layer plans with tiles, path painting with its caches,
// the projection of the shared strokes, the ink policy and remote eraser
// trails.
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

#include "scene/board/board.h"
#include "scene/board/ink_repair.h"
#include "toolkit/cairo_handles.h"

namespace scene {

namespace {

namespace gesture = model::gesture;
using ink_tiles::kTileSize;

const quro_core::scene::eraser::Trail* ink_local_trail(const model::BoardModel& board) {
  if (const auto* erasing = std::get_if<gesture::Erasing>(&board.gesture())) return &erasing->trail;
  return nullptr;
}

// The trails cutting strokes now: the local one's, then the remote ones'.
struct InkCutting {
  InkCutting(const quro_core::scene::eraser::Trail* local_trail, std::span<const ink_paint::RemoteTrail> remote_trails)
      : local(local_trail), remote(remote_trails) {
    if (local != nullptr) {
      for (const auto& entry : local->cuts()) cut_ids.set(ink_paint::id_bits(entry.first));
    }
    for (const auto& trail : remote) {
      for (const auto& entry : trail.trail.cuts()) cut_ids.set(ink_paint::id_bits(entry.first));
    }
  }

  const quro_core::scene::eraser::Trail* local = nullptr;
  std::span<const ink_paint::RemoteTrail> remote;
  // The bits of the ids of every stroke a trail cuts: a sweep cuts a few
  // strokes of the many a frame asks about.
  std::bitset<ink_paint::kIdBits> cut_ids;

  [[nodiscard]] bool any() const { return local != nullptr || !remote.empty(); }
  // The spans a trail leaves of a stroke it is cutting, the local trail's
  // before any remote one's (as `paint_ink` draws them); null when none is.
  [[nodiscard]] const ink_tiles::Spans* cut_of(const Uuid& id) const {
    if (!cut_ids.test(ink_paint::id_bits(id))) return nullptr;
    if (local != nullptr) {
      if (const auto found = local->cuts().find(id); found != local->cuts().end()) return &found->second;
    }
    for (const auto& trail : remote) {
      if (const auto found = trail.trail.cuts().find(id); found != trail.trail.cuts().end()) return &found->second;
    }
    return nullptr;
  }
};

// Sorts the layer's strokes among the visible objects: selected ones are
// drawn live, the others directly, each with the cut a trail makes of it
// (strokes being cut stay in their tiles, drawn as their pieces). The cuts
// are aligned with `layer.direct`, and empty when nothing is being cut.
std::vector<const ink_tiles::Spans*> ink_sort_layer(const ink_tiles::LayerKey& key,
                                                    std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                                                    std::span<const Uuid> selected, const InkCutting& cutting,
                                                    ink_tiles::Layer& layer, toolkit::ThreadPool& helpers) {
  const bool cut = cutting.any();
  // One slice of the objects sorted; `cuts` is aligned with `direct` while
  // a trail cuts.
  struct Sorted {
    std::vector<std::size_t> direct;
    std::vector<std::size_t> live;
    std::vector<const ink_tiles::Spans*> cuts;
  };
  // Sorting reads every object of a board each frame: a long one is sorted
  // in slices on the helpers, laid end to end after.
  constexpr std::size_t kSortSlice = 16384;
  const std::size_t slices = helpers.slices(objects.size(), kSortSlice);
  std::vector<Sorted> sorted(slices);
  helpers.run_slices(slices, objects.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
    Sorted& into = sorted[slice];
    for (std::size_t i = begin; i < end; ++i) {
      const model::BoardObject& object = *objects[i].first;
      if (!std::holds_alternative<model::Ink>(object.content) || !ink_tiles::in_layer(object, key)) continue;
      if (!selected.empty() && std::find(selected.begin(), selected.end(), object.id) != selected.end()) {
        into.live.push_back(i);
        continue;
      }
      into.direct.push_back(i);
      if (cut) into.cuts.push_back(cutting.cut_of(object.id));
    }
  });
  std::vector<const ink_tiles::Spans*> direct_cuts;
  for (Sorted& slice : sorted) {
    layer.direct.insert(layer.direct.end(), slice.direct.begin(), slice.direct.end());
    layer.live.insert(layer.live.end(), slice.live.begin(), slice.live.end());
    direct_cuts.insert(direct_cuts.end(), slice.cuts.begin(), slice.cuts.end());
  }
  return direct_cuts;
}

// The content hash of all the layer's strokes that are not drawn live, in
// view or not (a zoom changes which are in view): each stroke's shape in
// layer units, in order.
std::uint64_t ink_whole_content(const model::BoardModel& board, const ink_tiles::LayerKey& key,
                                std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                                std::span<const std::size_t> live_list, model::XY origin, const InkCutting& cutting) {
  std::vector<Uuid> live;
  live.reserve(live_list.size());
  for (std::size_t i : live_list) live.push_back(objects[i].first->id);
  const bool cut = cutting.any();
  ink_tiles::Hasher all;
  for (const model::BoardObject& object : board.doc.objects) {
    const auto* ink_content = std::get_if<model::Ink>(&object.content);
    if (ink_content == nullptr || !(ink_tiles::layer_key(object) == key)) continue;
    if (std::find(live.begin(), live.end(), object.id) != live.end()) continue;
    const auto frame = board.doc.frame(object);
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
    if (const ink_tiles::Spans* spans = cut ? cutting.cut_of(object.id) : nullptr) {
      all.u64(spans->size());
      for (const auto& span : *spans) {
        all.u64(std::bit_cast<std::uint64_t>(span.start));
        all.u64(std::bit_cast<std::uint64_t>(span.end));
      }
    }
  }
  return all.finish();
}

// The tile range [first, last) covering [low, high) device pixels, kept
// within ±kMaxTileIndex so that 512 × index fits.
std::pair<std::int64_t, std::int64_t> ink_tile_range(double low, double high) {
  std::int64_t first = ink_repair::floor_to_int(low / kTileSize);
  std::int64_t last = ink_repair::ceil_to_int(high / kTileSize);
  first = std::max(first, -ink_tiles::kMaxTileIndex);
  last = std::min(last, ink_tiles::kMaxTileIndex + 1);
  return std::pair{first, last};
}

// The visible tiles of a layer: the ones whose image is at hand are shown
// from it; each missing one from an older image with its newer strokes over
// it, else from a repair of the image last rendered in its place, else from
// the layer's tiles of another scale, else with its strokes as paths, until
// those paths would cost as much as the whole layer.
ink_repair::TilePlan ink_plan_tiles(ink_tiles::InkTiles& state, const ink_tiles::LayerKey& key, std::uint32_t scale_bits,
                                    const ink_tiles::LayerHashes::Grid& grid, const ink_repair::Placement& placement,
                                    const ink_repair::Strokes& strokes, std::span<const std::size_t> direct,
                                    const ink_tiles::SharpTiles* sharp, toolkit::Bounds area, Board::Instant now,
                                    toolkit::ThreadPool& helpers) {
  ink_repair::TilePlan plan;
  const std::int64_t columns = grid.columns();
  for (std::int64_t row = grid.row0; row < grid.row1; ++row) {
    for (std::int64_t column = grid.col0; column < grid.col1; ++column) {
      const std::size_t cell = static_cast<std::size_t>((row - grid.row0) * columns + (column - grid.col0));
      const std::vector<std::size_t>& picked = grid.cells[cell];
      if (picked.empty()) continue;
      const ink_tiles::TileKey tile{key, scale_bits, static_cast<std::int32_t>(column), static_cast<std::int32_t>(row),
                                    grid.hashes[cell]};
      const toolkit::Bounds rect = placement.tile(column, row);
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
        plan.painted.emplace_back(rect, found->second.first);
        plan.painted_cells.emplace_back(tile.x, tile.y, found->second.first);
        if (state.made_from.contains(tile)) plan.redo.emplace_back(tile, cell);
        continue;
      }
      if (!plan.whole) {
        // An older image whose strokes begin the tile's stands in, with the
        // rest over it; else (a stroke under others changed, was selected
        // or is being cut) the tile's strokes are drawn in its place, and
        // the tiles around keep their images.
        auto older = ink_repair::older_tile(state, tile, picked, strokes.hashes, now);
        // Else the image last rendered in this place serves outside the
        // boxes of the strokes that changed, and inside them the strokes
        // overlapping them are drawn, in order, clipped to them.
        if (!older && ink_repair::repair_tile(state, tile, picked, strokes, direct, now, placement, rect, plan, helpers)) {
          plan.missing.emplace_back(tile, cell);
          continue;
        }
        // Else, at a scale whose tiles have not arrived (a zoom), the
        // layer's tiles of the last scale it was wholly tiled at stand in,
        // scaled.
        if (!older && sharp != nullptr &&
            ink_repair::scaled_tile(*sharp, rect, area, picked, strokes.boxes, direct, placement, plan)) {
          plan.missing.emplace_back(tile, cell);
          continue;
        }
        const bool redrawn = !older;
        if (redrawn) older = std::pair{ink_tiles::TileImage{}, std::size_t{0}};
        if (older->first) plan.painted.emplace_back(rect, std::move(older->first));
        std::vector<std::size_t> over;
        over.reserve(picked.size() - older->second);
        for (std::size_t k = older->second; k < picked.size(); ++k) over.push_back(direct[picked[k]]);
        plan.patch_cost += over.size();
        plan.newer.emplace_back(rect, std::move(over));
        if (redrawn && plan.patch_cost >= direct.size()) plan.whole = true;
      }
      plan.missing.emplace_back(tile, cell);
    }
  }
  return plan;
}

// Starts the render of a tile holding the strokes `picked` (positions in
// the direct list); false once kMaxRenders are in flight.
bool ink_start_render(ink_tiles::InkTiles& state, const ink_tiles::TileKey& tile, std::span<const std::size_t> picked,
                      const ink_repair::Strokes& strokes, toolkit::Context<Board>& cx) {
  if (state.pending.size() > ink_tiles::kMaxRenders - 1) return false;
  if (state.pending.contains(tile)) return true;
  state.pending.insert(tile);
  ++state.renders_started;
  std::vector<ink_tiles::Stroke> chosen;
  chosen.reserve(picked.size());
  for (std::size_t i : picked) chosen.push_back(strokes.stroke(i));
  auto drawn = ink_repair::content_of(picked, strokes);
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
          board.redraw_board(inner);
        });
      })
      .detach();
  return true;
}

// Renders the missing tiles, then the ones shown from repaired images, as
// many as may be in flight.
void ink_start_renders(ink_tiles::InkTiles& state, const ink_repair::TilePlan& plan,
                       const ink_tiles::LayerHashes::Grid& grid, const ink_repair::Strokes& strokes,
                       toolkit::Context<Board>& cx) {
  for (const auto& [tile, cell] : plan.missing) {
    if (!ink_start_render(state, tile, grid.cells[cell], strokes, cx)) return;
  }
  for (const auto& [tile, cell] : plan.redo) {
    if (!ink_start_render(state, tile, grid.cells[cell], strokes, cx)) return;
  }
}

// A repaint when the changing layer may have held still long enough.
void ink_wake_at_settle(ink_tiles::InkTiles& state, toolkit::Context<Board>& cx) {
  if (state.settle_wake) return;
  state.settle_wake = true;
  cx.spawn([](toolkit::WeakEntity<Board> self, toolkit::App& app) -> toolkit::Task<void> {
      co_await app.timer(ink_tiles::kSettle);
      (void)self.update(app, [](Board& board, toolkit::Context<Board>& inner) {
        board.ink.ink_tiles.settle_wake = false;
        board.redraw_board(inner);
      });
    }).detach();
}

// Repaired tiles become images of their own in the background, kept
// without a repaint: this frame already shows them, and the next change
// is then drawn from them.
void ink_keep_repairs(ink_tiles::InkTiles& state, std::vector<ink_repair::Repair>& repairs,
                      const ink_repair::Strokes& strokes, toolkit::Context<Board>& cx) {
  for (ink_repair::Repair& repair : repairs) {
    if (!repair.render || state.tiles.contains(repair.key) || state.repairing.contains(repair.key)) continue;
    state.repairing.insert(repair.key);
    ++state.repairs_started;
    std::vector<ink_tiles::RedrawnArea> areas = ink_repair::areas_of(repair, strokes);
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
}

// Notes the cuts a frame brought the layer up to and, while the local trail
// alone cuts, which trail and revision they are of.
void keep_trail(ink_tiles::SortedLayer& kept, const InkCutting& cutting, const std::vector<const ink_tiles::Spans*>& cuts) {
  if (cutting.local == nullptr || !cutting.remote.empty() || cuts.size() != kept.direct.size()) {
    kept.cuts.clear();
    kept.trail = nullptr;
    return;
  }
  kept.cuts = cuts;
  kept.trail = cutting.local;
  kept.trail_id = cutting.local->id();
  kept.trail_revision = cutting.local->revision();
}

// The cuts of the layer's direct strokes from the last frame's, while the
// same local trail alone cuts the same strokes: only the strokes its steps
// since cut are looked up, each found by where the sweep met it in the
// document, and their positions in the direct list are the ones whose cut
// may have changed. None when the last frame's cuts do not serve (another
// trail, a remote one, a log that no longer reaches back, a stroke not
// where the sweep met it).
std::optional<std::pair<std::vector<const ink_tiles::Spans*>, std::vector<std::size_t>>> trail_steps(
    ink_tiles::SortedLayer& kept, std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
    const std::vector<model::BoardObject>& document, const InkCutting& cutting) {
  const quro_core::scene::eraser::Trail* trail = cutting.local;
  if (trail == nullptr || !cutting.remote.empty() || kept.trail != trail || !(kept.trail_id == trail->id()) ||
      kept.cuts.size() != kept.direct.size() || objects.empty()) {
    return std::nullopt;
  }
  const auto changes = trail->changes_since(kept.trail_revision);
  if (!changes) return std::nullopt;
  // The visible list and the direct list are in document order: the
  // objects' addresses and the visible positions both ascend.
  std::vector<std::size_t> changed;
  changed.reserve(changes->size());
  for (const quro_core::scene::eraser::Trail::Change& change : *changes) {
    if (change.index >= document.size() || !(document[change.index].id == change.id)) return std::nullopt;
    const model::BoardObject* object = &document[change.index];
    const auto visible = std::lower_bound(objects.begin(), objects.end(), object,
                                          [](const auto& entry, const model::BoardObject* at) { return entry.first < at; });
    if (visible == objects.end() || visible->first != object) continue;  // not in view
    const auto level = static_cast<std::size_t>(visible - objects.begin());
    const auto direct = std::lower_bound(kept.direct.begin(), kept.direct.end(), level);
    if (direct == kept.direct.end() || *direct != level) continue;  // another layer's, or selected
    const auto found = trail->cuts().find(change.id);
    if (found == trail->cuts().end()) return std::nullopt;
    const auto k = static_cast<std::size_t>(direct - kept.direct.begin());
    if (kept.cuts[k] == nullptr) kept.cut.push_back(k);
    kept.cuts[k] = &found->second;
    changed.push_back(k);
  }
  kept.trail_revision = trail->revision();
  return std::pair{kept.cuts, std::move(changed)};
}

}  // namespace

std::vector<const ink_tiles::Spans*> Board::sort_layer(const ink_tiles::LayerKey& key,
                                                       std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                                                       ink_tiles::Layer& layer, std::optional<std::vector<std::size_t>>& suspects,
                                                       toolkit::Context<Board>& cx) {
  const InkCutting cutting{ink_local_trail(model), ink.remote_trails};
  toolkit::ThreadPool& helpers = cx.app().frame_helpers();
  const std::span<const Uuid> selected = model.selection();
  if (!walked(objects)) {
    // The hashes are brought up to another list: the next frame sorts anew.
    ink.ink_tiles.sorted.erase(key);
    return ink_sort_layer(key, objects, selected, cutting, layer, helpers);
  }
  ink_tiles::SortedLayer& kept = ink.ink_tiles.sorted[key];
  if (kept.walk != walks) {
    std::vector<const ink_tiles::Spans*> cuts = ink_sort_layer(key, objects, selected, cutting, layer, helpers);
    kept.walk = walks;
    kept.selected.assign(selected.begin(), selected.end());
    kept.direct = layer.direct;
    kept.live = layer.live;
    kept.cut.clear();
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      if (cuts[k] != nullptr) kept.cut.push_back(k);
    }
    keep_trail(kept, cutting, cuts);
    return cuts;
  }
  bool compare_all = false;
  if (!std::equal(selected.begin(), selected.end(), kept.selected.begin(), kept.selected.end())) {
    // Another selection over the same strokes: the ones taken are drawn live
    // and the ones let go return to their places in the direct list; the
    // positions between the first and the last of them are compared.
    auto is_selected = [&](const Uuid& id) { return std::find(selected.begin(), selected.end(), id) != selected.end(); };
    // The direct list is searched once for the selected strokes, most of
    // its ids told apart from them by a few bits.
    std::bitset<ink_paint::kIdBits> selected_bits;
    for (const Uuid& id : selected) selected_bits.set(ink_paint::id_bits(id));
    std::vector<std::size_t> taken;
    for (const std::size_t level : kept.direct) {
      const Uuid& id = objects[level].first->id;
      if (selected_bits.test(ink_paint::id_bits(id)) && is_selected(id)) taken.push_back(level);
    }
    std::vector<std::size_t> given;
    std::vector<std::size_t> live;
    for (const std::size_t level : kept.live) (is_selected(objects[level].first->id) ? live : given).push_back(level);
    std::sort(taken.begin(), taken.end());
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    live.insert(live.end(), taken.begin(), taken.end());
    std::sort(live.begin(), live.end());
    std::vector<std::size_t> direct;
    direct.reserve(kept.direct.size() + given.size());
    auto next_given = given.begin();
    auto next_taken = taken.begin();
    for (const std::size_t level : kept.direct) {
      for (; next_given != given.end() && *next_given < level; ++next_given) direct.push_back(*next_given);
      if (next_taken != taken.end() && *next_taken == level) {
        ++next_taken;
        continue;
      }
      direct.push_back(level);
    }
    direct.insert(direct.end(), next_given, given.end());
    std::vector<std::size_t> moved = taken;
    moved.insert(moved.end(), given.begin(), given.end());
    // Cut positions of the old list do not name the same strokes in the new
    // one: while a trail cuts, every stroke is compared.
    compare_all = cutting.any() || !kept.cut.empty();
    if (!moved.empty() && !compare_all) {
      const auto [low, high] = std::minmax_element(moved.begin(), moved.end());
      const auto first = static_cast<std::size_t>(std::lower_bound(direct.begin(), direct.end(), *low) - direct.begin());
      const auto last = static_cast<std::size_t>(std::upper_bound(direct.begin(), direct.end(), *high) - direct.begin());
      constexpr std::size_t kMaxShifted = 16384;
      if (last - first > kMaxShifted) {
        compare_all = true;
      } else {
        suspects.emplace();
        for (std::size_t k = first; k < last + 1 && k < std::max(direct.size(), kept.direct.size()); ++k) suspects->push_back(k);
      }
    }
    kept.selected.assign(selected.begin(), selected.end());
    kept.direct = std::move(direct);
    kept.live = std::move(live);
    // The cuts kept were aligned with the old list.
    kept.trail = nullptr;
  }
  // The same strokes as the last frame: only the cuts may differ, and
  // only for the strokes the trails cut now or cut then.
  layer.direct = kept.direct;
  layer.live = kept.live;
  if (!compare_all) {
    if (auto cuts = trail_steps(kept, objects, model.doc.objects, cutting)) {
      if (!suspects) suspects.emplace();
      suspects->insert(suspects->end(), cuts->second.begin(), cuts->second.end());
      return std::move(cuts->first);
    }
  }
  if (!compare_all) {
    if (!suspects) suspects.emplace();
    suspects->insert(suspects->end(), kept.cut.begin(), kept.cut.end());
  }
  kept.cut.clear();
  std::vector<const ink_tiles::Spans*> cuts;
  if (!cutting.any()) {
    keep_trail(kept, cutting, cuts);
    return cuts;
  }
  // One pass over the direct list, most ids told apart from the cut ones
  // by a few bits (a map of the layer's ids would cost more to make and
  // let go than this costs each frame).
  cuts.assign(layer.direct.size(), nullptr);
  for (std::size_t k = 0; k < layer.direct.size(); ++k) {
    if (const ink_tiles::Spans* spans = cutting.cut_of(objects[layer.direct[k]].first->id)) {
      cuts[k] = spans;
      kept.cut.push_back(k);
    }
  }
  if (suspects) suspects->insert(suspects->end(), kept.cut.begin(), kept.cut.end());
  keep_trail(kept, cutting, cuts);
  return cuts;
}

ink_tiles::Layer Board::ink_layer(const ink_tiles::LayerKey& key,
                                  std::span<const std::pair<const model::BoardObject*, model::Frame>> objects,
                                  toolkit::Bounds area, toolkit::Window& window, toolkit::Context<Board>& cx) {
  ink_tiles::Layer layer;
  auto& state = ink.ink_tiles;
  const InkCutting cutting{ink_local_trail(model), ink.remote_trails};
  toolkit::ThreadPool& helpers = cx.app().frame_helpers();
  std::optional<std::vector<std::size_t>> suspects;
  const std::vector<const ink_tiles::Spans*> direct_cuts = sort_layer(key, objects, layer, suspects, cx);
  // The cuts kept for the next frame are those the hashes were brought up
  // to: a frame that leaves them as they were sorts anew after.
  if (std::getenv("KELU_INK_OUTLINES") != nullptr) {
    state.sorted.erase(key);
    return layer;
  }

  model::XY origin{0, 0};
  if (key.parent) {
    const auto kind = key.page ? model::AttachmentKind::Page : model::AttachmentKind::Object;
    const auto frame = model.doc.attachment_frame(*key.parent, kind, key.page.value_or(0));
    if (!frame) {
      state.sorted.erase(key);
      return layer;
    }
    origin = frame->position;
  }
  const float s = window.scale_factor();
  const float zoom = model.zoom();
  const ink_repair::Placement placement{
      s, zoom * s, ink_repair::round_to_int((static_cast<double>(origin.x) * zoom + model.pan().x + bounds.origin.x) * s),
      ink_repair::round_to_int((static_cast<double>(origin.y) * zoom + model.pan().y + bounds.origin.y) * s)};

  // Per direct stroke: its placement (scale, offset), hash and device box,
  // kept from frame to frame and made again only for strokes that changed.
  // The tile strokes themselves are made only for missing tiles.
  ink_tiles::LayerHashes& made = state.hashes[key];
  std::optional<std::span<const std::size_t>> only;
  if (suspects) only = *suspects;
  (void)made.update(objects, layer.direct, placement.pixel_scale, origin, direct_cuts, &helpers, only);
  const std::uint64_t hash = made.layer_hash();
  const auto now = cx.app().clock().now();
  bool settled = false;
  if (auto found = state.layers.find(key); found != state.layers.end() && found->second.first == hash) {
    settled = now - found->second.second >= ink_tiles::kSettle;
  } else {
    state.layers[key] = {hash, now};
  }

  const auto ox = static_cast<double>(placement.ox);
  const auto oy = static_cast<double>(placement.oy);
  const auto [row0, row1] = ink_tile_range(area.origin.y * s - oy, (area.origin.y + area.size.height) * s - oy);
  const auto [col0, col1] = ink_tile_range(area.origin.x * s - ox, (area.origin.x + area.size.width) * s - ox);
  const std::uint32_t scale_bits = std::bit_cast<std::uint32_t>(placement.pixel_scale);
  // The layer's tiles of another scale, when they hold this very content.
  const ink_tiles::SharpTiles* sharp = nullptr;
  if (auto found = state.sharp.find(key); found != state.sharp.end()) {
    found->second.used = now;
    if (found->second.scale != scale_bits &&
        (found->second.visible == made.content_hash() ||
         found->second.content == ink_whole_content(model, key, objects, layer.live, origin, cutting))) {
      sharp = &found->second;
    }
  }
  // The tile stroke of a stroke of the direct list.
  const std::span<const std::pair<model::XY, model::XY>> placements = made.placements();
  auto stroke_of = [&](std::size_t i) {
    const auto& content = std::get<model::Ink>(objects[layer.direct[i]].first->content);
    return ink_tiles::Stroke{content.points, placements[i].first, placements[i].second, content.color, content.width, made.cuts()[i]};
  };
  // A stroke a tile held that the direct list lacks, found among the
  // layer's selected strokes (sorted by hash at the first ask).
  std::optional<std::vector<std::pair<std::uint64_t, ink_tiles::Stroke>>> live_strokes;
  auto lost_of = [&](std::uint64_t base) -> std::optional<ink_tiles::Stroke> {
    if (!live_strokes) {
      live_strokes.emplace();
      for (std::size_t i : layer.live) {
        if (auto placed = made.placed(objects[i])) live_strokes->push_back(std::move(*placed));
      }
      std::sort(live_strokes->begin(), live_strokes->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const auto found = std::lower_bound(live_strokes->begin(), live_strokes->end(), base,
                                        [](const auto& entry, std::uint64_t hash) { return entry.first < hash; });
    if (found == live_strokes->end() || found->first != base) return std::nullopt;
    return found->second;
  };
  // What the cut strokes' differences were is kept for one erasing only.
  if (!cutting.any()) state.cut_differences.clear();
  // Where a stroke came from, when it is an eraser piece.
  const model::PieceSources& pieces = model.doc.pieces();
  auto piece_of = [&](std::size_t i) -> const model::PieceSource* {
    const auto found = pieces.find(made.ids()[i]);
    return found == pieces.end() ? nullptr : &found->second;
  };
  const ink_repair::Strokes strokes{made.hashes(), made.bases(), made.boxes(), made.cuts(), stroke_of, lost_of,
                                    cutting.any() ? &state.cut_differences : nullptr, made.ids(), piece_of};
  // The strokes of each visible tile, in layer order, and their tile hashes.
  const ink_tiles::LayerHashes::Grid& grid = made.grid(col0, col1, row0, row1, &helpers);
  ink_repair::TilePlan plan = ink_plan_tiles(state, key, scale_bits, grid, placement, strokes, layer.direct, sharp, area, now,
                                               helpers);

  if (plan.missing.empty()) {
    // These tiles stand in, scaled, for this content at other scales.
    ink_tiles::SharpTiles& kept = state.sharp[key];
    const ink_tiles::DeviceRect shown = placement.device(area);
    if (kept.scale != scale_bits || kept.visible != made.content_hash() || kept.col0 != col0 || kept.col1 != col1 ||
        kept.row0 != row0 || kept.row1 != row1 || kept.tiles.size() != plan.painted.size() || !(kept.shown == shown)) {
      kept.scale = scale_bits;
      kept.visible = made.content_hash();
      kept.content = ink_whole_content(model, key, objects, layer.live, origin, cutting);
      kept.shown = shown;
      kept.col0 = col0;
      kept.col1 = col1;
      kept.row0 = row0;
      kept.row1 = row1;
      kept.tiles = std::move(plan.painted_cells);
    }
    kept.used = now;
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
    layer.tiles = std::move(plan.painted);
    if (!plan.redo.empty()) {
      if (settled) {
        ink_start_renders(state, plan, grid, strokes, cx);
      } else {
        ink_wake_at_settle(state, cx);
      }
    }
    return layer;
  }
  if (!plan.whole) ink_keep_repairs(state, plan.repairs, strokes, cx);
  if (settled) {
    ink_start_renders(state, plan, grid, strokes, cx);
  } else {
    ink_wake_at_settle(state, cx);
  }
  ++state.path_layers;
  if (!plan.whole) {
    ++state.patched_layers;
    state.tiled.insert(state.tiled.end(), made.ids().begin(), made.ids().end());
    layer.tiles = std::move(plan.painted);
    layer.newer = std::move(plan.newer);
    layer.parts = std::move(plan.parts);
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
    if (ink.meshes.insert_or_assign(object.id, mesh).second) pruned_.cached_since.push_back(object.id);
  }
  ink_paint::WindowPath path{mesh, ink_paint::ink_map(frame, content->size, model.zoom(), model.pan(), placed.origin)};
  if (ink.paths.insert_or_assign(object.id, std::pair{placed, path}).second) pruned_.cached_since.push_back(object.id);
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

void Board::forget_tiles(Instant now, Instant painted_from) { (void)ink.ink_tiles.forget(now, painted_from); }

bool Board::ink_placed(const Uuid& id) const { return ink.paths.contains(id) || std::find(ink.ink_tiles.tiled.begin(), ink.ink_tiles.tiled.end(), id) != ink.ink_tiles.tiled.end();
}

void Board::project_ink(std::vector<model::BoardObject> objects, IdSet ids, toolkit::Context<Board>& cx) {
  if (!std::holds_alternative<gesture::Idle>(model.gesture())) return;
  IdSet given;
  for (const auto& object : objects) given.insert(object.id);
  IdSet managed = shared_inks;
  managed.insert(ids.begin(), ids.end());
  const std::optional<Uuid> target_before = model.target();
  const InkChange touched = ink_change(objects, given, managed);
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
  model.doc.rewrote_objects();
  model.doc.layer();
  model.doc.forget_history(managed);
  shared_inks = std::move(ids);
  if (const auto& target = model.target()) {
    if (shared_inks.contains(*target)) ink_touched = true;
    if (model.doc.get(*target) == nullptr) model.set_target(std::nullopt);
  }
  // Strokes that came, went or changed in place show only on the board;
  // anything else (a new order, another kind of object, the target gone)
  // may show beyond it. The board is painted whole: its ink layer draws
  // them again from older tiles and repairs whole runs of strokes, beyond
  // the strokes' own boxes.
  if (!touched.areas || model.target() != target_before || !same_order(touched.order, model.doc.objects)) {
    cx.notify();
  } else if (!touched.areas->empty()) {
    redraw_board(cx);
  }
}

Board::InkChange Board::ink_change(std::span<const model::BoardObject> objects, const IdSet& given,
                                   const IdSet& managed) const {
  InkChange change;
  std::vector<toolkit::Bounds> areas;
  bool reachable = true;
  const auto touch = [&](const model::BoardObject& object) {
    if (const auto reach = object_reach(object)) {
      areas.push_back(*reach);
    } else {
      reachable = false;
    }
  };
  for (const auto& object : model.doc.objects) {
    change.order.push_back(object.id);
    if (managed.contains(object.id) && !given.contains(object.id)) touch(object);  // going
  }
  for (const auto& object : objects) {
    const model::BoardObject* existing = model.doc.get(object.id);
    if (existing != nullptr && same_ink(*existing, object)) continue;
    if (existing != nullptr) touch(*existing);
    touch(object);
  }
  if (reachable) change.areas = std::move(areas);
  return change;
}

bool Board::same_order(std::span<const Uuid> before, std::span<const model::BoardObject> now) {
  // What stayed keeps its order (new strokes may come anywhere: their areas
  // are painted again).
  IdSet was(before.begin(), before.end());
  IdSet is;
  for (const auto& object : now) is.insert(object.id);
  auto from = before.begin();
  for (const auto& object : now) {
    if (!was.contains(object.id)) continue;
    while (from != before.end() && !is.contains(*from)) ++from;
    if (from == before.end() || *from != object.id) return false;
    ++from;
  }
  return true;
}

bool Board::same_ink(const model::BoardObject& a, const model::BoardObject& b) {
  const auto* x = std::get_if<model::Ink>(&a.content);
  const auto* y = std::get_if<model::Ink>(&b.content);
  if (x == nullptr || y == nullptr) return false;
  const auto xs = x->points.items();
  const auto ys = y->points.items();
  const bool same_points = x->points.shares_with(y->points) ||
                           std::equal(xs.begin(), xs.end(), ys.begin(), ys.end(), [](const model::XY& p, const model::XY& q) {
                             return p.x == q.x && p.y == q.y;
                           });
  const bool same_attachment =
      a.attachment.has_value() == b.attachment.has_value() &&
      (!a.attachment || (a.attachment->kind == b.attachment->kind && a.attachment->page == b.attachment->page &&
                         a.attachment->parent == b.attachment->parent &&
                         a.attachment->base_size.x == b.attachment->base_size.x &&
                         a.attachment->base_size.y == b.attachment->base_size.y));
  return same_points && x->color == y->color && x->width == y->width && x->size.x == y->size.x &&
         x->size.y == y->size.y && a.frame.position.x == b.frame.position.x && a.frame.position.y == b.frame.position.y &&
         a.frame.size.x == b.frame.size.x && a.frame.size.y == b.frame.size.y && same_attachment && a.name == b.name;
}

void Board::set_ink_policy(bool allowed, IdSet editable, toolkit::Context<Board>& cx) {
  const Policy policy = allowed ? Policy::Allowed : Policy::Refused;
  // The class hands the policy over at every projection of the shared
  // ink: one that changes nothing draws nothing.
  bool changed = policy != ink_allowed || editable != editable_inks ||
                 !std::holds_alternative<gesture::Idle>(model.gesture());
  ink_allowed = policy;
  editable_inks = std::move(editable);
  const auto& current = model.gesture();
  if (!allowed && (std::holds_alternative<gesture::Stroke>(current) || std::holds_alternative<gesture::Erasing>(current))) {
    model.abandon();
  }
  if (allowed) model.uncut([&](const Uuid& id) { return object_locked(id); });
  std::vector<Uuid> locked;
  std::vector<Uuid> kept;
  for (const Uuid& id : model.selection()) (object_locked(id) ? locked : kept).push_back(id);
  if (!locked.empty()) {
    model.set_selection(std::move(kept));
    changed = true;
  }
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
  if (changed) cx.notify();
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
  if (change) redraw_board(cx);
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
