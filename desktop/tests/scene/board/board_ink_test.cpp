// Ink tiles, ink paths, the ink policy and remote eraser trails.
#include <bit>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "pdf/pdf_fixtures.h"
#include "scene/board/board.h"
#include "scene/board/board_support.h"
#include "testkit/environment.h"

namespace board_ink_tests {
namespace {

using namespace board_testing;
using namespace std::chrono_literals;
using Policy = scene::Policy;
using Tool = quro_core::model::Tool;

// A horizontal stroke across the board from x0 to x1 at height y.
model::BoardObject ink_line(Uuid id, float x0, float x1, float y, std::uint32_t color = 0xD36D61, float width = 6) {
  return ink_object(id, {{0, 5}, {x1 - x0, 5}}, {{x0, y - 5}, {x1 - x0, 10}}, color, width);
}

// Paints until the board's ink layer holds still and every tile has arrived.
void settle(BoardHarness& h) {
  h.redraw();
  h.app->advance_clock(130ms);
  for (int i = 0; i < 6; ++i) h.redraw();
}

TEST(InkTiles, NineMissingTilesStartFourRendersTopRowFirst) {
  BoardHarness h({1200, 1200});
  h.with([](scene::Board& b, auto&) {
    for (std::uint8_t row = 0; row < 3; ++row) {
      b.model.doc.objects.push_back(ink_line(fixed_id(row + 1), 10, 1190, 100 + 500.0f * row));
    }
  });
  h.redraw();
  // The layer has held still for 130 ms: planned by hand, so that the renders
  // are seen before they finish.
  std::vector<scene::ink_tiles::TileKey> pending;
  h.with([&](scene::Board& b, auto& cx) {
    ASSERT_EQ(b.ink.ink_tiles.layers.size(), 1u);
    b.ink.ink_tiles.layers.begin()->second.second -= 130ms;
    std::vector<std::pair<const model::BoardObject*, model::Frame>> visible;
    for (const auto& object : b.model.doc.objects) visible.emplace_back(&object, object.frame);
    const auto layer = b.ink_layer({}, visible, b.bounds, h.win(), cx);
    // Meanwhile each tile draws its one stroke as paths in its own place.
    EXPECT_EQ(layer.newer.size(), 9u);
    pending.assign(b.ink.ink_tiles.pending.begin(), b.ink.ink_tiles.pending.end());
  });
  ASSERT_EQ(pending.size(), 4u);
  std::vector<std::pair<int, int>> cells;
  for (const auto& key : pending) cells.emplace_back(key.y, key.x);
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}}));
  settle(h);
  EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
  EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u);
  EXPECT_TRUE(h.state().ink_placed(fixed_id(1)));
}

TEST(InkTiles, PanningReusesEveryTileAndZoomWaitsToSettle) {
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto&) {
    b.model.set_view({0, -100}, 1);
    b.model.doc.objects.push_back(ink_line(fixed_id(1), 200, 400, 300));
  });
  settle(h);
  const auto rendered = h.state().ink.ink_tiles.renders_started;
  ASSERT_GT(rendered, 0u);
  h.with([](scene::Board& b, auto&) { b.model.set_view({37, -130}, 1); });
  h.redraw();
  EXPECT_EQ(h.state().ink.ink_tiles.renders_started, rendered);
  EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
  // A new zoom draws paths until it has held for 120 ms.
  h.with([](scene::Board& b, auto&) { b.model.set_view({0, -100}, 1.5f); });
  h.redraw();
  EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 1u);
  h.app->advance_clock(100ms);
  h.redraw();
  EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 1u);
  h.app->advance_clock(30ms);
  for (int i = 0; i < 4; ++i) h.redraw();
  EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
  EXPECT_GT(h.state().ink.ink_tiles.renders_started, rendered);
}

// 70 short lines, all in the top left tile: more than may be drawn as paths
// over an older image of it.
void crowd_first_tile(scene::Board& b) {
  b.model.set_view({0, 0}, 1);
  for (std::uint8_t i = 0; i < 70; ++i) b.model.doc.objects.push_back(ink_line(fixed_id(10 + i), 20, 300, 20 + 5.0f * i));
}

// The plan of the free-ink layer for the board as it stands.
scene::ink_tiles::Layer plan_free_layer(BoardHarness& h) {
  scene::ink_tiles::Layer plan;
  h.with([&](scene::Board& b, auto& cx) {
    std::vector<std::pair<const model::BoardObject*, model::Frame>> visible;
    for (const auto& object : b.model.doc.objects) visible.emplace_back(&object, object.frame);
    plan = b.ink_layer({}, visible, b.bounds, h.win(), cx);
  });
  return plan;
}

