// Selecting, erasing or changing a stroke on a crowded settled board: the
// tiles the touched strokes lie in are shown from their last images outside
// the touched strokes' boxes, the strokes overlapping those boxes are drawn
// as paths inside them, the other tiles keep their images, and the frame is
// the frame of the whole layer drawn as paths. Also the rectangles that
// differ between a tile's old and new content, as a table. On a board
// crowded enough for tiles drawn in runs, edits draw again only the runs of
// the strokes they touch.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "scene/board/board.h"
#include "scene/board/board_support.h"
#include "toolkit/thread_pool.h"

namespace board_ink_patch_tests {
namespace {

using namespace board_testing;
using namespace std::chrono_literals;
using Tool = quro_core::model::Tool;

// 400 scribbles of four colours, two of them translucent, over a 1200 × 600
// board: six tiles, each with more strokes than may be drawn over an older
// image of it.
void patch_crowd(scene::Board& b) {
  b.model.set_view({0, 0}, 1);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> x(0, 1080);
  std::uniform_real_distribution<float> y(0, 520);
  const std::uint32_t colors[] = {0xD36D61, 0x8078A9CF, 0x9EC694, 0x60E5CB72};
  for (std::uint32_t i = 0; i < 400; ++i) {
    Uuid::Bytes bytes{};
    bytes[0] = static_cast<std::uint8_t>(i);
    bytes[1] = static_cast<std::uint8_t>(i >> 8);
    bytes[2] = 0x77;
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    std::vector<model::XY> points;
    for (int k = 0; k < 10; ++k) points.push_back({static_cast<float>(k) * 12, 40 + 30 * std::sin(static_cast<float>(k + i))});
    b.model.doc.objects.push_back(ink_object(Uuid(bytes), std::move(points), {{x(random), y(random)}, {120, 80}}, colors[i % 4], 5));
  }
}

// A stroke that crosses a tile's middle thirty times, and one that loops
// round it.
std::vector<model::XY> zigzag_points() {
  std::vector<model::XY> zigzag;
  for (int k = 0; k < 30; ++k) zigzag.push_back({40 + static_cast<float>(k) * 14, k % 2 == 0 ? 150.0f : 260.0f});
  return zigzag;
}
std::vector<model::XY> loop_points() {
  std::vector<model::XY> loop;
  for (int k = 0; k <= 40; ++k) {
    const float angle = 6.2832f * static_cast<float>(k) / 40;
    loop.push_back({250 + 150 * std::cos(angle), 200 + 150 * std::sin(angle)});
  }
  return loop;
}

// The count of bytes further apart than `tolerance` (tile pictures and
// paths round translucent ink a little differently).
std::size_t patch_differences(const toolkit::Raster& a, const toolkit::Raster& b, int tolerance) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return ~std::size_t{0};
  std::size_t differences = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i])) > tolerance) ++differences;
  }
  return differences;
}

