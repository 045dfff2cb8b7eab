// The bare board the board checks run on, and the two loops that drive
// their steps: a polled loop (one stage per poll until the check reports
// done or its deadline passes) and a counted loop (a fixed number of steps
// at a fixed pace).
//
// Each step draws a whole frame of the window first, so it sees the board
// as the previous step left it painted, then runs inside one update of the
// window and the board. Steps never wait; whatever the board does in the
// background is seen by a later step through the board's state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kit/result.h"
#include "scene/board/board.h"
#include "scene/media/media_session.h"
#include "toolkit/toolkit.h"

namespace scene::checks {

// The window, its board and the media session the board's live windows
// would show. The session has joined nothing; the board repaints on its
// frame changes.
struct Harness {
  toolkit::AnyWindowHandle window;
  toolkit::Entity<Board> board;
  toolkit::Entity<media::MediaSession> media;
};

Harness make_harness(toolkit::AnyWindowHandle window, toolkit::App& app);

struct PolledSettings {
  std::chrono::milliseconds period;
  std::int64_t limit_s = 0;
  // "{}" stands for the stage at the timeout.
  std::string_view timeout;
  std::int32_t first_stage = 0;
};

// One poll: acts on the board for `stage` (moving it on or leaving it);
// true when the check is done.
using PolledStep = std::function<bool(Board&, toolkit::Window&, toolkit::Context<Board>&, std::int32_t& stage)>;
// One counted step, numbered from 0, inside one update of the window (not
// of the board: a step may dispatch input the board takes itself).
using CountedStep = std::function<void(toolkit::Window&, toolkit::App&, int step)>;

// "{}" of `text` replaced by `stage`.
std::string stage_text(std::string_view text, std::int32_t stage);

// Polls until a step reports done: the wait fails with the timeout text once
// the whole seconds since the start reach the limit, tested before each
// wait; a window that is gone fails with "window not found".
toolkit::Task<quro_core::Result<void>> polled(toolkit::App& app, Harness harness, PolledSettings settings, PolledStep step);

// `steps` steps, each after `period` and, when `settled` is given, once it
// also holds (polled every 20 ms): a step that posts input for the next one
// to judge waits until the program has taken it.
toolkit::Task<quro_core::Result<void>> counted(toolkit::App& app, Harness harness, int steps,
                                               std::chrono::milliseconds period, CountedStep step,
                                               std::function<bool()> settled = {});

}  // namespace scene::checks
