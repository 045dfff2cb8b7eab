/*
 * Drives the board through a fixed script and ends the process at the first result that differs
 * from what is expected. `run_board_check` forces a frame, then lets `smoke_step` try the current
 * step, and moves on only when that step was carried out. The steps share one board and build on
 * each other: the stroke drawn early is still counted at the end, and page changes make later
 * steps wait for a picture. After the last step `final_checks` looks at the totals and writes the
 * result line.
 */
#include "lab/board_check.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "checks/harness/run.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"

namespace lab {

namespace {

using namespace std::chrono_literals;
using quro_core::model::Tool;
namespace checks = workspace::checks;

void assert_that(bool holds, std::string_view words) {
  if (!holds) checks::stop("assertion failed: " + std::string(words), kAssertionStatus);
}

std::string card_text(std::optional<std::size_t> card) {
  return card ? "Some(" + std::to_string(*card) + ")" : std::string("None");
}

// Looks for the page on show, not just for some picture, so the step after a page change waits
// until that page's picture has arrived.
bool ready(const Board& board) {
  if (!board.pdf) return false;
  for (const auto& [index, picture] : board.pdf->cache) {
    if (index == board.model.page()) return true;
  }
  return false;
}

// The order of the cases matters, since each starts from the state the one before left.
void act(Board& b, std::uint8_t step, toolkit::Context<Board>& cx) {
  const auto& card = b.model.current().cards.front();
  const float zoom = b.model.zoom();
  // `u` and `v` are pixels from the canvas corner, the form `local` gives the model, so
  // `bounds.origin` is not added. The point lies 30 by 60 board units inside the first card.
  const float u = (card.position.x + 30) * zoom + b.model.pan.x;
  const float v = (card.position.y + 60) * zoom + b.model.pan.y;
  switch (step) {
    case 0:
      b.reset_view(cx);
      break;
    case 1:
      // The gesture stays open at the end of this step, so the next frame paints it as a stroke in
      // progress. The moves cover 240 pixels across in a wave 30 pixels high.
      b.model.begin({u, v});
      for (int i = 1; i <= 600; ++i) {
        b.model.motion({u + 0.4f * static_cast<float>(i), v + 30 * std::sin(0.04f * static_cast<float>(i))});
      }
      break;
    case 2: {
      b.model.finish();
      b.settle(cx);
      const auto& strokes = b.model.current().strokes;
      const std::optional<std::size_t> first = strokes.empty() ? std::nullopt : strokes.front().card;
      // An empty page and a stroke without a card both give no value here, and both fail the
      // comparison.
      if (first != std::optional<std::size_t>(0)) {
        checks::stop(checks::comparison_failure("==", "the first stroke belongs to card 0", card_text(first), "Some(0)"),
                     kAssertionStatus);
      }
      break;
    }
    case 3:
      b.model.set_tool(Tool::Select);
      // The pen stroke began at the same place on the card, so this drag picks up the card that
      // carries the stroke.
      b.model.begin({u, v});
      b.model.motion({u + 30, v + 35});
      b.model.finish();
      b.settle(cx);
      break;
    case 4:
      b.model.zoom_at({b.bounds.size.width * 0.5f, b.bounds.size.height * 0.5f}, 1.2f);
      b.settle(cx);
      break;
    case 5:
      // Goes straight to the page's history, so no `Summary` is sent; the redraw comes from the
      // `notify` in `smoke_step`.
      b.model.current().undo();
      break;
    case 6:
      b.model.current().redo();
      break;
    case 7:
      b.page(1, cx);
      break;
    case 8:
      // Page 1 is on show now, and the stroke drawn on page 0 must not appear there.
      assert_that(b.model.current().strokes.empty(), "b.model.doc().strokes.is_empty()");
      b.page(0, cx);
      break;
    case 9:
      b.model.stress();
      break;
    case 10:
      b.page(2, cx);
      break;
    case 11:
      b.page(3, cx);
      break;
    case 12: {
      // The fourth page, index 3, is on show here and must be wider than it is tall.
      const auto& shown = b.model.current().cards.front();
      assert_that(shown.size.x > shown.size.y, "b.model.doc().cards[0].size.x > b.model.doc().cards[0].size.y");
      b.page(1, cx);
      break;
    }
    case 13:
      // Returns to page 0, whose strokes the final count is about. By now four different pages
      // have been shown, one more than the cache may hold.
      b.page(0, cx);
      break;
    // Steps 14 and 15 change nothing and only let further frames be painted.
    default:
      break;
  }
}

void final_checks(const Board& b) {
  assert_that(b.draws >= 10, "b.draws >= 10");
  assert_that(b.pdf_paints >= 10, "b.pdf_paints >= 10");
  const std::size_t strokes = b.model.current().strokes.size();
  // Counts the stroke from step 1 together with those of the stress step.
  if (strokes != 101) {
    checks::stop(checks::comparison_failure("==", "strokes on the page on show", std::to_string(strokes), "101"),
                 kAssertionStatus);
  }
  assert_that(b.pdf.has_value(), "b.pdf.is_some()");
  assert_that(b.pdf->cache.size() <= 3, "b.pdf.as_ref().unwrap().cache.len() <= 3");
  char line[160];
  std::snprintf(line, sizeof line, "SMOKE_OK frames=%llu pdf_paints=%llu strokes=101 cached_pages=%zu cpu_paint_ms=%.2f",
                static_cast<unsigned long long>(b.draws), static_cast<unsigned long long>(b.pdf_paints),
                b.pdf->cache.size(), b.paint_ms);
  checks::say(line);
}

}  // namespace

bool smoke_step(Board& board, std::uint8_t step, toolkit::Context<Board>& cx) {
  if (!ready(board)) return false;
  act(board, step, cx);
  cx.notify();
  if (step == kLastStep) final_checks(board);
  return true;
}

toolkit::Task<void> run_board_check(toolkit::WeakEntity<Board> board, toolkit::AnyWindowHandle window, toolkit::App& app) {
  std::uint8_t step = 0;
  for (;;) {
    co_await app.timer(32ms);
    if (!checks::frame(app, window)) co_return;
    auto done = board.update(app, [&](Board& b, toolkit::Context<Board>& cx) { return smoke_step(b, step, cx); });
    // An empty result means the board is gone and ends the check; a false one means the step was
    // not ready and is tried again after the next frame.
    if (!done) co_return;
    if (!*done) continue;
    if (step == kLastStep) {
      checks::quit_after_check(app);
      co_return;
    }
    ++step;
  }
}

}  // namespace lab