TEST(InkPatch, SelectingOrErasingRedrawsOnlyTheTouchedTilesAndLooksLikePaths) {
  struct Case {
    const char* name;
    void (*act)(scene::Board&);
  };
  const Case cases[] = {
      {"select a stroke under others",
       [](scene::Board& b) {
         // One in the middle of the layer whose tile box stays in one tile.
         for (std::size_t i = 150; i < b.model.doc.objects.size(); ++i) {
           const auto& frame = b.model.doc.objects[i].frame;
           const auto tile = [](float low, float high) { return std::floor((low - 4.5f) / 512) == std::floor((high + 4.5f) / 512); };
           if (tile(frame.position.x, frame.position.x + frame.size.x) && tile(frame.position.y, frame.position.y + frame.size.y)) {
             b.model.set_selection({b.model.doc.objects[i].id});
             return;
           }
         }
       }},
      {"erase across strokes",
       [](scene::Board& b) {
         b.model.set_tool(Tool::Eraser);
         b.model.begin(150, 150);
         for (int i = 1; i <= 10; ++i) {
           (void)b.model.erase_to([](const Uuid&) { return true; }, 150 + static_cast<float>(i) * 8, 150 + static_cast<float>(i) * 3);
         }
       }},
      {"a stroke under others becomes a wide translucent highlighter and moves",
       [](scene::Board& b) {
         // Its old and new boxes overlap translucent neighbours at their edges.
         auto& object = b.model.doc.objects[200];
         auto& ink = std::get<model::Ink>(object.content);
         ink.color = 0x70E5CB72;
         ink.width = 22;
         object.frame.position.x += 37.5f;
         object.frame.position.y -= 21.25f;
         b.model.doc.rewrote_objects();
       }},
      {"a stroke under others removed and one added on top",
       [](scene::Board& b) {
         b.model.doc.objects.erase(b.model.doc.objects.begin() + 120);
         std::vector<model::XY> points;
         for (int k = 0; k < 10; ++k) points.push_back({static_cast<float>(k) * 12, 40 + 30 * std::cos(static_cast<float>(k))});
         Uuid::Bytes bytes{};
         bytes[0] = 0xEE;
         bytes[6] = 0x40;
         bytes[8] = 0x80;
         b.model.doc.objects.push_back(ink_object(Uuid(bytes), std::move(points), {{300, 200}, {120, 80}}, 0x8078A9CF, 16));
         b.model.doc.rewrote_objects();
       }},
      {"select a stroke and erase across others",
       [](scene::Board& b) {
         b.model.set_tool(Tool::Eraser);
         b.model.set_selection({b.model.doc.objects[250].id});
         b.model.begin(150, 150);
         for (int i = 1; i <= 10; ++i) {
           (void)b.model.erase_to([](const Uuid&) { return true; }, 150 + static_cast<float>(i) * 8, 150 + static_cast<float>(i) * 3);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h({1200, 600});
    h.with([](scene::Board& b, auto&) { patch_crowd(b); });
    h.settle();
    ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    const auto repaired = h.state().ink.ink_tiles.repaired_tiles;
    h.with([&](scene::Board& b, auto&) { c.act(b); });
    const toolkit::Raster patched = h.shot();
    const auto& tiles = h.state().ink.ink_tiles;
    EXPECT_EQ(tiles.path_layers, 1u);
    EXPECT_EQ(tiles.patched_layers, 1u) << "the layer went wholly to paths";
    EXPECT_GT(tiles.repaired_tiles, repaired) << "no tile was shown from its last image";
    // Paths are drawn only for strokes overlapping the touched boxes.
    EXPECT_LT(h.state().ink.paths.size(), 150u);
    EXPECT_GT(h.state().ink.paths.size(), 0u);

    ASSERT_EQ(setenv("KELU_INK_OUTLINES", "1", 1), 0);
    const toolkit::Raster paths = h.shot();
    ASSERT_EQ(unsetenv("KELU_INK_OUTLINES"), 0);
    EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 0u);
    // Tile pictures round overlapping translucent ink a little apart from
    // paths: a few bytes may differ by more than 3, none by more than 12.
    EXPECT_LE(patch_differences(patched, paths, 3), 64u);
    EXPECT_EQ(patch_differences(patched, paths, 12), 0u);
    // Something was drawn: the frame is not the bare board.
    std::size_t inked = 0;
    for (int y = 0; y < paths.height; y += 7) {
      for (int x = 0; x < paths.width; x += 7) inked += paths.pixel(x, y) != toolkit::rgb(0x24282D) ? 1 : 0;
    }
    EXPECT_GT(inked, 1000u);
  }
}

// 2,400 scribbles over a 1024 × 512 board: both tiles hold enough strokes
// to be drawn in runs.
void run_crowd(scene::Board& b) {
  b.model.set_view({0, 0}, 1);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> x(0, 904);
  std::uniform_real_distribution<float> y(0, 432);
  const std::uint32_t colors[] = {0xD36D61, 0x8078A9CF, 0x9EC694, 0x60E5CB72};
  for (std::uint32_t i = 0; i < 2400; ++i) {
    Uuid::Bytes bytes{};
    bytes[0] = static_cast<std::uint8_t>(i);
    bytes[1] = static_cast<std::uint8_t>(i >> 8);
    bytes[2] = 0x78;
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    std::vector<model::XY> points;
    for (int k = 0; k < 10; ++k) points.push_back({static_cast<float>(k) * 12, 40 + 30 * std::sin(static_cast<float>(k + i))});
    b.model.doc.objects.push_back(ink_object(Uuid(bytes), std::move(points), {{x(random), y(random)}, {120, 80}}, colors[i % 4], 4));
  }
}

// The window's last frame against the same state with every stroke drawn as
// a path.
void expect_like_paths(BoardHarness& h, const char* when) {
  SCOPED_TRACE(when);
  auto shown = h.driver().screenshot();
  ASSERT_TRUE(shown.has_value());
  // The pieces of strokes being cut drawn afresh, not from the pictures
  // kept from earlier frames of the sweep.
  h.with([](scene::Board& b, auto&) { b.ink.cut_pictures.clear(); });
  ASSERT_EQ(setenv("KELU_INK_OUTLINES", "1", 1), 0);
  const toolkit::Raster paths = h.shot();
  ASSERT_EQ(unsetenv("KELU_INK_OUTLINES"), 0);
  // As tile pictures do (the runs laid over one another round no further
  // apart): a few bytes may differ by more than 3, none by more than 12.
  EXPECT_LE(patch_differences(*shown, paths, 3), 64u);
  EXPECT_EQ(patch_differences(*shown, paths, 12), 0u);
}

TEST(InkPatch, EditsUnderManyStrokesDrawAgainOnlyTheirRunsAndLookLikePaths) {
  using Step = void (*)(scene::Board&);
  struct Case {
    const char* name;
    Step begin;
    std::vector<Step> steps;  // a frame after each
    Step end;                 // then the layer settles, then undo
  };
  const Case cases[] = {
      {"select a stroke under others, then others",
       [](scene::Board& b) { b.model.set_selection({b.model.doc.objects[1200].id}); },
       {[](scene::Board& b) { b.model.set_selection({b.model.doc.objects[1500].id}); },
        [](scene::Board& b) { b.model.set_selection({b.model.doc.objects[700].id, b.model.doc.objects[701].id}); }},
       [](scene::Board& b) { b.model.set_selection({}); }},
      {"erase a sweep across strokes",
       [](scene::Board& b) {
         b.model.set_tool(Tool::Eraser);
         b.model.begin(300, 200);
         (void)b.model.erase_to([](const Uuid&) { return true; }, 310, 205);
       },
       {[](scene::Board& b) { (void)b.model.erase_to([](const Uuid&) { return true; }, 330, 215); },
        [](scene::Board& b) { (void)b.model.erase_to([](const Uuid&) { return true; }, 360, 230); },
        // Small steps, as a hand sweeps: the same strokes cut again and again.
        [](scene::Board& b) { (void)b.model.erase_to([](const Uuid&) { return true; }, 364, 231); },
        [](scene::Board& b) { (void)b.model.erase_to([](const Uuid&) { return true; }, 368, 233); },
        [](scene::Board& b) { (void)b.model.erase_to([](const Uuid&) { return true; }, 371, 236); },
        // Across the seam between the two tiles.
        [](scene::Board& b) { (void)b.model.erase_to([](const Uuid&) { return true; }, 540, 250); }},
       [](scene::Board& b) { b.model.finish(); }},
      {"erase a sweep, select a stroke it is cutting, erase on, let it go",
       [](scene::Board& b) {
         b.model.set_tool(Tool::Eraser);
         b.model.begin(300, 200);
         (void)b.model.erase_to([](const Uuid&) { return true; }, 330, 215);
       },
       {[](scene::Board& b) {
          const auto& cuts = std::get<model::gesture::Erasing>(b.model.gesture()).trail.cuts();
          for (const auto& object : b.model.doc.objects) {
            if (const auto cut = cuts.find(object.id); cut != cuts.end() && !cut->second.empty()) {
              b.model.set_selection({object.id});
              return;
            }
          }
          FAIL() << "the sweep cut nothing";
        },
        [](scene::Board& b) { (void)b.model.erase_to([](const Uuid&) { return true; }, 345, 222); },
        [](scene::Board& b) { b.model.set_selection({}); },
        [](scene::Board& b) { (void)b.model.erase_to([](const Uuid&) { return true; }, 350, 224); }},
       [](scene::Board& b) { b.model.finish(); }},
      {"a stroke under others dragged step by step",
       [](scene::Board& b) {
         b.model.set_tool(Tool::Select);
         const auto& frame = b.model.doc.objects[1300].frame;
         b.model.begin_move(b.model.doc.objects[1300].id, std::nullopt, frame.position.x + 60, frame.position.y + 40);
         b.model.motion(frame.position.x + 63, frame.position.y + 41);
       },
       {[](scene::Board& b) { b.model.motion(b.model.doc.objects[1300].frame.position.x + 66, b.model.doc.objects[1300].frame.position.y + 44); },
        [](scene::Board& b) { b.model.motion(b.model.doc.objects[1300].frame.position.x + 80, b.model.doc.objects[1300].frame.position.y + 30); }},
       [](scene::Board& b) { b.model.finish(); }},
      {"the layer's first and last strokes selected (the first place of the bottom run and the last of the top), then a stroke "
       "put under all the others",
       [](scene::Board& b) { b.model.set_selection({b.model.doc.objects.front().id, b.model.doc.objects.back().id}); },
       {[](scene::Board& b) {
         std::vector<model::XY> points;
         for (int k = 0; k < 10; ++k) points.push_back({static_cast<float>(k) * 12, 40 + 30 * std::cos(static_cast<float>(k))});
         Uuid::Bytes bytes{};
         bytes[0] = 0xEF;
         bytes[6] = 0x40;
         bytes[8] = 0x80;
         auto& objects = b.model.doc.objects;
         objects.insert(objects.begin(), ink_object(Uuid(bytes), std::move(points), {{400, 200}, {120, 80}}, 0x8078A9CF, 9));
       }},
       [](scene::Board& b) { b.model.set_selection({}); }},
      {"a stroke under others becomes a wide translucent highlighter",
       [](scene::Board& b) {
         auto& ink = std::get<model::Ink>(b.model.doc.objects[1000].content);
         ink.color = 0x70E5CB72;
         ink.width = 20;
         b.model.doc.rewrote_objects();
       },
       {},
       [](scene::Board&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h({1024, 512});
    h.with([](scene::Board& b, auto&) { run_crowd(b); });
    h.settle();
    ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    ASSERT_TRUE(h.state().ink.paths.empty());
    std::vector<Step> steps{c.begin};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      const auto repaired = h.state().ink.ink_tiles.repaired_tiles;
      const auto painted = h.state().ink_paints;
      h.with([&](scene::Board& b, auto&) { steps[i](b); });
      h.redraw();
      const auto& state = h.state();
      EXPECT_EQ(state.ink.ink_tiles.patched_layers, 1u) << "the layer went wholly to paths";
      EXPECT_GT(state.ink.ink_tiles.repaired_tiles, repaired) << "no tile was drawn again where the edit lay";
      // The strokes around the edited ones are drawn again into their runs,
      // not as paths: only the selected strokes are paths (the count grows
      // by the strokes drawn from tiles and by one per path).
      EXPECT_LE(state.ink_paints - painted, state.ink.ink_tiles.tiled.size() + state.model.selection().size());
      expect_like_paths(h, "while editing");
    }
    h.with([&](scene::Board& b, auto&) { c.end(b); });
    h.settle();
    EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u);
    expect_like_paths(h, "after the edit");
    h.with([&](scene::Board& b, auto&) { b.model.doc.undo(); });
    h.settle();
    EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u);
    expect_like_paths(h, "after undo");
    h.with([&](scene::Board& b, auto&) { b.model.doc.redo(); });
    h.redraw();
    expect_like_paths(h, "just after redo");
    h.settle();
    expect_like_paths(h, "after redo");
  }
}

TEST(InkPatch, ATileGoingFromCrowdedToSparseAndBackStaysLikePaths) {
  BoardHarness h({1024, 512});
  h.with([](scene::Board& b, auto&) { run_crowd(b); });
  h.settle();
  ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
  // All but 400 strokes go at once (each tile keeps fewer than a crowded
  // one holds), then come back.
  std::vector<model::BoardObject> taken;
  h.with([&](scene::Board& b, auto&) {
    auto& objects = b.model.doc.objects;
    taken.assign(objects.begin() + 200, objects.end() - 200);
    objects.erase(objects.begin() + 200, objects.end() - 200);
  });
  h.redraw();
  expect_like_paths(h, "just after most strokes went");
  h.settle();
  EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u);
  expect_like_paths(h, "sparse");
  h.with([&](scene::Board& b, auto&) {
    auto& objects = b.model.doc.objects;
    objects.insert(objects.begin() + 200, taken.begin(), taken.end());
  });
  h.redraw();
  expect_like_paths(h, "just after they came back");
  h.settle();
  EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u);
  expect_like_paths(h, "crowded again");
  // Crowded again, its runs serve an eraser sweep.
  h.with([](scene::Board& b, auto&) {
    b.model.set_tool(Tool::Eraser);
    b.model.begin(200, 100);
    (void)b.model.erase_to([](const Uuid&) { return true; }, 205, 104);
  });
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    const auto repaired = h.state().ink.ink_tiles.repaired_tiles;
    h.with([&](scene::Board& b, auto&) { (void)b.model.erase_to([](const Uuid&) { return true; }, 205 + 6.0f * static_cast<float>(i), 104 + 2.0f * static_cast<float>(i)); });
    h.redraw();
    EXPECT_EQ(h.state().ink.ink_tiles.patched_layers, 1u) << "the layer went wholly to paths";
    EXPECT_GT(h.state().ink.ink_tiles.repaired_tiles, repaired) << "not drawn again from its runs";
    expect_like_paths(h, "erasing");
  }
}