TEST(InkTiles, ANewStrokeIsDrawnAloneOverTheOlderTilesUntilItsTileArrives) {
  BoardHarness h({1200, 600});
  h.with([](scene::Board& b, auto&) { crowd_first_tile(b); });
  settle(h);
  ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
  const auto rendered = h.state().ink.ink_tiles.renders_started;
  // Half red, down across the crowded lines.
  const Uuid fresh = fixed_id(200);
  h.with([&](scene::Board& b, auto&) {
    b.model.doc.objects.push_back(ink_object(fresh, {{5, 0}, {5, 300}}, {{145, 10}, {10, 300}}, 0x80FF0000, 10));
  });
  h.redraw();
  const auto& tiles = h.state().ink.ink_tiles;
  EXPECT_EQ(tiles.patched_layers, 1u);
  EXPECT_EQ(tiles.path_layers, 1u) << "a tile is still missing";
  EXPECT_EQ(tiles.renders_started, rendered) << "renders wait for the layer to hold still";
  EXPECT_EQ(h.state().ink.paths.size(), 1u) << "only the new stroke is a path";
  EXPECT_TRUE(h.state().ink.paths.contains(fresh));
  const auto plan = plan_free_layer(h);
  ASSERT_TRUE(plan.tiles.has_value());
  ASSERT_EQ(plan.newer.size(), 1u);
  EXPECT_EQ(plan.newer[0].first, (toolkit::Bounds{{0, 0}, {512, 512}}));
  EXPECT_EQ(plan.newer[0].second, (std::vector<std::size_t>{70}));
  const toolkit::Point probes[] = {{150, 100}, {150, 102}, {147, 250}};
  std::vector<std::uint32_t> patched;
  for (const auto& probe : probes) patched.push_back(h.rgb_at(probe));
  settle(h);
  EXPECT_EQ(tiles.tiled_layers, 1u);
  EXPECT_EQ(tiles.patched_layers, 0u);
  EXPECT_GT(tiles.renders_started, rendered);
  for (std::size_t i = 0; i < std::size(probes); ++i) {
    const std::uint32_t from_tile = h.rgb_at(probes[i]);
    for (int shift : {16, 8, 0}) {
      EXPECT_NEAR(static_cast<int>((patched[i] >> shift) & 0xFF), static_cast<int>((from_tile >> shift) & 0xFF), 2)
          << std::hex << patched[i] << " vs " << from_tile;
    }
  }
}

