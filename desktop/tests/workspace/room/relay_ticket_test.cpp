// A fresh relay ticket while the class's link stays lost: not for a passing
// loss, then again and again while it lasts, and never once it is back.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "workspace/room/relay_ticket.h"

namespace {

using namespace std::chrono_literals;
using workspace::room::RelayTicket;

struct Look {
  std::chrono::milliseconds at;
  bool lost;
  bool due;  // a ticket is asked for at this look (and counted asked)
  bool back = false;  // the look tells the link back after a loss
};

TEST(RelayTicket, AskedOnlyWhileTheLinkStaysLost) {
  const struct {
    const char* name;
    std::vector<Look> looks;
  } cases[] = {
      {"a passing loss asks nothing",
       {{0ms, false, false}, {1s, true, false}, {5900ms, true, false}, {6s, false, false, true}, {20s, false, false}}},
      {"a lasting loss asks after 6 s, then every 10 s",
       {{0ms, true, false}, {5900ms, true, false}, {6s, true, true}, {7s, true, false}, {15900ms, true, false},
        {16s, true, true}, {26s, true, true}}},
      {"the link back forgets the loss: the next one counts from its own start",
       {{0ms, true, false}, {6s, true, true}, {7s, false, false, true}, {8s, true, false}, {13900ms, true, false},
        {14s, true, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayTicket ticket;
    const auto origin = std::chrono::steady_clock::time_point{} + 100s;
    for (const Look& look : c.looks) {
      const auto now = origin + look.at;
      EXPECT_EQ(ticket.observe(look.lost, now), look.back) << look.at.count() << " ms";
      EXPECT_EQ(ticket.due(now), look.due) << look.at.count() << " ms";
      if (ticket.due(now)) ticket.asked(now);
    }
  }
}

}  // namespace
