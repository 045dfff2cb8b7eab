// One owned worker thread that runs posted work in order. The destructor
// runs what is already posted, then joins, so no work outlives its owner.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace native::devices {

class SerialQueue {
 public:
  SerialQueue()
      : worker_([this](std::stop_token stop) { run(stop); }) {}
  ~SerialQueue() {
    worker_.request_stop();
    changed_.notify_all();
  }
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
        changed_.wait(lock, [&] { return stop.stop_requested() || !work_.empty(); });
        if (work_.empty()) return;
        next = std::move(work_.front());
        work_.pop_front();
      }
      next();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  std::jthread worker_;  // last: joined before the queue goes
};

}  // namespace native::devices