TEST(InkPatch, ATileDrawnInRunsIsTheTileDrawnAtOnce) {
  namespace ink_tiles = scene::ink_tiles;
  EXPECT_EQ(ink_tiles::band_ends(384), (std::vector<std::size_t>{128, 256, 384}));
  EXPECT_EQ(ink_tiles::band_ends(1000), (std::vector<std::size_t>{142, 285, 428, 571, 714, 857, 1000}));
  EXPECT_EQ(ink_tiles::band_ends(5000).size(), ink_tiles::kMaxBands);
  std::mt19937 random(2);
  std::uniform_real_distribution<float> at(-60, 500);
  const std::uint32_t colors[] = {0xD36D61, 0x8078A9CF, 0x60E5CB72};
  for (const std::size_t count : {std::size_t{100}, std::size_t{600}}) {
    SCOPED_TRACE(count);
    std::vector<ink_tiles::Stroke> strokes;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<model::XY> points;
      for (int k = 0; k < 8; ++k) points.push_back({static_cast<float>(k) * 14, 30 + 25 * std::sin(static_cast<float>(k) + static_cast<float>(i))});
      strokes.push_back({model::SharedPoints(std::move(points)), {1, 1}, {at(random), at(random)}, colors[i % 3], 3});
    }
    const ink_tiles::DrawnTile drawn = ink_tiles::draw_tile(strokes, 0, 0);
    EXPECT_EQ(drawn.bands.size(), count < ink_tiles::kBandedStrokes ? 0u : ink_tiles::band_ends(count).size());
    ASSERT_TRUE(drawn.image);
    const ink_tiles::TileImage whole = ink_tiles::draw(strokes, 0, 0);
    EXPECT_LE(patch_differences(*drawn.image, *whole, 3), 64u);
    EXPECT_EQ(patch_differences(*drawn.image, *whole, 12), 0u);
  }
}

