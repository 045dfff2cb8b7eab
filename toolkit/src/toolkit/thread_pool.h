// A fixed set of owned worker threads for blocking work (service calls,
// decoding), or for helping one thread finish a batch of pieces of work
// (`run_each`). Jobs left in the queue at shutdown are dropped; running
// jobs are waited for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace toolkit {

class ThreadPool {
 public:
  // `threads` 0 picks the number of processors, at least 2 and at most 8.
  explicit ThreadPool(std::size_t threads = 0);
  // A pool without workers, for batches alone: the calling thread runs all
  // of `run_each`'s pieces, and `slices` is always 1. Nothing submitted to
  // it ever runs.
  struct CallerOnly {};
  explicit ThreadPool(CallerOnly) {}
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  void submit(std::function<void()> job);
  // Runs job(0) … job(count - 1) on the workers and on the calling thread
  // together, and returns once every one has run. The caller takes each
  // piece no worker has begun, so workers busy with other jobs make it no
  // slower than running the pieces in turn. Not to be called from a job
  // of this pool.
  void run_each(std::size_t count, const std::function<void(std::size_t)>& job);
  // How many slices `total` items are shared out in: one per thread at
  // most, each of at least `least` items (one slice when there are fewer).
  std::size_t slices(std::size_t total, std::size_t least) const;
  // Runs job(slice, begin, end) for `count` consecutive slices of [0,
  // total), of sizes differing by one at most, as `run_each` does; one slice
  // runs on the calling thread alone.
  void run_slices(std::size_t count, std::size_t total, const std::function<void(std::size_t, std::size_t, std::size_t)>& job);
  std::size_t size() const { return workers_.size(); }

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any available_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> workers_;
};

}  // namespace toolkit
