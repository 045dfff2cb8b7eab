/*
 * Backs the two clocks: one passes calls to the machine's clocks, the other derives both of its
 * times from a single elapsed span guarded by a mutex. A sleeper either moves that span itself or
 * waits on the condition variable until `advance` has moved it far enough.
 */
#include "kit/clock.h"

#include <thread>

namespace quro_core::kit {

MonotonicTime SystemClock::now() const { return std::chrono::steady_clock::now(); }
WallTime SystemClock::wall() const { return std::chrono::system_clock::now(); }
void SystemClock::sleep(std::chrono::nanoseconds duration) {
  if (duration > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duration);
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

VirtualClock::VirtualClock(SleepMode mode, WallTime start) : start_(start), mode_(mode) {}

MonotonicTime VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  // A fixed, non-zero origin keeps "time zero" from looking like an unset value.
  return MonotonicTime(std::chrono::hours(1) + elapsed_);
}

WallTime VirtualClock::wall() const {
  std::lock_guard lock(mutex_);
  return start_ + std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

void VirtualClock::sleep(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  std::unique_lock lock(mutex_);
  if (mode_ == SleepMode::Advance) {
    elapsed_ += duration;
    lock.unlock();
    changed_.notify_all();
    return;
  }
  // The target is fixed on entry: a sleep of 3 s begun at 2 s ends at 5 s, even if several
  // advances add up to it.
  const auto until = elapsed_ + duration;
  ++sleepers_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return elapsed_ >= until; });
  --sleepers_;
}

void VirtualClock::advance(std::chrono::nanoseconds duration) {
  {
    std::lock_guard lock(mutex_);
    // A zero or negative duration is ignored, so time can't run backwards.
    if (duration > std::chrono::nanoseconds::zero()) elapsed_ += duration;
  }
  changed_.notify_all();
}

int VirtualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

}  // namespace quro_core::kit
