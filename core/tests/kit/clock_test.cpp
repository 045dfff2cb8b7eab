/*
 * Drives a manually advanced clock in its two sleep modes, then the real one briefly. In the
 * default mode a sleep moves time itself; in Wait mode a second thread blocks until the test
 * advances far enough.
 */
#include "kit/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using quro_core::kit::SleepMode;
using quro_core::kit::VirtualClock;

TEST(VirtualClock, AdvanceMovesBothTimesTogether) {
  VirtualClock clock;
  const auto monotonic = clock.now();
  const auto wall = clock.wall();
  clock.advance(1500ms);
  clock.sleep(500ms);  // Advance mode: the sleeper moves time itself.
  clock.sleep(-5s);    // Going back is never possible.
  clock.advance(-5s);
  // 1500 ms and 500 ms add up to 2 s; both negative steps add nothing.
  EXPECT_EQ(clock.now() - monotonic, 2s);
  EXPECT_EQ(clock.wall() - wall, 2s);
}

TEST(VirtualClock, WaitModeSleeperWakesOnlyWhenTimeHasCome) {
  VirtualClock clock(SleepMode::Wait);
  const auto start = clock.now();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.sleep(100ms);
    woke = true;
  });
  while (clock.sleepers() == 0) std::this_thread::yield();
  clock.advance(99ms);
  // Real time, not clock time: it gives a sleeper woken 1 ms early the chance to set the flag.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke.load());
  clock.advance(1ms);
  sleeper.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(clock.now() - start, 100ms);
  EXPECT_EQ(clock.sleepers(), 0);
}

TEST(SystemClock, MovesForward) {
  auto& clock = quro_core::kit::system_clock();
  const auto before = clock.now();
  clock.sleep(1ms);
  EXPECT_GE(clock.now() - before, 1ms);
}

}  // namespace
