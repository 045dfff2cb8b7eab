#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "toolkit/platform/platform.h"
#include "toolkit/scheduler.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using testing::Counter;
using testing::Fonts;
using testing::HeadlessApp;

TEST(Timers, FireInDeadlineOrderOnlyWhenVirtualTimeReachesThem) {
  HeadlessApp app(Fonts::None);
  std::vector<std::string> fired;
  app->post_after(100ms, [&](App&) { fired.push_back("100 first"); });
  app->post_after(50ms, [&](App&) { fired.push_back("50"); });
  app->post_after(100ms, [&](App&) { fired.push_back("100 second"); });
  app->post([&](App&) { fired.push_back("now"); });
  app->run_until_idle();
  EXPECT_EQ(fired, std::vector<std::string>{"now"});
  app->advance_clock(49ms);
  EXPECT_EQ(fired.size(), 1u);
  app->advance_clock(1ms);
  EXPECT_EQ(fired.back(), "50");
  app->advance_clock(60ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"now", "50", "100 first", "100 second"}));
}

TEST(Timers, TimersSetByTimersFireWithinOneAdvanceAtTheirOwnTimes) {
  HeadlessApp app(Fonts::None);
  const auto start = app->clock().now();
  std::vector<long long> at;
  std::function<void(App&)> tick = [&](App& cx) {
    at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(cx.clock().now() - start).count());
    if (at.size() < 4) cx.post_after(16ms, tick);
  };
  app->post_after(16ms, tick);
  app->advance_clock(1s);
  EXPECT_EQ(at, (std::vector<long long>{16, 32, 48, 64}));
}

// The platform loop's wake-up for timers: never before the earliest
// deadline, at most the gathering window after it, at the last deadline in
// that window; a posted runnable is seen apart from due timers.
TEST(Timers, WakeAtGathersDeadlinesCloseAfterTheEarliest) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> deadlines;
    std::optional<std::chrono::milliseconds> wake;
  };
  const std::vector<Case> cases = {
      {"none", {}, std::nullopt},
      {"one", {16ms}, 16ms},
      {"two within the window", {16ms, 10ms}, 16ms},
      {"the window's own edge", {10ms, 18ms}, 18ms},
      {"just past it", {10ms, 19ms}, 10ms},
      {"a chain is not followed", {10ms, 16ms, 22ms}, 16ms},
      {"equal deadlines", {100ms, 100ms}, 100ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quro_core::kit::VirtualClock clock;
    Scheduler scheduler(clock);
    const auto start = clock.now();
    for (const auto at : c.deadlines) scheduler.post_at(start + at, [] {});
    const auto wake = scheduler.wake_at(8ms);
    ASSERT_EQ(wake.has_value(), c.wake.has_value());
    if (wake) {
      EXPECT_EQ(*wake - start, *c.wake);
    }
    EXPECT_FALSE(scheduler.has_posted());
    clock.advance(1s);
    EXPECT_EQ(scheduler.has_ready(), !c.deadlines.empty());
    EXPECT_FALSE(scheduler.has_posted());
  }
  quro_core::kit::VirtualClock clock;
  Scheduler scheduler(clock);
  scheduler.post_at(clock.now() + 5ms, [] {});
  scheduler.post([] {});
  EXPECT_TRUE(scheduler.has_posted());
}

TEST(Tasks, CoroutineLoopRunsOnVirtualTimeUntilItsEntityGoes) {
  HeadlessApp app(Fonts::None);
  auto counter = app->make_entity<Counter>();
  auto weak = counter.downgrade();
  int finished = 0;
  app->spawn([weak, &finished](App& cx) -> Task<> {
       while (true) {
         co_await cx.timer(100ms);
         auto done = weak.update(cx, [](Counter& state, Context<Counter>&) { return ++state.value >= 100; });
         if (!done) break;  // the entity went: the loop ends
       }
       ++finished;
     })
      .detach();
  app->advance_clock(350ms);
  EXPECT_EQ(counter.read(*app).value, 3);
  counter.reset();
  app->advance_clock(100ms);
  EXPECT_EQ(finished, 1);
}

TEST(Tasks, DroppingATaskCancelsItAtItsSuspensionPoint) {
  HeadlessApp app(Fonts::None);
  struct Probe {
    bool* destroyed;
    ~Probe() { *destroyed = true; }
  };
  bool destroyed = false;
  bool resumed = false;
  {
    auto task = app->spawn([&](App& cx) -> Task<> {
      Probe probe{&destroyed};
      co_await cx.timer(1s);
      resumed = true;
    });
    app->run_until_idle();  // runs up to the timer
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed) << "the frame and its locals go with the task";
  app->advance_clock(2s);
  EXPECT_FALSE(resumed);
}

