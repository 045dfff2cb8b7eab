// The board view's frame costs: settled ink from tiles at 1,000 and 10,000
// strokes (and, with selecting and erasing, at 100,000, where any work per
// stroke and frame shows), a frame of a small area alone over them, the same boards while a new stroke settles, while
// a changed stroke keeps the layer on paths and while the board is zoomed, the frame
// that first shows a pen press, a 500-point live stroke, and one 512 × 512
// tile render. "repaired" counts touched tiles per frame shown from their
// last images outside the changed strokes' boxes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>

#include "kit/clock.h"
#include "scene/board/board.h"
#include "toolkit/toolkit.h"

#include "board_window.h"

namespace {

namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;
using namespace std::chrono_literals;

Uuid bench_id(std::uint32_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(n);
  bytes[1] = static_cast<std::uint8_t>(n >> 8);
  bytes[2] = static_cast<std::uint8_t>(n >> 16);
  bytes[3] = 0x5A;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

// A scribble of 24 points inside a 120 × 80 box at (x, y).
model::BoardObject bench_stroke(std::uint32_t n, float x, float y, std::mt19937& random) {
  std::uniform_real_distribution<float> spread(0, 1);
  std::vector<model::XY> points;
  for (int i = 0; i < 24; ++i) points.push_back({static_cast<float>(i) * 5, 40 + 35 * std::sin(static_cast<float>(i) * 0.7f + spread(random))});
  model::BoardObject object;
  object.id = bench_id(n);
  object.name = "笔迹";
  object.content = model::Ink{{120, 80}, model::SharedPoints(std::move(points)), n % 3 == 0 ? 0x80D36D61u : 0x78A9CFu, 3};
  object.frame = {{x, y}, {120, 80}};
  return object;
}

struct BenchBoard : BoardWindow {
  explicit BenchBoard(int strokes) : BoardWindow(3) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0, 1180);
    std::uniform_real_distribution<float> y(0, 800);
    board.update(*app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
      for (int i = 0; i < strokes; ++i) b.model.doc.objects.push_back(bench_stroke(static_cast<std::uint32_t>(i), x(random), y(random), random));
      b.model.set_view({0, 0}, 1);
    });
    frame();
  }
  void settle() {
    frame();
    app->advance_clock(130ms);
    for (int i = 0; i < 8; ++i) frame();
  }
  // Runs the measured frames, each after `change(board)`, which is not
  // timed; the number of frames in which the touched tiles cost as much as
  // the whole layer (drawn as paths, none patched).
  template <class Change>
  std::int64_t frames_after(benchmark::State& state, Change change) {
    std::int64_t whole = 0;
    for (auto _ : state) {
      state.PauseTiming();
      board.update(*app, [&](scene::Board& b, toolkit::Context<scene::Board>&) { change(b); });
      state.ResumeTiming();
      frame();
      const auto& tiles = this->state().ink.ink_tiles;
      if (tiles.path_layers == 1 && tiles.patched_layers == 0) ++whole;
    }
    return whole;
  }
  // Touched tiles per frame shown from their last images outside the changed
  // boxes, since the count was `before`.
  void count_repaired(benchmark::State& state, std::uint64_t before) {
    state.counters["repaired"] =
        static_cast<double>(this->state().ink.ink_tiles.repaired_tiles - before) / static_cast<double>(state.iterations());
  }
};

