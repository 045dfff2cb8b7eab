// When this client's next hello leaves. Hellos go out every 3 s while the
// transport is ready and nothing else waits to be sent; a hello is also a
// student's request for recovery, so a student that notices a lag makes its
// next one come early.
#pragma once

#include <chrono>

#include "kit/clock.h"

namespace quro_core::realtime {

inline constexpr std::chrono::seconds kHelloInterval{3};

class HelloBeat {
 public:
  // The first hello is due at once.
  explicit HelloBeat(kit::MonotonicTime now) : last_(now - kAtOnce) {}

  // More than 3 s since the last hello.
  [[nodiscard]] bool due(kit::MonotonicTime now) const { return now - last_ > kHelloInterval; }
  void sent(kit::MonotonicTime now) { last_ = now; }
  // The next hello is due at the next tick.
  void at_once(kit::MonotonicTime now) { last_ = now - kAtOnce; }
  // The next hello leaves within 0.3 s, or sooner when it is due sooner.
  void soon(kit::MonotonicTime now) {
    const kit::MonotonicTime moved = now - kSoon;
    if (last_ > moved) last_ = moved;
  }

  // When the last hello left (or when the beat was moved back to).
  [[nodiscard]] kit::MonotonicTime last() const { return last_; }

 private:
  static constexpr std::chrono::seconds kAtOnce{10};
  static constexpr std::chrono::milliseconds kSoon{2700};

  kit::MonotonicTime last_;
};

}  // namespace quro_core::realtime
