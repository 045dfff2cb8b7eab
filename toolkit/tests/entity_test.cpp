/*
 * Drives entities through handles, events and notifications on headless applications without
 * fonts. Strong handles keep an entity's state alive, weak ones report when it has gone, and a
 * release waits for run_until_idle, so the lifetime checks drop a handle first and run the loop
 * second. Events and observer callbacks need no such run: the tests read their logs straight after
 * the outermost update returns. Callbacks write into locals of the test body, which is how their
 * order and number are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Counter;
using testing::Fonts;
using testing::HeadlessApp;

// An event with a payload; the name tells the log entries of different emissions apart.
struct Renamed {
  std::string name;
};
// A second event type without data, there to show that a subscriber to one type does not hear the
// other.
struct Cleared {};

// Records what it hears, in order.
struct Listener {
  // Not owned: it points at the test's local vector, which all listeners share, so the order
  // between them can be seen.
  std::vector<std::string>* log;
  std::string name;
  // Kept in the state so that it is destroyed with the listener, which ends the subscription
  // without further code.
  Subscription subscription;
};

TEST(EntityLifetime, WeakHandleFailsAfterTheLastStrongHandleGoes) {
  HeadlessApp app(Fonts::None);
  int released = 0;
  auto counter = app->new_entity<Counter>([&](Context<Counter>& cx) {
    // The callback is registered before the state exists and reads it at release. The added 100
    // tells a callback that ran (7 + 100 = 107) from one that never did (0).
    cx.on_release([&](Counter& state, App&) { released = state.value + 100; });
    return Counter{};
  });
  counter.update(*app, [](Counter& state, Context<Counter>&) { state.value = 7; });
  auto weak = counter.downgrade();
  auto copy = counter;
  // One of two strong handles goes. The loop run below gives a wrong release the chance to happen
  // before the checks.
  counter.reset();
  app->run_until_idle();
  ASSERT_TRUE(weak.upgrade().has_value()) << "a copy still holds it";
  EXPECT_EQ(copy.read(*app).value, 7);

  copy.reset();
  EXPECT_EQ(released, 0) << "released only at the next safe point";
  app->run_until_idle();
  EXPECT_EQ(released, 107);
  EXPECT_FALSE(weak.upgrade().has_value());
  // A weak update returns an error in place of the callback's value once the entity is gone, so
  // callers must look at the result before using it.
  auto result = weak.update(*app, [](Counter& state, Context<Counter>&) { return state.value; });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "entity released");
  EXPECT_EQ(app->entity_count(), 0u);
}

TEST(EntityLifetime, ReleasingAnEntityReleasesWhatItHolds) {
  HeadlessApp app(Fonts::None);
  struct Holder {
    Entity<Counter> inner;
  };
  auto inner = app->make_entity<Counter>();
  auto weak_inner = inner.downgrade();
  // The move leaves the Holder with the sole strong handle to the inner entity; a copy left in the
  // test would keep it alive past the holder.
  auto holder = app->new_entity<Holder>([&](Context<Holder>&) { return Holder{std::move(inner)}; });
  app->run_until_idle();
  EXPECT_EQ(app->entity_count(), 2u);
  holder.reset();
  // One run has to settle the whole chain: releasing the holder destroys its handle, which in turn
  // lets the inner entity go.
  app->run_until_idle();
  EXPECT_FALSE(weak_inner.upgrade().has_value());
  EXPECT_EQ(app->entity_count(), 0u);
}

TEST(EntityLifetime, HandlesMayOutliveTheApplication) {
  // Declared outside the block so that it is still holding its entity when the application is
  // destroyed.
  Entity<Counter> survivor;
  {
    HeadlessApp app(Fonts::None);
    survivor = app->make_entity<Counter>();
  }
  survivor.reset();  // must not touch the gone application
  SUCCEED();
}

TEST(EntityLifetimeDeathTest, UpdatingAnEntityTwiceAtOnceStopsTheProcess) {
  // This style runs the test binary anew for the child process instead of going on from a bare
  // fork, which matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HeadlessApp app(Fonts::None);
        auto counter = app->make_entity<Counter>();
        counter.update(*app, [&](Counter&, Context<Counter>&) {
          // The outer update still has the state on loan here, so a second mutable reference to it
          // would alias the first.
          counter.update(*app, [](Counter&, Context<Counter>&) {});
        });
      },
      "already being updated");
}

TEST(Subscriptions, EndWithEitherSideOrTheSubscriptionObject) {
  HeadlessApp app(Fonts::None);
  std::vector<std::string> log;
  auto emitter = app->make_entity<Counter>();
  auto make_listener = [&](std::string name) {
    return app->new_entity<Listener>([&, name](Context<Listener>& cx) {
      // The subscription starts empty and is filled on the next line, before the listener is
      // returned as the entity's state.
      Listener listener{&log, name, {}};
      listener.subscription = cx.subscribe<Renamed>(emitter, [](Listener& self, Entity<Counter>, const Renamed& event,
                                                                 Context<Listener>&) {
        self.log->push_back(self.name + ":" + event.name);
      });
      return listener;
    });
  };
  auto first = make_listener("first");
  auto second = make_listener("second");
  // Emitting needs the emitter's own context, hence the update around it. Handlers have run when
  // this returns, as the checks below rely on.
  auto emit = [&](std::string name) {
    emitter.update(*app, [&](Counter&, Context<Counter>& cx) { cx.emit(Renamed{name}); });
  };

  emit("a");
  EXPECT_EQ(log, (std::vector<std::string>{"first:a", "second:a"}));

  // The subscriber goes: its subscription goes with it.
  first.reset();
  // The reset alone does not end the subscription; the listener is released here. After it "b"
  // adds one entry to the two from "a", making three.
  app->run_until_idle();
  emit("b");
  EXPECT_EQ(log.back(), "second:b");
  EXPECT_EQ(log.size(), 3u);

  // Dropping the subscription object ends it while both sides live.
  second.update(*app, [](Listener& self, Context<Listener>&) { self.subscription = Subscription(); });
  emit("c");
  EXPECT_EQ(log.size(), 3u);
}

TEST(Subscriptions, DetachedLivesUntilTheEmitterGoesAndEventsAreTyped) {
  HeadlessApp app(Fonts::None);
  int renamed = 0;
  int cleared = 0;
  auto emitter = app->make_entity<Counter>();
  // Without detach the returned temporary would be destroyed at the end of this statement and take
  // the subscription with it.
  app->subscribe<Renamed>(emitter, [&](Entity<Counter>, const Renamed&, App&) { ++renamed; }).detach();
  // Held in a local instead, so this one lasts as long as the variable does.
  auto keep = app->subscribe<Cleared>(emitter, [&](Entity<Counter>, const Cleared&, App&) { ++cleared; });
  emitter.update(*app, [](Counter&, Context<Counter>& cx) {
    cx.emit(Renamed{"x"});
    cx.emit(Cleared{});
    cx.emit(Renamed{"y"});
  });
  EXPECT_EQ(renamed, 2);
  EXPECT_EQ(cleared, 1);
  emitter.reset();
  app->run_until_idle();
  // Reaches zero while `keep` is still in scope: a subscription does not keep its emitter alive.
  EXPECT_EQ(app->entity_count(), 0u);
}

TEST(NotifyObserve, ObserversRunAfterTheUpdateInSubscriptionOrderOncePerUpdate) {
  HeadlessApp app(Fonts::None);
  std::vector<std::string> log;
  auto model = app->make_entity<Counter>();
  auto other = app->make_entity<Counter>();
  auto first = app->observe(model, [&](Entity<Counter> observed, App& cx) {
    // Reads the model when the observer runs, not when notify was called, so it sees 2 and never
    // the intermediate 1.
    log.push_back("first sees " + std::to_string(observed.read(cx).value));
  });
  auto second = app->observe(model, [&](Entity<Counter>, App&) { log.push_back("second"); });
  auto third = app->observe(other, [&](Entity<Counter>, App&) { log.push_back("other"); });

  model.update(*app, [&](Counter& state, Context<Counter>& cx) {
    state.value = 1;
    cx.notify();
    log.push_back("inside update");
    state.value = 2;
    cx.notify();  // coalesced with the first
  });
  EXPECT_EQ(log, (std::vector<std::string>{"inside update", "first sees 2", "second"}));

  log.clear();
  // Observers follow the order of the notifications here: "other" comes first although it
  // subscribed last. The value stays 2 because neither inner update changes it.
  app->update([&](App& cx) {
    other.update(cx, [](Counter&, Context<Counter>& c) { c.notify(); });
    model.update(cx, [](Counter&, Context<Counter>& c) { c.notify(); });
  });
  EXPECT_EQ(log, (std::vector<std::string>{"other", "first sees 2", "second"}));
}

TEST(NotifyObserve, EntityObserverChainsAndDeferRunsAfterTheFlush) {
  HeadlessApp app(Fonts::None);
  std::vector<std::string> log;
  struct Mirror {
    int copy = 0;
    Subscription watch;
  };
  auto model = app->make_entity<Counter>();
  auto mirror = app->new_entity<Mirror>([&](Context<Mirror>& cx) {
    Mirror state;
    state.watch = cx.observe(model, [&](Mirror& self, Entity<Counter> observed, Context<Mirror>& c) {
      self.copy = observed.read(c).value;
      log.push_back("mirror " + std::to_string(self.copy));
      // Passes the change on to the mirror's own observers, so a single update of the model
      // reaches `tail` too.
      c.notify();
    });
    return state;
  });
  auto tail = app->observe(mirror, [&](Entity<Mirror>, App&) { log.push_back("mirror observed"); });
  model.update(*app, [&](Counter& state, Context<Counter>& cx) {
    state.value = 5;
    cx.notify();
    // Queued behind the model's notification but ahead of the mirror's, which is raised only while
    // the first is being handled. That gives "mirror 5", "deferred", "mirror observed".
    cx.defer([&](Counter&, Context<Counter>&) { log.push_back("deferred"); });
  });
  EXPECT_EQ(log, (std::vector<std::string>{"mirror 5", "deferred", "mirror observed"}));
  EXPECT_EQ(mirror.read(*app).copy, 5);
}

}  // namespace
}  // namespace toolkit
