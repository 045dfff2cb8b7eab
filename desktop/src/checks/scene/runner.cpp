/*
 * Wires a board to a media session and runs check steps against them as coroutines. Both loops
 * force a frame of the window before a step and run the step inside an update, so a step reads
 * painted state. The polled loop repeats one step that moves a stage number along until it returns
 * true, fails or runs out of time. The counted loop waits on the app's timer and hands each step
 * its index. Errors travel as results, and the first one ends the loop.
 */
#include "checks/scene/runner.h"

#include <memory>

#include <fmt/format.h>

#include "checks/harness/step.h"
#include "checks/harness/wait.h"

namespace scene::checks {

namespace checks = workspace::checks;

Harness make_harness(toolkit::AnyWindowHandle window, toolkit::App& app) {
  auto media = app.new_entity<media::MediaSession>([](media::MediaSession::Context& cx) { return media::MediaSession::create(cx); });
  auto board = app.new_entity<Board>([](toolkit::Context<Board>& cx) { return Board::create(cx); });
  // The board holds no session: live windows show its newest frames
  // because the board repaints on each frame change, for as long as both live.
  board.update(app, [&](Board&, toolkit::Context<Board>& cx) {
    cx.subscribe<media::FramesChanged>(media, [](Board& shown, toolkit::Entity<media::MediaSession>, const media::FramesChanged&,
                                                 toolkit::Context<Board>& repaint) { shown.frames_changed(repaint); })
        .detach();
  });
  return Harness{window, board, media};
}

std::string stage_text(std::string_view text, std::int32_t stage) {
  std::string out(text);
  // Only the first "{}" is replaced, and text without one comes back unchanged. With stage 11,
  // "stopped at {}" becomes "stopped at 11".
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, std::to_string(stage));
  return out;
}

namespace {

// The forced frame, then `body(Board&, Window&, Context<Board>&)` inside one
// update of the window and the board.
template <class F>
quro_core::Result<bool> board_step(toolkit::App& app, const Harness& harness, F&& body) {
  // The frame is tested before the body runs, so a window that is gone ends the poll with an error
  // and the board is not touched.
  if (!checks::frame(app, harness.window)) return quro_core::fail("window not found");
  return checks::try_step(app, harness.window, [&](toolkit::Window& window, toolkit::App& inner) {
    return harness.board.update(inner, [&](Board& board, toolkit::Context<Board>& cx) { return body(board, window, cx); });
  });
}

}  // namespace

toolkit::Task<quro_core::Result<void>> polled(toolkit::App& app, Harness harness, PolledSettings settings, PolledStep step) {
  // The stage outlives each probe: the timeout names the one it stopped at.
  auto stage = std::make_shared<std::int32_t>(settings.first_stage);
  // The leading control byte keeps this marker apart from the error texts of steps, so that only a
  // timeout is rewritten into the stage message below.
  const std::string sentinel = "\x01timeout";
  checks::Probe probe = [&app, harness, step, stage]() -> quro_core::Result<bool> {
    return board_step(app, harness, [&](Board& board, toolkit::Window& window, toolkit::Context<Board>& cx) {
      return step(board, window, cx, *stage);
    });
  };
  auto wait = checks::until(app, settings.period, settings.limit_s, std::move(probe), sentinel);
  quro_core::Result<void> done = co_await std::move(wait);
  if (!done && done.error() == sentinel) co_return quro_core::fail(stage_text(settings.timeout, *stage));
  co_return done;
}

toolkit::Task<quro_core::Result<void>> counted(toolkit::App& app, Harness harness, int steps,
                                               std::chrono::milliseconds period, CountedStep step,
                                               std::function<bool()> settled) {
  // Zero steps skip the loop and give success without waiting or drawing.
  for (int n = 0; n < steps; ++n) {
    co_await app.timer(period);
    if (settled) {
      namespace harness = workspace::checks;
      // The alias hides the harness parameter inside this block only; the code after the block
      // needs the parameter again for its window.
      auto waited = co_await harness::settle(
          app, settled, harness::kInputSettleLimit, std::chrono::milliseconds(20),
          fmt::format("step {}: the posted input was not taken within {} s", n, harness::kInputSettleLimit.count() / 1000));
      if (!waited) co_return waited;
    }
    if (!checks::frame(app, harness.window)) co_return quro_core::fail("window not found");
    auto done = checks::try_step(app, harness.window, [&](toolkit::Window& window, toolkit::App& inner) { step(window, inner, n); });
    if (!done) co_return quro_core::fail(done.error());
  }
  co_return quro_core::ok();
}

}  // namespace scene::checks
