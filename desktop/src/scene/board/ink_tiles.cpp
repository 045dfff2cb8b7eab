#include "scene/board/ink_tiles.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <cstring>

#include "scene/board/ink_paint.h"
#include "toolkit/cairo_handles.h"
#include "toolkit/painter.h"

namespace scene::ink_tiles {

namespace {

constexpr std::uint64_t tiles_rotl(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  void round() {
    v0 += v1;
    v1 = tiles_rotl(v1, 13);
    v1 ^= v0;
    v0 = tiles_rotl(v0, 32);
    v2 += v3;
    v3 = tiles_rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = tiles_rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = tiles_rotl(v1, 17);
    v1 ^= v2;
    v2 = tiles_rotl(v2, 32);
  }
};

std::uint64_t tiles_mix(std::size_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  Hasher hasher;
  hasher.bytes(bytes.data(), bytes.size());
  return hasher.finish();
}

void Hasher::block(std::uint64_t m) {
  SipState state{v0_, v1_, v2_, v3_};
  state.v3 ^= m;
  state.round();
  state.v0 ^= m;
  v0_ = state.v0;
  v1_ = state.v1;
  v2_ = state.v2;
  v3_ = state.v3;
}

void Hasher::bytes(const void* data, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  // Whole blocks go straight in while the stream is in step (the common
  // case: ids and numbers in a row).
  while (length_ % 8 == 0 && length >= 8) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | in[i];
    block(word);
    length_ += 8;
    in += 8;
    length -= 8;
  }
  for (std::size_t i = 0; i < length; ++i) {
    tail_ |= static_cast<std::uint64_t>(in[i]) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      block(tail_);
      tail_ = 0;
    }
  }
}

void Hasher::u64(std::uint64_t value) {
  // Whole blocks go straight in, and so do the halves of a stream four bytes
  // out of step; any other takes the bytes.
  if (length_ % 8 == 0) {
    block(value);
    length_ += 8;
    return;
  }
  if (length_ % 8 == 4) {
    block(tail_ | (value << 32));
    tail_ = value >> 32;
    length_ += 8;
    return;
  }
  for (int i = 0; i < 8; ++i) {
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    bytes(&byte, 1);
  }
}

void Hasher::u32(std::uint32_t value) {
  // Half blocks: the first fills the low half of the tail, the second
  // completes the block.
  if (length_ % 8 == 0) {
    tail_ = value;
    length_ += 4;
    return;
  }
  if (length_ % 8 == 4) {
    block(tail_ | (static_cast<std::uint64_t>(value) << 32));
    tail_ = 0;
    length_ += 4;
    return;
  }
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    bytes(&byte, 1);
  }
}

void Hasher::f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }

