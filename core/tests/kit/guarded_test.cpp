/*
 * Exercises a value that is reached only under its lock, either through an action passed to with()
 * or through an access object from lock(). Threads first show that updates are not lost. The other
 * tests separate a holder that fails, which makes later use return the configured message, from
 * one that merely runs during someone else's exception.
 */
#include "kit/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using quro_core::kit::Guarded;

TEST(Guarded, ActionResultAndSharedUpdates) {
  Guarded<int> counter("登录状态不可用", 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) ASSERT_TRUE(counter.with([](int& value) { ++value; }));
    });
  }
  for (auto& thread : threads) thread.join();
  auto doubled = counter.with([](int& value) { return value * 2; });
  ASSERT_TRUE(doubled);
  // Four threads add 1000 each, and 4000 doubled is 8000; a lost update would show as less.
  EXPECT_EQ(*doubled, 8000);
  EXPECT_FALSE(counter.broken());
}

TEST(Guarded, ThrowingHolderBreaksItForGood) {
  enum class Holder { Action, Access };
  for (Holder holder : {Holder::Action, Holder::Access}) {
    Guarded<std::vector<int>> table("请求状态不可用");
    if (holder == Holder::Action) {
      auto result = table.with([](std::vector<int>& values) {
        values.push_back(1);
        throw std::runtime_error("half done");
      });
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "请求状态不可用");
    } else {
      // Here the exception leaves while the access object is alive, so its destruction during
      // unwinding must mark the table broken.
      EXPECT_THROW(
          {
            auto access = table.lock();
            ASSERT_TRUE(access);
            (*access)->push_back(1);
            throw std::runtime_error("half done");
          },
          std::runtime_error);
    }
    EXPECT_TRUE(table.broken());
    auto again = table.with([](std::vector<int>& values) { return values.size(); });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "请求状态不可用");
    EXPECT_FALSE(table.lock());
  }
}

TEST(Guarded, NormalAccessDoesNotBreakEvenWhileUnwinding) {
  Guarded<int> value("x", 1);
  try {
    // Declared after the guarded value, so it is destroyed first and its reference stays valid.
    // Merely asking whether an exception is in flight would wrongly break the value here.
    struct LockInDestructor {
      Guarded<int>& value;
      ~LockInDestructor() {
        // Taken and released entirely during unwinding: not a failed holder.
        auto access = value.lock();
        // The first star opens the result, the second the access.
        if (access) **access = 2;
      }
    } guard{value};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.broken());
  EXPECT_EQ(*value.with([](int& v) { return v; }), 2);
}

}  // namespace
