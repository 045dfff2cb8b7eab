// The pace of the room's pump: how long its loop waits before the next tick,
// and when a pointer that starts to move while it is slow starts a loop at
// frame rate in its place.
//
// Rules, on the caller's clock:
// - The followers have something live to follow when the view follower
//   moved the view since the last tick, or the board shows the pointer
//   moving, a peer's pen moving, a gesture or a text edit under way, or
//   remote strokes, texts or trails.
// - While they have had something live within `kPumpQuietAfter`, the pump
//   runs at frame rate (`kPumpPeriod`).
// - Otherwise, a frame held back by the send pace goes once the pace allows
//   (`send_spacing`); else the quiet pump wakes with the next state tick
//   when that is due within `kQuietPumpPeriod` (one turn of the loop for
//   both instead of two), else after `kQuietPumpPeriod`. A quiet class sends
//   nothing, and what arrives runs a tick at once all the same.
// - Once a student's class is over, the pump is quiet.
// - A pointer that moves while the pump is not at frame rate starts a new
//   loop at once (`start_loop`); an older loop ends at its next wake
//   (`current`).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "kit/clock.h"

namespace workspace::room {

inline constexpr std::chrono::milliseconds kPumpPeriod{16};
inline constexpr std::chrono::milliseconds kQuietPumpPeriod{500};
inline constexpr std::chrono::seconds kPumpQuietAfter{2};
// The state tick's period when the engine published nothing (what it
// publishes runs a tick at once), for the rules the clock alone moves.
inline constexpr std::chrono::milliseconds kStatePeriod{500};

// What the shown board has at one pump tick, as far as the pace reads it.
struct BoardActivity {
  std::uint64_t pointer_moves = 0;       // the board's count of pointer moves
  std::uint64_t remote_pen_changes = 0;  // the board's count of a peer's pen moves
  bool busy = false;  // a gesture or text edit under way, or remote strokes, texts or trails shown
};

class PumpPace {
 public:
  // The wait before the next pump tick; `board` is none without a live board.
  [[nodiscard]] std::chrono::milliseconds period(const std::optional<BoardActivity>& board, bool class_over,
                                                 bool sending, std::chrono::milliseconds send_spacing,
                                                 quro_core::kit::MonotonicTime now);
  // The view follower moved the view: the next period counts it as live.
  void view_moved() { view_moved_ = true; }
  // When the state loop ticks next.
  void state_due(quro_core::kit::MonotonicTime at) { state_due_at_ = at; }
  // Whether the board's pointer moved since the last tick while the pump
  // is not at frame rate, so that a loop at frame rate should start now.
  [[nodiscard]] bool pointer_wakes(std::uint64_t pointer_moves, bool class_over) const {
    return !following_ && !class_over && pointer_moves != pointer_moves_seen_;
  }
  // A new loop at frame rate takes over; its generation.
  std::uint64_t start_loop() {
    following_ = true;
    return ++generation_;
  }
  // Whether the loop of `generation` is still the one that runs.
  [[nodiscard]] bool current(std::uint64_t generation) const { return generation == generation_; }
  [[nodiscard]] bool following() const { return following_; }

 private:
  std::optional<quro_core::kit::MonotonicTime> followed_at_;  // the followers last had something live
  bool view_moved_ = false;
  std::uint64_t pointer_moves_seen_ = 0;
  std::uint64_t remote_pen_changes_seen_ = 0;
  bool following_ = false;  // the pump runs at frame rate
  std::uint64_t generation_ = 0;
  std::optional<quro_core::kit::MonotonicTime> state_due_at_;
};

}  // namespace workspace::room
