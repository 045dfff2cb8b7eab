// Tiles reused across a zoom and across edits of a crowded settled board:
// while a zoomed layer's own tiles are missing, its tiles of the last scale
// stand in scaled, and once the sharp tiles have arrived the frame is the
// frame of a board drawn at that zoom from the start; a tile repaired again
// (the same edit shown again, or edits going on from it) is kept as an image
// of its new content, near one rendered afresh and replaced by one once the
// layer holds still (an eraser sweep going on repairs it in the frame that
// shows it), and a stroke on top changed again and again draws only itself.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scene/board/board.h"
#include "scene/board/board_support.h"

namespace board_ink_reuse_tests {
namespace {

using namespace board_testing;
using namespace std::chrono_literals;
using Tool = quro_core::model::Tool;

Uuid reuse_id(std::uint32_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(n);
  bytes[1] = static_cast<std::uint8_t>(n >> 8);
  bytes[2] = 0x5C;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

model::BoardObject reuse_stroke(std::uint32_t n, float x, float y, std::uint32_t color, float width) {
  std::vector<model::XY> points;
  for (int k = 0; k < 10; ++k) points.push_back({static_cast<float>(k) * 12, 40 + 30 * std::sin(static_cast<float>(k + n))});
  return ink_object(reuse_id(n), std::move(points), {{x, y}, {120, 80}}, color, width);
}

// 400 scribbles of four colours, two of them translucent, over a 1200 × 600
// board: every tile holds more strokes than may be drawn over an older
// image of it.
void reuse_crowd(scene::Board& b) {
  b.model.set_view({0, 0}, 1);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> x(0, 1080);
  std::uniform_real_distribution<float> y(0, 520);
  const std::uint32_t colors[] = {0xD36D61, 0x8078A9CF, 0x9EC694, 0x60E5CB72};
  for (std::uint32_t i = 0; i < 400; ++i) b.model.doc.objects.push_back(reuse_stroke(i, x(random), y(random), colors[i % 4], 5));
}

// The frame of a board made as `make` leaves it and settled from the start.
template <class Make>
toolkit::Raster reuse_fresh(Make make) {
  BoardHarness fresh({1200, 600});
  fresh.with([&](scene::Board& b, auto&) { make(b); });
  fresh.settle();
  EXPECT_EQ(fresh.state().ink.ink_tiles.path_layers, 0u);
  return fresh.shot();
}

bool reuse_same(const toolkit::Raster& a, const toolkit::Raster& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels && !a.pixels.empty();
}

// Near: Cairo shades a few pixels along a picture's edge apart, so an image
// made by repair differs from a whole render by a little in a few bytes.
bool reuse_near(const toolkit::Raster& a, const toolkit::Raster& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) return false;
  std::size_t apart = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]));
    if (d > 12) return false;
    if (d > 3) ++apart;
  }
  return apart <= 64;
}