TEST(InkTiles, AMissingTileWithoutAnOlderBeginningDrawsTheWholeLayerAsPaths) {
  struct Case {
    const char* name;
    bool crowded;
    bool last_image;  // the image last rendered in the tile's place is at hand
    bool tiles;       // the plan still paints tiles
  };
  // Removing a stroke leaves no older image whose strokes begin the tile's.
  // The image last rendered in the place then serves outside the removed
  // stroke's box, inside which only the strokes overlapping it are drawn;
  // without that image a crowded tile sends the whole layer to paths, while
  // a tile of few strokes draws them all as paths in its own place.
  const Case cases[] = {{"crowded tile", true, true, true},
                        {"crowded tile without its last image", true, false, false},
                        {"tile of one stroke", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h({1200, 600});
    h.with([&](scene::Board& b, auto&) {
      crowd_first_tile(b);
      if (!c.crowded) b.model.doc.objects.resize(2);
    });
    settle(h);
    ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    h.with([&](scene::Board& b, auto&) {
      b.model.doc.objects.erase(b.model.doc.objects.begin());
      if (!c.last_image) b.ink.ink_tiles.newest.clear();
    });
    const auto plan = plan_free_layer(h);
    EXPECT_EQ(plan.tiles.has_value(), c.tiles);
    EXPECT_EQ(plan.direct.size(), c.crowded ? 69u : 1u);
    if (c.tiles && c.crowded) {
      // The image shows around the removed line; the lines drawn are the few
      // next to it, topmost last.
      EXPECT_FALSE(plan.parts.empty());
      ASSERT_EQ(plan.newer.size(), 1u);
      const auto& drawn = plan.newer[0].second;
      EXPECT_FALSE(drawn.empty());
      EXPECT_LT(drawn.size(), 5u);
      EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
    } else if (c.tiles) {
      ASSERT_EQ(plan.newer.size(), 1u);
      EXPECT_EQ(plan.newer[0].second, (std::vector<std::size_t>{0}));
    }
  }
}

TEST(InkTiles, HashingIsTheSameHoweverTheBytesArrive) {
  std::vector<std::uint8_t> bytes(37);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  scene::ink_tiles::Hasher pieces;
  pieces.bytes(bytes.data(), 3);
  pieces.bytes(bytes.data() + 3, 10);
  pieces.bytes(bytes.data() + 13, 24);
  EXPECT_EQ(pieces.finish(), scene::ink_tiles::siphash13(bytes));
  // The length takes part: a trailing zero byte changes the hash.
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_NE(scene::ink_tiles::siphash13(longer), scene::ink_tiles::siphash13(bytes));
  // SipHash-1-3 with both keys zero (the reference value of no input).
  EXPECT_EQ(scene::ink_tiles::siphash13({}), 0xd1fba762150c532cULL);
  // Numbers go in as their little-endian bytes, at every offset in a block.
  for (std::size_t lead = 0; lead < 8; ++lead) {
    SCOPED_TRACE(lead);
    scene::ink_tiles::Hasher mixed;
    std::vector<std::uint8_t> flat(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(lead));
    mixed.bytes(flat.data(), flat.size());
    auto append = [&](std::uint64_t value, int width) {
      for (int i = 0; i < width; ++i) flat.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    mixed.u32(0x11223344);
    append(0x11223344, 4);
    mixed.u64(0x8877665544332211ULL);
    append(0x8877665544332211ULL, 8);
    mixed.f32(1.5f);
    append(std::bit_cast<std::uint32_t>(1.5f), 4);
    mixed.u64(0x0102030405060708ULL);
    append(0x0102030405060708ULL, 8);
    mixed.bytes(bytes.data(), 19);
    flat.insert(flat.end(), bytes.begin(), bytes.begin() + 19);
    mixed.u32(0xCAFEF00D);
    append(0xCAFEF00D, 4);
    EXPECT_EQ(mixed.finish(), scene::ink_tiles::siphash13(flat));
  }
}

TEST(InkTiles, EvictionIsStrictlyAfterThreeSeconds) {
  scene::ink_tiles::InkTiles tiles;
  const quro_core::kit::MonotonicTime start{};
  tiles.tiles[{}] = {std::make_shared<toolkit::Raster>(), start};
  EXPECT_TRUE(tiles.forget(start + 3s, start + 3s).empty());
  EXPECT_EQ(tiles.forget(start + 3s + 1ns, start + 3s + 1ns).size(), 1u);
  EXPECT_TRUE(tiles.tiles.empty());
}

// Pages leafed through fast: each shown a moment, every one's tiles still
// within kIdle. The images kept stay within kMaxBytes, the least recently
// shown going first, but what the frame just painted showed stays whatever
// it weighs.
TEST(InkTiles, TilesBeyondTheByteBoundGoLeastRecentlyShownFirst) {
  using scene::ink_tiles::kMaxBytes;
  const std::size_t tile_bytes = std::size_t{scene::ink_tiles::kTileSize} * scene::ink_tiles::kTileSize * 4;
  auto image = [&] {
    auto raster = std::make_shared<toolkit::Raster>();
    raster->pixels.resize(tile_bytes);
    return raster;
  };
  auto weight = [&](const scene::ink_tiles::InkTiles& tiles) {
    std::size_t bytes = 0;
    for (const auto& [key, held] : tiles.tiles) bytes += held.first->pixels.size();
    return bytes;
  };
  const quro_core::kit::MonotonicTime start{};
  struct Case {
    const char* name;
    std::size_t pages;     // one frame each, 10 ms apart, kPerPage tiles a page
    std::size_t kept_min;  // whole tiles at least kept
  };
  constexpr std::int32_t kPerPage = 8;
  const std::size_t bound_tiles = kMaxBytes / tile_bytes;
  for (const Case c : {Case{"within the bound", bound_tiles / kPerPage, bound_tiles / kPerPage * kPerPage},
                       Case{"past it", 2 * bound_tiles / kPerPage, bound_tiles}}) {
    SCOPED_TRACE(c.name);
    scene::ink_tiles::InkTiles tiles;
    for (std::size_t page = 0; page < c.pages; ++page) {
      for (std::int32_t x = 0; x < kPerPage; ++x) {
        scene::ink_tiles::TileKey key;
        key.layer.page = page;
        key.x = x;
        key.hash = 1;
        tiles.keep(key, image(), std::make_shared<scene::ink_tiles::TileContent>(), start + page * 10ms);
      }
    }
    const auto now = start + c.pages * 10ms;
    (void)tiles.forget(now, now);
    EXPECT_LE(weight(tiles), kMaxBytes);
    EXPECT_GE(tiles.tiles.size(), c.kept_min);
    EXPECT_EQ(tiles.contents.size(), tiles.tiles.size()) << "what a dropped image was drawn from is kept";
    EXPECT_EQ(tiles.newest.size(), tiles.tiles.size());
    for (const auto& [key, held] : tiles.tiles) {
      EXPECT_GE(*key.layer.page + 1, c.pages - tiles.tiles.size() / kPerPage) << "an older page kept before a newer";
    }
  }
  // The frame just painted alone showed more than the bound: all of it
  // stays, though each layer in it read the clock a little later.
  scene::ink_tiles::InkTiles crowded;
  const std::size_t over = bound_tiles + 4;
  const auto painted_from = start + 1s;
  for (std::size_t i = 0; i < over; ++i) {
    scene::ink_tiles::TileKey key;
    key.layer.page = i % 3;
    key.x = static_cast<std::int32_t>(i);
    crowded.tiles[key] = {image(), painted_from + (i % 3) * 1ms};
  }
  (void)crowded.forget(painted_from + 5ms, painted_from);
  EXPECT_EQ(crowded.tiles.size(), over);
}

// A page turned away, or ink scrolled out of view: the layer's tiles of its
// last scale, kept to stand in at other scales, go with its other tiles. A
// lesson paging through inked pages kept one set for every page.
TEST(InkTiles, ALayerOutOfViewLetsGoOfItsTilesAfterThreeSeconds) {
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto&) {
    b.model.set_view({0, -100}, 1);
    b.model.doc.objects.push_back(ink_line(fixed_id(1), 200, 400, 300));
  });
  settle(h);
  const auto& sharp = h.state().ink.ink_tiles.sharp;
  ASSERT_EQ(sharp.size(), 1u);
  ASSERT_FALSE(sharp.begin()->second.tiles.empty());
  const std::weak_ptr<const toolkit::Raster> image = std::get<2>(sharp.begin()->second.tiles.front());
  h.with([](scene::Board& b, auto&) { b.model.set_view({-60000, -60000}, 1); });
  h.redraw();
  h.app->advance_clock(3s);
  h.redraw();
  EXPECT_EQ(sharp.size(), 1u) << "three seconds are not past";
  h.app->advance_clock(1ms);
  h.redraw();
  EXPECT_TRUE(sharp.empty());
  EXPECT_TRUE(image.expired()) << "the tile's pixels are still held";
}