std::uint64_t Hasher::finish() const {
  SipState state{v0_, v1_, v2_, v3_};
  const std::uint64_t last = (static_cast<std::uint64_t>(length_ & 0xFF) << 56) | tail_;
  state.v3 ^= last;
  state.round();
  state.v0 ^= last;
  state.v2 ^= 0xFF;
  state.round();
  state.round();
  state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::size_t LayerKeyHash::operator()(const LayerKey& key) const {
  std::size_t seed = key.parent ? quro_core::scene::model::UuidHash{}(*key.parent) : 0x51;
  seed = tiles_mix(seed, key.page ? *key.page + 1 : 0);
  return seed;
}

std::size_t TileKeyHash::operator()(const TileKey& key) const {
  std::size_t seed = LayerKeyHash{}(key.layer);
  seed = tiles_mix(seed, key.scale);
  seed = tiles_mix(seed, static_cast<std::uint32_t>(key.x));
  seed = tiles_mix(seed, static_cast<std::uint32_t>(key.y));
  return tiles_mix(seed, key.hash);
}

LayerKey layer_key(const quro_core::scene::model::BoardObject& object) {
  LayerKey key;
  if (object.attachment) {
    key.parent = object.attachment->parent;
    if (object.attachment->kind == quro_core::scene::model::AttachmentKind::Page) key.page = object.attachment->page;
  }
  return key;
}

bool in_layer(const quro_core::scene::model::BoardObject& object, const LayerKey& key) {
  if (!object.attachment) return !key.parent && !key.page;
  if (!key.parent || !(*key.parent == object.attachment->parent)) return false;
  if (object.attachment->kind == quro_core::scene::model::AttachmentKind::Page) return key.page == object.attachment->page;
  return !key.page;
}

namespace {

// floor / ceil into 64 bits, saturating; NaN gives 0.
std::int64_t tiles_index(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

namespace {

// Ids compared as two words: matching a long layer's lists compares some
// hundred thousand of them.
bool tiles_same_id(const Uuid& a, const Uuid& b) {
  std::uint64_t x[2];
  std::uint64_t y[2];
  std::memcpy(x, a.bytes().data(), sizeof x);
  std::memcpy(y, b.bytes().data(), sizeof y);
  return x[0] == y[0] && x[1] == y[1];
}

// Where a stroke's tile stroke lies (scale, offset) at `pixel_scale` relative
// to the layer origin `origin`, and its hash apart from any cut so far.
struct TilesPlacing {
  XY scale;
  XY offset;
  Hasher hasher;
};

TilesPlacing tiles_place(const quro_core::scene::model::BoardObject& object, const quro_core::scene::model::Frame& frame,
                         const quro_core::scene::model::Ink& content, float pixel_scale, XY origin) {
  const auto points = content.points.items();
  TilesPlacing placing{{frame.size.x * pixel_scale / content.size.x, frame.size.y * pixel_scale / content.size.y},
                       {(frame.position.x - origin.x) * pixel_scale, (frame.position.y - origin.y) * pixel_scale},
                       {}};
  Hasher& hasher = placing.hasher;
  hasher.bytes(object.id.bytes().data(), object.id.bytes().size());
  hasher.u64(reinterpret_cast<std::uintptr_t>(points.data()));
  hasher.u64(points.size());
  hasher.u32(content.color);
  hasher.f32(content.width);
  hasher.f32(placing.scale.x);
  hasher.f32(placing.scale.y);
  hasher.f32(placing.offset.x);
  hasher.f32(placing.offset.y);
  return placing;
}

// A stroke's share of its layer's hash: its hash mixed with its position
// (so that strokes trading places change the layer), summed over the
// strokes, so that a step that changes a few strokes changes only their
// shares instead of hashing every stroke of a long layer again.
std::uint64_t tiles_term(std::size_t k, std::uint64_t hash) {
  std::uint64_t z = hash + 0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(k) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::optional<std::pair<std::uint64_t, Stroke>> LayerHashes::placed(const Visible& object) const {
  const auto* content = std::get_if<quro_core::scene::model::Ink>(&object.first->content);
  if (content == nullptr) return std::nullopt;
  const TilesPlacing placing = tiles_place(*object.first, object.second, *content, pixel_scale_, origin_);
  return std::pair{placing.hasher.finish(), Stroke{content->points, placing.scale, placing.offset, content->color, content->width}};
}

bool LayerHashes::update(std::span<const Visible> objects, std::span<const std::size_t> direct, float pixel_scale, XY origin,
                         std::span<const Spans* const> cuts, toolkit::ThreadPool* helpers,
                         std::optional<std::span<const std::size_t>> only) {
  namespace model = quro_core::scene::model;
  bool changed = false;
  // Another scale or origin places every stroke anew.
  if (!placed_ || std::bit_cast<std::uint32_t>(pixel_scale) != std::bit_cast<std::uint32_t>(pixel_scale_) ||
      std::bit_cast<std::uint32_t>(origin.x) != std::bit_cast<std::uint32_t>(origin_.x) ||
      std::bit_cast<std::uint32_t>(origin.y) != std::bit_cast<std::uint32_t>(origin_.y)) {
    placed_ = true;
    pixel_scale_ = pixel_scale;
    origin_ = origin;
    ids_.clear();
    made_.clear();
    bases_.clear();
    cuts_.clear();
    hashes_.clear();
    boxes_.clear();
    placements_.clear();
    contents_.clear();
    changed = true;
    grid_whole_ = true;
    only.reset();
  }
  if (direct.size() != ids_.size()) {
    // Strokes came or went (a sweep's pieces took their strokes' places, a
    // stroke was added under others): the entries of the strokes that
    // stayed follow them to their new places, so that only the new strokes
    // are hashed, not every stroke after the first change. A stroke that
    // stayed is looked for a little way past the last one found; one not
    // found there starts unmade, as a new one does.
    constexpr std::size_t kLookAhead = 64;
    const std::size_t count = direct.size();
    // The new list's ids are read first, in slices on the helpers: the
    // reading goes to every object, the matching below only to the ids.
    Spare& spare = spare_;
    spare.ids.resize(count);
    auto read_ids = [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) spare.ids[k] = objects[direct[k]].first->id;
    };
    if (helpers == nullptr) {
      read_ids(0, 0, count);
    } else {
      helpers->run_slices(helpers->slices(count, kCompareSlice), count, read_ids);
    }
    // The runs of strokes that stayed, found by their ids alone; the
    // entries are then laid into the spare lists of the last time in
    // slices (on the helpers too: a long layer's entries are most of the
    // memory the change touches) and the two swapped, so that a long
    // layer's entries are not allocated and cleared afresh at every change
    // of its count.
    struct Run {
      std::size_t k = 0;
      std::size_t from = 0;
      std::size_t length = 0;
    };
    std::vector<Run> runs;
    std::size_t next = 0;
    for (std::size_t k = 0; k < count;) {
      const Uuid& id = spare.ids[k];
      const std::size_t last = std::min(ids_.size(), next + kLookAhead);
      std::size_t from = next;
      while (from < last && !tiles_same_id(ids_[from], id)) ++from;
      if (from == last) {
        ++k;
        continue;
      }
      // The strokes after a found one mostly follow it in both lists: the
      // whole run is moved at once.
      std::size_t run = 1;
      while (k + run < count && from + run < ids_.size() && tiles_same_id(spare.ids[k + run], ids_[from + run])) ++run;
      runs.push_back({k, from, run});
      k += run;
      next = from + run;
    }
    spare.made.resize(count);
    spare.bases.resize(count);
    spare.cuts.resize(count);
    spare.hashes.resize(count);
    spare.boxes.resize(count);
    spare.placements.resize(count);
    spare.contents.resize(count);
    auto lay = [&](std::size_t, std::size_t begin, std::size_t end) {
      const auto at = [](auto& list, std::size_t i) { return list.begin() + static_cast<std::ptrdiff_t>(i); };
      // A position no run covers starts unmade, as a new stroke does.
      auto unmade = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
          spare.made[k] = Made{};
          spare.cuts[k] = nullptr;
          spare.boxes[k] = StrokeBox{};
        }
      };
      auto run = std::upper_bound(runs.begin(), runs.end(), begin, [](std::size_t k, const Run& r) { return k < r.k; });
      if (run != runs.begin()) --run;
      std::size_t k = begin;
      for (; run != runs.end() && run->k < end; ++run) {
        const std::size_t first = std::max(run->k, begin);
        const std::size_t stop = std::min(run->k + run->length, end);
        if (first >= stop) continue;
        unmade(k, first);
        const std::size_t from = run->from + (first - run->k);
        const std::size_t to = from + (stop - first);
        std::move(at(made_, from), at(made_, to), at(spare.made, first));
        std::move(at(cuts_, from), at(cuts_, to), at(spare.cuts, first));
        std::copy(at(bases_, from), at(bases_, to), at(spare.bases, first));
        std::copy(at(hashes_, from), at(hashes_, to), at(spare.hashes, first));
        std::copy(at(boxes_, from), at(boxes_, to), at(spare.boxes, first));
        std::copy(at(placements_, from), at(placements_, to), at(spare.placements, first));
        std::copy(at(contents_, from), at(contents_, to), at(spare.contents, first));
        k = stop;
      }
      unmade(k, end);
    };
    if (helpers == nullptr) {
      lay(0, 0, count);
    } else {
      helpers->run_slices(helpers->slices(count, kCompareSlice), count, lay);
    }
    ids_.swap(spare.ids);
    made_.swap(spare.made);
    bases_.swap(spare.bases);
    cuts_.swap(spare.cuts);
    hashes_.swap(spare.hashes);
    boxes_.swap(spare.boxes);
    placements_.swap(spare.placements);
    contents_.swap(spare.contents);
    // The strokes that went hold their points no longer: the old entries
    // are let go in slices too, and the spare lists keep their length for
    // the next change.
    auto let_go = [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        spare.made[k] = Made{};
        spare.cuts[k] = nullptr;
      }
    };
    const std::size_t old_count = spare.made.size();
    if (helpers == nullptr) {
      let_go(0, 0, old_count);
    } else {
      helpers->run_slices(helpers->slices(old_count, kCompareSlice), old_count, let_go);
    }
    changed = true;
    grid_whole_ = true;
    only.reset();
  }
  auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  auto cut_of = [&](std::size_t k) -> const Spans* { return k < cuts.size() ? cuts[k] : nullptr; };
  auto unchanged = [&](std::size_t k) {
    const model::BoardObject& object = *objects[direct[k]].first;
    const model::Frame& frame = objects[direct[k]].second;
    const auto& content = std::get<model::Ink>(object.content);
    const Spans* cut = cut_of(k);
    const Made& made = made_[k];
    return made.valid && made.points.shares_with(content.points) && ids_[k] == object.id && made.color == content.color &&
           same(made.width, content.width) && same(made.frame.position.x, frame.position.x) &&
           same(made.frame.position.y, frame.position.y) && same(made.frame.size.x, frame.size.x) &&
           same(made.frame.size.y, frame.size.y) && same(made.size.x, content.size.x) && same(made.size.y, content.size.y) &&
           made.cut == (cut != nullptr) && (cut == nullptr || (cuts_[k] && *cuts_[k] == *cut));
  };
  // The comparing reads every stroke each frame, a large part of the cost
  // of a long layer that hardly changes: it is shared out in slices, and
  // the strokes found changed are made again in order below.
  const std::size_t slices = only || helpers == nullptr ? 1 : helpers->slices(direct.size(), kCompareSlice);
  std::vector<std::vector<std::size_t>> stale(slices);
  auto compare = [&](std::size_t slice, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      if (!unchanged(k)) stale[slice].push_back(k);
    }
  };
  if (only) {
    // The caller knows the rest stayed as it was: only these are compared,
    // in order, each once.
    std::vector<std::size_t> asked(only->begin(), only->end());
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    for (const std::size_t k : asked) {
      if (k < direct.size() && !unchanged(k)) stale[0].push_back(k);
    }
  } else if (helpers == nullptr) {
    compare(0, 0, direct.size());
  } else {
    helpers->run_slices(slices, direct.size(), compare);
    for (std::size_t slice = 1; slice < slices; ++slice) stale[0].insert(stale[0].end(), stale[slice].begin(), stale[slice].end());
  }
  // Each stroke found changed is made again from its own object alone: a
  // sweep's end makes thousands of pieces, made in slices on the helpers;
  // the grid hears of the changed boxes after, in order.
  const std::vector<std::size_t>& remade = stale[0];
  if (!remade.empty()) changed = true;
  // Strokes compared one by one leave the layer's sums but for theirs, which
  // are taken out here and put back once made again; after any other
  // change the sums are made anew from every stroke.
  const bool in_step = only.has_value();
  if (in_step) {
    for (const std::size_t k : remade) {
      layer_sum_ -= tiles_term(k, hashes_[k]);
      content_sum_ -= tiles_term(k, contents_[k]);
    }
  }
  std::vector<StrokeBox> before;
  if (!grid_whole_) {
    before.reserve(remade.size());
    for (const std::size_t k : remade) before.push_back(boxes_[k]);
  }
  auto remake = [&](std::size_t k) {
    const model::BoardObject& object = *objects[direct[k]].first;
    const model::Frame& frame = objects[direct[k]].second;
    const auto& content = std::get<model::Ink>(object.content);
    const Spans* cut = cut_of(k);
    Made& made = made_[k];
    const auto points = content.points.items();
    made = {true, content.points, content.color, content.width, frame, content.size, cut != nullptr};
    cuts_[k] = cut != nullptr ? std::make_shared<const Spans>(*cut) : nullptr;
    ids_[k] = object.id;
    auto [scale, offset, hasher] = tiles_place(object, frame, content, pixel_scale, origin);
    bases_[k] = hasher.finish();
    // A cut stroke is another picture of the same stroke: its hash goes on
    // from the whole one's with the spans that survive.
    auto with_cut = [&](Hasher& hash) {
      if (cut == nullptr) return;
      hash.u64(cut->size());
      for (const auto& span : *cut) {
        hash.u64(std::bit_cast<std::uint64_t>(span.start));
        hash.u64(std::bit_cast<std::uint64_t>(span.end));
      }
    };
    with_cut(hasher);
    hashes_[k] = cut != nullptr ? hasher.finish() : bases_[k];
    placements_[k] = {scale, offset};
    // The stroke without its pixel scale: its shape in layer units.
    Hasher content_hasher;
    content_hasher.bytes(object.id.bytes().data(), object.id.bytes().size());
    content_hasher.u64(reinterpret_cast<std::uintptr_t>(points.data()));
    content_hasher.u64(points.size());
    content_hasher.u32(content.color);
    content_hasher.f32(content.width);
    content_hasher.f32(frame.size.x / content.size.x);
    content_hasher.f32(frame.size.y / content.size.y);
    content_hasher.f32(frame.position.x - origin.x);
    content_hasher.f32(frame.position.y - origin.y);
    with_cut(content_hasher);
    contents_[k] = content_hasher.finish();
    // Strokes that cannot be placed take part in no tile (and `draw` leaves
    // out those with points it cannot draw).
    if (points.empty() || !ink_paint::placeable(frame, content.size, content.width)) {
      boxes_[k] = StrokeBox{};
    } else {
      const double margin = std::max(scale.x, scale.y) * static_cast<double>(content.width) * 0.5 + 2;
      boxes_[k] = {offset.x - margin, offset.y - margin, offset.x + static_cast<double>(frame.size.x) * pixel_scale + margin,
                   offset.y + static_cast<double>(frame.size.y) * pixel_scale + margin};
    }
  };
  constexpr std::size_t kRemakeSlice = 1024;
  const std::size_t remake_slices = helpers == nullptr ? 1 : helpers->slices(remade.size(), kRemakeSlice);
  if (remake_slices <= 1) {
    for (const std::size_t k : remade) remake(k);
  } else {
    helpers->run_slices(remake_slices, remade.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t at = begin; at < end; ++at) remake(remade[at]);
    });
  }
  for (std::size_t at = 0; at < remade.size() && !grid_whole_; ++at) {
    const std::size_t k = remade[at];
    const StrokeBox& was = before[at];
    // In the same cells (a stroke cut or recoloured), its cells are only
    // hashed again.
    const StrokeBox& now = boxes_[k];
    const bool same_cells = now.min_x == was.min_x && now.min_y == was.min_y && now.max_x == was.max_x && now.max_y == was.max_y;
    if (same_cells ? rehashed_.size() >= boxes_.size() : moved_.size() >= kMaxMoved) {
      grid_whole_ = true;
      moved_.clear();
      rehashed_.clear();
    } else if (same_cells) {
      rehashed_.push_back(k);
    } else if (std::none_of(moved_.begin(), moved_.end(), [&](const auto& entry) { return entry.first == k; })) {
      moved_.emplace_back(k, was);
    }
  }
  if (changed) {
    if (in_step) {
      for (const std::size_t k : remade) {
        layer_sum_ += tiles_term(k, hashes_[k]);
        content_sum_ += tiles_term(k, contents_[k]);
      }
    } else {
      layer_sum_ = 0;
      content_sum_ = 0;
      for (std::size_t k = 0; k < hashes_.size(); ++k) {
        layer_sum_ += tiles_term(k, hashes_[k]);
        content_sum_ += tiles_term(k, contents_[k]);
      }
    }
    Hasher layer;
    layer.f32(pixel_scale);
    layer.u64(hashes_.size());
    layer.u64(layer_sum_);
    Hasher content_layer;
    content_layer.u64(contents_.size());
    content_layer.u64(content_sum_);
    layer_hash_ = layer.finish();
    content_hash_ = content_layer.finish();
    grid_valid_ = false;
  }
  return changed;
}

