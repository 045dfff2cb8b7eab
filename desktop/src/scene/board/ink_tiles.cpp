#include "scene/board/ink_tiles.h"

#include <cairo.h>

#include <bit>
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

std::vector<TileImage> InkTiles::forget(Instant now) {
  std::vector<TileImage> dropped;
  for (auto it = tiles.begin(); it != tiles.end();) {
    if (now - it->second.second > kIdle) {
      dropped.push_back(std::move(it->second.first));
      it = tiles.erase(it);
    } else {
      ++it;
    }
  }
  return dropped;
}

TileImage draw(const std::vector<Stroke>& strokes, std::int32_t x, std::int32_t y) {
  auto raster = std::make_shared<toolkit::Raster>(toolkit::Raster::blank(kTileSize, kTileSize));
  toolkit::SurfacePtr surface(cairo_image_surface_create_for_data(raster->pixels.data(), CAIRO_FORMAT_ARGB32, raster->width,
                                                                  raster->height, raster->stride));
  toolkit::ContextPtr cr(cairo_create(surface.get()));
  const double left = static_cast<double>(kTileSize) * x;
  const double top = static_cast<double>(kTileSize) * y;
  for (const Stroke& stroke : strokes) {
    const auto points = stroke.points.items();
    if (points.empty() || !ink_paint::finite_points(points)) continue;
    std::vector<toolkit::Point> path;
    path.reserve(points.size() + 1);
    for (const auto& point : points) path.push_back({point.x, point.y});
    if (points.size() == 1) path.push_back({points[0].x + 0.01f, points[0].y + 0.01f});
    const toolkit::Affine transform{stroke.scale.x, 0, 0, stroke.scale.y, stroke.offset.x - left, stroke.offset.y - top};
    toolkit::stroke_built_path(cr.get(), toolkit::BuiltPath::polyline(path), transform,
                               {ink_paint::ink_color(stroke.color), stroke.width});
  }
  cairo_surface_flush(surface.get());
  return raster;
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
