// The lab board in a headless window on virtual time, with its `Summary`
// events counted; a window wider than the board keeps an element beside it
// for releases outside the board.
#pragma once

#include <string>
#include <vector>

#include "headless_support.h"
#include "lab/board.h"

namespace lab_testing {

// A positive `board_width` fixes the board's width and gives the rest of the row to the "outside"
// element, while zero lets the board fill the window. The `Summary` callback holds `this`, so a
// harness must stay where it was built: after a copy or move the callback would still write to the
// old object.
struct LabHarness {
  explicit LabHarness(toolkit::Size size = {870, 590}, float board_width = 0,
                      toolkit::BackgroundWork work = toolkit::BackgroundWork::Run)
      : app(nullptr, work) {
    board = app->new_entity<lab::Board>([](toolkit::Context<lab::Board>& cx) { return lab::Board::create(cx); });
    auto entity = board;
    window = desktop_testing::open_view(*app, size, [entity, board_width](desktop_testing::FunctionView&, toolkit::Window&,
                                                                          toolkit::Context<desktop_testing::FunctionView>&) {
      auto holder = toolkit::div().flex().flex_row().size_full();
      auto box = toolkit::div().height_full().child(entity);
      if (board_width > 0) {
        box.width(toolkit::px(board_width));
      } else {
        box.flex_1();
      }
      holder.child(std::move(box));
      if (board_width > 0) holder.child(toolkit::div().id("outside").flex_1().height_full());
      return toolkit::AnyElement(std::move(holder));
    });
    subscription = app->subscribe<lab::Summary>(board, [this](auto, const lab::Summary& summary, toolkit::App&) {
      summaries.push_back(summary);
    });
    app->run_until_idle();
  }

  template <class F>
  decltype(auto) with(F&& f) {
    return board.update(*app, std::forward<F>(f));
  }
  lab::Board& state() { return const_cast<lab::Board&>(board.read(*app)); }
  toolkit::Window& win() { return *app->window(window.id()); }
  // Changing the model alone paints nothing, so tests that read pixels or paint counters change
  // it, call `cx.notify()` and then come here to get a finished frame.
  void redraw() {
    win().refresh();
    app->run_until_idle();
  }
  toolkit::Driver driver() { return toolkit::Driver(*app, window); }
  void open_demo() {
    with([](lab::Board& b, toolkit::Context<lab::Board>& cx) { b.open_pdf(std::nullopt, cx); });
    app->run_until_idle();
  }

  // Members are destroyed in reverse order: the subscription goes before the vector its callback
  // fills, and `app` outlives the handles that were made from it.
  desktop_testing::HeadlessApp app;
  toolkit::Entity<lab::Board> board;
  toolkit::WindowHandle<desktop_testing::FunctionView> window;
  std::vector<lab::Summary> summaries;
  toolkit::Subscription subscription;
};

}  // namespace lab_testing
