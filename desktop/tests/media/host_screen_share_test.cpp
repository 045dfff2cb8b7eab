// Screen sharing through the kelu_host_ functions against the fake engine:
// the synthetic test screen's listing and start, its pictures every 0.2 s
// on the sub stream, one start at a time, and the stop from every side.
#include <gtest/gtest.h>

#include <chrono>

#include "media_host_support.h"

namespace desktop_testing {
namespace {

using namespace std::chrono_literals;

class HostScreenShare : public MediaHostTest {
 protected:
  void join_with_test_screen() {
    kelu_host_join(host, 1400000000, "alice", "sig", "r1", "key-1", true, true, false, false);
    run();
    ASSERT_EQ(phase(), 2);
  }
};

TEST_F(HostScreenShare, TheTestScreenIsListedAndSharedOnTheSubStream) {
  join_with_test_screen();
  const auto listing = nlohmann::json::parse(kelu_host_screen_sources(host));
  EXPECT_EQ(listing, nlohmann::json::parse(R"({"permission":true,"sources":[{"kind":"screen","name":"测试画面"}]})"));
  std::vector<std::uint8_t> buffer(4 << 20);
  std::uint32_t width = 0, height = 0;
  EXPECT_EQ(kelu_host_screen_thumbnail(host, 0, buffer.data(), 4 << 20, &width, &height), 0);

  const auto frames_before = cloud().video_frames;
  EXPECT_EQ(kelu_host_start_screen(host, 7), 1) << "any index starts the test screen";
  EXPECT_EQ(kelu_host_start_screen(host, 0), 0) << "already sharing";
  EXPECT_EQ(status()["screenName"], "测试画面");
  EXPECT_TRUE(status()["sharing"].get<bool>());
  app->advance_clock(1000ms);
  EXPECT_EQ(cloud().video_frames - frames_before, 5u) << "one picture every 0.2 s";

  kelu_host_stop_screen(host);
  EXPECT_FALSE(status()["sharing"].get<bool>());
  EXPECT_FALSE(status().contains("screenName"));
  app->advance_clock(1000ms);
  EXPECT_EQ(cloud().video_frames - frames_before, 5u) << "the timer stopped";
}

TEST_F(HostScreenShare, NothingIsListedOrStartedOutsideTheRoom) {
  EXPECT_EQ(nlohmann::json::parse(kelu_host_screen_sources(host)),
            nlohmann::json::parse(R"({"permission":false,"sources":[]})"));
  EXPECT_EQ(kelu_host_start_screen(host, 0), 0);
  join_with_test_screen();
  ASSERT_EQ(kelu_host_start_screen(host, 0), 1);
  kelu_host_leave(host);
  run();
  EXPECT_FALSE(status()["sharing"].get<bool>()) << "leaving stops the share";
}

TEST_F(HostScreenShare, AnEngineErrorEndsTheShare) {
  join_with_test_screen();
  ASSERT_EQ(kelu_host_start_screen(host, 0), 1);
  cloud().deliver([](sdk::CloudEvents& events) { events.on_error(-102016, "capture"); });
  run();
  const auto now = status();
  EXPECT_FALSE(now["sharing"].get<bool>());
  EXPECT_EQ(now["screenError"], -102016);
  EXPECT_FALSE(now.contains("screenName"));
}

TEST_F(HostScreenShare, DeviceChoicesBeforeAJoinAreKeptAndRefusedOnASyntheticHost) {
  EXPECT_EQ(kelu_host_select_camera(host, "/dev/video7"), 1);
  EXPECT_EQ(kelu_host_select_microphone(host, nullptr), 1);
  EXPECT_EQ(kelu_host_test_speaker(host, "/tmp/none.wav", 1050), 0) << "outside a room";
  join_with_test_screen();
  EXPECT_EQ(kelu_host_select_speaker(host, "spk"), 0) << "synthetic host";
  EXPECT_EQ(kelu_host_test_speaker(host, "/tmp/none.wav", 1050), 0);
}

}  // namespace
}  // namespace desktop_testing
