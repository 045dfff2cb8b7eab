// The stroke hashes a layer keeps between frames: after any run of edits the
// kept hashes, layer hash and tile keys equal those made from scratch, and
// the stroke hashes are the SipHash-1-3 of the stroke's fields as laid out
// below.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "scene/board/ink_tiles.h"
#include "toolkit/thread_pool.h"

namespace {

namespace model = quro_core::scene::model;
namespace ink_tiles = scene::ink_tiles;
using quro_core::kit::Uuid;
using Visible = ink_tiles::LayerHashes::Visible;

Uuid hashes_id(std::uint32_t n) {
  Uuid::Bytes bytes{};
  std::memcpy(bytes.data(), &n, sizeof n);
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

model::BoardObject hashes_stroke(std::uint32_t n, std::mt19937& random) {
  std::uniform_real_distribution<float> place(-200, 1400);
  std::uniform_real_distribution<float> side(1, 300);
  std::uniform_int_distribution<int> count(0, 6);
  std::vector<model::XY> points;
  const int made = count(random);
  for (int i = 0; i < made; ++i) points.push_back({static_cast<float>(i) * 7, static_cast<float>(i % 3) * 5});
  model::BoardObject object;
  object.id = hashes_id(n);
  object.name = "笔迹";
  const model::XY size{side(random), side(random)};
  object.content = model::Ink{size, model::SharedPoints(std::move(points)), 0x80000000u | n, 1 + static_cast<float>(n % 5)};
  object.frame = {{place(random), place(random)}, size};
  return object;
}

std::vector<Visible> hashes_visible(const std::vector<model::BoardObject>& objects) {
  std::vector<Visible> visible;
  for (const auto& object : objects) visible.emplace_back(&object, object.frame);
  return visible;
}

std::vector<std::size_t> hashes_all(std::size_t count) {
  std::vector<std::size_t> direct(count);
  for (std::size_t i = 0; i < count; ++i) direct[i] = i;
  return direct;
}

// The SipHash-1-3 of one stroke's fields, as one byte string.
std::uint64_t reference_stroke_hash(const model::BoardObject& object, float pixel_scale, model::XY origin) {
  const auto& ink = std::get<model::Ink>(object.content);
  std::vector<std::uint8_t> bytes(object.id.bytes().begin(), object.id.bytes().end());
  auto put = [&](const void* data, std::size_t size) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), in, in + size);
  };
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(ink.points.items().data());
  const std::uint64_t count = ink.points.items().size();
  put(&address, 8);
  put(&count, 8);
  put(&ink.color, 4);
  const float fields[] = {ink.width,
                          object.frame.size.x * pixel_scale / ink.size.x,
                          object.frame.size.y * pixel_scale / ink.size.y,
                          (object.frame.position.x - origin.x) * pixel_scale,
                          (object.frame.position.y - origin.y) * pixel_scale};
  for (float field : fields) put(&field, 4);
  return ink_tiles::siphash13(bytes);
}

TEST(InkHashes, StrokeLayerAndTileHashesAreTheSipHashOfTheirFields) {
  std::mt19937 random(5);
  std::vector<model::BoardObject> objects;
  for (std::uint32_t n = 0; n < 12; ++n) objects.push_back(hashes_stroke(n, random));
  const auto visible = hashes_visible(objects);
  const auto direct = hashes_all(objects.size());
  const float scale = 1.25f;
  const model::XY origin{-30, 12};
  ink_tiles::LayerHashes hashes;
  ASSERT_TRUE(hashes.update(visible, direct, scale, origin));
  for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(hashes.hashes()[i], reference_stroke_hash(objects[i], scale, origin)) << i;
  // The layer hash tells the order of the strokes and the pixel scale apart.
  {
    std::vector<std::size_t> traded = direct;
    std::swap(traded[3], traded[7]);
    ink_tiles::LayerHashes other;
    (void)other.update(visible, traded, scale, origin);
    EXPECT_NE(other.layer_hash(), hashes.layer_hash());
    EXPECT_NE(other.content_hash(), hashes.content_hash());
    ink_tiles::LayerHashes rescaled;
    (void)rescaled.update(visible, direct, scale * 2, origin);
    EXPECT_NE(rescaled.layer_hash(), hashes.layer_hash());
    EXPECT_EQ(rescaled.content_hash(), hashes.content_hash());
  }
  const auto& grid = hashes.grid(-1, 4, -1, 3);
  bool some = false;
  for (std::size_t cell = 0; cell < grid.cells.size(); ++cell) {
    std::vector<std::uint8_t> tile;
    for (std::size_t i : grid.cells[cell]) {
      const std::uint64_t h = hashes.hashes()[i];
      tile.insert(tile.end(), reinterpret_cast<const std::uint8_t*>(&h), reinterpret_cast<const std::uint8_t*>(&h) + 8);
    }
    some = some || !grid.cells[cell].empty();
    EXPECT_EQ(grid.hashes[cell], ink_tiles::siphash13(tile)) << cell;
  }
  EXPECT_TRUE(some);
  // Nothing changed: nothing is hashed again.
  EXPECT_FALSE(hashes.update(visible, direct, scale, origin));
}

