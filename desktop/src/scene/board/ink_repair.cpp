// Missing tiles shown from the images at hand: older images with newer
// strokes over them, repairs of images of other content, and tiles of
// another scale.
#include "scene/board/ink_repair.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

#include "scene/board/ink_paint.h"
#include "toolkit/thread_pool.h"

namespace scene::ink_repair {

std::int64_t round_to_int(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::int64_t floor_to_int(double value) { return round_to_int(std::floor(value)); }
std::int64_t ceil_to_int(double value) { return round_to_int(std::ceil(value)); }

toolkit::Bounds Placement::logical(const ink_tiles::DeviceRect& r) const {
  return toolkit::Bounds{{static_cast<float>((static_cast<double>(ox) + static_cast<double>(r.x0)) / s),
                          static_cast<float>((static_cast<double>(oy) + static_cast<double>(r.y0)) / s)},
                         {static_cast<float>(static_cast<double>(r.x1 - r.x0) / s),
                          static_cast<float>(static_cast<double>(r.y1 - r.y0) / s)}};
}

ink_tiles::DeviceRect Placement::device(const toolkit::Bounds& r) const {
  return ink_tiles::DeviceRect{floor_to_int(static_cast<double>(r.origin.x) * s - static_cast<double>(ox)),
                               floor_to_int(static_cast<double>(r.origin.y) * s - static_cast<double>(oy)),
                               ceil_to_int((static_cast<double>(r.origin.x) + r.size.width) * s - static_cast<double>(ox)),
                               ceil_to_int((static_cast<double>(r.origin.y) + r.size.height) * s - static_cast<double>(oy))};
}

toolkit::Bounds Placement::tile(std::int64_t column, std::int64_t row) const {
  const double tx0 = static_cast<double>(ink_tiles::kTileSize) * column;
  const double ty0 = static_cast<double>(ink_tiles::kTileSize) * row;
  return toolkit::Bounds{{static_cast<float>((static_cast<double>(ox) + tx0) / s), static_cast<float>((static_cast<double>(oy) + ty0) / s)},
                         {ink_tiles::kTileSize / s, ink_tiles::kTileSize / s}};
}

toolkit::Bounds Placement::scaled(double ratio, double x0, double y0, double x1, double y1) const {
  return toolkit::Bounds{{static_cast<float>((static_cast<double>(ox) + x0 * ratio) / s),
                          static_cast<float>((static_cast<double>(oy) + y0 * ratio) / s)},
                         {static_cast<float>((x1 - x0) * ratio / s), static_cast<float>((y1 - y0) * ratio / s)}};
}

std::vector<ink_tiles::RedrawnArea> areas_of(const Repair& repair, const Strokes& strokes) {
  std::vector<ink_tiles::RedrawnArea> areas;
  areas.reserve(repair.areas.size());
  for (const auto& [rect, over] : repair.areas) {
    ink_tiles::RedrawnArea area{{rect}, {}};
    area.strokes.reserve(over.size());
    for (std::size_t i : over) area.strokes.push_back(strokes.stroke(i));
    areas.push_back(std::move(area));
  }
  return areas;
}

// What stands in for a missing tile: the newest cached image of the same
// place whose strokes are the first k of the tile's `picked` strokes, with
// at most kMaxNewer strokes left after them; (no image, 0) when the tile has
// few enough strokes to draw them all. Refreshes the image's last use.
std::optional<std::pair<ink_tiles::TileImage, std::size_t>> older_tile(ink_tiles::InkTiles& state, ink_tiles::TileKey key,
                                                                       std::span<const std::size_t> picked,
                                                                       std::span<const std::uint64_t> hashes, Instant now) {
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

namespace {

// What a tile holds but for its sorted bases.
std::shared_ptr<ink_tiles::TileContent> unsorted_content(std::span<const std::size_t> kept, const Strokes& strokes) {
  auto content = std::make_shared<ink_tiles::TileContent>();
  content->hashes.reserve(kept.size());
  content->boxes.reserve(kept.size());
  content->bases.reserve(kept.size());
  content->cuts.reserve(kept.size());
  bool cut = false;
  for (std::size_t k : kept) {
    content->hashes.push_back(strokes.hashes[k]);
    content->boxes.push_back(strokes.boxes[k]);
    content->bases.push_back(strokes.bases[k]);
    content->cuts.push_back(strokes.cuts[k]);
    cut = cut || strokes.cuts[k] != nullptr;
  }
  if (cut && !strokes.ids.empty()) {
    content->ids.reserve(kept.size());
    for (std::size_t k : kept) content->ids.push_back(strokes.ids[k]);
  }
  return content;
}

// Whether the strokes `picked` (positions in the direct list) are what
// `old` holds but for strokes it holds cut, each become, in its place, the
// pieces of the very spans it was cut to (the eraser sweep drawn in `old`
// ended): the image of `old` then shows them already, as the tiles draw a
// cut stroke's spans as the pieces they become. The ends of the runs of
// `old`, counted in the picked strokes (none when it has no runs), and the
// bases of the strokes cut and of their pieces; none when anything else
// differs.
struct Became {
  std::vector<std::size_t> ends;
  std::vector<std::uint64_t> cut;
  std::vector<std::uint64_t> pieces;
};
std::optional<Became> became_pieces(const ink_tiles::TileContent& old, std::span<const std::size_t> picked,
                                                      const Strokes& strokes) {
  const std::size_t count = old.hashes.size();
  if (!strokes.piece || strokes.ids.empty() || old.ids.size() != count || old.cuts.size() != count) return std::nullopt;
  Became became;
  std::vector<std::size_t>& ends = became.ends;
  ends.reserve(old.band_ends.size());
  std::size_t run = 0;
  std::size_t k = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (; run < old.band_ends.size() && old.band_ends[run] <= i; ++run) ends.push_back(k);
    // The same stroke drawn the same way (cut alike, if at all).
    if (k < picked.size() && strokes.hashes[picked[k]] == old.hashes[i]) {
      ++k;
      continue;
    }
    const ink_tiles::Spans* spans = old.cut(i);
    if (spans == nullptr) return std::nullopt;
    for (const auto& span : *spans) {
      if (k >= picked.size() || strokes.cuts[picked[k]] != nullptr) return std::nullopt;
      const quro_core::scene::model::PieceSource* source = strokes.piece(picked[k]);
      if (source == nullptr || source->source != old.ids[i] || source->start != span.start || source->end != span.end) {
        return std::nullopt;
      }
      became.pieces.push_back(strokes.bases[picked[k]]);
      ++k;
    }
    became.cut.push_back(old.base(i));
  }
  for (; run < old.band_ends.size(); ++run) ends.push_back(k);
  if (became.cut.empty() || k != picked.size()) return std::nullopt;
  return became;
}

}  // namespace

// What a tile holds: the strokes `kept` (positions in the direct list).
std::shared_ptr<ink_tiles::TileContent> content_of(std::span<const std::size_t> kept, const Strokes& strokes) {
  auto content = unsorted_content(kept, strokes);
  content->sorted = content->bases;
  std::sort(content->sorted.begin(), content->sorted.end());
  return content;
}

namespace {

// `redrawn` with what the chosen strokes hold made already (in their order,
// as `unsorted_content` makes it); none past `most` strokes differing, and
// how many did in `differing`, as `changed_areas`.
std::optional<std::pair<Areas, std::size_t>> redrawn_from(const ink_tiles::TileContent& old, const ink_tiles::TileKey& tile,
                                                          std::span<const std::size_t> chosen, const ink_tiles::TileContent& now,
                                                          const Strokes& strokes, std::size_t most = SIZE_MAX,
                                                          std::size_t* differing = nullptr) {
  const std::span<const ink_tiles::StrokeBox> tile_boxes = now.boxes;
  const ink_tiles::TileStrokes tile_strokes{now.hashes,
                                            now.bases,
                                            now.boxes,
                                            now.cuts,
                                            [&](std::size_t k) { return strokes.stroke(chosen[k]); },
                                            nullptr,
                                            strokes.differences};
  const auto areas = ink_tiles::changed_areas(old, tile_strokes, tile.x, tile.y, most, differing);
  if (!areas) return std::nullopt;
  Areas drawn;
  drawn.reserve(areas->size());
  if (areas->empty()) return std::pair{std::move(drawn), std::size_t{0}};
  // The areas lie about the change, mostly a small part of the tile: a
  // stroke clear of their bounds is clear of each.
  ink_tiles::DeviceRect bounds = areas->front();
  for (const ink_tiles::DeviceRect& area : *areas) {
    bounds = {std::min(bounds.x0, area.x0), std::min(bounds.y0, area.y0), std::max(bounds.x1, area.x1), std::max(bounds.y1, area.y1)};
    drawn.emplace_back(area, std::vector<std::size_t>{});
  }
  std::size_t cost = 0;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    if (!ink_tiles::overlaps(tile_boxes[k], bounds)) continue;
    for (auto& [area, over] : drawn) {
      if (!ink_tiles::overlaps(tile_boxes[k], area)) continue;
      over.push_back(chosen[k]);
      ++cost;
    }
  }
  return std::pair{std::move(drawn), cost};
}

}  // namespace

// Where `old` differs from the strokes `chosen` (positions in the direct
// list) of tile `tile`, with the strokes overlapping each area and their
// count; none as `changed_areas`.
std::optional<std::pair<Areas, std::size_t>> redrawn(const ink_tiles::TileContent& old, const ink_tiles::TileKey& tile,
                                                     std::span<const std::size_t> chosen, const Strokes& strokes) {
  return redrawn_from(old, tile, chosen, *unsorted_content(chosen, strokes), strokes);
}

namespace {

// The fewest strokes a run's redrawing is shared out by, per thread.
constexpr std::size_t kSharedStrokes = 64;

// A repair of a tile drawn in runs, made from `old` (what `base` was drawn
// from, with the pictures of its runs) for the strokes `picked` (positions
// in the direct list), which hold the strokes both share in the same order:
// each stroke keeps the run it was in (a stroke new to the tile joins the
// run of the stroke below it), each run that lost or gained strokes is drawn
// again from its own strokes within their boxes only, and the runs are laid
// over one another there. So a stroke taken from under many others draws again
// the few of its run there, not all. `content` is what the picked strokes
// hold but for their runs and sorted bases, which are filled in. The image,
// what it holds with its runs, and the count of strokes drawn.
std::tuple<ink_tiles::TileImage, std::shared_ptr<const ink_tiles::TileContent>, std::size_t> band_repair(
    const ink_tiles::TileContent& old, const toolkit::Raster& base, const ink_tiles::TileKey& tile,
    std::span<const std::size_t> picked, std::shared_ptr<ink_tiles::TileContent> content, const Strokes& strokes,
    toolkit::ThreadPool& helpers) {
  const std::size_t bands = old.bands.size();
  // The run of each old stroke, and of each new one.
  auto old_band = [&](std::size_t i) {
    return static_cast<std::size_t>(std::upper_bound(old.band_ends.begin(), old.band_ends.end(), i) - old.band_ends.begin());
  };
  std::vector<std::size_t> band_of(picked.size(), 0);
  // Per stroke, where the old content held it (the count of old strokes
  // when it did not).
  std::vector<std::size_t> old_at(picked.size(), old.hashes.size());
  std::size_t at = 0;
  std::size_t band = 0;
  for (std::size_t k = 0; k < picked.size(); ++k) {
    const std::uint64_t stroke_base = content->bases[k];
    // Where both hold the strokes in the same places nothing is searched.
    if ((at < old.hashes.size() && old.base(at) == stroke_base) ||
        (at + 1 < old.hashes.size() && old.base(at + 1) == stroke_base) ||
        std::binary_search(old.sorted.begin(), old.sorted.end(), stroke_base)) {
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
  // An old stroke found above is held by the new content too.
  std::vector<std::uint8_t> kept(old.hashes.size(), 0);
  for (const std::size_t i : old_at) {
    if (i < kept.size()) kept[i] = 1;
  }
  // The bases sorted, made from the old ones as the strokes found above
  // tell (sorting a crowded tile's anew would cost more than its repair):
  // less those of the old strokes not found, with those of the new ones.
  std::vector<std::uint64_t> lost;
  std::vector<std::uint64_t> gained;
  for (std::size_t i = 0; i < old.hashes.size(); ++i) {
    if (kept[i] == 0) lost.push_back(old.base(i));
  }
  for (std::size_t k = 0; k < picked.size(); ++k) {
    if (old_at[k] == old.hashes.size()) gained.push_back(content->bases[k]);
  }
  std::sort(lost.begin(), lost.end());
  std::sort(gained.begin(), gained.end());
  std::vector<std::uint64_t> still;
  still.reserve(old.sorted.size());
  std::set_difference(old.sorted.begin(), old.sorted.end(), lost.begin(), lost.end(), std::back_inserter(still));
  content->sorted.reserve(still.size() + gained.size());
  std::merge(still.begin(), still.end(), gained.begin(), gained.end(), std::back_inserter(content->sorted));
  // A stroke a run lost or gained whole changed it only where its ink lies;
  // a lost one is known by its box alone once the layer no longer shows it.
  auto add_ink = [](std::vector<ink_tiles::StrokeBox>& boxes, const ink_tiles::Stroke& stroke) {
    const std::vector<ink_tiles::StrokeBox> ink = ink_tiles::ink_boxes(stroke);
    boxes.insert(boxes.end(), ink.begin(), ink.end());
  };
  for (std::size_t i = 0; i < old.hashes.size(); ++i) {
    if (kept[i] == 0 && !std::binary_search(content->sorted.begin(), content->sorted.end(), old.base(i))) {
      std::vector<ink_tiles::StrokeBox>& boxes = changed[std::min(old_band(i), bands - 1)];
      std::optional<ink_tiles::Stroke> lost = strokes.lost ? strokes.lost(old.base(i)) : std::nullopt;
      if (!lost) {
        boxes.push_back(old.boxes[i]);
        continue;
      }
      if (!old.cuts.empty()) lost->cut = old.cuts[i];
      add_ink(boxes, *lost);
    }
  }
  for (std::size_t k = 0; k < picked.size(); ++k) {
    if (old_at[k] == old.hashes.size()) {
      add_ink(changed[band_of[k]], strokes.stroke(picked[k]));
    } else if (old.hashes[old_at[k]] != content->hashes[k]) {
      // Cut apart from what the run was drawn with: drawn again only where
      // the two cuts differ.
      ink_tiles::add_cut_difference(changed[band_of[k]], strokes, picked[k], old.hashes[old_at[k]], old.cut(old_at[k]));
    }
  }
  // Each changed run is drawn once for all the places it changed: the exact
  // union of their boxes (merged into bounds, a few tall boxes would take
  // in many strokes the places never meet), with the run's strokes whose
  // boxes overlap a part of it.
  std::size_t drawn = 0;
  std::vector<ink_tiles::DeviceRect> rects;
  content->bands = old.bands;
  std::vector<std::pair<std::size_t, std::vector<ink_tiles::DeviceRect>>> covers;
  for (std::size_t b = 0; b < bands; ++b) {
    if (changed[b].empty() || !old.bands[b]) continue;
    std::vector<ink_tiles::DeviceRect> parts = ink_tiles::box_cover(changed[b], tile.x, tile.y);
    if (!parts.empty()) covers.emplace_back(b, std::move(parts));
  }
  // The runs' pictures are apart and a run's parts are disjoint, so each run
  // is drawn in groups of its parts, all at once on threads of their own:
  // as many groups a run as there are threads for the runs changed, so
  // that one run changed alone (a stroke selected) is shared out too.
  const std::size_t threads = helpers.size() + 1;
  const std::size_t groups = covers.empty() ? 1 : (threads + covers.size() - 1) / covers.size();
  std::vector<std::pair<std::size_t, ink_tiles::RedrawnArea>> pieces;
  for (auto& [b, parts] : covers) {
    const std::size_t begin = b == 0 ? 0 : content->band_ends[b - 1];
    // The run's strokes are consecutive: band_of grows with k.
    const std::span<const ink_tiles::StrokeBox> boxes(content->boxes.data() + begin, content->band_ends[b] - begin);
    // The strokes whose boxes overlap one of `within`; most of a crowded
    // run's are clear of their bounds.
    auto meeting = [&](std::span<const ink_tiles::DeviceRect> within, const auto& take) {
      ink_tiles::DeviceRect bounds = within.front();
      for (const ink_tiles::DeviceRect& part : within) {
        bounds = {std::min(bounds.x0, part.x0), std::min(bounds.y0, part.y0), std::max(bounds.x1, part.x1), std::max(bounds.y1, part.y1)};
      }
      for (std::size_t k = 0; k < boxes.size(); ++k) {
        if (!ink_tiles::overlaps(boxes[k], bounds)) continue;
        if (std::any_of(within.begin(), within.end(), [&](const ink_tiles::DeviceRect& part) { return ink_tiles::overlaps(boxes[k], part); })) {
          take(begin + k);
        }
      }
    };
    std::size_t meets = 0;
    meeting(parts, [&](std::size_t) { ++meets; });
    drawn += meets;
    // A share of fewer strokes would cost more in handing it over than
    // it saves.
    const std::size_t shares = std::clamp<std::size_t>(std::min({groups, parts.size(), meets / kSharedStrokes}), 1, groups);
    rects.insert(rects.end(), parts.begin(), parts.end());
    // Consecutive parts (the cover's, top to bottom) of about equal area.
    std::int64_t area = 0;
    for (const ink_tiles::DeviceRect& part : parts) area += (part.x1 - part.x0) * (part.y1 - part.y0);
    const std::int64_t share = area / static_cast<std::int64_t>(shares) + 1;
    for (std::size_t first = 0; first < parts.size();) {
      std::size_t last = first;
      for (std::int64_t taken = 0; last < parts.size() && taken < share; ++last) {
        taken += (parts[last].x1 - parts[last].x0) * (parts[last].y1 - parts[last].y0);
      }
      const std::span<const ink_tiles::DeviceRect> group(parts.data() + first, last - first);
      ink_tiles::RedrawnArea piece{{group.begin(), group.end()}, {}};
      meeting(group, [&](std::size_t k) { piece.strokes.push_back(strokes.stroke(picked[k])); });
      pieces.emplace_back(b, std::move(piece));
      first = last;
    }
  }
  std::vector<std::shared_ptr<toolkit::Raster>> copies(bands);
  // A few strokes are drawn sooner on this thread alone.
  auto each = [&](std::size_t count, const std::function<void(std::size_t)>& job) {
    if (drawn < 2 * kSharedStrokes) {
      for (std::size_t i = 0; i < count; ++i) job(i);
    } else {
      helpers.run_each(count, job);
    }
  };
  each(covers.size(), [&](std::size_t i) { copies[covers[i].first] = std::make_shared<toolkit::Raster>(*old.bands[covers[i].first]); });
  each(pieces.size(), [&](std::size_t i) { ink_tiles::redraw_into(*copies[pieces[i].first], pieces[i].second, tile.x, tile.y); });
  for (const auto& [b, parts] : covers) content->bands[b] = std::move(copies[b]);
  ink_tiles::TileImage image = ink_tiles::compose(base, content->bands, rects, tile.x, tile.y);
  return {std::move(image), std::move(content), drawn};
}

}  // namespace

bool repair_tile(ink_tiles::InkTiles& state, const ink_tiles::TileKey& tile, std::span<const std::size_t> picked,
                 const Strokes& strokes, std::span<const std::size_t> direct, Instant now, const Placement& placement,
                 toolkit::Bounds rect, TilePlan& plan, toolkit::ThreadPool& helpers) {
  const std::span<const std::uint64_t> hashes = strokes.hashes;
  ink_tiles::TileKey place = tile;
  place.hash = 0;
  const auto newest = state.newest.find(place);
  if (newest == state.newest.end()) return false;
  std::optional<ink_tiles::TileKey> candidates[2] = {newest->second, std::nullopt};
  if (const auto source = state.made_from.find(newest->second); source != state.made_from.end()) candidates[1] = source->second;
  // The candidate needing the fewest strokes drawn.
  std::shared_ptr<ink_tiles::TileContent> held = unsorted_content(picked, strokes);
  // The end of a sweep: its pieces are in the image of its last step.
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    const auto image = state.tiles.find(*candidate);
    const auto content = state.contents.find(*candidate);
    if (image == state.tiles.end() || !image->second.first || content == state.contents.end() || !content->second) continue;
    const ink_tiles::TileContent& old = *content->second;
    auto became = became_pieces(old, picked, strokes);
    if (!became) continue;
    image->second.second = now;
    // The bases sorted, from the old ones (sorting a crowded tile's anew
    // would cost more than the rest of the frame).
    std::sort(became->cut.begin(), became->cut.end());
    std::sort(became->pieces.begin(), became->pieces.end());
    std::vector<std::uint64_t> still;
    still.reserve(old.sorted.size());
    std::set_difference(old.sorted.begin(), old.sorted.end(), became->cut.begin(), became->cut.end(), std::back_inserter(still));
    held->sorted.reserve(still.size() + became->pieces.size());
    std::merge(still.begin(), still.end(), became->pieces.begin(), became->pieces.end(), std::back_inserter(held->sorted));
    if (!old.bands.empty() && old.band_ends.size() == old.bands.size()) {
      held->bands = old.bands;
      held->band_ends = std::move(became->ends);
    }
    ink_tiles::TileImage shown = image->second.first;
    ++state.repaired_tiles;
    state.last_repair[place] = held;
    // Kept as made from that image: once the layer holds still, the tile
    // is rendered whole from the pieces themselves.
    state.keep(tile, shown, std::move(held), now, *candidate);
    plan.painted.emplace_back(rect, std::move(shown));
    return true;
  }
  std::optional<Areas> best;
  std::size_t cost = 0;
  std::size_t best_differing = 0;
  ink_tiles::TileKey from{};
  ink_tiles::TileImage base;
  std::shared_ptr<const ink_tiles::TileContent> old;
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    const auto image = state.tiles.find(*candidate);
    const auto content = state.contents.find(*candidate);
    if (image == state.tiles.end() || !image->second.first || content == state.contents.end() || !content->second) continue;
    // An image differing in more strokes than the best one so far (the
    // image a sweep began from, next to its last step's) would hardly cost
    // less, and is known by counting alone: what differs is made only for
    // an image not beaten.
    std::size_t differing = 0;
    auto differs = redrawn_from(*content->second, tile, picked, *held, strokes, best ? best_differing : SIZE_MAX, &differing);
    if (!differs || differs->second >= picked.size() || (best && differs->second >= cost)) continue;
    image->second.second = now;
    best = std::move(differs->first);
    cost = differs->second;
    best_differing = differing;
    from = *candidate;
    base = image->second.first;
    old = content->second;
  }
  if (!best) return false;
  if (!old->bands.empty() && old->band_ends.size() == old->bands.size() && old->band_ends.back() == old->hashes.size() &&
      !state.repairing.contains(tile)) {
    auto [image, content, drawn] = band_repair(*old, *base, tile, picked, std::move(held), strokes, helpers);
    plan.patch_cost += drawn;
    ++state.repaired_tiles;
    ++state.repairs_started;
    state.last_repair[place] = content;
    state.keep(tile, image, std::move(content), now, from);
    plan.painted.emplace_back(rect, std::move(image));
    return true;
  }
  std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>> shown;
  std::vector<toolkit::Bounds> holes;
  holes.reserve(best->size());
  for (const auto& [area, over] : *best) {
    holes.push_back(placement.logical(area));
    if (over.empty()) continue;
    std::vector<std::size_t> indices;
    indices.reserve(over.size());
    for (std::size_t k : over) indices.push_back(direct[k]);
    shown.emplace_back(holes.back(), std::move(indices));
  }
  plan.patch_cost += cost;
  ++state.repaired_tiles;

