/*
 * Picks the pump's next wait by taking the first rule that applies, after noting what moved since
 * the last call.
 */
#include "workspace/room/pump_pace.h"

#include <utility>

namespace workspace::room {

std::chrono::milliseconds PumpPace::period(const std::optional<BoardActivity>& board, bool class_over, bool sending,
                                           std::chrono::milliseconds send_spacing, quro_core::kit::MonotonicTime now) {
  bool live = std::exchange(view_moved_, false);
  if (board) {
    // Both exchanges run before the results are joined, so each counter is brought up to date even
    // when `live` is already true; a skipped one would report old movement next time.
    const bool moved = std::exchange(pointer_moves_seen_, board->pointer_moves) != board->pointer_moves;
    const bool pens_moved =
        std::exchange(remote_pen_changes_seen_, board->remote_pen_changes) != board->remote_pen_changes;
    live = live || moved || pens_moved || board->busy;
  }
  if (live) followed_at_ = now;
  following_ = false;
  if (class_over) return kQuietPumpPeriod;
  if (followed_at_ && now - *followed_at_ < kPumpQuietAfter) {
    following_ = true;
    return kPumpPeriod;
  }
  if (sending) return send_spacing;
  if (state_due_at_ && *state_due_at_ > now && *state_due_at_ - now <= kQuietPumpPeriod) {
    // Rounded up, so that a wait of 120.4 ms becomes 121 and the pump does not wake before the
    // state tick is due.
    return std::chrono::ceil<std::chrono::milliseconds>(*state_due_at_ - now);
  }
  return kQuietPumpPeriod;
}

}  // namespace workspace::room