enum class Edit { Add, Remove, Move, Recolour, Resize, Undo, Rescale, Nothing };

struct KeptCase {
  unsigned seed;
  int strokes;
};

class KeptHashes : public testing::TestWithParam<KeptCase> {};

// After each random edit the kept hashes give the tile keys that hashes made
// from scratch give, over a tile range that moves now and then.
TEST_P(KeptHashes, EqualHashesMadeFromScratchAfterRandomEdits) {
  const KeptCase c = GetParam();
  std::mt19937 random(c.seed);
  std::vector<model::BoardObject> objects;
  std::uint32_t next = 0;
  for (int i = 0; i < c.strokes; ++i) objects.push_back(hashes_stroke(next++, random));
  std::vector<std::vector<model::BoardObject>> history;
  float scale = 1;
  model::XY origin{0, 0};
  std::int64_t col0 = -1, row0 = -1;
  ink_tiles::LayerHashes kept;
  std::uniform_int_distribution<int> pick_edit(0, 7);
  for (int step = 0; step < 120; ++step) {
    const auto edit = static_cast<Edit>(pick_edit(random));
    if (edit != Edit::Undo && edit != Edit::Nothing && edit != Edit::Rescale) history.push_back(objects);
    auto some = [&] { return std::uniform_int_distribution<std::size_t>(0, objects.size() - 1)(random); };
    switch (edit) {
      case Edit::Add: {
        std::uniform_int_distribution<std::size_t> at(0, objects.size());
        objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(at(random)), hashes_stroke(next++, random));
        break;
      }
      case Edit::Remove:
        if (!objects.empty()) objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(some()));
        break;
      case Edit::Move:
        if (!objects.empty()) objects[some()].frame.position.x += 37;
        break;
      case Edit::Recolour:
        if (!objects.empty()) std::get<model::Ink>(objects[some()].content).color ^= 0x00FF00;
        break;
      case Edit::Resize:
        if (!objects.empty()) objects[some()].frame.size.y *= 1.5f;
        break;
      case Edit::Undo:
        if (!history.empty()) {
          objects = std::move(history.back());
          history.pop_back();
        }
        break;
      case Edit::Rescale:
        scale = scale == 1 ? 1.5f : 1;
        origin = {origin.x + 3, origin.y - 2};
        break;
      case Edit::Nothing:
        break;
    }
    if (step % 17 == 0) {
      ++col0;
      row0 = -row0;
    }
    const auto visible = hashes_visible(objects);
    // Every other stroke, so that positions in the visible list and in the
    // layer differ.
    std::vector<std::size_t> direct;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (i % 2 == 0) direct.push_back(i);
    }
    (void)kept.update(visible, direct, scale, origin);
    // Asked again with nothing changed, nothing is hashed again.
    EXPECT_FALSE(kept.update(visible, direct, scale, origin)) << "step " << step;
    ink_tiles::LayerHashes fresh;
    (void)fresh.update(visible, direct, scale, origin);
    ASSERT_EQ(kept.layer_hash(), fresh.layer_hash()) << "step " << step;
    ASSERT_TRUE(std::equal(kept.hashes().begin(), kept.hashes().end(), fresh.hashes().begin(), fresh.hashes().end())) << "step " << step;
    ASSERT_TRUE(std::equal(kept.ids().begin(), kept.ids().end(), fresh.ids().begin(), fresh.ids().end())) << "step " << step;
    const auto& a = kept.grid(col0, col0 + 4, row0, row0 + 3);
    const auto& b = fresh.grid(col0, col0 + 4, row0, row0 + 3);
    ASSERT_EQ(a.cells, b.cells) << "step " << step;
    ASSERT_EQ(a.hashes, b.hashes) << "step " << step;
  }
}

