#include "toolkit/scheduler.h"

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
    timers_.push(Timer{deadline, sequence_++, std::move(runnable)});
  }
  notify();
}

std::optional<std::function<void()>> Scheduler::pop_ready() {
  const auto now = clock_.now();
  std::lock_guard lock(mutex_);
  while (!timers_.empty() && timers_.top().deadline <= now) {
    // priority_queue::top is const; the runnable is moved out before pop.
    auto& top = const_cast<Timer&>(timers_.top());
    ready_.push_back(std::move(top.runnable));
    timers_.pop();
  }
  if (ready_.empty()) return std::nullopt;
  auto runnable = std::move(ready_.front());
  ready_.pop_front();
  return runnable;
}

bool Scheduler::has_ready() const {
  const auto now = clock_.now();
  std::lock_guard lock(mutex_);
  return !ready_.empty() || (!timers_.empty() && timers_.top().deadline <= now);
}

std::optional<MonotonicTime> Scheduler::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return timers_.top().deadline;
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
  const auto changed = [&] { return generation_ != seen || !ready_.empty(); };
  if (until) {
    changed_.wait_until(lock, *until, changed);
  } else {
    changed_.wait(lock, changed);
  }
}

void Scheduler::clear() {
  std::deque<std::function<void()>> ready;
  std::priority_queue<Timer, std::vector<Timer>, Later> timers;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    timers.swap(timers_);
  }
  // Runnables are destroyed outside the lock: they may hold handles whose
  // release posts again.
}

}  // namespace toolkit