// A layer's state lasts while any stroke has its key, however many frames
// pass, and goes with its last stroke; a stroke moved onto another object
// brings that object's layer back, which then settles into tiles as any.
TEST(InkTiles, ALayerLastsWhileAStrokeHasItsKeyAndGoesWithTheLast) {
  BoardHarness h({800, 600});
  const Uuid carrier = fixed_id(1);
  const Uuid free_stroke = fixed_id(2);
  const Uuid carried = fixed_id(3);
  const scene::ink_tiles::LayerKey free_layer{};
  const scene::ink_tiles::LayerKey carrier_layer{carrier, std::nullopt};
  auto attach = [&](model::BoardObject& stroke) {
    stroke.attachment = model::Attachment{model::AttachmentKind::Object, 0, carrier, {400, 300}};
  };
  h.with([&](scene::Board& b, auto&) {
    b.model.set_view({0, 0}, 1);
    model::BoardObject image;
    image.id = carrier;
    image.name = "图片";
    image.content = model::Image{fixed_id(9)};
    image.frame = {{100, 100}, {400, 300}};
    b.model.doc.objects.push_back(std::move(image));
    b.model.doc.objects.push_back(ink_line(free_stroke, 120, 300, 450));
    model::BoardObject stroke = ink_line(carried, 50, 250, 60);
    attach(stroke);
    b.model.doc.objects.push_back(std::move(stroke));
    b.model.doc.rewrote_objects();
  });
  settle(h);
  auto keys = [&] {
    std::vector<bool> held;
    for (const auto& key : {free_layer, carrier_layer}) {
      const auto& tiles = h.state().ink.ink_tiles;
      const bool layer = tiles.layers.contains(key);
      EXPECT_EQ(tiles.hashes.contains(key), layer);
      EXPECT_EQ(tiles.sharp.contains(key), layer);
      held.push_back(layer);
    }
    return held;
  };
  ASSERT_EQ(keys(), (std::vector<bool>{true, true}));
  for (int i = 0; i < 3; ++i) h.redraw();
  EXPECT_EQ(keys(), (std::vector<bool>{true, true})) << "frames at one revision keep every layer";
  EXPECT_EQ(h.rgb_at({200, 160}), 0xD36D61u);
  EXPECT_EQ(h.rgb_at({200, 450}), 0xD36D61u);

  h.with([&](scene::Board& b, auto&) {
    std::erase_if(b.model.doc.objects, [&](const model::BoardObject& object) { return object.id == carried; });
    b.model.doc.rewrote_objects();
  });
  h.redraw();
  EXPECT_EQ(keys(), (std::vector<bool>{true, false})) << "the carrier's layer outlived its last stroke";
  EXPECT_NE(h.rgb_at({200, 160}), 0xD36D61u);

  // Moved onto the carrier in place (the list's storage and length as they
  // were): the free layer goes, the carrier's comes back and settles.
  h.with([&](scene::Board& b, auto&) {
    model::BoardObject* stroke = b.model.doc.get_mut(free_stroke);
    ASSERT_NE(stroke, nullptr);
    attach(*stroke);
    stroke->frame = {{50, 55}, {180, 10}};
  });
  settle(h);
  EXPECT_EQ(keys(), (std::vector<bool>{false, true}));
  EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
  EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u);
  EXPECT_EQ(h.rgb_at({200, 160}), 0xD36D61u);
  EXPECT_NE(h.rgb_at({200, 450}), 0xD36D61u);
}

// A stroke drawn as paths keeps its path while it stays, frame after frame,
// and the path goes with the stroke.
TEST(InkTiles, AStrokesPathGoesWithTheStroke) {
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto&) {
    b.model.set_view({0, 0}, 1);
    b.model.doc.objects.push_back(ink_line(fixed_id(1), 100, 300, 100));
    b.model.doc.rewrote_objects();
  });
  settle(h);
  const Uuid fresh = fixed_id(2);
  h.with([&](scene::Board& b, auto&) {
    b.model.doc.objects.push_back(ink_line(fresh, 100, 300, 300));
    b.model.doc.rewrote_objects();
  });
  h.redraw();
  ASSERT_TRUE(h.state().ink.paths.contains(fresh)) << "a new stroke is drawn as paths until it settles";
  h.redraw();
  EXPECT_TRUE(h.state().ink.paths.contains(fresh));
  EXPECT_TRUE(h.state().ink.meshes.contains(fresh));
  h.with([&](scene::Board& b, auto&) {
    std::erase_if(b.model.doc.objects, [&](const model::BoardObject& object) { return object.id == fresh; });
    b.model.doc.rewrote_objects();
  });
  h.redraw();
  EXPECT_FALSE(h.state().ink.paths.contains(fresh));
  EXPECT_FALSE(h.state().ink.meshes.contains(fresh));
}

TEST(InkTiles, OutlinesSwitchKeepsInkOnPaths) {
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto&) { b.model.doc.objects.push_back(ink_line(fixed_id(1), 200, 400, 300)); });
  ::setenv("KELU_INK_OUTLINES", "", 1);
  settle(h);
  ::unsetenv("KELU_INK_OUTLINES");
  EXPECT_EQ(h.state().ink.ink_tiles.renders_started, 0u);
  EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 0u);
  EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u);
  EXPECT_TRUE(h.state().ink_placed(fixed_id(1)));  // painted as a path
}