// The strokes of each tile are kept as the layer changes in a few strokes
// at a time (a stroke moved across tiles, grown, recoloured, one selected in
// place of another, two swapped, the lot moved, many changed in place): each time they equal the
// tiles' strokes found from scratch, and so do the tile hashes.
TEST(KeptTiles, EqualTheTilesFoundFromScratchAfterEachEdit) {
  std::mt19937 random(9);
  std::vector<model::BoardObject> objects;
  for (std::uint32_t n = 0; n < 300; ++n) objects.push_back(hashes_stroke(n, random));
  std::vector<std::size_t> direct = hashes_all(objects.size());
  using Change = std::function<void()>;
  auto ink_of = [&](std::size_t i) -> model::Ink& { return std::get<model::Ink>(objects[i].content); };
  const std::pair<const char*, Change> edits[] = {
      {"nothing", [] {}},
      {"one moved across tiles", [&] { objects[7].frame.position.x += 600; }},
      {"one moved back", [&] { objects[7].frame.position.x -= 600; }},
      {"one moved off the range", [&] { objects[12].frame.position = {-5000, -5000}; }},
      {"one grown over many tiles", [&] { objects[20].frame.size = {1500, 1200}; }},
      {"one recoloured in place", [&] { ink_of(33).color ^= 0x00FF00; }},
      {"more recoloured in place than moves are kept", [&] { for (std::size_t i = 0; i < 290; ++i) ink_of(i).color ^= 0x0000FF; }},
      {"a few moved and many recoloured at once", [&] {
         for (std::size_t i = 0; i < 290; ++i) ink_of(i).color ^= 0x0000FF;
         for (std::size_t i = 200; i < 205; ++i) objects[i].frame.position.x -= 520;
       }},
      {"one given new points", [&] { ink_of(40).points = model::SharedPoints({{0, 0}, {3, 4}}); }},
      {"one left without points", [&] { ink_of(41).points = model::SharedPoints(); }},
      {"one selected", [&] { direct.erase(direct.begin() + 50); }},
      {"the next selected instead", [&] {
         direct = hashes_all(objects.size());
         direct.erase(direct.begin() + 51);
       }},
      {"two swapped", [&] { std::swap(objects[60], objects[61]); }},
      {"a few moved at once", [&] { for (std::size_t i = 100; i < 110; ++i) objects[i].frame.position.y += 530; }},
      {"the lot moved", [&] { for (auto& object : objects) object.frame.position.x += 515; }},
      {"one taken away", [&] { direct = hashes_all(objects.size() - 1); }},
      {"one moved after that", [&] { objects[3].frame.position.y += 700; }},
      {"one become two new strokes in its place, as an eraser sweep ends", [&] {
         objects.erase(objects.begin() + 70);
         objects.insert(objects.begin() + 70, hashes_stroke(1000, random));
         objects.insert(objects.begin() + 71, hashes_stroke(1001, random));
         direct = hashes_all(objects.size());
       }},
      {"many taken away far apart", [&] {
         for (std::size_t i = 250; i > 0; i -= 25) objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
         direct = hashes_all(objects.size());
       }},
  };
  ink_tiles::LayerHashes kept;
  for (const auto& [name, change] : edits) {
    SCOPED_TRACE(name);
    change();
    const auto visible = hashes_visible(objects);
    (void)kept.update(visible, direct, 1, {0, 0});
    ink_tiles::LayerHashes fresh;
    (void)fresh.update(visible, direct, 1, {0, 0});
    const auto& a = kept.grid(-1, 4, -1, 3);
    const auto& b = fresh.grid(-1, 4, -1, 3);
    ASSERT_EQ(a.cells, b.cells);
    ASSERT_EQ(a.hashes, b.hashes);
  }
}

