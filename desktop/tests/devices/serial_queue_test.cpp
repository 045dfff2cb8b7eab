// The device queue's worker: everything posted runs, in order, before the
// queue goes.
#include <gtest/gtest.h>

#include <vector>

#include "native/devices/serial_queue.h"

namespace {

using native::devices::SerialQueue;

TEST(SerialQueue, RunsWhatWasPostedInOrderBeforeItGoes) {
  std::vector<int> ran;
  {
    SerialQueue queue;
    for (int i = 0; i < 100; ++i) queue.post([&ran, i] { ran.push_back(i); });
  }
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

}  // namespace
