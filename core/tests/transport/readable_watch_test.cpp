// The readability watch over one end of a local datagram pair: it tells
// once per look, looks again only when rearmed, and is silent once dropped.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "kit/files.h"
#include "testkit/eventually.h"
#include "transport/readable_watch.h"

namespace {

using quro_core::kit::UniqueFd;
using quro_core::transport::ReadableWatch;
using quro_test::eventually;

class ReadableWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    reader_ = UniqueFd(ends[0]);
    writer_ = UniqueFd(ends[1]);
  }
  void put() { ASSERT_EQ(::send(writer_.get(), "x", 1, 0), 1); }
  // Reads everything waiting; how many datagrams there were.
  int drain() {
    int count = 0;
    char byte = 0;
    while (::recv(reader_.get(), &byte, 1, 0) == 1) ++count;
    return count;
  }

  UniqueFd reader_;
  UniqueFd writer_;
};

TEST_F(ReadableWatchTest, TellsOncePerLookAndLooksAgainWhenRearmed) {
  std::atomic<int> told{0};
  auto watch = ReadableWatch::start(reader_.get(), [&] { told.fetch_add(1); });
  ASSERT_TRUE(watch) << watch.error();
  EXPECT_EQ(told.load(), 0) << "nothing waits yet";
  put();
  ASSERT_TRUE(eventually([&] { return told.load() == 1; }));
  // Resting: more datagrams tell nothing until the owner has read and rearmed.
  put();
  put();
  EXPECT_EQ(drain(), 3);
  EXPECT_EQ(told.load(), 1);
  (*watch)->rearm();
  (*watch)->rearm();  // a second rearm changes nothing
  put();
  ASSERT_TRUE(eventually([&] { return told.load() == 2; }));
  // What was left unread when rearming is told at once.
  put();
  (*watch)->rearm();
  ASSERT_TRUE(eventually([&] { return told.load() == 3; }));
  EXPECT_EQ(drain(), 2);
}

TEST_F(ReadableWatchTest, NothingIsToldOnceTheWatchIsDropped) {
  std::atomic<int> told{0};
  auto watch = ReadableWatch::start(reader_.get(), [&] { told.fetch_add(1); });
  ASSERT_TRUE(watch) << watch.error();
  // Dropped while waiting on the socket: the stop signal ends the wait.
  watch->reset();
  put();
  EXPECT_EQ(drain(), 1);
  EXPECT_EQ(told.load(), 0);
  // Dropped while resting after telling.
  auto second = ReadableWatch::start(reader_.get(), [&] { told.fetch_add(1); });
  ASSERT_TRUE(second) << second.error();
  put();
  ASSERT_TRUE(eventually([&] { return told.load() == 1; }));
  second->reset();
  EXPECT_EQ(told.load(), 1);
}

}  // namespace