namespace {

// Calls `f(cell)` for every cell of tiles [col0, col1) × [row0, row1) that
// the box overlaps strictly, row-major: columns floor(min / 512) to
// ceil(max / 512) − 1 (tile max > box min and box max > tile min).
template <class F>
void tiles_cells_of(const StrokeBox& box, std::int64_t col0, std::int64_t col1, std::int64_t row0, std::int64_t row1, F&& f) {
  if (box.empty()) return;
  const std::int64_t columns = std::max<std::int64_t>(col1 - col0, 0);
  const std::int64_t first_column = std::max(tiles_index(std::floor(box.min_x / kTileSize)), col0);
  const std::int64_t last_column = std::min(tiles_index(std::ceil(box.max_x / kTileSize)), col1);
  const std::int64_t first_row = std::max(tiles_index(std::floor(box.min_y / kTileSize)), row0);
  const std::int64_t last_row = std::min(tiles_index(std::ceil(box.max_y / kTileSize)), row1);
  for (std::int64_t row = first_row; row < last_row; ++row) {
    for (std::int64_t column = first_column; column < last_column; ++column) {
      f(static_cast<std::size_t>((row - row0) * columns + (column - col0)));
    }
  }
}

}  // namespace

const LayerHashes::Grid& LayerHashes::grid(std::int64_t col0, std::int64_t col1, std::int64_t row0, std::int64_t row1,
                                            toolkit::ThreadPool* helpers) {
  const bool same_range = grid_.col0 == col0 && grid_.col1 == col1 && grid_.row0 == row0 && grid_.row1 == row1;
  if (grid_valid_ && same_range) return grid_;
  auto hash_cell = [&](std::size_t c) {
    Hasher tile;
    for (std::size_t i : grid_.cells[c]) tile.u64(hashes_[i]);
    grid_.hashes[c] = tile.finish();
  };
  if (grid_made_ && !grid_whole_ && same_range) {
    // Each changed stroke leaves the cells of the box it was placed by and
    // takes its place, in order, in those of its box now.
    std::vector<std::size_t> touched;
    for (const auto& [k, before] : moved_) {
      tiles_cells_of(before, col0, col1, row0, row1, [&](std::size_t c) {
        auto& cell = grid_.cells[c];
        if (const auto at = std::lower_bound(cell.begin(), cell.end(), k); at != cell.end() && *at == k) cell.erase(at);
        touched.push_back(c);
      });
      tiles_cells_of(boxes_[k], col0, col1, row0, row1, [&](std::size_t c) {
        auto& cell = grid_.cells[c];
        if (const auto at = std::lower_bound(cell.begin(), cell.end(), k); at == cell.end() || *at != k) cell.insert(at, k);
        touched.push_back(c);
      });
    }
    for (std::size_t k : rehashed_) tiles_cells_of(boxes_[k], col0, col1, row0, row1, [&](std::size_t c) { touched.push_back(c); });
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (std::size_t c : touched) hash_cell(c);
  } else {
    grid_.col0 = col0;
    grid_.col1 = col1;
    grid_.row0 = row0;
    grid_.row1 = row1;
    const std::int64_t columns = grid_.columns();
    const std::int64_t rows = std::max<std::int64_t>(row1 - row0, 0);
    // The cells keep their room: a layer made anew at every change of its
    // count (an eraser sweep's end) fills them to about the same sizes.
    grid_.cells.resize(static_cast<std::size_t>(columns * rows));
    for (auto& cell : grid_.cells) cell.clear();
    grid_.hashes.assign(grid_.cells.size(), 0);
    const std::size_t cells = grid_.cells.size();
    const std::size_t slices = helpers == nullptr || cells == 0 ? 1 : helpers->slices(boxes_.size(), kCompareSlice);
    if (slices <= 1) {
      for (std::size_t i = 0; i < boxes_.size() && cells != 0; ++i) {
        tiles_cells_of(boxes_[i], col0, col1, row0, row1, [&](std::size_t c) { grid_.cells[c].push_back(i); });
      }
      for (std::size_t c = 0; c < cells; ++c) hash_cell(c);
    } else {
      // A long layer's strokes are placed in slices, each slice's cells in
      // layer order, laid end to end per cell after; the cells are then
      // filled and hashed each on a thread of their own.
      std::vector<std::vector<std::vector<std::size_t>>> placed(slices, std::vector<std::vector<std::size_t>>(cells));
      helpers->run_slices(slices, boxes_.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          tiles_cells_of(boxes_[i], col0, col1, row0, row1, [&](std::size_t c) { placed[slice][c].push_back(i); });
        }
      });
      helpers->run_each(cells, [&](std::size_t c) {
        auto& cell = grid_.cells[c];
        for (const auto& slice : placed) cell.insert(cell.end(), slice[c].begin(), slice[c].end());
        hash_cell(c);
      });
    }
  }
  grid_valid_ = true;
  grid_made_ = true;
  grid_whole_ = false;
  moved_.clear();
  rehashed_.clear();
  return grid_;
}