TEST(InkTiles, SinglePointIsARoundDot) {
  scene::ink_tiles::Stroke dot{model::SharedPoints({{100, 100}}), {1, 1}, {0, 0}, 0x000000, 10};
  const auto tile = scene::ink_tiles::draw({dot}, 0, 0);
  EXPECT_GT(tile->pixel(100, 100).a, 0.99f);
  EXPECT_GT(tile->pixel(103, 100).a, 0.99f);
  EXPECT_EQ(tile->pixel(108, 100).a, 0.0f);
  EXPECT_EQ(tile->pixel(104, 104).a, 0.0f);  // round, not square
}

TEST(InkTiles, FarTilesAreNeverFormed) {
  // At an extreme scroll the tile index would overflow 32 bits; those
  // tiles are skipped instead of wrapping.
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto&) {
    b.model.doc.objects.push_back(ink_line(fixed_id(1), 200, 400, 300));
    b.model.set_view({-3.0e9f, -100}, 1);
  });
  h.redraw();
  h.app->advance_clock(130ms);
  h.redraw();
  h.redraw();
  SUCCEED();
}

TEST(InkPaint, QuantisedScaleAndMeshReuse) {
  const model::Frame frame{{0, 0}, {100, 100}};
  EXPECT_FLOAT_EQ(scene::ink_paint::quantised_scale(frame, {100, 100}, 1, 1), 1);
  EXPECT_FLOAT_EQ(scene::ink_paint::quantised_scale(frame, {100, 100}, 1.5f, 1), 2);
  EXPECT_FLOAT_EQ(scene::ink_paint::quantised_scale(frame, {100, 100}, 0.001f, 1), 1.0f / 64);
  EXPECT_FLOAT_EQ(scene::ink_paint::quantised_scale(frame, {std::numeric_limits<float>::quiet_NaN(), 100}, 1, 1), 1);

  BoardHarness h({800, 600});
  const Uuid id = fixed_id(1);
  h.with([&](scene::Board& b, auto&) {
    b.model.doc.objects.push_back(ink_line(id, 100, 300, 200));
    b.model.set_selection({id});  // selected strokes are always paths
    b.model.set_view({0, -50}, 1.5f);
  });
  h.redraw();
  ASSERT_TRUE(h.state().ink.meshes.contains(id));
  const auto built = h.state().ink.meshes.at(id);
  EXPECT_FLOAT_EQ(built->scale, 2);
  h.with([](scene::Board& b, auto&) { b.model.set_view({0, -50}, 1); });
  h.redraw();
  EXPECT_EQ(h.state().ink.meshes.at(id), built);
}

TEST(InkPaint, SubtractKeepsItsOrder) {
  const toolkit::Bounds rect{{0, 0}, {100, 100}};
  const toolkit::Bounds hole{{40, 40}, {20, 20}};
  const auto pieces = scene::subtract(rect, std::span(&hole, 1));
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], (toolkit::Bounds{{0, 0}, {100, 40}}));
  EXPECT_EQ(pieces[1], (toolkit::Bounds{{0, 60}, {100, 40}}));
  EXPECT_EQ(pieces[2], (toolkit::Bounds{{0, 40}, {40, 20}}));
  EXPECT_EQ(pieces[3], (toolkit::Bounds{{60, 40}, {40, 20}}));
  const toolkit::Bounds cover{{-1, -1}, {200, 200}};
  EXPECT_TRUE(scene::subtract(rect, std::span(&cover, 1)).empty());
  EXPECT_EQ(scene::subtract(rect, {}).size(), 1u);
}

TEST(InkPaint, PathAndTileGiveTheSamePixels) {
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto&) {
    b.model.set_view({0, -100}, 1);
    b.model.doc.objects.push_back(ink_line(fixed_id(1), 200, 400, 300, 0x80FF0000, 12));
  });
  h.redraw();
  ASSERT_EQ(h.state().ink.ink_tiles.path_layers, 1u);
  const toolkit::Point probe{300, 200 + 0};  // board y 300 shows at 200
  const std::uint32_t from_path = h.rgb_at(probe);
  settle(h);
  ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
  const std::uint32_t from_tile = h.rgb_at(probe);
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((from_path >> shift) & 0xFF);
    const int b = static_cast<int>((from_tile >> shift) & 0xFF);
    EXPECT_NEAR(a, b, 2) << std::hex << from_path << " vs " << from_tile;
  }
  // Half red over the board colour.
  EXPECT_NEAR(static_cast<int>(from_path >> 16), (0xFF + 0x24) / 2, 3);
}