// A long layer is compared on helper threads in slices, and the strokes
// found changed are made again in order: the same as on one thread, with
// strokes changed on either side of where the slices meet, cut and not.
// When strokes come or go, the entries of the ones that stayed are laid in
// their new places in slices, the new ones made in slices too and the grid
// made anew on the helpers: the same again, and the same as hashes and
// tiles made from scratch.
TEST(KeptTiles, OfALongLayerComparedOnHelpersAreThoseComparedOnOneThread) {
  std::mt19937 random(11);
  std::vector<model::BoardObject> objects;
  for (std::uint32_t n = 0; n < 40000; ++n) objects.push_back(hashes_stroke(n, random));
  std::vector<std::size_t> direct = hashes_all(objects.size());
  std::vector<const ink_tiles::Spans*> cuts(objects.size(), nullptr);
  std::uint32_t next = 1u << 20;
  // Each stroke at `at` (from the last) becomes two new ones in its place,
  // as strokes an eraser sweep cut become their pieces.
  auto become_two = [&](std::vector<std::size_t> at) {
    std::sort(at.begin(), at.end());
    std::vector<model::BoardObject> made;
    made.reserve(objects.size() + at.size());
    auto cut_at = at.begin();
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (cut_at == at.end() || *cut_at != i) {
        made.push_back(std::move(objects[i]));
        continue;
      }
      ++cut_at;
      made.push_back(hashes_stroke(next++, random));
      made.push_back(hashes_stroke(next++, random));
    }
    objects = std::move(made);
    direct = hashes_all(objects.size());
    cuts.assign(objects.size(), nullptr);
  };
  const ink_tiles::Spans cut{{0, 1.5}};
  const ink_tiles::Spans cut_more{{0, 0.5}};
  toolkit::ThreadPool helpers(3);
  ink_tiles::LayerHashes shared;
  ink_tiles::LayerHashes alone;
  const std::size_t edges[] = {0, 19999, 20000, 39999};
  using Change = std::function<void()>;
  const std::pair<const char*, Change> edits[] = {
      {"the first update", [] {}},
      {"nothing", [] {}},
      {"recoloured at the edges", [&] { for (std::size_t i : edges) std::get<model::Ink>(objects[i].content).color ^= 0x00FF00; }},
      {"moved at the edges", [&] { for (std::size_t i : edges) objects[i].frame.position.x += 600; }},
      {"cut at the edges", [&] { for (std::size_t i : edges) cuts[i] = &cut; }},
      {"cut further", [&] { for (std::size_t i : edges) cuts[i] = &cut_more; }},
      {"whole again", [&] { for (std::size_t i : edges) cuts[i] = nullptr; }},
      {"strokes at the edges become two each", [&] { become_two({0, 19998, 19999, 20000, 20001, 39999}); }},
      {"every sixteenth stroke becomes two", [&] {
         std::vector<std::size_t> at;
         for (std::size_t i = 5; i < objects.size(); i += 16) at.push_back(i);
         become_two(std::move(at));
       }},
      {"strokes taken away on either side of the middle", [&] {
         const std::size_t middle = objects.size() / 2;
         objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(middle) - 3, objects.begin() + static_cast<std::ptrdiff_t>(middle) + 3);
         objects.erase(objects.begin());
         objects.pop_back();
         direct = hashes_all(objects.size());
         cuts.assign(objects.size(), nullptr);
       }},
      {"a stroke cut after the count changed", [&] { cuts[objects.size() / 2] = &cut; }},
  };
  for (const auto& [name, change] : edits) {
    SCOPED_TRACE(name);
    change();
    const auto visible = hashes_visible(objects);
    const bool changed = shared.update(visible, direct, 1, {0, 0}, cuts, &helpers);
    EXPECT_EQ(changed, alone.update(visible, direct, 1, {0, 0}, cuts));
    ink_tiles::LayerHashes fresh;
    (void)fresh.update(visible, direct, 1, {0, 0}, cuts);
    for (const ink_tiles::LayerHashes* other : {&alone, &fresh}) {
      ASSERT_EQ(shared.layer_hash(), other->layer_hash());
      ASSERT_EQ(shared.content_hash(), other->content_hash());
      ASSERT_TRUE(std::equal(shared.hashes().begin(), shared.hashes().end(), other->hashes().begin(), other->hashes().end()));
      ASSERT_TRUE(std::equal(shared.bases().begin(), shared.bases().end(), other->bases().begin(), other->bases().end()));
      ASSERT_TRUE(std::equal(shared.ids().begin(), shared.ids().end(), other->ids().begin(), other->ids().end()));
      ASSERT_TRUE(std::equal(shared.placements().begin(), shared.placements().end(), other->placements().begin(),
                             other->placements().end(), [](const auto& x, const auto& y) {
                               return x.first.x == y.first.x && x.first.y == y.first.y && x.second.x == y.second.x &&
                                      x.second.y == y.second.y;
                             }));
    }
    const auto& a = shared.grid(-1, 4, -1, 3, &helpers);
    const auto& b = alone.grid(-1, 4, -1, 3);
    ASSERT_EQ(a.cells, b.cells);
    ASSERT_EQ(a.hashes, b.hashes);
    const auto& c = fresh.grid(-1, 4, -1, 3);
    ASSERT_EQ(a.cells, c.cells);
    ASSERT_EQ(a.hashes, c.hashes);
  }
}