std::vector<TileImage> InkTiles::forget(Instant now, Instant painted_from) {
  std::vector<TileImage> dropped;
  // One image with what it was drawn from, and its place's newest when it was.
  auto drop = [&](decltype(tiles)::iterator it) {
    dropped.push_back(std::move(it->second.first));
    contents.erase(it->first);
    made_from.erase(it->first);
    TileKey place = it->first;
    place.hash = 0;
    if (auto found = newest.find(place); found != newest.end() && found->second == it->first) newest.erase(found);
    return tiles.erase(it);
  };
  std::size_t bytes = 0;
  for (auto it = tiles.begin(); it != tiles.end();) {
    if (now - it->second.second > kIdle) {
      it = drop(it);
      continue;
    }
    if (it->second.first) bytes += it->second.first->pixels.size();
    ++it;
  }
  if (bytes > kMaxBytes) {
    // The least recently shown go first; what the frame just painted showed
    // stays whatever it weighs, or the next frame would render it again.
    std::vector<std::pair<Instant, TileKey>> by_use;
    by_use.reserve(tiles.size());
    for (const auto& [key, held] : tiles) {
      if (held.second < painted_from) by_use.emplace_back(held.second, key);
    }
    std::sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [used, key] : by_use) {
      if (bytes <= kMaxBytes) break;
      const auto it = tiles.find(key);
      if (it == tiles.end()) continue;
      if (it->second.first) bytes -= std::min(bytes, it->second.first->pixels.size());
      drop(it);
    }
  }
  // What a place's last repair showed goes with the place's images.
  std::erase_if(last_repair, [&](const auto& entry) { return !newest.contains(entry.first); });
  std::erase_if(sharp, [&](const auto& entry) { return now - entry.second.used > kIdle; });
  return dropped;
}

void InkTiles::keep(const TileKey& key, TileImage image, std::shared_ptr<const TileContent> content, Instant now,
                    std::optional<TileKey> from) {
  tiles[key] = {std::move(image), now};
  TileKey place = key;
  place.hash = 0;
  if (!content) return;
  if (from) {
    made_from[key] = *from;
  } else {
    made_from.erase(key);
  }
  contents[key] = std::move(content);
  const auto last = newest.find(place);
  const std::optional<TileKey> before = last != newest.end() ? std::optional<TileKey>(last->second) : std::nullopt;
  newest[place] = key;
  if (!before || *before == key) return;
  // The newest image before this one, and what it was made from, are let
  // go when they were made by repair and neither this image nor its source.
  auto drop = [&](const TileKey& old) {
    if (old == key || (from && old == *from) || !made_from.contains(old)) return;
    made_from.erase(old);
    contents.erase(old);
    tiles.erase(old);
  };
  std::optional<TileKey> older;
  if (const auto found = made_from.find(*before); found != made_from.end()) older = found->second;
  drop(*before);
  if (older) drop(*older);
}

void InkTiles::clear() {
  tiles.clear();
  contents.clear();
  newest.clear();
  made_from.clear();
  sharp.clear();
  last_repair.clear();
}

bool overlaps(const StrokeBox& box, const DeviceRect& rect) {
  return !box.empty() && box.max_x > static_cast<double>(rect.x0) && box.min_x < static_cast<double>(rect.x1) &&
         box.max_y > static_cast<double>(rect.y0) && box.min_y < static_cast<double>(rect.y1);
}