// Areas drawn again hold the pixels of the whole tile drawn at once, though
// only the stretches of their strokes that reach them are drawn there, once
// for all the parts of an area: strokes crossing an area once or often,
// looping round it, with segments shorter than a pixel beside it, a lone
// point in it, cut into pieces, and under a scale that differs along the
// axes. Outside the parts the picture drawn over stays as it was. So too
// with the parts dealt into groups, drawn into one picture at once.
TEST(InkPatch, AreasDrawnAgainAreTheTileDrawnAtOnce) {
  namespace ink_tiles = scene::ink_tiles;
  using Spans = ink_tiles::Spans;
  struct Case {
    const char* name;
    std::vector<model::XY> points;
    model::XY scale;
    std::optional<Spans> cut;
    bool reaches = true;  // whether the whole stroke inks the area
  };
  const std::vector<model::XY> zigzag = zigzag_points();
  const std::vector<model::XY> loop = loop_points();
  std::vector<model::XY> creeping{{20, 20}, {170, 170}};
  for (int k = 1; k <= 12; ++k) creeping.push_back({170 + 0.001f * static_cast<float>(k), 170});
  creeping.push_back({215, 215});
  for (int k = 1; k <= 12; ++k) creeping.push_back({215 + 0.001f * static_cast<float>(k), 215});
  creeping.push_back({480, 300});
  const Case cases[] = {
      {"a zigzag crossing the area again and again", zigzag, {1, 1}, std::nullopt},
      {"a loop round the area, not reaching it", loop, {1, 1}, std::nullopt, false},
      {"a loop through the area's edge", loop, {1.35f, 0.8f}, std::nullopt},
      {"segments shorter than a pixel on both sides of it", creeping, {1, 1}, std::nullopt},
      {"a lone point in it", {{200, 200}}, {1, 1}, std::nullopt},
      {"a zigzag cut into pieces, some ending in it", zigzag, {1, 1}, Spans{{0, 8.5}, {9.25, 12.5}, {13, 29}}},
  };
  // One area of many parts, some touching, inside the loop, and one more
  // area of its own.
  const std::vector<ink_tiles::DeviceRect> parts{
      {180, 160, 236, 232}, {236, 160, 250, 170}, {150, 180, 160, 220}, {200, 240, 230, 262}, {200, 232, 236, 240}};
  const ink_tiles::DeviceRect alone{262, 120, 300, 150};
  std::vector<ink_tiles::DeviceRect> rects = parts;
  rects.push_back(alone);
  // What was drawn before: other ink through the parts and round them.
  std::vector<model::XY> across{{0, 190}, {511, 200}, {30, 250}, {480, 120}};
  const ink_tiles::TileImage base =
      ink_tiles::draw({{model::SharedPoints(across), {1, 1}, {0, 0}, 0x9EC694, 30}, {model::SharedPoints(loop), {1, 1}, {5, 5}, 0x60E5CB72, 12}},
                      0, 0);
  const std::uint32_t colors[] = {0xD36D61, 0x8078A9CF, 0x60E5CB72};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stroke three times, shifted a little, in other widths and colours.
    std::vector<ink_tiles::Stroke> strokes;
    for (int i = 0; i < 3; ++i) {
      ink_tiles::Stroke stroke{model::SharedPoints(c.points), c.scale, {static_cast<float>(i) * 3.5f, static_cast<float>(i) * -2.25f},
                               colors[i], 4.0f + static_cast<float>(i) * 7};
      if (c.cut) stroke.cut = std::make_shared<const Spans>(*c.cut);
      strokes.push_back(std::move(stroke));
    }
    const ink_tiles::TileImage whole = ink_tiles::draw(strokes, 0, 0);
    const ink_tiles::TileImage drawn_once = ink_tiles::redraw(*base, {{parts, strokes}, {{alone}, strokes}}, 0, 0);
    // The same parts dealt into groups, each drawn into one picture at once
    // on a thread of its own, as a crowded tile's runs are.
    auto dealt = std::make_shared<toolkit::Raster>(*base);
    const std::vector<ink_tiles::RedrawnArea> groups{{{parts[0], parts[1]}, strokes}, {{parts[2]}, strokes}, {{parts[3], parts[4]}, strokes},
                                                     {{alone}, strokes}};
    toolkit::ThreadPool pool(3);
    pool.run_each(groups.size(), [&](std::size_t i) { ink_tiles::redraw_into(*dealt, groups[i], 0, 0); });
    for (const ink_tiles::TileImage& again : {drawn_once, ink_tiles::TileImage(dealt)}) {
      SCOPED_TRACE(again == drawn_once ? "drawn as two areas" : "drawn in groups at once");
      std::size_t apart = 0;
      int widest = 0;
      bool inked = false;
      for (const ink_tiles::DeviceRect& area : rects) {
        for (std::int64_t y = area.y0; y < area.y1; ++y) {
          for (std::int64_t x = area.x0; x < area.x1; ++x) {
            for (std::size_t byte = 0; byte < 4; ++byte) {
              const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(whole->stride) + static_cast<std::size_t>(x) * 4 + byte;
              const int difference = std::abs(static_cast<int>(whole->pixels[at]) - static_cast<int>(again->pixels[at]));
              apart += difference > 3 ? 1 : 0;
              widest = std::max(widest, difference);
              inked = inked || whole->pixels[at] != 0;
            }
          }
        }
      }
      // Cairo shades a row a few levels apart where the path's vertices in it
      // differ (the stretch ends outside the area, in its rows).
      EXPECT_LE(widest, 12);
      EXPECT_LE(apart, 16u);
      EXPECT_EQ(inked, c.reaches);
      std::size_t changed_outside = 0;
      for (int y = 0; y < base->height; ++y) {
        for (int x = 0; x < base->width; ++x) {
          if (std::any_of(rects.begin(), rects.end(), [&](const auto& rect) { return rect.x0 <= x && x < rect.x1 && rect.y0 <= y && y < rect.y1; })) {
            continue;
          }
          const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(base->stride) + static_cast<std::size_t>(x) * 4;
          changed_outside += std::memcmp(base->pixels.data() + at, again->pixels.data() + at, 4) != 0 ? 1 : 0;
        }
      }
      EXPECT_EQ(changed_outside, 0u) << "pixels outside the parts changed";
    }
  }
}

