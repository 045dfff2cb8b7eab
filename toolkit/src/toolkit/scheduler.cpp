/*
 * Keeps two stores under one mutex: a first-in, first-out queue of what may run now, and a heap of
 * timers. Posting fills them, and pop_ready() moves due timers into the queue and hands out one
 * runnable at a time for the caller to run without the lock. Posts and finished background work go
 * through notify(), which releases threads blocked in wait() and calls the wake hook.
 */
#include "toolkit/scheduler.h"

#include <algorithm>

namespace toolkit {

Scheduler::Scheduler(quro_core::kit::Clock& clock) : clock_(clock) {}

void Scheduler::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void Scheduler::notify() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    // Copied so that it is called without the lock; a hook that calls back into the scheduler
    // would otherwise deadlock.
    wake = wake_;
  }
  changed_.notify_all();
  if (wake) wake();
}

void Scheduler::post(std::function<void()> runnable) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(runnable));
  }
  notify();
}

void Scheduler::post_at(MonotonicTime deadline, std::function<void()> runnable) {
  {
    std::lock_guard lock(mutex_);
    // The sequence breaks ties: of two timers with equal deadlines, the one posted first runs
    // first.
    timers_.push_back(Timer{deadline, sequence_++, std::move(runnable)});
    std::push_heap(timers_.begin(), timers_.end(), Later{});
  }
  notify();
}

std::optional<std::function<void()>> Scheduler::pop_ready() {
  const auto now = clock_.now();
  std::lock_guard lock(mutex_);
  while (!timers_.empty() && timers_.front().deadline <= now) {
    std::pop_heap(timers_.begin(), timers_.end(), Later{});
    // Due timers queue behind runnables already waiting. pop_heap has just moved the earliest
    // timer to the back.
    ready_.push_back(std::move(timers_.back().runnable));
    timers_.pop_back();
  }
  if (ready_.empty()) return std::nullopt;
  auto runnable = std::move(ready_.front());
  ready_.pop_front();
  return runnable;
}

bool Scheduler::has_ready() const {
  const auto now = clock_.now();
  std::lock_guard lock(mutex_);
  return !ready_.empty() || (!timers_.empty() && timers_.front().deadline <= now);
}

bool Scheduler::has_posted() const {
  std::lock_guard lock(mutex_);
  return !ready_.empty();
}

std::optional<MonotonicTime> Scheduler::wake_at(std::chrono::nanoseconds gather) const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  const auto until = timers_.front().deadline + gather;
  auto wake = timers_.front().deadline;
  // The heap orders only its front, so all timers are scanned. With deadlines at 100, 103 and 107
  // ms and a gather of 5 ms, the limit is 105 and the result 103.
  for (const auto& timer : timers_) {
    if (timer.deadline <= until) wake = std::max(wake, timer.deadline);
  }
  return wake;
}

std::optional<MonotonicTime> Scheduler::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return timers_.front().deadline;
}

std::size_t Scheduler::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void Scheduler::begin_background() {
  std::lock_guard lock(mutex_);
  ++background_;
}

void Scheduler::end_background() {
  {
    std::lock_guard lock(mutex_);
    // Needs an earlier begin_background(), as the unsigned count would wrap below zero.
    --background_;
  }
  notify();
}

std::size_t Scheduler::background_in_flight() const {
  std::lock_guard lock(mutex_);
  return background_;
}

void Scheduler::wait(std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock lock(mutex_);
  const auto seen = generation_;
  // Guards against spurious wake-ups, and returns at once if a runnable already waits. A timer
  // falling due does not end the wait; `until` has to cover that.
  const auto changed = [&] { return generation_ != seen || !ready_.empty(); };
  if (until) {
    changed_.wait_until(lock, *until, changed);
  } else {
    changed_.wait(lock, changed);
  }
}

void Scheduler::clear() {
  std::deque<std::function<void()>> ready;
  std::vector<Timer> timers;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    timers.swap(timers_);
  }
  // Runnables are destroyed outside the lock: they may hold handles whose
  // release posts again.
}

}  // namespace toolkit
