// The UI thread's queue of runnables and timers, timed by an injected clock.
//
// Any thread may post; only the UI thread runs what is posted. Timers fire
// in deadline order (posting order among equal deadlines) once the clock
// reaches them, so a virtual clock makes timing exact in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/clock.h"

namespace toolkit {

using quro_core::kit::MonotonicTime;

class Scheduler {
 public:
  explicit Scheduler(quro_core::kit::Clock& clock);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  quro_core::kit::Clock& clock() const { return clock_; }

  // Queues `runnable` to run on the UI thread. Any thread.
  void post(std::function<void()> runnable);
  // Queues `runnable` to run once the clock reaches `deadline`. Any thread.
  void post_at(MonotonicTime deadline, std::function<void()> runnable);
  // Called after every post from any thread, so the loop can wake up.
  void set_wake(std::function<void()> wake);

  // UI thread: the next runnable that may run now (due timers first move
  // into the ready queue in deadline order); none when nothing is ready.
  std::optional<std::function<void()>> pop_ready();
  bool has_ready() const;
  // The earliest timer deadline still waiting.
  std::optional<MonotonicTime> next_deadline() const;
  // Whether a posted runnable waits (due timers aside).
  bool has_posted() const;
  // When a loop waiting for timers wakes: the earliest deadline, or the
  // latest one at most `gather` after it, so that timers due a few
  // milliseconds apart share one wake-up and none runs early. Loops that
  // re-arm from the end of their tick then stay together.
  std::optional<MonotonicTime> wake_at(std::chrono::nanoseconds gather) const;
  std::size_t pending_timers() const;

  // Background work that will post a result: counted so that "run until
  // idle" waits for it.
  void begin_background();
  void end_background();
  std::size_t background_in_flight() const;
  // Blocks until something is posted, the background count changes, or the
  // system clock reaches `until` (when given).
  void wait(std::optional<std::chrono::steady_clock::time_point> until);

  // Drops everything queued (shutdown).
  void clear();

 private:
  struct Timer {
    MonotonicTime deadline;
    std::uint64_t sequence;
    std::function<void()> runnable;
  };
  struct Later {
    bool operator()(const Timer& a, const Timer& b) const {
      return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
    }
  };
  void notify();

  quro_core::kit::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> ready_;
  // A heap by `Later`: the earliest first, all of them readable.
  std::vector<Timer> timers_;
  std::uint64_t sequence_ = 0;
  std::size_t background_ = 0;
  std::uint64_t generation_ = 0;
  std::function<void()> wake_;
};

}  // namespace toolkit