// The cover of a set of boxes holds each pixel of their union (each box cut
// to the tile and widened to whole pixels) exactly once, and no other.
TEST(InkPatch, ABoxCoverIsTheBoxesUnionInDisjointParts) {
  namespace ink_tiles = scene::ink_tiles;
  using Box = ink_tiles::StrokeBox;
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    std::int32_t x = 0, y = 0;
  };
  std::mt19937 random(4);
  std::uniform_real_distribution<double> at(-40, 540);
  std::uniform_real_distribution<double> side(0.3, 90);
  std::vector<Box> scattered;
  for (int i = 0; i < 60; ++i) {
    const double x = at(random);
    const double y = at(random);
    scattered.push_back({x, y, x + side(random), y + side(random)});
  }
  const Case cases[] = {
      {"one box in fractions of pixels", {{10.5, 20.25, 30.75, 40.5}}},
      {"one inside another", {{10, 10, 100, 100}, {30.5, 40.5, 60.5, 70.5}}},
      {"one inside another, the inner one last in rows", {{10, 10, 100, 100}, {30, 60, 60, 100}}},
      {"the same box twice", {{10.5, 10.5, 50.5, 50.5}, {10.5, 10.5, 50.5, 50.5}}},
      {"touching side by side", {{10, 10, 50, 50}, {50, 10, 90, 50}}},
      {"touching one above the other, apart in columns", {{10, 10, 50, 50}, {30, 50, 90, 80}}},
      {"touching at a corner", {{10, 10, 50, 50}, {50, 50, 90, 90}}},
      {"crossing", {{10, 40, 200, 60}, {90, 5, 110, 300}}},
      {"an L of three", {{10, 10, 30, 100}, {10, 80, 120, 100}, {25, 10, 30, 12}}},
      {"apart in the same rows", {{10, 10, 20, 60}, {40, 30, 50, 90}, {70, 10, 80, 60}}},
      {"past the tile's edges and empty ones", {{-30, 500, 20, 600}, {480, -10, 530, 30}, Box{}, {700, 700, 800, 800}}},
      {"in tile (1, -1)", {{500, -100, 530, -50}, {520, -60, 700, 10}}, 1, -1},
      {"many scattered", scattered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t left = std::int64_t{ink_tiles::kTileSize} * c.x;
    const std::int64_t top = std::int64_t{ink_tiles::kTileSize} * c.y;
    const std::int64_t size = ink_tiles::kTileSize;
    // Per pixel of the tile: how many parts hold it, and whether a box does.
    std::vector<int> covered(static_cast<std::size_t>(size * size), 0);
    std::vector<char> boxed(covered.size(), 0);
    for (const ink_tiles::DeviceRect& part : ink_tiles::box_cover(c.boxes, c.x, c.y)) {
      ASSERT_TRUE(part.x0 < part.x1 && part.y0 < part.y1);
      ASSERT_TRUE(part.x0 >= left && part.y0 >= top && part.x1 <= left + size && part.y1 <= top + size);
      for (std::int64_t py = part.y0; py < part.y1; ++py) {
        for (std::int64_t px = part.x0; px < part.x1; ++px) ++covered[static_cast<std::size_t>((py - top) * size + px - left)];
      }
    }
    for (const Box& box : c.boxes) {
      if (box.empty()) continue;
      const double x0 = std::max(box.min_x, static_cast<double>(left));
      const double y0 = std::max(box.min_y, static_cast<double>(top));
      const double x1 = std::min(box.max_x, static_cast<double>(left + size));
      const double y1 = std::min(box.max_y, static_cast<double>(top + size));
      if (!(x1 > x0 && y1 > y0)) continue;
      for (auto py = static_cast<std::int64_t>(std::floor(y0)); py < static_cast<std::int64_t>(std::ceil(y1)); ++py) {
        for (auto px = static_cast<std::int64_t>(std::floor(x0)); px < static_cast<std::int64_t>(std::ceil(x1)); ++px) {
          boxed[static_cast<std::size_t>((py - top) * size + px - left)] = 1;
        }
      }
    }
    std::size_t twice = 0;
    std::size_t missed = 0;
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < covered.size(); ++i) {
      twice += covered[i] > 1 ? 1 : 0;
      missed += boxed[i] != 0 && covered[i] == 0 ? 1 : 0;
      beyond += boxed[i] == 0 && covered[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(twice, 0u) << "parts overlap";
    EXPECT_EQ(missed, 0u) << "pixels of the boxes left out";
    EXPECT_EQ(beyond, 0u) << "pixels no box holds";
  }
}

// A stroke drawn alone inks no pixel outside its ink boxes: whole, cut into
// pieces, a lone point, looping, wide, under a scale that differs along the
// axes, and across tiles.
TEST(InkPatch, AStrokesInkLiesWithinItsInkBoxes) {
  namespace ink_tiles = scene::ink_tiles;
  using Spans = ink_tiles::Spans;
  const std::vector<model::XY> zigzag = zigzag_points();
  const std::vector<model::XY> loop = loop_points();
  std::vector<model::XY> sharp{{100, 100}, {300, 102}, {110, 104}, {290, 300}};
  struct Case {
    const char* name;
    std::vector<model::XY> points;
    model::XY scale;
    model::XY offset;
    float width;
    std::optional<Spans> cut;
  };
  const Case cases[] = {
      {"a zigzag", zigzag, {1, 1}, {0.5f, 0.25f}, 4, std::nullopt},
      {"a wide loop scaled apart along the axes", loop, {1.35f, 0.8f}, {3, -7}, 18, std::nullopt},
      {"sharp turns", sharp, {1, 1}, {0, 0}, 9, std::nullopt},
      {"a lone point", {{200, 200}}, {1, 1}, {0.5f, 0.5f}, 12, std::nullopt},
      {"a zigzag cut into pieces", zigzag, {1, 1}, {0, 0}, 7, Spans{{0, 8.5}, {9.25, 12.5}, {13, 29}}},
      {"a loop across the tiles' seams", loop, {2, 2}, {-140, -150}, 6, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ink_tiles::Stroke stroke{model::SharedPoints(c.points), c.scale, c.offset, 0x8078A9CF, c.width};
    if (c.cut) stroke.cut = std::make_shared<const Spans>(*c.cut);
    const std::vector<ink_tiles::StrokeBox> boxes = ink_tiles::ink_boxes(stroke);
    ASSERT_FALSE(boxes.empty());
    std::size_t inked = 0;
    std::size_t outside = 0;
    for (std::int32_t ty = -1; ty <= 1; ++ty) {
      for (std::int32_t tx = -1; tx <= 1; ++tx) {
        const ink_tiles::TileImage image = ink_tiles::draw({stroke}, tx, ty);
        for (int y = 0; y < image->height; ++y) {
          for (int x = 0; x < image->width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(image->stride) + static_cast<std::size_t>(x) * 4;
            if (image->pixels[at] == 0 && image->pixels[at + 1] == 0 && image->pixels[at + 2] == 0 && image->pixels[at + 3] == 0) continue;
            ++inked;
            const std::int64_t px = std::int64_t{ink_tiles::kTileSize} * tx + x;
            const std::int64_t py = std::int64_t{ink_tiles::kTileSize} * ty + y;
            const ink_tiles::DeviceRect pixel{px, py, px + 1, py + 1};
            if (std::none_of(boxes.begin(), boxes.end(), [&](const auto& box) { return ink_tiles::overlaps(box, pixel); })) ++outside;
          }
        }
      }
    }
    EXPECT_GT(inked, 0u);
    EXPECT_EQ(outside, 0u) << "inked pixels outside the ink boxes";
  }
}

TEST(InkPatch, ChangedAreasAreTheDifferingStrokesBoxesCutToTheTileInWholePixels) {
  namespace ink_tiles = scene::ink_tiles;
  using Box = ink_tiles::StrokeBox;
  using Rect = ink_tiles::DeviceRect;
  const Box a{10.5, 10.5, 50.2, 40.7};
  const Box b{30, 20, 90, 60};    // overlaps a
  const Box c{300, 300, 340, 330};
  const Box edge{500, 100, 530, 140};  // crosses into the next tile
  auto content = [](std::vector<std::uint64_t> hashes, std::vector<Box> boxes) {
    ink_tiles::TileContent made{std::move(hashes), std::move(boxes), {}};
    made.sorted = made.hashes;
    std::sort(made.sorted.begin(), made.sorted.end());
    return made;
  };
  struct Case {
    const char* name;
    ink_tiles::TileContent old;
    std::vector<std::uint64_t> hashes;
    std::vector<Box> boxes;
    std::optional<std::vector<Rect>> areas;
  };
  const Case cases[] = {
      {"same strokes", content({1, 2, 3}, {a, b, c}), {1, 2, 3}, {a, b, c}, std::vector<Rect>{}},
      {"one under others removed", content({1, 2, 3}, {a, b, c}), {2, 3}, {b, c}, std::vector<Rect>{{10, 10, 51, 41}}},
      {"one changed in place, boxes merged", content({1, 2, 3}, {a, b, c}), {1, 7, 3}, {a, a, c},
       std::vector<Rect>{{10, 10, 90, 60}}},
      {"removed and added apart", content({1, 2, 3}, {a, b, c}), {2, 3, 9}, {b, c, c},
       std::vector<Rect>{{10, 10, 51, 41}, {300, 300, 340, 330}}},
      {"cut to the tile", content({1, 4}, {a, edge}), {1}, {a}, std::vector<Rect>{{500, 100, 512, 140}}},
      {"shared strokes in another order", content({1, 2, 3}, {a, b, c}), {1, 3, 2}, {a, c, b}, std::nullopt},
      {"a stroke twice", content({1, 2}, {a, b}), {1, 2, 2}, {a, b, b}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ink_tiles::changed_areas(c.old, c.hashes, c.boxes, 0, 0), c.areas);
  }
  // Past a count of differing strokes, none: an image beaten already is
  // not compared to the end. Stroke 1 removed and 9 added make two.
  {
    const Case& apart = cases[3];
    const ink_tiles::TileStrokes now{apart.hashes, apart.hashes, apart.boxes, {}, nullptr};
    std::size_t differing = 0;
    EXPECT_EQ(ink_tiles::changed_areas(apart.old, now, 0, 0, 2, &differing), apart.areas);
    EXPECT_EQ(differing, 2u);
    EXPECT_EQ(ink_tiles::changed_areas(apart.old, now, 0, 0, 1, nullptr), std::nullopt);
  }
  // In tile (1, 0) the same box is cut at its left edge.
  EXPECT_EQ(ink_tiles::changed_areas(content({4}, {edge}), {}, {}, 1, 0), (std::vector<Rect>{{512, 100, 530, 140}}));
}

// A crowded tile changes in a few strokes among many: the strokes the two
// lists share in place, those only one holds (one or many, anywhere in the
// list) and shared strokes out of order must all be told as with a few.
TEST(InkPatch, ChangedAreasOfACrowdedTileAreTheBoxesOfTheStrokesOnlyOneHolds) {
  namespace ink_tiles = scene::ink_tiles;
  using Rect = ink_tiles::DeviceRect;
  constexpr std::uint64_t kCrowd = 60;
  // Stroke h lies alone in its own 20 × 20 box, so no two areas merge.
  auto box = [](std::uint64_t h) {
    const double x = static_cast<double>(h % 8) * 60 + 0.5;
    const double y = static_cast<double>(h / 8 % 8) * 60 + 0.5;
    return ink_tiles::StrokeBox{x, y, x + 20, y + 20};
  };
  auto area = [&](std::uint64_t h) {
    const auto b = box(h);
    return Rect{static_cast<std::int64_t>(std::floor(b.min_x)), static_cast<std::int64_t>(std::floor(b.min_y)),
                static_cast<std::int64_t>(std::ceil(b.max_x)), static_cast<std::int64_t>(std::ceil(b.max_y))};
  };
  auto crowd = [] {
    std::vector<std::uint64_t> hashes;
    for (std::uint64_t h = 0; h < kCrowd; ++h) hashes.push_back(h);
    return hashes;
  };
  auto without = [](std::vector<std::uint64_t> hashes, std::vector<std::uint64_t> gone) {
    std::erase_if(hashes, [&](std::uint64_t h) { return std::find(gone.begin(), gone.end(), h) != gone.end(); });
    return hashes;
  };
  auto inserted = [](std::vector<std::uint64_t> hashes, std::size_t at, std::uint64_t h) {
    hashes.insert(hashes.begin() + static_cast<std::ptrdiff_t>(at), h);
    return hashes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint64_t> old;
    std::vector<std::uint64_t> now;
    std::optional<std::vector<std::uint64_t>> differing;  // none: the order changed
  };
  std::vector<std::uint64_t> swapped = crowd();
  std::swap(swapped[30], swapped[31]);
  std::vector<std::uint64_t> replaced = crowd();
  replaced[20] = 100;
  std::vector<std::uint64_t> twice = crowd();
  twice.insert(twice.begin() + 40, 12);
  const std::vector<std::uint64_t> many = {3, 9, 14, 21, 22, 27, 33, 38, 41, 47, 52, 58};
  const Case cases[] = {
      {"the same crowd", crowd(), crowd(), std::vector<std::uint64_t>{}},
      {"one taken from the middle", crowd(), without(crowd(), {25}), std::vector<std::uint64_t>{25}},
      {"one put back in the middle", without(crowd(), {25}), crowd(), std::vector<std::uint64_t>{25}},
      {"the bottom one taken", crowd(), without(crowd(), {0}), std::vector<std::uint64_t>{0}},
      {"the top one taken", crowd(), without(crowd(), {kCrowd - 1}), std::vector<std::uint64_t>{kCrowd - 1}},
      {"many taken apart", crowd(), without(crowd(), many), many},
      {"many put back apart", without(crowd(), many), crowd(), many},
      {"a new one among them", crowd(), inserted(crowd(), 17, 200), std::vector<std::uint64_t>{200}},
      {"one replaced in its place", crowd(), replaced, std::vector<std::uint64_t>{20, 100}},
      {"one taken, another new", without(crowd(), {5}), inserted(without(crowd(), {50}), 30, 300),
       std::vector<std::uint64_t>{5, 50, 300}},
      {"two shared ones swapped", crowd(), swapped, std::nullopt},
      {"a shared one twice", crowd(), twice, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ink_tiles::TileContent old{c.old, {}, c.old};
    for (std::uint64_t h : c.old) old.boxes.push_back(box(h));
    std::sort(old.sorted.begin(), old.sorted.end());
    std::vector<ink_tiles::StrokeBox> boxes;
    for (std::uint64_t h : c.now) boxes.push_back(box(h));
    auto found = ink_tiles::changed_areas(old, c.now, boxes, 0, 0);
    ASSERT_EQ(found.has_value(), c.differing.has_value());
    if (!found) continue;
    std::vector<Rect> expected;
    for (std::uint64_t h : *c.differing) expected.push_back(area(h));
    auto order = [](const Rect& a, const Rect& b) { return std::tie(a.y0, a.x0) < std::tie(b.y0, b.x0); };
    std::sort(found->begin(), found->end(), order);
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(*found, expected);
  }
}

// The repair of a stroke being cut draws again only where its two versions
// differ: outside the boxes `cut_difference` gives, the tile drawn with the
// stroke cut one way is the tile drawn with it cut the other. The stroke is
// a wide translucent loop whose ends cross its start, so that two pieces can
// overlap far from the cut between them.
TEST(InkPatch, AStrokeCutAgainDrawsTheSamePixelsOutsideItsCutDifference) {
  namespace ink_tiles = scene::ink_tiles;
  using Spans = ink_tiles::Spans;
  std::vector<model::XY> points;
  for (int k = 0; k < 16; ++k) {
    const float angle = 6.9f * static_cast<float>(k) / 15;
    points.push_back({150 + 120 * std::cos(angle), 150 + 110 * std::sin(angle)});
  }
  const model::SharedPoints shared(std::move(points));
  struct Case {
    const char* name;
    std::optional<Spans> before;
    std::optional<Spans> after;
  };
  const Case cases[] = {
      {"first cut", std::nullopt, Spans{{0, 4.5}, {6.2, 15}}},
      {"a narrow cut: the caps of its pieces overlap", std::nullopt, Spans{{0, 3}, {3.05, 15}}},
      {"the cut grows", Spans{{0, 4.5}, {6.2, 15}}, Spans{{0, 4.5}, {7.5, 15}}},
      {"a piece cut again, its halves crossing the other piece", Spans{{0, 4.5}, {6.2, 15}}, Spans{{0, 4.5}, {6.2, 9}, {11, 15}}},
      {"the loop cut where its ends cross its start", Spans{{0, 15}}, Spans{{0, 7}, {7.4, 15}}},
      {"both ends shortened", Spans{{0, 15}}, Spans{{0.5, 14.25}}},
      {"erased wholly", Spans{{0, 4.5}, {6.2, 15}}, Spans{}},
      {"whole again", Spans{{0, 4.5}, {6.2, 9}, {11, 15}}, std::nullopt},
  };
  auto stroke = [&](const std::optional<Spans>& cut) {
    ink_tiles::Stroke made{shared, {1.25f, 1.25f}, {3.5f, 7.25f}, 0x80D36D61, 14};
    if (cut) made.cut = std::make_shared<const Spans>(*cut);
    return made;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ink_tiles::TileImage before = ink_tiles::draw({stroke(c.before)}, 0, 0);
    const ink_tiles::TileImage after = ink_tiles::draw({stroke(c.after)}, 0, 0);
    const auto boxes = ink_tiles::cut_difference(stroke(c.after), c.before ? &*c.before : nullptr, c.after ? &*c.after : nullptr);
    ASSERT_FALSE(boxes.empty());
    std::size_t inside_apart = 0;
    int widest_outside = 0;
    for (int y = 0; y < before->height; ++y) {
      for (int x = 0; x < before->width; ++x) {
        const ink_tiles::DeviceRect pixel{x, y, x + 1, y + 1};
        const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) { return ink_tiles::overlaps(box, pixel); });
        for (int byte = 0; byte < 4; ++byte) {
          const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(before->stride) + static_cast<std::size_t>(x) * 4 +
                                 static_cast<std::size_t>(byte);
          const int apart = std::abs(static_cast<int>(before->pixels[at]) - static_cast<int>(after->pixels[at]));
          if (inside) {
            inside_apart += apart > 0 ? 1 : 0;
          } else {
            widest_outside = std::max(widest_outside, apart);
          }
        }
      }
    }
    // Cairo shades a pixel row a little apart when a path's edges end in
    // it, wherever along the row: outside the boxes, in their rows, bytes
    // may differ by a few, as tile pictures and paths do, never by more
    // than 12.
    EXPECT_LE(widest_outside, 12) << "pixels differ outside the boxes";
    EXPECT_GT(inside_apart, 0u) << "nothing differs inside them";
  }
}

// Strokes being cut stay at their places in the layer: during a sweep,
// local or heard from another participant, on a board crowded enough for
// runs and on a sparser one, each frame looks like paths, and the last one
// like the board holding the pieces the sweep leaves (at their strokes'
// places, under the strokes above them). The sweep then ends (pen up), and
// its undo shows the board as it was.
TEST(InkPatch, StrokesBeingCutKeepTheirPlacesUnderTheStrokesAboveThem) {
  using CutsSoFar = std::unordered_map<Uuid, std::vector<quro_core::scene::eraser::Span>, model::UuidHash>;
  using Fill = void (*)(scene::Board&);
  struct Case {
    const char* name;
    Fill fill;
    toolkit::Size size;
    bool remote;
  };
  const Case cases[] = {
      {"crowded, local", run_crowd, {1024, 512}, false},
      {"crowded, heard", run_crowd, {1024, 512}, true},
      {"sparse, local", patch_crowd, {1200, 600}, false},
      {"sparse, heard", patch_crowd, {1200, 600}, true},
  };
  // Small steps across strokes, then across the seam of two tiles.
  const std::vector<model::XY> sweep{{300, 200}, {306, 203}, {312, 205}, {316, 206}, {320, 208}, {340, 216}, {530, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h(c.size);
    h.with([&](scene::Board& b, auto&) { c.fill(b); });
    h.settle();
    ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    const toolkit::Raster before = h.shot();
    const std::vector<model::BoardObject> objects = h.state().model.doc.objects;
    scene::HeardTrail heard{fixed_id(40), 10, {}, false, {}};
    for (const auto& object : objects) heard.erasable.insert(object.id);
    if (!c.remote) {
      h.with([&](scene::Board& b, auto&) {
        b.model.set_tool(Tool::Eraser);
        b.model.begin(sweep[0].x, sweep[0].y);
      });
    }
    // The cuts of the trail so far.
    auto cuts = [&] {
      if (c.remote) return h.state().ink.remote_trails.empty() ? CutsSoFar{} : h.state().ink.remote_trails[0].trail.cuts();
      return std::get<model::gesture::Erasing>(h.state().model.gesture()).trail.cuts();
    };
    for (std::size_t i = c.remote ? 0 : 1; i < sweep.size(); ++i) {
      SCOPED_TRACE(i);
      const auto repaired = h.state().ink.ink_tiles.repaired_tiles;
      const CutsSoFar cut_before = cuts();
      h.with([&](scene::Board& b, auto& cx) {
        if (c.remote) {
          heard.points.push_back(sweep[i]);
          b.set_remote_trails(std::span(&heard, 1), cx);
        } else {
          (void)b.model.erase_to([](const Uuid&) { return true; }, sweep[i].x, sweep[i].y);
        }
      });
      h.redraw();
      if (cuts() != cut_before) {
        EXPECT_EQ(h.state().ink.ink_tiles.patched_layers, 1u) << "the layer went wholly to paths";
        EXPECT_GT(h.state().ink.ink_tiles.repaired_tiles, repaired) << "no tile was drawn again where the eraser cut";
      } else {
        EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u) << "a step that cut nothing changed the tiles";
      }
      expect_like_paths(h, "while erasing");
    }
    const quro_core::scene::eraser::Trail trail =
        c.remote ? h.state().ink.remote_trails.at(0).trail : std::get<model::gesture::Erasing>(h.state().model.gesture()).trail;
    ASSERT_FALSE(trail.cuts().empty());
    const auto shown = h.driver().screenshot();
    ASSERT_TRUE(shown.has_value());
    BoardHarness pieces(c.size);
    pieces.with([&](scene::Board& b, auto&) {
      b.model.set_view({0, 0}, 1);
      b.model.doc.objects = objects;
      b.model.doc.erase(trail);
    });
    pieces.settle();
    const toolkit::Raster left = pieces.shot();
    EXPECT_LE(patch_differences(*shown, left, 3), 64u) << "not like the pieces in their places";
    EXPECT_EQ(patch_differences(*shown, left, 12), 0u) << "not like the pieces in their places";
    if (c.remote) continue;
    // The pieces are what the last step showed: the frame at the end of
    // the sweep draws no paths for them.
    const auto painted = h.state().ink_paints;
    h.with([](scene::Board& b, auto&) { b.model.finish(); });
    h.redraw();
    EXPECT_LE(h.state().ink_paints - painted, h.state().ink.ink_tiles.tiled.size()) << "the end of the sweep drew paths";
    expect_like_paths(h, "just after the sweep ended");
    h.settle();
    EXPECT_EQ(h.state().ink.ink_tiles.path_layers, 0u);
    EXPECT_LE(patch_differences(h.shot(), left, 3), 64u) << "the pieces moved when the sweep ended";
    h.with([](scene::Board& b, auto&) { b.model.doc.undo(); });
    h.redraw();
    expect_like_paths(h, "just after undo");
    h.settle();
    EXPECT_LE(patch_differences(h.shot(), before, 3), 64u) << "undo did not bring the board back";
    EXPECT_EQ(patch_differences(h.shot(), before, 12), 0u) << "undo did not bring the board back";
  }
}

}  // namespace
}  // namespace board_ink_patch_tests

