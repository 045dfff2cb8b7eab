// One owned worker thread that runs posted work in order. The destructor
// runs what is already posted, then joins, so no work outlives its owner.
#pragma once

#include <condition_variable>
#include <stop_token>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace native::devices {

class SerialQueue {
 public:
  SerialQueue()
      : worker_([this](std::stop_token stop) { run(stop); }) {}
  // The jthread's stop wakes the worker through the stop token: a stop
  // sent beside the lock could fall between the worker's look at its
  // queue and its sleep, and the join would then wait for ever.
  ~SerialQueue() = default;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> work) {
    {
      std::lock_guard guard(mutex_);
      work_.push_back(std::move(work));
    }
    changed_.notify_all();
  }

 private:
  void run(std::stop_token stop) {
    while (true) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [&] { return !work_.empty(); });
        if (work_.empty()) return;
        next = std::move(work_.front());
        work_.pop_front();
      }
      next();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::function<void()>> work_;
  std::jthread worker_;  // last: joined before the queue goes
};

}  // namespace native::devices