// An eraser sweep going on: each step cuts a few strokes again, and only
// their positions are compared (as the board asks while one trail cuts);
// the layer and content hashes, brought up a step at a time, are those of
// hashes made from scratch with every cut, and two steps that end in the
// same cuts end in the same hashes.
TEST(KeptHashes, ComparedOnlyWhereAStepCutEqualHashesMadeFromScratch) {
  std::mt19937 random(9);
  std::vector<model::BoardObject> objects;
  for (std::uint32_t n = 0; n < 300; ++n) objects.push_back(hashes_stroke(n, random));
  const auto visible = hashes_visible(objects);
  const auto direct = hashes_all(objects.size());
  // Per stroke its cut, kept alive here as a trail keeps its spans.
  std::vector<std::optional<ink_tiles::Spans>> spans(objects.size());
  auto cuts_now = [&] {
    std::vector<const ink_tiles::Spans*> cuts(objects.size(), nullptr);
    for (std::size_t k = 0; k < spans.size(); ++k) {
      if (spans[k]) cuts[k] = &*spans[k];
    }
    return cuts;
  };
  ink_tiles::LayerHashes kept;
  (void)kept.update(visible, direct, 1.5f, {4, -3}, cuts_now());
  const std::uint64_t whole = kept.layer_hash();
  const std::uint64_t whole_content = kept.content_hash();
  std::uniform_int_distribution<std::size_t> pick(0, objects.size() - 1);
  for (int step = 0; step < 60; ++step) {
    std::vector<std::size_t> asked;
    for (int i = 0; i < 4; ++i) {
      const std::size_t k = pick(random);
      const double end = 1 + static_cast<double>(step % 5) * 0.5;
      spans[k] = step % 7 == 6 ? ink_tiles::Spans{} : ink_tiles::Spans{{0, 0.25}, {0.75, end}};
      asked.push_back(k);
    }
    // Asked twice, as a step that cut a stroke twice names it.
    asked.push_back(asked.front());
    const auto cuts = cuts_now();
    ASSERT_TRUE(kept.update(visible, direct, 1.5f, {4, -3}, cuts, nullptr, std::span<const std::size_t>(asked))) << "step " << step;
    ink_tiles::LayerHashes fresh;
    (void)fresh.update(visible, direct, 1.5f, {4, -3}, cuts);
    ASSERT_EQ(kept.layer_hash(), fresh.layer_hash()) << "step " << step;
    ASSERT_EQ(kept.content_hash(), fresh.content_hash()) << "step " << step;
    ASSERT_TRUE(std::equal(kept.hashes().begin(), kept.hashes().end(), fresh.hashes().begin(), fresh.hashes().end())) << "step " << step;
  }
  // Every stroke whole again, told a stroke at a time: the hashes of the start.
  std::vector<std::size_t> all;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (spans[k]) all.push_back(k);
    spans[k].reset();
  }
  (void)kept.update(visible, direct, 1.5f, {4, -3}, cuts_now(), nullptr, std::span<const std::size_t>(all));
  EXPECT_EQ(kept.layer_hash(), whole);
  EXPECT_EQ(kept.content_hash(), whole_content);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeptHashes,
                         testing::Values(KeptCase{1, 0}, KeptCase{2, 1}, KeptCase{3, 8}, KeptCase{4, 40}, KeptCase{5, 40},
                                         KeptCase{6, 200}));

}  // namespace