  // The first stroke the older image lacks (a stroke cut apart it still
  // holds); when it is among the topmost kMaxNewer, the image kept is of the
  // strokes below it.
  std::size_t first_new = picked.size();
  for (std::size_t k = 0, at = 0; k < picked.size(); ++k) {
    // A stroke in its old place is held by the older image: nothing to search.
    if (at < old->hashes.size() && old->base(at) == strokes.bases[picked[k]]) {
      ++at;
      continue;
    }
    if (!std::binary_search(old->sorted.begin(), old->sorted.end(), strokes.bases[picked[k]])) {
      first_new = k;
      break;
    }
    while (at < old->hashes.size() && old->base(at) != strokes.bases[picked[k]]) ++at;
    if (at < old->hashes.size()) ++at;
  }
  Repair repair{tile, from, base, std::move(*best), {}, state.made_from.contains(from)};
  std::span<const std::size_t> kept = picked;
  if (first_new > 0 && first_new < picked.size() && picked.size() - first_new <= ink_tiles::kMaxNewer) {
    const auto below = picked.first(first_new);
    if (auto differs = redrawn(*old, tile, below, strokes)) {
      ink_tiles::Hasher hasher;
      for (std::size_t k : below) hasher.u64(hashes[k]);
      repair.key.hash = hasher.finish();
      repair.areas = std::move(differs->first);
      kept = below;
    }
  }
  std::shared_ptr<const ink_tiles::TileContent> content = content_of(kept, strokes);
  // Had the last repair of this place been kept, would it serve as well?
  // An eraser step going on cuts again what the last one cut, which may
  // cost as much to draw from the image at hand; another stroke selected
  // each time costs more from the last one, by the stroke let go.
  if (const auto last = state.last_repair.find(place); !repair.render && last != state.last_repair.end() && last->second) {
    const auto differs = redrawn_from(*last->second, tile, picked, *held, strokes);
    repair.render = differs && differs->second <= cost;
  }
  state.last_repair[place] = content;
  repair.content = std::move(content);
  if (repair.render && repair.key == tile && !state.repairing.contains(tile)) {
    ++state.repairs_started;
    ink_tiles::TileImage image = ink_tiles::redraw(*repair.base, areas_of(repair, strokes), repair.key.x, repair.key.y);
    state.keep(tile, image, std::move(repair.content), now, from);
    plan.painted.emplace_back(rect, std::move(image));
    return true;
  }
  for (const toolkit::Bounds& piece : subtract(rect, holes)) plan.parts.emplace_back(piece, rect, base);
  for (auto& entry : shown) plan.newer.push_back(std::move(entry));
  plan.repairs.push_back(std::move(repair));
  return true;
}

bool scaled_tile(const ink_tiles::SharpTiles& sharp, toolkit::Bounds rect, toolkit::Bounds area,
                 std::span<const std::size_t> picked, std::span<const ink_tiles::StrokeBox> boxes,
                 std::span<const std::size_t> direct, const Placement& placement, TilePlan& plan) {
  const double ratio = static_cast<double>(placement.pixel_scale) / std::bit_cast<float>(sharp.scale);
  auto scaled = [&](double x0, double y0, double x1, double y1) { return placement.scaled(ratio, x0, y0, x1, y1); };
  const toolkit::Bounds shown = rect.intersect(area);
  if (shown.empty()) return true;
  const toolkit::Bounds covered = scaled(static_cast<double>(sharp.shown.x0), static_cast<double>(sharp.shown.y0),
                                         static_cast<double>(sharp.shown.x1), static_cast<double>(sharp.shown.y1));
  std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>> uncovered;
  std::size_t cost = 0;
  for (const toolkit::Bounds& piece : subtract(shown, std::span(&covered, 1))) {
    const ink_tiles::DeviceRect at = placement.device(piece);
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
      const double left = static_cast<double>(ink_tiles::kTileSize) * x;
      const double top = static_cast<double>(ink_tiles::kTileSize) * y;
      const toolkit::Bounds placed = scaled(left, top, left + ink_tiles::kTileSize, top + ink_tiles::kTileSize);
      const toolkit::Bounds piece = inside.intersect(placed);
      if (!piece.empty() && image) plan.parts.emplace_back(piece, placed, image);
    }
  }
  for (auto& entry : uncovered) plan.newer.push_back(std::move(entry));
  plan.patch_cost += cost;
  return true;
}


}  // namespace scene::ink_repair