TEST(InkReuse, AZoomShowsTheLastTilesScaledUntilItsOwnArriveAndThenLooksFresh) {
  struct Case {
    const char* name;
    model::XY settled_pan;
    float settled_zoom;
    model::XY pan;
    float zoom;
    bool beyond;  // the zoomed view shows ink the settled tiles did not hold
  };
  const Case cases[] = {{"zoom out a little", {0, 0}, 1, {0, 0}, 0.9f, false},
                        {"zoom in about a point", {0, 0}, 1, {-120, -60}, 1.25f, false},
                        {"zoom out past the settled view", {-200, 0}, 1, {-150, 0}, 0.95f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h({1200, 600});
    h.with([&](scene::Board& b, auto&) {
      reuse_crowd(b);
      b.model.set_view(c.settled_pan, c.settled_zoom);
    });
    h.settle();
    ASSERT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
    const auto renders = h.state().ink.ink_tiles.renders_started;
    h.with([&](scene::Board& b, auto&) {
      b.ink.paths.clear();
      b.model.set_view(c.pan, c.zoom);
    });
    const toolkit::Raster zooming = h.shot();
    const auto& tiles = h.state().ink.ink_tiles;
    EXPECT_EQ(tiles.path_layers, 1u) << "the zoom's own tiles are missing";
    EXPECT_EQ(tiles.patched_layers, 1u) << "the layer went wholly to paths";
    EXPECT_EQ(tiles.renders_started, renders) << "renders wait for the zoom to hold still";
    // Paths are drawn only for ink the settled tiles did not show and for
    // tiles of few strokes (which draw them whenever they are missing).
    EXPECT_LT(h.state().ink.paths.size(), 200u);
    if (c.beyond) {
      EXPECT_GT(h.state().ink.paths.size(), 0u);
    }
    std::size_t inked = 0;
    for (int y = 0; y < zooming.height; y += 7) {
      for (int x = 0; x < zooming.width; x += 7) inked += zooming.pixel(x, y) != toolkit::rgb(0x24282D) ? 1 : 0;
    }
    EXPECT_GT(inked, 1000u) << "the stand-in tiles showed nothing";

    h.settle();
    EXPECT_EQ(tiles.tiled_layers, 1u);
    EXPECT_EQ(tiles.path_layers, 0u);
    EXPECT_GT(tiles.renders_started, renders);
    const toolkit::Raster settled = h.shot();
    EXPECT_TRUE(reuse_same(settled, reuse_fresh([&](scene::Board& b) {
      reuse_crowd(b);
      b.model.set_view(c.pan, c.zoom);
    })));
  }
}

TEST(InkReuse, AZoomBackToTheSettledScaleUsesItsTilesAtOnce) {
  BoardHarness h({1200, 600});
  h.with([](scene::Board& b, auto&) { reuse_crowd(b); });
  h.settle();
  const toolkit::Raster before = h.shot();
  for (const float zoom : {0.97f, 0.94f, 0.97f, 1.0f}) {
    h.with([&](scene::Board& b, auto&) { b.model.set_view({0, 0}, zoom); });
    h.redraw();
  }
  EXPECT_EQ(h.state().ink.ink_tiles.tiled_layers, 1u);
  EXPECT_TRUE(reuse_same(h.shot(), before));
}

// An edit of the settled crowd; `again` is a second, different one of the
// same kind.
struct Edit {
  const char* name;
  void (*act)(scene::Board&);
};

void reuse_begin_erasing(scene::Board& b) {
  b.model.set_tool(Tool::Eraser);
  b.model.begin(150, 150);
  for (int i = 1; i <= 10; ++i) (void)b.model.erase_to([](const Uuid&) { return true; }, 150 + static_cast<float>(i) * 8, 150 + static_cast<float>(i) * 3);
}

void reuse_erase_further(scene::Board& b) {
  for (int i = 11; i <= 20; ++i) (void)b.model.erase_to([](const Uuid&) { return true; }, 150 + static_cast<float>(i) * 8, 150 + static_cast<float>(i) * 3);
}

TEST(InkReuse, ARepairedTileIsKeptAsItsNewContentAndEqualsAFreshRender) {
  const Edit edits[] = {
      {"select a stroke under others", [](scene::Board& b) { b.model.set_selection({b.model.doc.objects[170].id}); }},
      {"erase across strokes", reuse_begin_erasing},
      {"a stroke under others becomes a wide highlighter and moves",
       [](scene::Board& b) {
         auto& object = b.model.doc.objects[200];
         auto& ink = std::get<model::Ink>(object.content);
         ink.color = 0x70E5CB72;
         ink.width = 22;
         object.frame.position.x += 37.5f;
         object.frame.position.y -= 21.25f;
         b.model.doc.rewrote_objects();
       }},
      {"a stroke under others removed", [](scene::Board& b) { b.model.doc.objects.erase(b.model.doc.objects.begin() + 120); }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    BoardHarness h({1200, 600});
    h.with([](scene::Board& b, auto&) { reuse_crowd(b); });
    h.settle();
    const auto& tiles = h.state().ink.ink_tiles;
    const auto renders = tiles.renders_started;
    const auto repairs = tiles.repairs_started;
    h.with([&](scene::Board& b, auto&) { edit.act(b); });
    h.redraw();
    EXPECT_EQ(tiles.patched_layers, 1u);
    EXPECT_EQ(tiles.repairs_started, repairs) << "a single edit was kept as an image at once";
    // Shown again, the repaired tiles are kept as images of their content.
    h.redraw();
    EXPECT_EQ(tiles.patched_layers, 1u);
    EXPECT_GT(tiles.repairs_started, repairs);
    EXPECT_TRUE(tiles.repairing.empty());
    // The next frame, the clock standing still, is from the kept images
    // (with a changed stroke drawn over the one below it, when it is among
    // the topmost of its tile).
    const toolkit::Raster kept = h.shot();
    EXPECT_EQ(tiles.renders_started, renders) << "no tile was rendered whole";
    const toolkit::Raster fresh = reuse_fresh([&](scene::Board& b) {
      reuse_crowd(b);
      edit.act(b);
    });
    EXPECT_TRUE(reuse_near(kept, fresh));
    // Held still, the repaired tiles are rendered whole.
    h.settle();
    EXPECT_GT(tiles.renders_started, renders);
    EXPECT_TRUE(reuse_same(h.shot(), fresh));
  }
}

TEST(InkReuse, FurtherEditsStartFromTheKeptTilesAndStillEqualAFreshRender) {
  struct Case {
    const char* name;
    void (*first)(scene::Board&);
    void (*second)(scene::Board&);
  };
  const Case cases[] = {
      {"erase on", reuse_begin_erasing, reuse_erase_further},
      {"select one stroke, then another", [](scene::Board& b) { b.model.set_selection({b.model.doc.objects[170].id}); },
       [](scene::Board& b) { b.model.set_selection({b.model.doc.objects[230].id}); }},
      {"a stroke under others removed, then another", [](scene::Board& b) { b.model.doc.objects.erase(b.model.doc.objects.begin() + 120); },
       [](scene::Board& b) { b.model.doc.objects.erase(b.model.doc.objects.begin() + 40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h({1200, 600});
    h.with([](scene::Board& b, auto&) { reuse_crowd(b); });
    h.settle();
    const auto& tiles = h.state().ink.ink_tiles;
    const auto renders = tiles.renders_started;
    h.with([&](scene::Board& b, auto&) { c.first(b); });
    h.redraw();
    h.with([&](scene::Board& b, auto&) { c.second(b); });
    h.redraw();
    EXPECT_EQ(tiles.patched_layers, 1u);
    h.redraw();
    const toolkit::Raster kept = h.shot();
    EXPECT_EQ(tiles.tiled_layers, 1u);
    EXPECT_EQ(tiles.renders_started, renders);
    const toolkit::Raster fresh = reuse_fresh([&](scene::Board& b) {
      reuse_crowd(b);
      c.first(b);
      c.second(b);
    });
    EXPECT_TRUE(reuse_near(kept, fresh));
    // Each place keeps at most its settled image and two repaired ones.
    EXPECT_LE(tiles.tiles.size(), 3 * tiles.newest.size());
    h.settle();
    EXPECT_TRUE(reuse_same(h.shot(), fresh));
  }
}

TEST(InkReuse, ATopStrokeChangedAgainIsDrawnAloneOverTheKeptTileBelowIt) {
  // The top stroke lies in tile (0, 0) with others over and under it.
  auto crowd = [](scene::Board& b) {
    reuse_crowd(b);
    b.model.doc.objects.back() = reuse_stroke(399, 100, 100, 0x9EC694, 5);
  };
  BoardHarness h({1200, 600});
  h.with([&](scene::Board& b, auto&) { crowd(b); });
  h.settle();
  // It moves within the tile, then changes again.
  auto move_top = [&](float x, std::uint32_t color) {
    h.with([&](scene::Board& b, auto&) {
      b.model.doc.objects.back() = reuse_stroke(399, x, 200, color, 5);
      b.model.doc.rewrote_objects();
    });
  };
  move_top(200, 0x8078A9CF);
  h.redraw();
  const auto repairs = h.state().ink.ink_tiles.repairs_started;
  move_top(205, 0x9EC694);
  h.redraw();
  EXPECT_GT(h.state().ink.ink_tiles.repairs_started, repairs) << "the tile below the top stroke was not kept";
  const auto repaired = h.state().ink.ink_tiles.repaired_tiles;
  move_top(210, 0x60E5CB72);
  scene::ink_tiles::Layer plan;
  h.with([&](scene::Board& b, auto& cx) {
    std::vector<std::pair<const model::BoardObject*, model::Frame>> visible;
    for (const auto& object : b.model.doc.objects) visible.emplace_back(&object, object.frame);
    plan = b.ink_layer({}, visible, b.bounds, h.win(), cx);
  });
  ASSERT_TRUE(plan.tiles.has_value());
  EXPECT_TRUE(plan.parts.empty()) << "a tile was repaired again";
  EXPECT_EQ(h.state().ink.ink_tiles.repaired_tiles, repaired);
  ASSERT_EQ(plan.newer.size(), 1u);
  EXPECT_EQ(plan.newer[0].first, (toolkit::Bounds{{0, 0}, {512, 512}}));
  EXPECT_EQ(plan.newer[0].second, (std::vector<std::size_t>{399}));
  // Settled, the board is the board drawn afresh.
  h.settle();
  EXPECT_TRUE(reuse_same(h.shot(), reuse_fresh([&](scene::Board& b) {
    crowd(b);
    b.model.doc.objects.back() = reuse_stroke(399, 210, 200, 0x60E5CB72, 5);
  })));
}

TEST(InkReuse, AnEraserSweepRepairsEachTileInTheFrameAndSettlesToAFreshRender) {
  struct Case {
    const char* name;
    model::XY start;
    model::XY step;
    bool back;  // turns back halfway
  };
  // View pixels; the tiles' edges lie at 512.
  const Case cases[] = {{"a sweep within one tile", {150, 150}, {8, 3}, false},
                        {"a sweep across a tile's edge", {430, 300}, {9, 2}, false},
                        {"a sweep back over what it cut", {300, 200}, {8, 4}, true}};
  constexpr int kSteps = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sweep = [&](scene::Board& b, int from, int to) {
      for (int i = from; i <= to; ++i) {
        const int k = c.back && i > kSteps / 2 ? kSteps - i : i;
        (void)b.model.erase_to([](const Uuid&) { return true; }, c.start.x + static_cast<float>(k) * c.step.x,
                               c.start.y + static_cast<float>(i) * c.step.y);
      }
    };
    auto begin = [&](scene::Board& b) {
      b.model.set_tool(Tool::Eraser);
      b.model.begin(c.start.x, c.start.y);
    };
    BoardHarness h({1200, 600});
    h.with([](scene::Board& b, auto&) { reuse_crowd(b); });
    h.settle();
    const auto& tiles = h.state().ink.ink_tiles;
    const auto renders = tiles.renders_started;
    h.with([&](scene::Board& b, auto&) {
      begin(b);
      sweep(b, 1, 1);
    });
    h.redraw();
    // From then on a tile is drawn as paths only in the first frame that
    // cuts strokes in it; after that each frame repairs it from its last
    // repair, at once, and shows it as an image.
    std::vector<toolkit::Bounds> drawn_as_paths;
    for (int i = 2; i <= kSteps; ++i) {
      scene::ink_tiles::Layer plan;
      h.with([&](scene::Board& b, auto& cx) {
        sweep(b, i, i);
        std::vector<std::pair<const model::BoardObject*, model::Frame>> visible;
        for (const auto& object : b.model.doc.objects) visible.emplace_back(&object, object.frame);
        plan = b.ink_layer({}, visible, b.bounds, h.win(), cx);
      });
      ASSERT_TRUE(plan.tiles.has_value()) << "step " << i;
      EXPECT_TRUE(tiles.repairing.empty()) << "step " << i << ": a repair was left to the background";
      for (const auto& [rect, indices] : plan.newer) {
        EXPECT_EQ(std::count(drawn_as_paths.begin(), drawn_as_paths.end(), rect), 0) << "step " << i << ": a tile drawn as paths again";
        drawn_as_paths.push_back(rect);
      }
      h.redraw();
    }
    EXPECT_EQ(tiles.renders_started, renders) << "no tile was rendered whole";
    const toolkit::Raster fresh = reuse_fresh([&](scene::Board& b) {
      reuse_crowd(b);
      begin(b);
      sweep(b, 1, kSteps);
    });
    EXPECT_TRUE(reuse_near(h.shot(), fresh));
    // Held still, the repaired tiles are rendered whole.
    h.settle();
    EXPECT_GT(tiles.renders_started, renders);
    EXPECT_TRUE(reuse_same(h.shot(), fresh));
  }
}

// Each frame of a sweep brings the layer up to the strokes the steps since
// the last frame cut, as the trail logs them: after any run of steps, one
// frame or several steps a frame, back over what it cut, past the board's
// view and after strokes were taken out of the cuts, the frame is the frame
// of a board settled with the same cuts from the start.
TEST(InkReuse, EachFrameOfASweepEqualsABoardSettledWithItsCuts) {
  struct Step {
    model::XY to;
    bool uncut = false;  // the strokes with an even first byte shown whole again
  };
  std::vector<std::vector<Step>> frames;
  // One step a frame across a tile's edge, then back over it.
  for (int i = 1; i <= 8; ++i) frames.push_back({{{430 + 9.0f * static_cast<float>(i), 300 + 2.0f * static_cast<float>(i)}}});
  for (int i = 7; i >= 3; --i) frames.push_back({{{430 + 9.0f * static_cast<float>(i), 310 + 2.0f * static_cast<float>(i)}}});
  // Several steps in one frame, one of them beyond the view's right edge.
  frames.push_back({{{600, 320}}, {{900, 330}}, {{1260, 340}}, {{1000, 200}}});
  // Strokes taken out of the cuts, then cut again.
  frames.push_back({{{1000, 200}, true}});
  frames.push_back({{{980, 190}}});
  frames.push_back({{{700, 150}}, {{650, 160}}});
  const model::XY start{430, 300};
  auto uncut = [](scene::Board& b) { b.model.uncut([](const Uuid& id) { return id.bytes()[0] % 2 == 0; }); };
  // The board made as the first `count` frames' steps leave it.
  auto made = [&](scene::Board& b, std::size_t count) {
    b.model.set_tool(Tool::Eraser);
    b.model.begin(start.x, start.y);
    for (std::size_t f = 0; f < count; ++f) {
      for (const Step& step : frames[f]) {
        (void)b.model.erase_to([](const Uuid&) { return true; }, step.to.x, step.to.y);
        if (step.uncut) uncut(b);
      }
    }
  };
  BoardHarness h({1200, 600});
  h.with([](scene::Board& b, auto&) { reuse_crowd(b); });
  h.settle();
  h.with([&](scene::Board& b, auto&) { made(b, 0); });
  h.redraw();
  for (std::size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    h.with([&](scene::Board& b, auto&) {
      for (const Step& step : frames[f]) {
        (void)b.model.erase_to([](const Uuid&) { return true; }, step.to.x, step.to.y);
        if (step.uncut) uncut(b);
      }
    });
    h.redraw();
    const toolkit::Raster fresh = reuse_fresh([&](scene::Board& b) {
      reuse_crowd(b);
      made(b, f + 1);
    });
    ASSERT_TRUE(reuse_near(h.shot(), fresh));
  }
}

}  // namespace
}  // namespace board_ink_reuse_tests
