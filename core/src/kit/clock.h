// Time as an injected service: code whose behaviour depends on time takes a
// `Clock&`, so tests run on virtual time instead of sleeping.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quro_core::kit {

// How often a thread that waits on a clock whose moves wake no wait looks
// at it again.
inline constexpr std::chrono::milliseconds kLookAgain{100};

using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Time that only moves forward; for time-outs and intervals.
  virtual MonotonicTime now() const = 0;
  // Calendar time; for expiry stamps and file names. May jump.
  virtual WallTime wall() const = 0;
  // Blocks the calling thread for `duration` of this clock's time.
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
  // How long a thread that waits for an event, or else for `span` of this
  // clock's time, may block before it reads the clock again. The machine's
  // clock gives the whole span; a clock that moves when told wakes no such
  // wait and answers `look_again(span)`. Every clock says which it is: a
  // default would leave a new real clock polling ten times a second unseen.
  [[nodiscard]] virtual std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds span) const = 0;
};

// The wait slice of a clock whose moves wake no wait: `span`, at most
// `kLookAgain`.
[[nodiscard]] inline std::chrono::nanoseconds look_again(std::chrono::nanoseconds span) {
  return std::min<std::chrono::nanoseconds>(span, kLookAgain);
}

// The machine's clocks.
class SystemClock final : public Clock {
 public:
  MonotonicTime now() const override;
  WallTime wall() const override;
  void sleep(std::chrono::nanoseconds duration) override;
  [[nodiscard]] std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds span) const override { return span; }
};

// The process's real clock, for callers that are given none.
Clock& system_clock();

// How `VirtualClock::sleep` lets time pass.
enum class SleepMode {
  // A sleeper moves the clock forward itself and returns at once: for code
  // driven from one thread.
  Advance,
  // A sleeper blocks until another thread calls `advance` far enough: for
  // tests that step threads through time.
  Wait,
};

// A clock that moves only when told. Both times start at fixed points and
// move together. Thread-safe.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(SleepMode mode = SleepMode::Advance,
                        WallTime start = WallTime(std::chrono::seconds(1'800'000'000)));

  MonotonicTime now() const override;
  WallTime wall() const override;
  void sleep(std::chrono::nanoseconds duration) override;
  [[nodiscard]] std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds span) const override {
    return look_again(span);
  }

  // Moves both times forward and wakes sleepers whose time has come.
  void advance(std::chrono::nanoseconds duration);
  // Number of threads blocked in `sleep` (Wait mode), for test stepping.
  int sleepers() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::nanoseconds elapsed_{0};
  WallTime start_;
  SleepMode mode_;
  int sleepers_ = 0;
};

}  // namespace quro_core::kit
