// The host follows the engine's answers to its share: started shows as
// "screenStarted"; an engine stop ends a running share with its reason,
// and answers a stop the host asked for without a reason.
#include <gtest/gtest.h>

#include "media_host_support.h"

namespace desktop_testing {
namespace {

class HostScreenAnswers : public MediaHostTest {
 protected:
  void share_test_screen() {
    kelu_host_join(host, 1400000000, "alice", "sig", "r1", "key-1", true, true, false, false);
    run();
    ASSERT_EQ(phase(), 2);
    (void)kelu_host_screen_sources(host);
    ASSERT_EQ(kelu_host_start_screen(host, 0), 1);
  }
};

TEST_F(HostScreenAnswers, TheEngineStartsAndEndsTheShare) {
  share_test_screen();
  EXPECT_FALSE(status().contains("screenStarted")) << "only the engine says the share runs";
  cloud().deliver([](sdk::CloudEvents& events) { events.on_screen_capture_started(); });
  run();
  EXPECT_TRUE(status()["screenStarted"].get<bool>());
  cloud().deliver([](sdk::CloudEvents& events) { events.on_screen_capture_stopped(2); });
  run();
  auto now = status();
  EXPECT_FALSE(now["screenStarted"].get<bool>());
  EXPECT_FALSE(now["sharing"].get<bool>());
  EXPECT_FALSE(now.contains("screenName"));
  EXPECT_EQ(now["screenStopReason"], 2);
  const auto frames = cloud().video_frames;
  app->advance_clock(std::chrono::milliseconds(1000));
  EXPECT_EQ(cloud().video_frames, frames) << "no picture after the engine's stop";
  kelu_host_stop_screen(host);
  EXPECT_EQ(status()["screenStopReason"], 2) << "a later stop changes nothing";
}

TEST_F(HostScreenAnswers, TheAnswerToOurOwnStopCarriesNoReason) {
  share_test_screen();
  cloud().deliver([](sdk::CloudEvents& events) { events.on_screen_capture_started(); });
  run();
  kelu_host_stop_screen(host);
  cloud().deliver([](sdk::CloudEvents& events) { events.on_screen_capture_stopped(0); });
  run();
  const auto now = status();
  EXPECT_FALSE(now["screenStarted"].get<bool>());
  EXPECT_FALSE(now.contains("screenStopReason"));
  EXPECT_FALSE(now["sharing"].get<bool>());
}

}  // namespace
}  // namespace desktop_testing