TEST(InkPaint, BadStrokesPaintNothingAndNeverStopAFrame) {
  BoardHarness h({800, 600});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<model::XY> many;
  for (int i = 0; i < 100000; ++i) many.push_back({static_cast<float>(i % 200), static_cast<float>(i % 97)});
  h.with([&](scene::Board& b, auto&) {
    b.model.doc.objects.push_back(ink_object(fixed_id(1), {{0, 0}, {nan, 5}}, {{10, 10}, {100, 100}}));
    b.model.doc.objects.push_back(ink_object(fixed_id(2), {{0, 0}, {5, 5}}, {{inf, 10}, {100, 100}}));
    b.model.doc.objects.push_back(ink_object(fixed_id(3), {{0, 0}, {5, 5}}, {{10, 10}, {100, 100}}, 0xD36D61, 0));
    b.model.doc.objects.push_back(ink_object(fixed_id(4), {{0, 0}, {5, 5}}, {{10, 10}, {100, 100}}, 0xD36D61, -3));
    b.model.doc.objects.push_back(ink_object(fixed_id(5), many, {{300, 200}, {200, 97}}));
  });
  settle(h);
  EXPECT_GT(h.state().paint_count, 3u);
  EXPECT_EQ(h.rgb_at({700, 550}), 0x24282Du);
}

TEST(InkPolicy, RefusalAndLocking) {
  BoardHarness h({800, 600});
  const Uuid shared = fixed_id(1), other = fixed_id(2);
  // Refusing mid-stroke discards the stroke.
  h.with([](scene::Board& b, auto&) { b.model.set_tool(Tool::Pen); });
  auto driver = h.driver();
  ASSERT_TRUE(driver.mouse_down({100, 100}).has_value());
  ASSERT_TRUE(driver.move_pointer({150, 150}).has_value());
  h.app->run_until_idle();
  h.with([](scene::Board& b, auto& cx) { b.set_ink_policy(false, {}, cx); });
  EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(h.state().model.gesture()));
  ASSERT_TRUE(driver.mouse_up({150, 150}).has_value());
  h.app->run_until_idle();
  EXPECT_TRUE(h.state().model.doc.objects.empty());
  // Locked shared strokes leave the selection; a moved selection goes back.
  h.with([&](scene::Board& b, auto& cx) {
    b.model.doc.objects = {ink_line(shared, 100, 200, 300), ink_line(other, 300, 400, 300)};
    b.project_ink({b.model.doc.objects[0]}, {shared}, cx);
    b.set_ink_policy(true, {shared}, cx);
    b.model.set_tool(Tool::BoxSelect);
    b.model.set_selection({shared, other});
  });
  ASSERT_TRUE(driver.mouse_down({150, 300 - 100 + 100}).has_value());
  h.app->run_until_idle();
  h.with([](scene::Board& b, auto&) { b.model.motion(200, 320); });
  ASSERT_TRUE(std::holds_alternative<model::gesture::MoveSelection>(h.state().model.gesture()));
  const model::Frame start = h.state().model.doc.get(shared)->frame;
  h.with([](scene::Board& b, auto& cx) { b.set_ink_policy(true, {}, cx); });
  EXPECT_EQ(h.state().model.selection(), (std::vector<Uuid>{other}));
  EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(h.state().model.gesture()));
  EXPECT_EQ(h.state().model.doc.get(shared)->frame.position.x, 100);
  (void)start;
}

// The class hands the policy over with every projection of its ink: the
// same policy again must not redraw the window, a different one must.
TEST(InkPolicy, OnlyAChangedPolicyDrawsAFrame) {
  const Uuid shared = fixed_id(1), other = fixed_id(2);
  struct Case {
    const char* what;
    bool allowed;
    model::IdSet editable;
    bool draws;
  };
  const std::vector<Case> cases = {
      {"the same policy", true, {shared}, false},
      {"ink refused", false, {shared}, true},
      {"another stroke editable", true, {shared, other}, true},
      {"none editable", true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardHarness h({800, 600});
    h.with([&](scene::Board& b, auto& cx) {
      b.model.doc.objects = {ink_line(shared, 100, 200, 300), ink_line(other, 300, 400, 300)};
      b.project_ink({b.model.doc.objects[0]}, {shared}, cx);
      b.set_ink_policy(true, {shared}, cx);
    });
    h.redraw();
    const std::uint64_t frames = h.win().frame_count();
    h.with([&](scene::Board& b, auto& cx) { b.set_ink_policy(c.allowed, c.editable, cx); });
    h.app->run_until_idle();
    EXPECT_EQ(h.win().frame_count() > frames, c.draws);
    EXPECT_EQ(h.state().ink_allowed, c.allowed ? scene::Policy::Allowed : scene::Policy::Refused);
    EXPECT_EQ(h.state().editable_inks, c.editable);
  }
  // A stroke under way is dropped by a refusal handed over mid-stroke even
  // when the policy had been the same: that frame must show it gone.
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto& cx) {
    b.set_ink_policy(false, {}, cx);
    b.model.set_tool(Tool::Pen);
    b.model.begin(100, 100);
    b.model.motion(160, 140);
  });
  h.redraw();
  const std::uint64_t frames = h.win().frame_count();
  h.with([](scene::Board& b, auto& cx) { b.set_ink_policy(false, {}, cx); });
  h.app->run_until_idle();
  EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(h.state().model.gesture()));
  EXPECT_GT(h.win().frame_count(), frames);
}