namespace {

// Rectangles that overlap or touch are merged into their bounding box until
// none do; past kMaxAreas the lot becomes one box (a sweep across a tile).
void tiles_merge(std::vector<DeviceRect>& rects) {
  constexpr std::size_t kMaxAreas = 48;
  if (rects.size() > kMaxAreas) {
    DeviceRect all = rects.front();
    for (const DeviceRect& r : rects) all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};
    rects.assign(1, all);
    return;
  }
  bool merged = true;
  while (merged) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const DeviceRect& a = rects[i];
        const DeviceRect& b = rects[j];
        if (a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0) continue;
        rects[i] = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
}

// The boxes within tile (x, y), widened to whole pixels.
std::vector<DeviceRect> tiles_pixels(std::span<const StrokeBox> boxes, std::int32_t x, std::int32_t y) {
  const double left = static_cast<double>(kTileSize) * x;
  const double top = static_cast<double>(kTileSize) * y;
  std::vector<DeviceRect> areas;
  areas.reserve(boxes.size());
  for (const StrokeBox& box : boxes) {
    if (box.empty()) continue;
    const double x0 = std::max(box.min_x, left);
    const double y0 = std::max(box.min_y, top);
    const double x1 = std::min(box.max_x, left + kTileSize);
    const double y1 = std::min(box.max_y, top + kTileSize);
    if (!(x1 > x0 && y1 > y0)) continue;
    areas.push_back({tiles_index(std::floor(x0)), tiles_index(std::floor(y0)), tiles_index(std::ceil(x1)), tiles_index(std::ceil(y1))});
  }
  return areas;
}

}  // namespace

std::vector<DeviceRect> box_areas(std::span<const StrokeBox> boxes, std::int32_t x, std::int32_t y) {
  std::vector<DeviceRect> areas = tiles_pixels(boxes, x, y);
  tiles_merge(areas);
  return areas;
}

std::vector<DeviceRect> box_cover(std::span<const StrokeBox> boxes, std::int32_t x, std::int32_t y) {
  if (boxes.size() > kMaxCovered) return box_areas(boxes, x, y);
  const std::vector<DeviceRect> rects = tiles_pixels(boxes, x, y);
  std::vector<std::int64_t> edges;
  edges.reserve(rects.size() * 2);
  for (const DeviceRect& rect : rects) {
    edges.push_back(rect.y0);
    edges.push_back(rect.y1);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // Between two consecutive edges every rectangle spans the slab or misses
  // it: the slab's part of the union is the union of the spans' columns. A
  // slab whose columns are those of the slab above lengthens its rectangles.
  std::vector<DeviceRect> cover;
  std::vector<std::pair<std::int64_t, std::int64_t>> columns;
  std::vector<std::pair<std::int64_t, std::int64_t>> above;
  std::size_t open = 0;  // where the rectangles of the slab above begin
  for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
    const std::int64_t y0 = edges[e];
    const std::int64_t y1 = edges[e + 1];
    columns.clear();
    for (const DeviceRect& rect : rects) {
      if (rect.y0 <= y0 && rect.y1 >= y1) columns.emplace_back(rect.x0, rect.x1);
    }
    std::sort(columns.begin(), columns.end());
    std::size_t joined = 0;
    for (const auto& span : columns) {
      if (joined > 0 && span.first <= columns[joined - 1].second) {
        columns[joined - 1].second = std::max(columns[joined - 1].second, span.second);
      } else {
        columns[joined++] = span;
      }
    }
    columns.resize(joined);
    if (!columns.empty() && columns == above) {
      for (std::size_t i = open; i < cover.size(); ++i) cover[i].y1 = y1;
    } else {
      open = cover.size();
      for (const auto& [x0, x1] : columns) cover.push_back({x0, y0, x1, y1});
    }
    std::swap(columns, above);
  }
  return cover;
}

std::optional<std::vector<DeviceRect>> changed_areas(const TileContent& old, std::span<const std::uint64_t> hashes,
                                                     std::span<const StrokeBox> boxes, std::int32_t x, std::int32_t y) {
  return changed_areas(old, TileStrokes{hashes, hashes, boxes, {}, nullptr}, x, y, SIZE_MAX, nullptr);
}

std::optional<std::vector<DeviceRect>> changed_areas(const TileContent& old, const TileStrokes& strokes, std::int32_t x,
                                                     std::int32_t y, std::size_t most, std::size_t* differing_count) {
  const auto& hashes = strokes.hashes;
  const auto& bases = strokes.bases;
  const auto& boxes = strokes.boxes;
  if (hashes.size() != boxes.size() || bases.size() != hashes.size() || old.hashes.size() != old.boxes.size() ||
      (!old.bases.empty() && old.bases.size() != old.hashes.size()) || (!old.cuts.empty() && old.cuts.size() != old.hashes.size()) ||
      (!strokes.cuts.empty() && strokes.cuts.size() != hashes.size())) {
    return std::nullopt;
  }
  // A change mostly leaves a crowded tile's strokes as they were: where the
  // two lists agree stroke for stroke nothing is searched, and the new
  // strokes are sorted only once the old list holds many the new one may
  // lack (a scan of the new list per such stroke serves until then).
  std::vector<std::uint64_t> sorted;
  std::size_t scans = 0;
  const auto in_new = [&](std::uint64_t base) {
    if (sorted.empty() && scans < 8) {
      ++scans;
      return std::find(bases.begin(), bases.end(), base) != bases.end();
    }
    if (sorted.empty()) {
      sorted.assign(bases.begin(), bases.end());
      std::sort(sorted.begin(), sorted.end());
    }
    return std::binary_search(sorted.begin(), sorted.end(), base);
  };
  std::vector<StrokeBox> differing;
  // A stroke cut apart from its old self has its difference made only once
  // the image is known not to be beaten (counting costs little, the cuts'
  // difference does not): (where in `differing`, new position, old one).
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> cut_apart;
  std::size_t count = 0;
  auto one_more = [&] { return ++count <= most; };
  // The strokes both hold must come in the same order in both.
  std::size_t next = 0;
  for (std::size_t i = 0; i < old.hashes.size(); ++i) {
    const std::uint64_t base = old.base(i);
    // The same stroke in the same place: held by both (the old list's sorted
    // bases hold it), and nothing before it is new.
    const bool same_place = next < hashes.size() && bases[next] == base;
    if (!same_place && !in_new(base)) {
      if (!one_more()) return std::nullopt;
      differing.push_back(old.boxes[i]);
      continue;
    }
    while (!same_place && next < hashes.size() && !std::binary_search(old.sorted.begin(), old.sorted.end(), bases[next])) {
      if (!one_more()) return std::nullopt;
      differing.push_back(boxes[next++]);
    }
    if (next == hashes.size() || bases[next] != base) return std::nullopt;
    if (hashes[next] != old.hashes[i]) {
      if (!one_more()) return std::nullopt;
      // The same stroke cut apart: it differs only near what one of the two
      // lacks, unless the tile stroke cannot be had.
      if (!strokes.stroke) {
        differing.push_back(boxes[next]);
      } else {
        cut_apart.emplace_back(differing.size(), next, i);
      }
    }
    ++next;
  }
  for (; next < hashes.size(); ++next) {
    if (std::binary_search(old.sorted.begin(), old.sorted.end(), bases[next]) || !one_more()) return std::nullopt;
    differing.push_back(boxes[next]);
  }
  if (differing_count != nullptr) *differing_count = count;
  if (cut_apart.empty()) return box_areas(differing, x, y);
  std::vector<StrokeBox> all;
  all.reserve(differing.size() + cut_apart.size());
  std::size_t copied = 0;
  for (const auto& [at, stroke, held] : cut_apart) {
    all.insert(all.end(), differing.begin() + static_cast<std::ptrdiff_t>(copied), differing.begin() + static_cast<std::ptrdiff_t>(at));
    add_cut_difference(all, strokes, stroke, old.hashes[held], old.cut(held));
    copied = at;
  }
  all.insert(all.end(), differing.begin() + static_cast<std::ptrdiff_t>(copied), differing.end());
  return box_areas(all, x, y);
}