void BM_BoardFrameFromTiles(benchmark::State& state) {
  BenchBoard bench(static_cast<int>(state.range(0)));
  bench.settle();
  if (bench.state().ink.ink_tiles.tiled_layers != 1) state.SkipWithError("ink did not settle into tiles");
  const auto renders = bench.state().ink.ink_tiles.renders_started;
  const auto paints = bench.state().paint_count;
  for (auto _ : state) bench.frame();
  state.counters["renders"] = static_cast<double>(bench.state().ink.ink_tiles.renders_started - renders);
  state.counters["paints_per_frame"] =
      static_cast<double>(bench.state().paint_count - paints) / static_cast<double>(state.iterations());
  state.counters["tiles"] = static_cast<double>(bench.state().ink.ink_tiles.tiles.size());
}
BENCHMARK(BM_BoardFrameFromTiles)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A frame of a small area alone over a settled board, as a camera picture
// lying over the board or a peer's pointer makes many times a second: the
// board's part of it should cost what the area holds, not what the board
// holds. The strokes lie spread over the board (0), piled in one place (1)
// or piled at the top of the pages of a document, each page shown once, as
// a lesson's strokes are (2); the frame is a peer's pointer moving far from
// the piles.
void BM_BoardAreaFrame(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const std::int64_t layout = state.range(1);
  BenchBoard bench(layout == 0 ? static_cast<int>(count) : 0);
  constexpr std::size_t kPages = 200;
  if (layout == 1) {
    std::mt19937 random(5);
    bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
      for (std::uint32_t i = 0; i < count; ++i) b.model.doc.objects.push_back(bench_stroke(i, 60, 60, random));
      b.model.doc.rewrote_objects();
    });
    bench.frame();
  } else if (layout == 2) {
    // A document of 200 pages, its strokes piled at the top of each page
    // they were drawn on, every page shown once, as a lesson turns them.
    std::mt19937 random(5);
    const Uuid document = bench_id(1u << 22);
    bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
      model::BoardObject pdf;
      pdf.id = document;
      pdf.name = "讲义.pdf";
      pdf.content = model::Pdf{bench_id((1u << 22) + 1), model::SharedPoints(std::vector<model::XY>(kPages, model::XY{800, 1000})), 0};
      pdf.frame = model::Frame{{100, 40}, {600, 750}};
      b.model.doc.objects.push_back(std::move(pdf));
      for (std::uint32_t i = 0; i < count; ++i) {
        model::BoardObject stroke = bench_stroke(i, 40, 30, random);
        stroke.attachment = model::Attachment{model::AttachmentKind::Page, (i * 7) % kPages, document, {800, 1000}};
        b.model.doc.objects.push_back(std::move(stroke));
      }
      b.model.doc.rewrote_objects();
    });
    for (std::size_t page = kPages; page-- > 0;) {
      bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
        std::get<model::Pdf>(b.model.doc.objects.front().content).page = page;
        b.model.doc.rewrote_objects();
      });
      bench.frame();
    }
  }
  bench.settle();
  if (bench.state().ink.ink_tiles.tiled_layers != 1) state.SkipWithError("ink did not settle into tiles");
  state.counters["layers"] = static_cast<double>(bench.state().ink.ink_tiles.layers.size());
  toolkit::Window& window = *bench.app->window(bench.window);
  std::uint64_t step = 0;
  std::uint64_t drawn = 0;
  std::uint64_t area_frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++step;
    const model::XY at{1000 + static_cast<float>(step % 40), 700};
    bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.set_remote_pens({{"学生", at, 0xE0785A, false, false}}, cx);
    });
    const std::uint64_t before = window.frame_count();
    state.ResumeTiming();
    bench.app->run_until_idle();
    if (window.dirty()) window.draw();
    state.PauseTiming();
    drawn += window.frame_count() - before;
    if (window.last_damage() && window.last_damage()->size() <= 2) ++area_frames;
    state.ResumeTiming();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["frames"] = static_cast<double>(drawn) / iterations;
  state.counters["area_frames"] = static_cast<double>(area_frames) / iterations;
  const char* const labels[] = {"strokes spread over the board", "strokes piled in one place", "strokes on 200 pages"};
  state.SetLabel(labels[layout]);
}
BENCHMARK(BM_BoardAreaFrame)->ArgsProduct({{1000, 4000}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// The 120 ms after a new stroke: the layer's hash changed and the tiles
// under the stroke are missing; the older images of those tiles stand in
// and only the new stroke is drawn as paths over them.
void BM_BoardFrameAfterNewStroke(benchmark::State& state) {
  BenchBoard bench(static_cast<int>(state.range(0)));
  bench.settle();
  std::mt19937 random(11);
  std::uint32_t next = 1u << 20;
  bool added = false;
  (void)bench.frames_after(state, [&](scene::Board& b) {
    if (added) b.model.doc.objects.pop_back();
    b.model.doc.objects.push_back(bench_stroke(next++, 600, 400, random));
    b.model.doc.rewrote_objects();
    added = true;
  });
  if (bench.state().ink.ink_tiles.patched_layers != 1) state.SkipWithError("layer was not drawn over its older tiles");
}
BENCHMARK(BM_BoardFrameAfterNewStroke)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same 120 ms after a stroke changed under others (here the top stroke
// of the settled board is replaced, and then again each frame): no older
// tile image holds a beginning of the new content, so the tiles it lies in
// are shown from their last images with the changed boxes drawn as paths,
// until those repairs, kept as images, serve the frames after.
void BM_BoardFrameAfterChangedStroke(benchmark::State& state) {
  BenchBoard bench(static_cast<int>(state.range(0)));
  bench.settle();
  std::mt19937 random(11);
  std::uint32_t next = 1u << 20;
  const auto repaired = bench.state().ink.ink_tiles.repaired_tiles;
  (void)bench.frames_after(state, [&](scene::Board& b) {
    b.model.doc.objects.back() = bench_stroke(next++, 600, 400, random);
    b.model.doc.rewrote_objects();
  });
  const auto& tiles = bench.state().ink.ink_tiles;
  if (tiles.path_layers != 1 || tiles.patched_layers != 1) state.SkipWithError("touched tiles were not drawn in their places");
  bench.count_repaired(state, repaired);
}
BENCHMARK(BM_BoardFrameAfterChangedStroke)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Selecting: each frame follows a change of the selected stroke (a stroke
// in the middle of the layer), so the tiles of the strokes let go and taken
// are drawn as paths in their places.
void BM_BoardFrameAfterSelect(benchmark::State& state) {
  BenchBoard bench(static_cast<int>(state.range(0)));
  bench.settle();
  const auto count = static_cast<std::size_t>(state.range(0));
  std::size_t next = count / 2;
  const auto repaired = bench.state().ink.ink_tiles.repaired_tiles;
  const std::int64_t whole = bench.frames_after(state, [&](scene::Board& b) {
    b.model.set_selection({b.model.doc.objects[next].id});
    next = next + 1 < count ? next + 1 : count / 2;
  });
  // Frames in which the touched tiles cost as much as the whole layer.
  state.counters["whole_layer"] = static_cast<double>(whole) / static_cast<double>(state.iterations());
  bench.count_repaired(state, repaired);
}
BENCHMARK(BM_BoardFrameAfterSelect)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Erasing: each frame follows one more step of an eraser sweep across the
// board; the strokes being cut stay in their tiles as their pieces, and the
// tiles are drawn again only inside the boxes the step cut.
void BM_BoardFrameWhileErasing(benchmark::State& state) {
  BenchBoard bench(static_cast<int>(state.range(0)));
  bench.settle();
  float x = 100;
  float y = 200;
  bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.model.set_tool(quro_core::model::Tool::Eraser);
    b.model.begin(x, y);
  });
  const auto repaired = bench.state().ink.ink_tiles.repaired_tiles;
  const std::int64_t whole = bench.frames_after(state, [&](scene::Board& b) {
    x += 4;
    if (x > 1200) {
      x = 100;
      y += 40;
    }
    (void)b.model.erase_to([](const Uuid&) { return true; }, x, y);
  });
  state.counters["whole_layer"] = static_cast<double>(whole) / static_cast<double>(state.iterations());
  bench.count_repaired(state, repaired);
}
BENCHMARK(BM_BoardFrameWhileErasing)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The end of a sweep: the frame after pen up, in which the strokes the
// sweep cut (30 steps of 4 units) become their pieces, new objects at the
// strokes' places; each iteration undoes the sweep and lets the board
// settle again first.
void BM_BoardFrameAfterErasing(benchmark::State& state) {
  BenchBoard bench(static_cast<int>(state.range(0)));
  bench.settle();
  for (auto _ : state) {
    state.PauseTiming();
    bench.board.update(*bench.app, [](scene::Board& b, toolkit::Context<scene::Board>&) {
      b.model.set_tool(quro_core::model::Tool::Eraser);
      b.model.begin(100, 200);
    });
    for (int step = 1; step <= 30; ++step) {
      bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
        (void)b.model.erase_to([](const Uuid&) { return true; }, 100 + 4.0f * static_cast<float>(step), 200);
      });
      bench.frame();
    }
    bench.board.update(*bench.app, [](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.finish(); });
    state.ResumeTiming();
    bench.frame();
    state.PauseTiming();
    bench.board.update(*bench.app, [](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.doc.undo(); });
    bench.settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BoardFrameAfterErasing)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(6)->Unit(benchmark::kMillisecond);

// Zooming: each frame follows one more step of a pinch (the zoom moves by
// 1 % a frame, out and back), so the layer never holds still for its own
// tiles and the settled tiles of the first zoom stand in, scaled; "renders"
// counts tile renders started per frame.
void BM_BoardFrameWhileZooming(benchmark::State& state) {
  BenchBoard bench(static_cast<int>(state.range(0)));
  bench.settle();
  const auto renders = bench.state().ink.ink_tiles.renders_started;
  int step = 0;
  const std::int64_t whole = bench.frames_after(state, [&](scene::Board& b) {
    const int turn = step++ % 40;
    b.model.set_view({0, 0}, 1.0f - 0.01f * static_cast<float>(turn < 20 ? turn + 1 : 39 - turn));
  });
  state.counters["whole_layer"] = static_cast<double>(whole) / static_cast<double>(state.iterations());
  state.counters["renders"] =
      static_cast<double>(bench.state().ink.ink_tiles.renders_started - renders) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BoardFrameWhileZooming)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Pen down to the stroke on screen: the press is injected and the next frame
// already paints the stroke in progress.
void BM_PenDownToFrame(benchmark::State& state) {
  BenchBoard bench(1000);
  bench.settle();
  bench.board.update(*bench.app, [](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.set_tool(quro_core::model::Tool::Pen); });
  toolkit::Driver driver(*bench.app, bench.app->windows().front());
  float y = 100;
  for (auto _ : state) {
    (void)driver.mouse_down({200, y});
    (void)driver.move_pointer({260, y + 5});
    bench.frame();
    state.PauseTiming();
    if (!std::holds_alternative<model::gesture::Stroke>(bench.state().model.gesture())) state.SkipWithError("no stroke in progress");
    (void)driver.mouse_up({260, y + 5});
    bench.board.update(*bench.app, [](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.doc.objects.pop_back(); });
    bench.frame();
    y = y > 700 ? 100 : y + 3;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PenDownToFrame)->Unit(benchmark::kMillisecond);

void BM_LiveStroke500Points(benchmark::State& state) {
  BenchBoard bench(0);
  bench.board.update(*bench.app, [](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.model.set_tool(quro_core::model::Tool::Pen);
    b.model.begin(100, 100);
    for (int i = 1; i < 500; ++i) b.model.motion(100 + static_cast<float>(i) * 2, 100 + 200 * std::sin(static_cast<float>(i) * 0.05f));
  });
  for (auto _ : state) bench.frame();
}
BENCHMARK(BM_LiveStroke500Points)->Unit(benchmark::kMillisecond);

void BM_TileRender(benchmark::State& state) {
  std::mt19937 random(3);
  std::vector<scene::ink_tiles::Stroke> strokes;
  for (std::uint32_t i = 0; i < 40; ++i) {
    const auto object = bench_stroke(i, static_cast<float>(i % 8) * 60, static_cast<float>(i / 8) * 100, random);
    const auto& ink = std::get<model::Ink>(object.content);
    strokes.push_back({ink.points, {1, 1}, {object.frame.position.x, object.frame.position.y}, ink.color, ink.width});
  }
  for (auto _ : state) benchmark::DoNotOptimize(scene::ink_tiles::draw(strokes, 0, 0));
}
BENCHMARK(BM_TileRender)->Unit(benchmark::kMillisecond);

}  // namespace
