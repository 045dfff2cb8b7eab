#include "toolkit/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPoolRunEach, RunsEveryPieceOnceBeforeReturning) {
  toolkit::ThreadPool pool(3);
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}, std::size_t{1000}}) {
    std::vector<std::atomic<int>> runs(count);
    pool.run_each(count, [&](std::size_t i) { runs[i].fetch_add(1); });
    // Read right after the return: a piece still running would show 0.
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "piece " << i << " of " << count;
  }
}

TEST(ThreadPoolRunEach, PiecesRunOnTheWorkersToo) {
  toolkit::ThreadPool pool(2);
  // Each piece waits until two have begun, which the caller alone never
  // reaches: so a worker must have taken one.
  std::mutex mutex;
  std::condition_variable changed;
  int begun = 0;
  std::vector<std::thread::id> by(2);
  pool.run_each(2, [&](std::size_t i) {
    by[i] = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    ++begun;
    changed.notify_all();
    changed.wait(lock, [&] { return begun == 2; });
  });
  EXPECT_NE(by[0], by[1]);
}

TEST(ThreadPoolRunEach, TheCallerFinishesAloneWhileEveryWorkerIsBusy) {
  toolkit::ThreadPool pool(2);
  std::mutex mutex;
  std::condition_variable changed;
  int busy = 0;
  bool release = false;
  for (int i = 0; i < 2; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mutex);
      ++busy;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    });
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return busy == 2; });
  }
  const auto caller = std::this_thread::get_id();
  std::vector<std::thread::id> by(16);
  pool.run_each(by.size(), [&](std::size_t i) { by[i] = std::this_thread::get_id(); });
  for (const auto& id : by) EXPECT_EQ(id, caller);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
}

}  // namespace
