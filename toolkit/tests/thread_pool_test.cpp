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

// Slices: one per thread at most, each of at least the size asked (one
// when there are fewer items), covering the items once, in order.
TEST(ThreadPoolRunSlices, CoverEveryItemOnceInConsecutiveSlices) {
  toolkit::ThreadPool pool(3);
  struct Case {
    std::size_t total;
    std::size_t least;
    std::size_t slices;
  };
  const Case cases[] = {{0, 16, 1}, {15, 16, 1}, {16, 16, 1}, {32, 16, 2}, {47, 16, 2}, {64, 16, 4}, {1000, 16, 4}, {1000, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.total << " items, at least " << c.least);
    const std::size_t count = pool.slices(c.total, c.least);
    ASSERT_EQ(count, c.slices);
    std::vector<std::atomic<int>> seen(c.total);
    std::vector<std::pair<std::size_t, std::size_t>> bounds(count);
    pool.run_slices(count, c.total, [&](std::size_t slice, std::size_t begin, std::size_t end) {
      bounds[slice] = {begin, end};
      for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < c.total; ++i) EXPECT_EQ(seen[i].load(), 1) << "item " << i;
    EXPECT_EQ(bounds.front().first, 0u);
    EXPECT_EQ(bounds.back().second, c.total);
    for (std::size_t slice = 1; slice < count; ++slice) {
      EXPECT_EQ(bounds[slice].first, bounds[slice - 1].second);
      EXPECT_GE(bounds[slice].second - bounds[slice].first + 1, bounds[0].second - bounds[0].first);
    }
  }
}

// A pool without workers (a frame walked by the UI thread alone) slices
// nothing and runs a batch's every piece on the caller.
TEST(ThreadPoolRunSlices, CallerOnlyRunsOneSliceOnTheCaller) {
  toolkit::ThreadPool pool{toolkit::ThreadPool::CallerOnly{}};
  EXPECT_EQ(pool.slices(1000000, 16), 1u);
  std::vector<std::thread::id> by(8);
  pool.run_each(by.size(), [&](std::size_t i) { by[i] = std::this_thread::get_id(); });
  for (const auto& id : by) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
