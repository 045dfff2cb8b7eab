// The allocator's settings at the start: once a page raster has been freed,
// blocks the size of a screen-share frame, a camera frame and the threshold
// itself are still mapped of their own and go back to the system when
// freed, rather than being carved from an arena that keeps them; and the
// free pages left between blocks that stay go back when handed back.
#include <gtest/gtest.h>
#include <pthread.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocator.h"
#include "give_back.h"

namespace allocator_tests {

std::size_t mapped_bytes() { return mallinfo2().hblkhd; }

void* written(std::size_t size) {
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, 1, size);
  return block;
}

TEST(Allocator, LargeBlocksStayMappedAndReturnAfterABiggerOneWasFreed) {
  ASSERT_TRUE(bound_allocator());
  // A 2048-pixel page raster dropped: by glibc's own rule this lifts the
  // threshold past every frame.
  std::free(written(13'246'464));
  for (const std::size_t size : {std::size_t{3'686'400}, std::size_t{921'600}, std::size_t(kMappedBlockBytes)}) {
    const std::size_t before = mapped_bytes();
    void* block = written(size);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mapped_bytes() - before, size) << size << " bytes came from an arena";
    std::free(block);
    EXPECT_EQ(mapped_bytes(), before) << size << " bytes were not given back";
  }
}

std::size_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Blocks that stay keep the free ones between them in the arena: their
// pages go back to the system only when handed back.
TEST(Allocator, FreePagesBetweenKeptBlocksGoBackAndTheKeptBlocksStay) {
  ASSERT_TRUE(bound_allocator());
  constexpr std::size_t kBlock = 16384;
  std::vector<void*> blocks;
  for (int i = 0; i < 4096; ++i) blocks.push_back(written(kBlock));  // 64 MiB from an arena
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i % 4 != 0) {
      std::free(blocks[i]);
      blocks[i] = nullptr;
    }
  }
  ASSERT_GT(mallinfo2().fordblks, kGiveBackAbove);
  const std::size_t before = resident_bytes();
  EXPECT_TRUE(give_back_free_pages().released);
  const std::size_t after = resident_bytes();
  EXPECT_GE(before - std::min(before, after), std::size_t{32} << 20) << "of 48 MiB free";
  for (void* block : blocks) {
    if (block == nullptr) continue;
    EXPECT_EQ(static_cast<const unsigned char*>(block)[kBlock - 1], 1);
    std::free(block);
  }
}

// What the hand-back thread did, as its pass and its sink saw it.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::thread::id> pass_threads;
  std::vector<nlohmann::ordered_json> events;

  template <typename Done>
  bool wait(Done done) {
    std::unique_lock lock(mutex);
    // Long enough for any loaded machine; the wait ends at the event.
    return changed.wait_for(lock, std::chrono::minutes(2), [&] { return done(*this); });
  }
};

TEST(Allocator, HandBackRunsOnItsOwnThreadAndRecordsWhatItCost) {
  Seen seen;
  // Each pass is recorded with its outcome, also one with too little free
  // to try.
  const std::array<GiveBackPass, 3> cases{{{1024, false, false}, {8u << 20, true, true}, {6u << 20, true, false}}};
  std::size_t next = 0;
  {
    const GiveBackThread thread(
        std::chrono::milliseconds(1),
        [&] {
          std::lock_guard lock(seen.mutex);
          seen.pass_threads.push_back(std::this_thread::get_id());
          seen.changed.notify_all();
          return cases[std::min(next++, cases.size() - 1)];
        },
        [&](std::string_view name, nlohmann::ordered_json data) {
          std::lock_guard lock(seen.mutex);
          EXPECT_EQ(name, "memory-given-back");
          seen.events.push_back(std::move(data));
          seen.changed.notify_all();
        });
    ASSERT_TRUE(seen.wait([&](const Seen& now) { return now.events.size() >= cases.size(); }));
  }
  for (const auto id : seen.pass_threads) EXPECT_NE(id, std::this_thread::get_id());
  ASSERT_GE(seen.events.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& event = seen.events[i];
    EXPECT_EQ(event.at("thread"), std::string(kGiveBackThreadName));
    EXPECT_GE(event.at("ms").get<double>(), 0.0);
    EXPECT_EQ(event.at("tried"), cases[i].tried);
    EXPECT_EQ(event.at("released"), cases[i].released);
    EXPECT_EQ(event.at("free_kib"), cases[i].free_bytes / 1024);
  }
}

// A lesson's end does not wait out the period of an hour for the thread.
// The thread is stopped on a helper, so that a stop that no longer wakes its
// wait fails the test within seconds rather than holding it for the hour:
// the test waits for the stop to be done, bounded far above what a stop
// takes on a loaded machine (a wake, well under a second) and far below the
// period, and on a failure leaves the thread and its helper behind for the
// exit.
TEST(Allocator, HandBackThreadStopsWithoutWaitingOutItsPeriod) {
  auto passed = std::make_shared<std::atomic<bool>>(false);
  auto* thread = new GiveBackThread(
      std::chrono::hours(1), [passed] {
        passed->store(true);
        return GiveBackPass{};
      },
      [](std::string_view, nlohmann::ordered_json) {});
  std::promise<void> stopped;
  std::future<void> done = stopped.get_future();
  std::thread([thread, stopped = std::move(stopped)]() mutable {
    delete thread;
    stopped.set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the hand-back thread was still waiting out its period of an hour 10 s after its stop";
  EXPECT_FALSE(passed->load());
}

}  // namespace allocator_tests