namespace {

using quro_core::scene::eraser::Span;

// The spans of `a` outside every span of `b` (both ascending, disjoint).
Spans tiles_without(const Spans& a, const Spans& b) {
  Spans left;
  for (const Span& span : a) {
    double from = span.start;
    for (const Span& taken : b) {
      if (taken.end <= from) continue;
      if (taken.start >= span.end) break;
      if (taken.start > from) left.push_back({from, taken.start});
      from = std::max(from, taken.end);
      if (from >= span.end) break;
    }
    if (from < span.end) left.push_back({from, span.end});
  }
  return left;
}

// Whether two spans share more than an end.
bool tiles_share(const Span& a, const Span& b) { return a.start < b.end && b.start < a.end; }

// How far a stroke's ink reaches from its polyline, device pixels: half
// its width, scaled, and the pixels its edges shade.
double tiles_reach(const Stroke& stroke) {
  return std::max(std::fabs(static_cast<double>(stroke.scale.x)), std::fabs(static_cast<double>(stroke.scale.y))) * stroke.width * 0.5 +
         2;
}

// The boxes of the runs of kInkSegments segments of one piece of a stroke
// as drawn (a lone point is a dot there), widened by its reach.
void tiles_runs(std::span<const XY> piece, const Stroke& stroke, std::vector<StrokeBox>& boxes) {
  const double margin = tiles_reach(stroke);
  for (std::size_t first = 0; first < piece.size() && (first == 0 || first + 1 < piece.size()); first += kInkSegments) {
    const std::size_t last = std::min(first + kInkSegments, piece.size() - 1);
    StrokeBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (std::size_t i = first; i <= last; ++i) {
      const double px = static_cast<double>(piece[i].x) * stroke.scale.x + stroke.offset.x;
      const double py = static_cast<double>(piece[i].y) * stroke.scale.y + stroke.offset.y;
      box = {std::min(box.min_x, px), std::min(box.min_y, py), std::max(box.max_x, px), std::max(box.max_y, py)};
    }
    boxes.push_back({box.min_x - margin, box.min_y - margin, box.max_x + margin, box.max_y + margin});
  }
}

// The points of one piece of a stroke as the trail gives them to the window.
std::vector<XY> tiles_piece(std::span<const quro_core::scene::eraser::Point> wide, const Span& span) {
  std::vector<XY> piece;
  for (const auto& point : quro_core::scene::eraser::span_points(wide, span.start, span.end)) {
    piece.push_back({static_cast<float>(point.x), static_cast<float>(point.y)});
  }
  return piece;
}

}  // namespace

std::vector<StrokeBox> cut_difference(const Stroke& stroke, const Spans* before, const Spans* after) {
  namespace eraser = quro_core::scene::eraser;
  const auto points = stroke.points.items();
  if (points.empty()) return {};
  const Spans whole{{0, static_cast<double>(points.size() - 1)}};
  const Spans& a = before != nullptr ? *before : whole;
  const Spans& b = after != nullptr ? *after : whole;
  std::vector<eraser::Point> wide;
  wide.reserve(points.size());
  for (const XY& point : points) wide.push_back({point.x, point.y});
  const double margin = tiles_reach(stroke);
  // The box of one stretch as drawn: its polyline, as the trail makes it,
  // in device pixels, widened.
  auto box_of = [&](const Span& span) {
    StrokeBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const eraser::Point& point : eraser::span_points(wide, span.start, span.end)) {
      const double px = static_cast<double>(static_cast<float>(point.x)) * stroke.scale.x + stroke.offset.x;
      const double py = static_cast<double>(static_cast<float>(point.y)) * stroke.scale.y + stroke.offset.y;
      box = {std::min(box.min_x, px), std::min(box.min_y, py), std::max(box.max_x, px), std::max(box.max_y, py)};
    }
    if (box.empty()) return StrokeBox{};
    return StrokeBox{box.min_x - margin, box.min_y - margin, box.max_x + margin, box.max_y + margin};
  };
  std::vector<StrokeBox> boxes;
  for (const Spans* side : {&a, &b}) {
    const Spans& other = side == &a ? b : a;
    for (const Span& span : tiles_without(*side, other)) boxes.push_back(box_of(span));
    // Pieces of this side within one piece of the other are separate fills
    // here and one there: where their inks overlap, the two blend apart.
    // Their runs tell where that may be (two pieces of a curling stroke
    // lie within each other's boxes far from where they meet); the bounds
    // of that, one box per two pieces.
    for (const Span& joined : other) {
      std::vector<std::vector<StrokeBox>> within;
      for (const Span& span : *side) {
        if (!tiles_share(span, joined)) continue;
        within.emplace_back();
        tiles_runs(tiles_piece(wide, span), stroke, within.back());
      }
      for (std::size_t i = 0; i < within.size(); ++i) {
        for (std::size_t j = i + 1; j < within.size(); ++j) {
          StrokeBox both{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
          for (const StrokeBox& run : within[i]) {
            for (const StrokeBox& meets : within[j]) {
              const StrokeBox common{std::max(run.min_x, meets.min_x), std::max(run.min_y, meets.min_y), std::min(run.max_x, meets.max_x),
                                     std::min(run.max_y, meets.max_y)};
              if (common.empty()) continue;
              both = {std::min(both.min_x, common.min_x), std::min(both.min_y, common.min_y), std::max(both.max_x, common.max_x),
                      std::max(both.max_y, common.max_y)};
            }
          }
          if (!both.empty()) boxes.push_back(both);
        }
      }
    }
  }
  std::erase_if(boxes, [](const StrokeBox& box) { return box.empty(); });
  return boxes;
}

void add_cut_difference(std::vector<StrokeBox>& boxes, const TileStrokes& strokes, std::size_t k, std::uint64_t before,
                        const Spans* before_cut) {
  const Spans* now = strokes.cuts.empty() ? nullptr : strokes.cuts[k].get();
  auto differ = [&] { return cut_difference(strokes.stroke(k), before_cut, now); };
  if (strokes.differences == nullptr) {
    const std::vector<StrokeBox> made = differ();
    boxes.insert(boxes.end(), made.begin(), made.end());
    return;
  }
  strokes.differences->add(boxes, before, strokes.hashes[k], differ);
}