TEST(InkProjection, IgnoredMidGestureAndReplacesSharedStrokes) {
  BoardHarness h({800, 600});
  const Uuid old_shared = fixed_id(1), kept = fixed_id(2), local = fixed_id(3);
  h.with([&](scene::Board& b, auto& cx) {
    b.model.doc.objects = {ink_line(old_shared, 0, 50, 10), ink_line(local, 0, 50, 40)};
    b.shared_inks = {old_shared};
    b.model.set_tool(Tool::Pen);
    b.model.begin(300, 300);
    b.project_ink({ink_line(kept, 0, 50, 70)}, {kept}, cx);
    EXPECT_NE(b.model.doc.get(old_shared), nullptr);  // ignored while drawing
    b.model.abandon();
    b.project_ink({ink_line(kept, 0, 50, 70)}, {kept}, cx);
  });
  const auto& doc = h.state().model.doc;
  EXPECT_EQ(doc.get(old_shared), nullptr);
  EXPECT_NE(doc.get(kept), nullptr);
  EXPECT_NE(doc.get(local), nullptr);
  EXPECT_EQ(h.state().shared_inks, (model::IdSet{kept}));
}

TEST(InkPaint, AStrokeBeingCutIsDrawnOnceWhileItsPiecesHoldAndLooksLikeItsPieces) {
  struct Case {
    const char* name;
    std::uint32_t color;
    float width;
    float zoom;
  };
  const Case cases[] = {{"opaque", 0x9EC694, 5, 1},
                        {"translucent and wide", 0x60E5CB72, 14, 1},
                        {"zoomed in", 0xD36D61, 6, 1.75f}};
  // The cut stroke is the topmost, so that drawn over the layer while being
  // cut it lies where its pieces lie once the sweep is done; a stroke below
  // it crosses it away from the sweep.
  const Uuid cut = fixed_id(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h({800, 600});
    h.with([&](scene::Board& b, auto&) {
      b.model.set_view({0, 0}, c.zoom);
      b.model.doc.objects = {ink_object(fixed_id(1), {{0, 0}, {0, 200}}, {{150, 100}, {10, 200}}, 0x8078A9CF, 8),
                             ink_object(cut, {{0, 40}, {120, 0}, {240, 60}, {360, 20}}, {{60, 140}, {360, 80}}, c.color, c.width)};
    });
    settle(h);
    h.with([&](scene::Board& b, auto&) {
      b.model.set_tool(Tool::Eraser);
      b.model.begin(300 * c.zoom, 120 * c.zoom);
      for (const float y : {120.0f, 260.0f}) (void)b.model.erase_to([](const Uuid&) { return true; }, 300 * c.zoom, y * c.zoom);
    });
    const toolkit::Raster cutting = h.shot();
    const auto& pictures = h.state().ink.cut_pictures;
    ASSERT_TRUE(h.state().model.erasing(cut)) << "the sweep did not cut the stroke";
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_TRUE(pictures.contains(cut));
    const auto first = pictures.at(cut).picture;
    ASSERT_NE(first, nullptr);
    // The eraser moving where it cuts nothing keeps the picture; cutting the
    // stroke again draws it anew.
    h.with([&](scene::Board& b, auto&) { (void)b.model.erase_to([](const Uuid&) { return true; }, 300 * c.zoom, 320 * c.zoom); });
    h.redraw();
    EXPECT_EQ(pictures.at(cut).picture, first);
    h.with([&](scene::Board& b, auto&) {
      (void)b.model.erase_to([](const Uuid&) { return true; }, 360 * c.zoom, 320 * c.zoom);
      (void)b.model.erase_to([](const Uuid&) { return true; }, 360 * c.zoom, 120 * c.zoom);
    });
    const toolkit::Raster cut_again = h.shot();
    ASSERT_TRUE(pictures.contains(cut));
    EXPECT_NE(pictures.at(cut).picture, first);
    // Done, the pieces are strokes of their own, drawn from tiles, and the
    // picture is gone; the board looks as it did while they were cut.
    h.with([&](scene::Board& b, auto&) { b.model.finish(); });
    settle(h);
    EXPECT_TRUE(pictures.empty());
    ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    const toolkit::Raster done = h.shot();
    ASSERT_EQ(done.pixels.size(), cut_again.pixels.size());
    std::size_t apart = 0;
    int widest = 0;
    for (std::size_t i = 0; i < done.pixels.size(); ++i) {
      const int d = std::abs(static_cast<int>(done.pixels[i]) - static_cast<int>(cut_again.pixels[i]));
      widest = std::max(widest, d);
      apart += d > 3 ? 1 : 0;
    }
    EXPECT_LE(widest, 12);
    EXPECT_LE(apart, 64u);
    // The swept parts are gone: the board's own colour where the eraser
    // crossed the stroke.
    EXPECT_EQ(cutting.pixel(static_cast<int>(300 * c.zoom), static_cast<int>(168 * c.zoom)), toolkit::rgb(0x24282D));
    EXPECT_NE(cutting.pixel(static_cast<int>(120 * c.zoom), static_cast<int>(160 * c.zoom)), toolkit::rgb(0x24282D));
  }
}

