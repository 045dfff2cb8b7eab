// When a class asks again for a media grant that failed: one lost answer on
// a poor link must not leave the class without its call, so the room asks
// again by itself, a little later each time.
//
// Rules, on the caller's clock:
// - After the n-th failure in a row the next request waits
//   `grant_retry_wait(n)`: 2 s, doubling, at most 30 s.
// - A grant that arrives, or a call the room stops, forgets the failures.
// - A new sign-in ends the wait at once: the failures came from the old
//   one, which the service refused. So does the class's link coming back
//   after it was lost: the failures came from the cut, and a wait of up
//   to 30 s from then would keep the call down long after the path is
//   back.
#pragma once

#include <chrono>
#include <optional>

#include "kit/clock.h"

namespace workspace::room {

std::chrono::milliseconds grant_retry_wait(int failures);

class GrantRetry {
 public:
  // A grant request failed: the wait before the next one may go.
  std::chrono::milliseconds failed(quro_core::kit::MonotonicTime now) {
    failures_ += 1;
    const auto wait = grant_retry_wait(failures_);
    after_ = now + wait;
    return wait;
  }
  void reset() { *this = GrantRetry(); }
  // A new sign-in is installed.
  void sign_in_back(quro_core::kit::MonotonicTime now) {
    if (!after_) return;
    failures_ = 0;
    after_ = now;
  }
  // The class's link is back after it was lost.
  void link_back(quro_core::kit::MonotonicTime now) { sign_in_back(now); }
  // Whether a grant request may go now.
  [[nodiscard]] bool due(quro_core::kit::MonotonicTime now) const { return !after_ || now >= *after_; }
  // Failures in a row since the last grant or reset.
  [[nodiscard]] int failures() const { return failures_; }

 private:
  std::optional<quro_core::kit::MonotonicTime> after_;
  int failures_ = 0;
};

}  // namespace workspace::room
