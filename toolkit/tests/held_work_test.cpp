#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using testing::Fonts;
using testing::HeadlessApp;


TEST(HeldWork, JobsWaitUntilReleasedAndApplyInTheOrderReleased) {
  HeadlessApp app(Fonts::None, nullptr, 1, BackgroundWork::Hold);
  std::vector<int> applied;
  for (int job = 1; job <= 3; ++job) {
    app->background_run([job] { return job; }, [&](int result, App&) { applied.push_back(result); });
  }
  EXPECT_EQ(app->held_background_jobs(), 3u);
  app->run_until_idle();  // returns: held jobs are not in flight
  app->advance_clock(5s);
  EXPECT_TRUE(applied.empty());

  // Release the third, then the first, then the second (indices count the
  // jobs still held, oldest first).
  ASSERT_TRUE(app->release_background_job(2));
  app->run_until_idle();
  EXPECT_EQ(applied, (std::vector<int>{3}));
  ASSERT_TRUE(app->release_background_job(0));
  app->run_until_idle();
  ASSERT_TRUE(app->release_background_job(0));
  app->run_until_idle();
  EXPECT_EQ(applied, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(app->held_background_jobs(), 0u);
  EXPECT_FALSE(app->release_background_job(0));
}

TEST(HeldWork, AReleasedJobRunsOffTheUiThreadAndAnAwaitingTaskGetsItsResult) {
  HeadlessApp app(Fonts::None, nullptr, 1, BackgroundWork::Hold);
  const auto ui_thread = std::this_thread::get_id();
  std::thread::id worker;
  std::optional<int> result;
  app->spawn([&](App& cx) -> Task<> {
       result = co_await cx.background_spawn([&] {
         worker = std::this_thread::get_id();
         return 42;
       });
     })
      .detach();
  app->run_until_idle();
  EXPECT_EQ(app->held_background_jobs(), 1u);
  EXPECT_FALSE(result.has_value());
  ASSERT_TRUE(app->release_background_job(0));
  app->run_until_idle();
  EXPECT_EQ(result, 42);
  EXPECT_NE(worker, std::thread::id());
  EXPECT_NE(worker, ui_thread);
}

TEST(HeldWork, JobsStillHeldWhenTheAppEndsAreDroppedUnrun) {
  auto captured = std::make_shared<int>(7);
  bool ran = false;
  bool applied = false;
  {
    HeadlessApp app(Fonts::None, nullptr, 1, BackgroundWork::Hold);
    app->background_run([captured, &ran] { ran = true; }, [&](App&) { applied = true; });
    auto dropped = app->background_spawn([captured] { return *captured; });
    EXPECT_EQ(app->held_background_jobs(), 2u);
    EXPECT_EQ(captured.use_count(), 3);
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(applied);
  EXPECT_EQ(captured.use_count(), 1) << "the held jobs' captures are released";
}

TEST(HeldWork, WithoutTheSwitchJobsStartAtOnce) {
  HeadlessApp app(Fonts::None);
  int applied = 0;
  app->background_run([] { return 1; }, [&](int value, App&) { applied += value; });
  EXPECT_EQ(app->held_background_jobs(), 0u);
  app->run_until_idle();
  EXPECT_EQ(applied, 1);
}

// A job that waits for what only a UI timer does, as a realtime write waits
// for the room loop to send it: alongside, the clock still moves and fires
// that timer, and the job's result lands on a later turn. Under Run the
// first `run_until_idle` would wait for the job, and the job for the timer.
TEST(AlongsideWork, TheClockMovesWhileAJobWaitsForAUiTimer) {
  HeadlessApp app(Fonts::None, nullptr, 1, BackgroundWork::Alongside);
  auto fired = std::make_shared<std::promise<void>>();
  std::optional<int> result;
  app->post_after(50ms, [fired](App&) { fired->set_value(); });
  app->background_run([sent = fired->get_future().share()] {
    sent.wait();
    return 7;
  },
                      [&](int value, App&) { result = value; });
  app->run_until_idle();
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(app->held_background_jobs(), 0u) << "alongside, jobs start when submitted";

  app->advance_clock(50ms);
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (!result && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
    app->run_until_idle();
  }
  EXPECT_EQ(result, 7);
}

}  // namespace
}  // namespace toolkit