TEST(RemoteTrails, PrefixRuleCutsAndSettling) {
  BoardHarness h({800, 600});
  const Uuid stroke = fixed_id(1), trail = fixed_id(9);
  h.with([&](scene::Board& b, auto&) { b.model.doc.objects = {ink_line(stroke, 100, 300, 200)}; });
  scene::HeardTrail heard{trail, 10, {{150, 150}, {150, 250}}, false, {stroke}};
  h.with([&](scene::Board& b, auto& cx) { b.set_remote_trails(std::span(&heard, 1), cx); });
  ASSERT_EQ(h.state().ink.remote_trails.size(), 1u);
  EXPECT_EQ(h.state().ink.remote_trails[0].trail.points().size(), 2u);
  EXPECT_TRUE(h.state().ink.remote_trails[0].trail.cuts().contains(stroke));
  // Extended: kept, only the new point swept.
  heard.points.push_back({160, 250});
  h.with([&](scene::Board& b, auto& cx) { b.set_remote_trails(std::span(&heard, 1), cx); });
  EXPECT_EQ(h.state().ink.remote_trails[0].trail.points().size(), 3u);
  // Restarted with other points: a fresh trail, re-swept from the start.
  heard.points = {{500, 500}};
  h.with([&](scene::Board& b, auto& cx) { b.set_remote_trails(std::span(&heard, 1), cx); });
  EXPECT_EQ(h.state().ink.remote_trails[0].trail.points().size(), 1u);
  EXPECT_TRUE(h.state().ink.remote_trails[0].trail.cuts().empty());
  // An empty erasable set cuts nothing.
  scene::HeardTrail blind{fixed_id(10), 10, {{150, 150}, {150, 250}}, true, {}};
  h.with([&](scene::Board& b, auto& cx) { b.set_remote_trails(std::span(&blind, 1), cx); });
  EXPECT_TRUE(h.state().ink.remote_trails[0].trail.cuts().empty());
  EXPECT_EQ(h.state().settled_trails(), (std::vector<Uuid>{fixed_id(10)}));  // finished, cut nothing
  // Settled only once the cut strokes are gone.
  scene::HeardTrail cutting{trail, 10, {{150, 150}, {150, 250}}, true, {stroke}};
  h.with([&](scene::Board& b, auto& cx) { b.set_remote_trails(std::span(&cutting, 1), cx); });
  EXPECT_TRUE(h.state().settled_trails().empty());
  h.with([&](scene::Board& b, auto&) { b.model.doc.objects.clear(); });
  EXPECT_EQ(h.state().settled_trails(), (std::vector<Uuid>{trail}));
}

// A board longer than two slices of the paint walk and of the ink sort
// (16,384 objects each) is walked and sorted on the frame helpers, the
// slices laid end to end after: it must show what the UI thread alone shows
// of it. Overlapping strokes of four colours show the order of the layer's
// strokes; unloaded pictures between them, painted opaque at their own
// levels, show the level the layer's ink is painted at (its topmost stroke,
// in the last slice); a PDF on top, in the last slice too, shows whether its
// page was asked for.
TEST(InkSlices, BoardPastTwoSlicesPaintsAsOneThreadDoes) {
  constexpr std::size_t kObjects = 3 * 16384 + 700;
  quro_test::TempDir dir;
  {
    const auto bytes = pdf_testing::make_pdf(
        {pdf_testing::page_of(424, 600, 0, std::nullopt, pdf_testing::top_left_square(600))});
    std::ofstream(dir / "讲义.pdf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
  }
  const auto fill = [&](scene::Board& b, auto&) {
    auto& objects = b.model.doc.objects;
    objects.reserve(kObjects);
    for (std::size_t i = 0; i < kObjects; ++i) {
      Uuid::Bytes bytes{};
      for (std::size_t at = 0; at < 4; ++at) bytes[12 + at] = static_cast<std::uint8_t>(i >> (8 * at));
      bytes[6] = 0x40;
      bytes[8] = 0x80;
      const Uuid id(bytes);
      const float x = static_cast<float>((i * 37) % 700) + 20;
      const float y = static_cast<float>((i * 53) % 500) + 30;
      if (i % 5000 == 2500) {
        objects.push_back(image_object(id, {{x, y}, {160, 120}}));
        continue;
      }
      static constexpr std::uint32_t kColours[] = {0xD36D61, 0x3A7BD5, 0x2E9E5B, 0xE0A030};
      objects.push_back(ink_line(id, x, x + 40, y, kColours[(i / 3) % 4], 5));
    }
  };
  const auto painted = [&](std::optional<std::size_t> helpers) {
    BoardHarness h({800, 600}, 0, 0, helpers);
    h.with(fill);
    h.with([&](scene::Board& b, auto& cx) { b.insert_pdf(dir / "讲义.pdf", model::XY{420, 260}, cx); });
    h.app->run_until_idle();
    EXPECT_EQ(h.state().model.doc.objects.size(), kObjects + 1);
    settle(h);
    EXPECT_GT(h.state().pdf_images_painted, 0u);
    EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    return h.shot();
  };
  // Two helpers: three slices on any machine.
  const toolkit::Raster sliced = painted(2);
  const toolkit::Raster alone = painted(0);
  ASSERT_TRUE(sliced.valid() && alone.valid());
  ASSERT_EQ(sliced.width, alone.width);
  ASSERT_EQ(sliced.height, alone.height);
  std::size_t differing = 0;
  std::optional<std::pair<int, int>> first;
  for (int y = 0; y < alone.height; ++y) {
    for (int x = 0; x < alone.width; ++x) {
      if (sliced.pixel(x, y).to_rgba32() == alone.pixel(x, y).to_rgba32()) continue;
      ++differing;
      if (!first) first = {x, y};
    }
  }
  EXPECT_EQ(differing, 0u) << "first at " << (first ? std::to_string(first->first) + "," + std::to_string(first->second) : "");
}

}  // namespace
}  // namespace board_ink_tests
