// Frames of the native media lab's board in a headless window: a whole
// frame at 1920 × 1080 and zoom 0.35 (about 29,500 grid dots) with the 101
// strokes of its check, and frames while a long stroke is drawn. Each sits
// beside its baseline: the same frame with every path built anew, which is
// what the board would cost without its caches.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "kit/clock.h"
#include "lab/board.h"
#include "toolkit/toolkit.h"

namespace {

struct BenchLabView {
  toolkit::Entity<lab::Board> board;
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<BenchLabView>&) {
    return toolkit::div().size_full().child(board);
  }
};

struct LabWindow {
  LabWindow() {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.background_threads = 1;
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    app = toolkit::App::create(toolkit::headless_platform({}), options);
    board = app->new_entity<lab::Board>([](toolkit::Context<lab::Board>& cx) { return lab::Board::create(cx); });
    toolkit::WindowOptions window_options;
    window_options.title = "bench";
    window_options.size = {1920, 1080};
    auto entity = board;
    auto opened = app->open_window<BenchLabView>(window_options, [&](toolkit::Window&, toolkit::App& cx) {
      return cx.new_entity<BenchLabView>([&](toolkit::Context<BenchLabView>&) { return BenchLabView{entity}; });
    });
    window = opened->id();
    app->run_until_idle();
  }
  ~LabWindow() { app.reset(); }
  LabWindow(const LabWindow&) = delete;
  LabWindow& operator=(const LabWindow&) = delete;

  void frame() {
    app->window(window)->refresh();
    app->run_until_idle();
  }
  template <class F>
  void with(F&& f) {
    (void)board.update(*app, std::forward<F>(f));
  }
  lab::Board& state() { return const_cast<lab::Board&>(board.read(*app)); }

  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<lab::Board> board;
  std::uint64_t window = 0;
};

// The check's page: one drawn stroke and 100 stress strokes, at zoom 0.35.
void check_page(LabWindow& w) {
  w.with([](lab::Board& b, toolkit::Context<lab::Board>& cx) {
    b.model.set_zoom(0.35f);
    b.model.begin({40, 40});
    for (int i = 1; i <= 600; ++i) b.model.motion({40 + 0.4f * static_cast<float>(i), 40 + 30 * std::sin(0.04f * static_cast<float>(i))});
    b.model.finish();
    b.model.stress();
    cx.notify();
  });
  w.frame();
}

void lab_frame_101_strokes(benchmark::State& state) {
  LabWindow w;
  check_page(w);
  for (auto _ : state) w.frame();
  state.counters["paint_ms"] = w.state().paint_ms;
  const lab::DotGrid grid = lab::dot_grid(w.state().model.pan, w.state().model.zoom(), {1920, 1080});
  state.counters["dots"] = static_cast<double>(grid.columns * grid.rows);
}
BENCHMARK(lab_frame_101_strokes)->Unit(benchmark::kMillisecond);

// Baseline: the same frame with the committed paths built every time.
void lab_frame_101_strokes_rebuilt(benchmark::State& state) {
  LabWindow w;
  check_page(w);
  for (auto _ : state) {
    w.with([](lab::Board& b, toolkit::Context<lab::Board>&) { b.stroke_key.reset(); });
    w.frame();
  }
}
BENCHMARK(lab_frame_101_strokes_rebuilt)->Unit(benchmark::kMillisecond);

// One frame after one more point of a stroke already `state.range(0)`
// points long.
void draw_stroke(LabWindow& w, std::int64_t points) {
  w.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) {
    b.model.set_zoom(1);
    b.model.begin({10, 10});
    for (std::int64_t i = 1; i < points; ++i) {
      const float t = static_cast<float>(i);
      b.model.motion({10 + std::fmod(t * 0.37f, 1800.0f), 10 + std::fmod(t * 0.011f, 1000.0f) + 5 * std::sin(t * 0.1f)});
    }
    cx.notify();
  });
  w.frame();
}

void lab_frame_during_stroke(benchmark::State& state) {
  LabWindow w;
  draw_stroke(w, state.range(0));
  float t = 0;
  for (auto _ : state) {
    w.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) {
      t += 1;
      b.model.motion({900 + 50 * std::sin(t * 0.05f), 500 + 50 * std::cos(t * 0.05f)});
      cx.notify();
    });
    w.frame();
  }
  state.counters["chunks"] = static_cast<double>(w.state().live_paths.size());
}
BENCHMARK(lab_frame_during_stroke)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Baseline: the same frames with the stroke's chunks built anew each time.
void lab_frame_during_stroke_rebuilt(benchmark::State& state) {
  LabWindow w;
  draw_stroke(w, state.range(0));
  float t = 0;
  for (auto _ : state) {
    w.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) {
      t += 1;
      b.model.motion({900 + 50 * std::sin(t * 0.05f), 500 + 50 * std::cos(t * 0.05f)});
      b.clear_live();
      cx.notify();
    });
    w.frame();
  }
}
BENCHMARK(lab_frame_during_stroke_rebuilt)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
