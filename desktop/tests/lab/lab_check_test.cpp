/*
 * Runs the board's built-in check in three ways: as a whole on a board with the demonstration PDF,
 * step by step on a board without one, and with its assumptions broken on purpose. The whole run
 * is driven by the virtual clock until the check quits the app, and is judged by its line on
 * standard error and the state it leaves behind. The broken runs end the process, so they are
 * death tests that compare exit status and message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "lab/board_check.h"
#include "lab/lab_board_support.h"

namespace {

using namespace std::chrono_literals;
using lab_testing::LabHarness;

// Runs the check on a board with the demonstration PDF until it asks the
// application to quit; its lines are what it wrote to standard error.
TEST(LabBoardCheck, WholeCheckPassesHeadless) {
  testing::internal::CaptureStderr();
  bool quit = false;
  {
    LabHarness h({1300, 900});
    // The quit handler has to be in place before the check is spawned, as it is what stops the
    // clock loop.
    h.app->on_quit([&](toolkit::App&) { quit = true; });
    h.open_demo();
    auto task = h.app->spawn([weak = h.board.downgrade(), window = toolkit::AnyWindowHandle(h.window.id())](toolkit::App& cx) {
      return lab::run_board_check(weak, window, cx);
    });
    // At most 2000 * 32 ms = 64 seconds of virtual time, so a check that never quits fails the
    // test instead of hanging it.
    for (int i = 0; i < 2000 && !quit; ++i) h.app->advance_clock(32ms);
    EXPECT_TRUE(quit);
    const auto& b = h.state();
    EXPECT_EQ(b.model.tool, quro_core::model::Tool::Select);
    EXPECT_EQ(b.model.page(), 0u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const auto line = err.find("SMOKE_OK frames=");
  ASSERT_NE(line, std::string::npos) << err;
  // Cuts out the one result line. Only its tail is compared, because the frame count and the paint
  // time are not fixed.
  const std::string rest = err.substr(line, err.find('\n', line) - line);
  EXPECT_NE(rest.find(" strokes=101 cached_pages=3 cpu_paint_ms="), std::string::npos) << rest;
}

TEST(LabBoardCheck, NoStepRunsWithoutAPdf) {
  LabHarness h;
  for (std::uint8_t step = 0; step <= lab::kLastStep; ++step) {
    const bool ran = h.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) { return lab::smoke_step(b, step, cx); });
    // The cast makes a failure print a number, since a `std::uint8_t` is streamed as a character.
    EXPECT_FALSE(ran) << int(step);
  }
  EXPECT_TRUE(h.state().model.current().strokes.empty());
}

// A board with the demonstration PDF on which `rig` breaks what `step`
// checks; the step must end the process with its sentence and status 3.
template <class Rig>
void rigged_step(std::uint8_t step, Rig rig) {
  // Everything is built inside the function, so in a death test it all happens in the child
  // process.
  LabHarness h;
  h.open_demo();
  h.with([&](lab::Board& b, toolkit::Context<lab::Board>& cx) {
    rig(b, cx);
    (void)lab::smoke_step(b, step, cx);
  });
}

TEST(LabBoardCheckDeathTest, BrokenAssumptionsStopWithTheirSentence) {
  // In this style the child runs the test binary again from the start instead of going on from a
  // fork, which suits a program that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The messages are regular expressions, hence the escaped brackets and dots. Here nothing has
  // been drawn, so there is no first stroke to belong to a card.
  EXPECT_EXIT(rigged_step(2, [](lab::Board&, toolkit::Context<lab::Board>&) {}), testing::ExitedWithCode(3),
              "assertion `left == right` failed: the first stroke belongs to card 0\n  left: None\n right: Some\\(0\\)");
  EXPECT_EXIT(rigged_step(8,
                          [](lab::Board& b, toolkit::Context<lab::Board>&) {
                            // One committed stroke is enough to break the step's demand for an
                            // empty page.
                            b.model.begin({10, 10});
                            b.model.finish();
                          }),
              testing::ExitedWithCode(3), "assertion failed: b.model.doc\\(\\).strokes.is_empty\\(\\)");
  EXPECT_EXIT(rigged_step(12, [](lab::Board&, toolkit::Context<lab::Board>&) {}), testing::ExitedWithCode(3),
              "assertion failed: b.model.doc\\(\\).cards\\[0\\].size.x > b.model.doc\\(\\).cards\\[0\\].size.y");
  // The last step tests several things in turn, and each rig satisfies the earlier ones to reach
  // the next. With 9 PDF paints the paint message wins although the page has no strokes either, so
  // paints are tested before strokes.
  EXPECT_EXIT(rigged_step(lab::kLastStep, [](lab::Board& b, toolkit::Context<lab::Board>&) { b.draws = 3; }),
              testing::ExitedWithCode(3), "assertion failed: b.draws >= 10");
  EXPECT_EXIT(rigged_step(lab::kLastStep,
                          [](lab::Board& b, toolkit::Context<lab::Board>&) {
                            b.draws = 10;
                            b.pdf_paints = 10;
                          }),
              testing::ExitedWithCode(3), "assertion `left == right` failed: strokes on the page on show\n  left: 0\n right: 101");
  EXPECT_EXIT(rigged_step(lab::kLastStep,
                          [](lab::Board& b, toolkit::Context<lab::Board>&) {
                            b.draws = 10;
                            b.pdf_paints = 9;
                          }),
              testing::ExitedWithCode(3), "assertion failed: b.pdf_paints >= 10");
  EXPECT_EXIT(rigged_step(lab::kLastStep,
                          [](lab::Board& b, toolkit::Context<lab::Board>&) {
                            b.draws = 10;
                            b.pdf_paints = 10;
                            // `begin` and `stress` bring the page to the strokes the step wants,
                            // so that it gets as far as the cache.
                            b.model.begin({300, 300});
                            b.model.stress();
                            // Three copies on top of the entry already cached make at least four,
                            // one over the limit of 3. `front()` needs that entry, which opening
                            // the demonstration PDF provides.
                            for (std::size_t page = 1; page <= 3; ++page) b.pdf->cache.emplace_back(page, b.pdf->cache.front().second);
                          }),
              testing::ExitedWithCode(3), "assertion failed: b.pdf.as_ref\\(\\).unwrap\\(\\).cache.len\\(\\) <= 3");
}

}  // namespace
