/*
 * Runs queued jobs on the worker threads and shares batches of indexed pieces between them and the
 * caller. `submit` puts a job in the queue under `mutex_` and wakes one worker; `work` takes jobs
 * from the front and runs them unlocked. `run_each` queues helpers that claim pieces from a shared
 * counter, claims pieces itself, then waits for those still running.
 */
#include "toolkit/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace toolkit {

ThreadPool::ThreadPool(std::size_t threads) {
  // `hardware_concurrency` may answer 0 when the count is unknown; the clamp then gives 2.
  if (threads == 0) threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

ThreadPool::~ThreadPool() {
  for (auto& worker : workers_) worker.request_stop();
  available_.notify_all();
  workers_.clear();  // joins
  // Declared outside the locked block, so the jobs are destroyed after the mutex is released: a
  // captured object's destructor may then take it again.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
  }
}

void ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  available_.notify_one();
}

void ThreadPool::run_each(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  // Shared with the workers' jobs, which may begin after the batch is done:
  // such a job finds no piece left and never touches `job`.
  struct Batch {
    const std::function<void(std::size_t)>* job = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done_changed;
    std::size_t done = 0;
  };
  auto batch = std::make_shared<Batch>();
  batch->job = &job;
  batch->count = count;
  auto take = [](Batch& b) {
    std::size_t ran = 0;
    // Each index is handed out once. With a count of 3, the threads draw 0, 1 and 2; whoever draws
    // 3 or more stops.
    for (std::size_t i = b.next.fetch_add(1); i < b.count; i = b.next.fetch_add(1)) {
      (*b.job)(i);
      ++ran;
    }
    if (ran == 0) return;
    // Counting under the mutex keeps the last notification from falling between the waiter's check
    // and its sleep.
    std::lock_guard lock(b.mutex);
    b.done += ran;
    if (b.done == b.count) b.done_changed.notify_all();
  };
  // The caller takes a share too, so 3 pieces need 2 helpers at most.
  const std::size_t helpers = std::min(count - 1, workers_.size());
  for (std::size_t i = 0; i < helpers; ++i) submit([batch, take] { take(*batch); });
  take(*batch);
  std::unique_lock lock(batch->mutex);
  batch->done_changed.wait(lock, [&] { return batch->done == batch->count; });
}

std::size_t ThreadPool::slices(std::size_t total, std::size_t least) const {
  // With 4 workers and `least` 30, 100 items give 3 slices, 10 give 1 and 1000 give 5.
  return std::clamp<std::size_t>(total / std::max<std::size_t>(least, 1), 1, workers_.size() + 1);
}

void ThreadPool::run_slices(std::size_t count, std::size_t total,
                            const std::function<void(std::size_t, std::size_t, std::size_t)>& job) {
  // Each slice ends where the next begins: 10 items in 3 slices give [0, 3), [3, 6) and [6, 10).
  auto slice = [&](std::size_t i) { job(i, total * i / count, total * (i + 1) / count); };
  if (count == 1) {
    slice(0);
  } else {
    run_each(count, slice);
  }
}

void ThreadPool::work(std::stop_token stop) {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      available_.wait(lock, stop, [&] { return !jobs_.empty(); });
      // Checked before the queue is touched, so a stop wins over jobs still waiting.
      if (stop.stop_requested()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace toolkit