TEST(Tasks, AwaitingAnotherTaskGetsItsResult) {
  HeadlessApp app(Fonts::None);
  std::string seen;
  auto inner = [](App& cx, int base) -> Task<int> {
    co_await cx.timer(10ms);
    co_return base * 2;
  };
  auto task = app->spawn([&](App& cx) -> Task<std::string> {
    const int first = co_await inner(cx, 20);
    const int second = co_await cx.spawn([&](App& c) { return inner(c, first); });
    co_return std::to_string(first) + "," + std::to_string(second);
  });
  app->advance_clock(15ms);
  EXPECT_FALSE(task.ready());
  app->advance_clock(15ms);
  ASSERT_TRUE(task.ready());
  EXPECT_EQ(*task.result(), "40,80");
}

TEST(Background, ResultsReturnToTheUiThread) {
  HeadlessApp app(Fonts::None);
  const auto ui_thread = std::this_thread::get_id();
  std::atomic<bool> worked_off_ui{false};
  std::thread::id applied_on;
  int result = 0;
  auto counter = app->make_entity<Counter>();
  auto weak = counter.downgrade();
  app->spawn([&, weak](App& cx) -> Task<> {
       const int value = co_await cx.background_spawn([&] {
         worked_off_ui = std::this_thread::get_id() != ui_thread;
         std::this_thread::sleep_for(5ms);
         return 41;
       });
       applied_on = std::this_thread::get_id();
       (void)weak.update(cx, [&](Counter& state, Context<Counter>&) { state.value = value + 1; });
     })
      .detach();
  app->background_run([] { return 7; }, [&](int value, App&) { result = value; });
  bool void_done = false;
  app->spawn([&](App& cx) -> Task<> {
       co_await cx.background_spawn([] {});
       void_done = true;
     })
      .detach();
  app->run_until_idle();  // waits for the background work
  EXPECT_TRUE(worked_off_ui);
  EXPECT_EQ(applied_on, ui_thread);
  EXPECT_EQ(counter.read(*app).value, 42);
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(void_done);
}

TEST(Background, ADroppedTaskDiscardsItsResult) {
  HeadlessApp app(Fonts::None);
  std::atomic<int> ran{0};
  {
    auto task = app->background_spawn([&] {
      ++ran;
      return std::string("unused");
    });
  }
  app->run_until_idle();
  EXPECT_EQ(ran.load(), 1);
}

// Idle means every finished job has also been applied: a job that posts
// its result and ends while the queue is being looked at must not be left
// behind in it. Each round gives that moment a chance to fall there.
TEST(Background, IdleComesOnlyAfterEveryResultIsApplied) {
  HeadlessApp app(Fonts::None);
  for (int round = 0; round < 2000; ++round) {
    bool applied = false;
    app->background_run([round] { return round; }, [&](int, App&) { applied = true; });
    app->run_until_idle();
    ASSERT_TRUE(applied) << "round " << round;
  }
}

// A job may wait on one of the loop's own timers, as a realtime write waits
// for the room loop's pump to send it. On the real clock the loop runs that
// timer while the job is in flight; waiting for the job first held both
// until the job gave up.
TEST(Background, TheLoopRunsItsTimersWhileAJobWaitsOnThemOnTheRealClock) {
  AppOptions options;
  options.background_threads = 1;
  options.text.system_fonts = TextSystemOptions::SystemFonts::Exclude;
  auto app = App::create(headless_platform(), options);
  std::promise<void> timer_fired;
  std::optional<bool> job_saw_timer;
  app->run([&](App& cx) {
    cx.background_run([fired = timer_fired.get_future().share()] { return fired.wait_for(30s) == std::future_status::ready; },
                      [&](bool saw, App& inner) {
                        job_saw_timer = saw;
                        inner.quit();
                      });
    cx.spawn([&](App& inner) -> Task<> {
        co_await inner.timer(10ms);
        timer_fired.set_value();
      }).detach();
  });
  ASSERT_TRUE(job_saw_timer.has_value());
  EXPECT_TRUE(*job_saw_timer) << "the timer ran only after the job gave up waiting for it";
}

}  // namespace
}  // namespace toolkit
