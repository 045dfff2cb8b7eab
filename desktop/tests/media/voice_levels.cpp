// The remote voice levels the call reports: a feed's level is the one its
// last decoded sound measured, while it is fresh.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "native/media/call_statistics.h"
#include "native/media/subscriber.h"

namespace {

using namespace std::chrono_literals;

// A feed whose microphone was switched off mid-word sends nothing more, and
// its last measured level must not go on reading as a voice: the class
// would show the peer speaking and poll its media at frame rate for good.
TEST(VoiceLevels, ALevelNoNewSoundRenewedGoesToSilence) {
  std::vector<std::unique_ptr<sdk::Subscriber>> feeds;
  const auto now = std::chrono::steady_clock::now();
  const auto heard = [&](std::string user, std::uint32_t level, std::chrono::milliseconds ago, bool screen) {
    auto& feed = *feeds.emplace_back(std::make_unique<sdk::Subscriber>());
    feed.user = std::move(user);
    feed.screen = screen;
    feed.level = level;
    feed.level_at = (now - ago).time_since_epoch().count();
  };
  heard("fresh", 70, 20ms, false);
  heard("stale", 80, sdk::kLevelStaleAfter + 1ms, false);
  heard("never", 0, 0ms, false);
  heard("share", 90, 20ms, true);
  feeds.back()->level_at = 0;
  feeds[2]->level_at = 0;  // no sound decoded yet
  const auto levels = sdk::voice_levels(feeds, now);
  ASSERT_EQ(levels.size(), 3u) << "shares carry no sound";
  EXPECT_EQ(levels[0].volume, 70u);
  EXPECT_EQ(levels[1].volume, 0u);
  EXPECT_EQ(levels[2].volume, 0u);
  EXPECT_EQ(sdk::current_level(*feeds[0], now + sdk::kLevelStaleAfter), 0u) << "and the fresh one once it ages";
}

}  // namespace