// A cut stroke's difference is made once per pair of its hashes, before and
// after, until the table is full, when it starts again.
TEST(InkPatch, CutDifferencesAreMadeOncePerPairOfHashes) {
  namespace ink_tiles = scene::ink_tiles;
  ink_tiles::CutDifferences kept;
  int made = 0;
  auto differ = [&](double x) {
    return [&made, x] {
      ++made;
      return std::vector<ink_tiles::StrokeBox>{{x, 0, x + 1, 1}};
    };
  };
  std::vector<ink_tiles::StrokeBox> boxes;
  kept.add(boxes, 1, 2, differ(10));
  kept.add(boxes, 1, 2, differ(99));  // the same pair: the kept boxes
  kept.add(boxes, 2, 1, differ(20));  // the other way round
  EXPECT_EQ(made, 2);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].min_x, 10);
  EXPECT_EQ(boxes[2].min_x, 20);
  for (std::uint64_t k = kept.size(); k < ink_tiles::kMaxCutDifferences; ++k) kept.add(boxes, 100 + k, 0, differ(0));
  EXPECT_EQ(kept.size(), ink_tiles::kMaxCutDifferences);
  made = 0;
  boxes.clear();
  kept.add(boxes, 5, 6, differ(30));
  kept.add(boxes, 1, 2, differ(40));  // made again once the table started again
  EXPECT_EQ(made, 2);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(boxes[1].min_x, 40);
  kept.clear();
  EXPECT_EQ(kept.size(), 0u);
}
