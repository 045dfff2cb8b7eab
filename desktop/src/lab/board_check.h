// The lab board's built-in check ("--smoke"): sixteen steps that draw, move
// a card, zoom, undo, page and stress-load the board with the demonstration
// PDF open, each after a forced frame, then one result line and a quit.
//
// A broken assumption ends the process at once with its sentence and
// status 3 (1 is a failure line, 2 the watchdog's time limit).
#pragma once

#include <cstdint>

#include "lab/board.h"
#include "toolkit/toolkit.h"

namespace lab {

inline constexpr int kAssertionStatus = 3;
inline constexpr std::uint8_t kLastStep = 15;

// Every 32 ms: a frame of `window`, then one attempt at the current step.
// Ends by quitting the application after the last step, or silently when
// the window or the board is gone.
toolkit::Task<void> run_board_check(toolkit::WeakEntity<Board> board, toolkit::AnyWindowHandle window, toolkit::App& app);

// One attempt at `step`: false, doing nothing, until a PDF is open and the
// picture of the page on show is cached. After the last step the final
// checks run and the "SMOKE_OK" line is written.
bool smoke_step(Board& board, std::uint8_t step, toolkit::Context<Board>& cx);

}  // namespace lab
