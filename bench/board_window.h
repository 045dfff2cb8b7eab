// A real board in a 1300 × 900 headless window on a virtual clock: what the
// board benchmarks paint and poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/clock.h"
#include "scene/board/board.h"
#include "toolkit/toolkit.h"

// Runs one board full size in a headless window and redraws it on demand. The window's root view
// holds the same board entity the struct keeps, so a change made through state() is what the next
// frame() paints. Nothing here advances the clock; the caller does.
struct BenchBoardView {
  toolkit::Entity<scene::Board> board;
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<BenchBoardView>&) {
    return toolkit::div().size_full().child(board);
  }
};

struct BoardWindow {
  explicit BoardWindow(std::size_t background_threads) {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.background_threads = background_threads;
    // Keeps text layout from depending on the fonts installed on the machine.
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    app = toolkit::App::create(toolkit::headless_platform({}), options);
    board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
    toolkit::WindowOptions window_options;
    window_options.title = "bench";
    window_options.size = {1300, 900};
    auto entity = board;
    auto opened = app->open_window<BenchBoardView>(window_options, [&](toolkit::Window&, toolkit::App& cx) {
      return cx.new_entity<BenchBoardView>([&](toolkit::Context<BenchBoardView>&) { return BenchBoardView{entity}; });
    });
    window = opened->id();
  }
  // The board's workers and handles go before the clock they read.
  ~BoardWindow() { app.reset(); }
  // The app holds a pointer to this object's own clock, so a copy could not stand alone.
  BoardWindow(const BoardWindow&) = delete;
  BoardWindow& operator=(const BoardWindow&) = delete;

  void frame() {
    // Asks for a redraw even when the board has not changed, before the loop runs.
    app->window(window)->refresh();
    app->run_until_idle();
  }
  scene::Board& state() { return const_cast<scene::Board&>(board.read(*app)); }

  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<scene::Board> board;
  // Zero until the constructor has opened the window; frame() looks the window up by it.
  std::uint64_t window = 0;
};