std::vector<StrokeBox> ink_boxes(const Stroke& stroke) {
  const auto points = stroke.points.items();
  if (points.empty() || !ink_paint::finite_points(points)) return {};
  std::vector<StrokeBox> boxes;
  if (!stroke.cut) {
    tiles_runs(points, stroke, boxes);
    return boxes;
  }
  std::vector<quro_core::scene::eraser::Point> wide;
  wide.reserve(points.size());
  for (const XY& point : points) wide.push_back({point.x, point.y});
  for (const Span& span : *stroke.cut) tiles_runs(tiles_piece(wide, span), stroke, boxes);
  return boxes;
}

namespace {

// The parts of a picture strokes are drawn again in, pixels of the picture,
// and their bounds.
struct TilesReach {
  std::span<const DeviceRect> parts;
  DeviceRect bounds;
};

// The stretch [first, last] of a polyline's points, mapped by `transform`,
// from the first to the last segment that can shade a pixel of one of the
// parts, with one segment of some length more on either side; none when no
// segment can. A stroke drawn through that stretch alone draws the whole
// one's shape in the parts: the segments left out lie wholly outside them
// (their pen `reach` and the pixels their edges shade away from them), and
// the extra segment keeps each join inside as the whole stroke has it, so
// only caps outside the parts take the place of joins. Cairo's cost grows
// with a stroke's segments and joins, and an area drawn again in a crowded
// tile meets a few of each of the many strokes crossing it.
std::optional<std::pair<std::size_t, std::size_t>> tiles_stretch(std::span<const toolkit::Point> path, const toolkit::Affine& transform,
                                                                  double reach, const TilesReach& target) {
  auto x_of = [&](std::size_t i) { return transform.xx * path[i].x + transform.x0; };
  auto y_of = [&](std::size_t i) { return transform.yy * path[i].y + transform.y0; };
  auto misses = [](double x0, double y0, double x1, double y1, const DeviceRect& part) {
    return x1 < static_cast<double>(part.x0) || x0 > static_cast<double>(part.x1) || y1 < static_cast<double>(part.y0) ||
           y0 > static_cast<double>(part.y1);
  };
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const double x0 = std::min(x_of(i), x_of(i + 1)) - reach;
    const double x1 = std::max(x_of(i), x_of(i + 1)) + reach;
    const double y0 = std::min(y_of(i), y_of(i + 1)) - reach;
    const double y1 = std::max(y_of(i), y_of(i + 1)) + reach;
    if (misses(x0, y0, x1, y1, target.bounds)) continue;
    if (target.parts.size() > 1 &&
        std::all_of(target.parts.begin(), target.parts.end(), [&](const DeviceRect& part) { return misses(x0, y0, x1, y1, part); })) {
      continue;
    }
    if (!first) first = i;
    last = i + 1;
  }
  if (!first) return std::nullopt;
  // Segments shorter than a pixel may be dropped by Cairo, which then joins
  // across them: the segment added is one it keeps.
  auto length = [&](std::size_t i) { return std::hypot(x_of(i + 1) - x_of(i), y_of(i + 1) - y_of(i)); };
  std::size_t from = *first;
  while (from > 0) {
    --from;
    if (length(from) >= 1) break;
  }
  std::size_t to = last;
  while (to + 1 < path.size()) {
    ++to;
    if (length(to - 1) >= 1) break;
  }
  return std::pair{from, to};
}

// Strokes `strokes` into a picture whose top left corner is the device
// pixel (left, top) relative to the layer origin; into a small one (parts
// of a tile drawn again in the frame, `target`) only the stretches that
// reach the parts. Cairo shades a pixel row a few levels apart when the
// path's vertices in it change, so a tile rendered whole keeps its strokes
// whole.
void tiles_stroke_all(cairo_t* cr, const std::vector<Stroke>& strokes, double left, double top,
                      std::optional<TilesReach> target = std::nullopt) {
  namespace eraser = quro_core::scene::eraser;
  std::vector<toolkit::Point> path;
  std::vector<eraser::Point> wide;
  for (const Stroke& stroke : strokes) {
    const auto points = stroke.points.items();
    if (points.empty() || !ink_paint::finite_points(points)) continue;
    const toolkit::Affine transform{stroke.scale.x, 0, 0, stroke.scale.y, stroke.offset.x - left, stroke.offset.y - top};
    const toolkit::StrokeStyle style{ink_paint::ink_color(stroke.color), stroke.width};
    const double reach = std::max(std::fabs(stroke.scale.x), std::fabs(stroke.scale.y)) * static_cast<double>(stroke.width) * 0.5 + 2;
    // A polyline of f32 points, a lone one given a second at +0.01 so that
    // its round caps show a dot.
    auto draw_line = [&] {
      if (path.size() == 1) path.push_back({path[0].x + 0.01f, path[0].y + 0.01f});
      std::span<const toolkit::Point> shown = path;
      if (target) {
        const auto stretch = tiles_stretch(path, transform, reach, *target);
        if (!stretch) return;
        shown = shown.subspan(stretch->first, stretch->second - stretch->first + 1);
      }
      toolkit::stroke_built_path(cr, toolkit::BuiltPath::polyline(shown), transform, style);
    };
    path.clear();
    if (!stroke.cut) {
      for (const auto& point : points) path.push_back({point.x, point.y});
      draw_line();
      continue;
    }
    // Each surviving piece, with the very points the trail gives the window.
    wide.clear();
    for (const auto& point : points) wide.push_back({point.x, point.y});
    for (const eraser::Span& span : *stroke.cut) {
      path.clear();
      for (const eraser::Point& point : eraser::span_points(wide, span.start, span.end)) {
        path.push_back({static_cast<float>(point.x), static_cast<float>(point.y)});
      }
      if (!path.empty()) draw_line();
    }
  }
}

}  // namespace

TileImage draw(const std::vector<Stroke>& strokes, std::int32_t x, std::int32_t y) {
  auto raster = std::make_shared<toolkit::Raster>(toolkit::Raster::blank(kTileSize, kTileSize));
  toolkit::SurfacePtr surface(cairo_image_surface_create_for_data(raster->pixels.data(), CAIRO_FORMAT_ARGB32, raster->width,
                                                                  raster->height, raster->stride));
  toolkit::ContextPtr cr(cairo_create(surface.get()));
  tiles_stroke_all(cr.get(), strokes, static_cast<double>(kTileSize) * x, static_cast<double>(kTileSize) * y);
  cairo_surface_flush(surface.get());
  return raster;
}

std::vector<std::size_t> band_ends(std::size_t count) {
  const std::size_t runs = std::clamp<std::size_t>(count / kRunStrokes, 1, kMaxBands);
  std::vector<std::size_t> ends;
  ends.reserve(runs);
  for (std::size_t run = 1; run <= runs; ++run) ends.push_back(count * run / runs);
  return ends;
}

