// The keeper of engine threads that outlive their bridge: handing over never
// waits for a running thread, finished ones are joined on the way, and
// every one is joined when asked.
#include "realtime/thread_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "realtime/engine_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace realtime = quro_core::realtime;
namespace keeper = quro_core::realtime::keeper;

// The held thread ends only when the test releases it, which it does only
// after the hand-over has returned or (on the never limit) given up: a
// hand-over that waited for it would not return in time.
TEST(ThreadKeeper, JoinsWhatHasFinishedWithoutWaitingForTheRest) {
  keeper::join_all();
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  realtime::WorkerThread held = realtime::start_worker([&] {
    release.wait(false);
    ++done;
  });
  realtime::WorkerThread quick = realtime::start_worker([&] { ++done; });
  ASSERT_TRUE(engine_test::eventually([&] { return quick.done(); }));
  EXPECT_FALSE(held.done());

  auto handing_over = std::async(std::launch::async, [&] {
    keeper::keep(std::move(held));
    keeper::keep(std::move(quick));
    EXPECT_EQ(keeper::kept(), 2u);
    keeper::join_finished();
    EXPECT_EQ(keeper::kept(), 1u);
    keeper::keep(realtime::WorkerThread{});  // no thread: nothing kept
    EXPECT_EQ(keeper::kept(), 1u);
  });
  // Minutes: only a hand-over that waits for the held thread reaches this.
  const bool returned = handing_over.wait_for(5min) == std::future_status::ready;
  const int done_before_release = done.load();
  release = true;
  release.notify_all();
  handing_over.wait();
  EXPECT_TRUE(returned) << "handing over waited for a running thread";
  EXPECT_EQ(done_before_release, 1);

  keeper::join_all();
  EXPECT_EQ(keeper::kept(), 0u);
  EXPECT_EQ(done.load(), 2);
}

TEST(ThreadKeeper, HandingOverJoinsTheFinishedOnes) {
  keeper::join_all();
  for (int count = 0; count < 3; ++count) {
    realtime::WorkerThread quick = realtime::start_worker([] {});
    ASSERT_TRUE(engine_test::eventually([&] { return quick.done(); }));
    keeper::keep(std::move(quick));
  }
  // Each hand-over joined the one before it.
  EXPECT_EQ(keeper::kept(), 1u);
  keeper::join_all();
}

}  // namespace