DrawnTile draw_tile(const std::vector<Stroke>& strokes, std::int32_t x, std::int32_t y) {
  if (strokes.size() < kBandedStrokes) return {draw(strokes, x, y), {}};
  DrawnTile drawn;
  std::size_t begin = 0;
  for (std::size_t end : band_ends(strokes.size())) {
    const std::vector<Stroke> run(strokes.begin() + static_cast<std::ptrdiff_t>(begin), strokes.begin() + static_cast<std::ptrdiff_t>(end));
    drawn.bands.push_back(draw(run, x, y));
    begin = end;
  }
  const DeviceRect whole{static_cast<std::int64_t>(kTileSize) * x, static_cast<std::int64_t>(kTileSize) * y,
                         static_cast<std::int64_t>(kTileSize) * x + kTileSize, static_cast<std::int64_t>(kTileSize) * y + kTileSize};
  drawn.image = compose(toolkit::Raster::blank(kTileSize, kTileSize), drawn.bands, std::span(&whole, 1), x, y);
  return drawn;
}

namespace {

// A rectangle of tile (x, y) in the tile's own pixels, cut to it (empty when
// it lies outside).
DeviceRect tiles_within(const DeviceRect& rect, std::int32_t x, std::int32_t y) {
  const std::int64_t left = static_cast<std::int64_t>(kTileSize) * x;
  const std::int64_t top = static_cast<std::int64_t>(kTileSize) * y;
  return {std::clamp<std::int64_t>(rect.x0 - left, 0, kTileSize), std::clamp<std::int64_t>(rect.y0 - top, 0, kTileSize),
          std::clamp<std::int64_t>(rect.x1 - left, 0, kTileSize), std::clamp<std::int64_t>(rect.y1 - top, 0, kTileSize)};
}

bool tiles_blank(const DeviceRect& rect) { return rect.x1 <= rect.x0 || rect.y1 <= rect.y0; }

}  // namespace

TileImage compose(const toolkit::Raster& base, std::span<const TileImage> bands, std::span<const DeviceRect> areas, std::int32_t x,
                  std::int32_t y) {
  auto raster = std::make_shared<toolkit::Raster>(base);
  toolkit::SurfacePtr surface(cairo_image_surface_create_for_data(raster->pixels.data(), CAIRO_FORMAT_ARGB32, raster->width,
                                                                  raster->height, raster->stride));
  toolkit::ContextPtr cr(cairo_create(surface.get()));
  // All the areas are one clip (whole pixels, so Cairo keeps it as boxes):
  // each picture is laid once over all of them, not once per area.
  bool any = false;
  for (const DeviceRect& area : areas) {
    const DeviceRect inside = tiles_within(area, x, y);
    if (tiles_blank(inside)) continue;
    cairo_rectangle(cr.get(), static_cast<double>(inside.x0), static_cast<double>(inside.y0), static_cast<double>(inside.x1 - inside.x0),
                    static_cast<double>(inside.y1 - inside.y0));
    any = true;
  }
  if (any) {
    cairo_clip(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    for (const TileImage& band : bands) {
      if (!band || band->width != kTileSize || band->height != kTileSize) continue;
      // The picture is only read; Cairo takes a mutable pointer.
      toolkit::SurfacePtr source(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(band->pixels.data()),
                                                                     CAIRO_FORMAT_ARGB32, band->width, band->height, band->stride));
      cairo_set_source_surface(cr.get(), source.get(), 0, 0);
      cairo_paint(cr.get());
    }
  }
  cairo_surface_flush(surface.get());
  return raster;
}

TileImage redraw(const toolkit::Raster& base, const std::vector<RedrawnArea>& areas, std::int32_t x, std::int32_t y) {
  auto raster = std::make_shared<toolkit::Raster>(base);
  for (const RedrawnArea& area : areas) redraw_into(*raster, area, x, y);
  return raster;
}

void redraw_into(toolkit::Raster& raster, const RedrawnArea& area, std::int32_t x, std::int32_t y) {
  const std::int64_t left = static_cast<std::int64_t>(kTileSize) * x;
  const std::int64_t top = static_cast<std::int64_t>(kTileSize) * y;
  std::vector<DeviceRect> parts;
  DeviceRect bounds{kTileSize, kTileSize, 0, 0};
  for (const DeviceRect& part : area.parts) {
    const DeviceRect inside = tiles_within(part, x, y);
    if (tiles_blank(inside)) continue;
    parts.push_back(inside);
    bounds = {std::min(bounds.x0, inside.x0), std::min(bounds.y0, inside.y0), std::max(bounds.x1, inside.x1),
              std::max(bounds.y1, inside.y1)};
  }
  if (parts.empty()) return;
  // Drawn on a blank picture of the parts' bounds, shifted by whole
  // pixels, and copied in. Cairo cuts paths at a picture's edge, which
  // shades the pixels along it a little otherwise; the picture reaches a
  // few pixels past the parts (not past the tile, whose own edges cut
  // alike), and only the parts are copied.
  constexpr std::int64_t kMargin = 4;
  const std::int64_t px0 = std::max<std::int64_t>(bounds.x0 - kMargin, 0);
  const std::int64_t py0 = std::max<std::int64_t>(bounds.y0 - kMargin, 0);
  const std::int64_t px1 = std::min<std::int64_t>(bounds.x1 + kMargin, kTileSize);
  const std::int64_t py1 = std::min<std::int64_t>(bounds.y1 + kMargin, kTileSize);
  toolkit::Raster piece = toolkit::Raster::blank(static_cast<int>(px1 - px0), static_cast<int>(py1 - py0));
  // The parts in the picture's pixels.
  std::vector<DeviceRect> reached;
  reached.reserve(parts.size());
  for (const DeviceRect& part : parts) reached.push_back({part.x0 - px0, part.y0 - py0, part.x1 - px0, part.y1 - py0});
  {
    toolkit::SurfacePtr surface(cairo_image_surface_create_for_data(piece.pixels.data(), CAIRO_FORMAT_ARGB32, piece.width,
                                                                    piece.height, piece.stride));
    toolkit::ContextPtr cr(cairo_create(surface.get()));
    const DeviceRect within{bounds.x0 - px0, bounds.y0 - py0, bounds.x1 - px0, bounds.y1 - py0};
    tiles_stroke_all(cr.get(), area.strokes, static_cast<double>(left + px0), static_cast<double>(top + py0),
                     TilesReach{reached, within});
    cairo_surface_flush(surface.get());
  }
  for (const DeviceRect& part : parts) {
    for (std::int64_t row = part.y0; row < part.y1; ++row) {
      std::memcpy(raster.pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(raster.stride) +
                      static_cast<std::size_t>(part.x0) * 4,
                  piece.pixels.data() + static_cast<std::size_t>(row - py0) * static_cast<std::size_t>(piece.stride) +
                      static_cast<std::size_t>(part.x0 - px0) * 4,
                  static_cast<std::size_t>(part.x1 - part.x0) * 4);
    }
  }
}

std::size_t layer_slot(std::span<const quro_core::scene::model::BoardObject* const> objects,
                       const quro_core::scene::model::IdSet& pictures, const std::optional<Uuid>& parent) {
  namespace model = quro_core::scene::model;
  if (parent) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->id != *parent) continue;
      std::size_t j = i + 1;
      while (j < objects.size() && objects[j]->attachment && objects[j]->attachment->parent == *parent) ++j;
      return j;
    }
    return objects.size();
  }
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const model::BoardObject& object = *objects[i];
    if (model::is_mark(object)) continue;
    if (!pictures.empty() && pictures.contains(object.id)) continue;
    return i;
  }
  return objects.size();
}

}  // namespace scene::ink_tiles
