// The WebRTC engine's answers to an own share, without a media server: a
// share is answered started once, when its first picture goes out, and
// stopped once, when it ends; a picture of a bad shape is refused and
// starts nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_loop_support.h"
#include "native/media/webrtc_cloud.h"

namespace {

class ShareAnswerLog final : public desktop_testing::QuietEvents {
 public:
  std::vector<std::string> seen;
  void on_screen_capture_started() override { seen.push_back("started"); }
  void on_screen_capture_stopped(std::int64_t reason) override { seen.push_back("stopped " + std::to_string(reason)); }
};

TEST(WebRtcShareAnswers, EachShareIsAnsweredStartedAndStoppedOnce) {
  unsetenv("KELU_MEDIA_SERVER");
  desktop_testing::EngineLoop loop;
  auto cloud = sdk::make_webrtc_cloud(loop);
  auto answers = std::make_shared<ShareAnswerLog>();
  cloud->add_delegate(answers);
  sdk::EnterParams params;
  params.user_id = "alice";
  params.str_room_id = "r1";
  cloud->enter_room(params, sdk::kSceneVideoCall);

  std::vector<std::uint8_t> pixels(64 * 4 * 32, 0x80);
  const sdk::VideoFrame good{.pixels = pixels.data(), .stride = 64 * 4, .width = 64, .height = 32};
  const sdk::VideoFrame short_rows{.pixels = pixels.data(), .stride = 60 * 4, .width = 64, .height = 32};
  const sdk::VideoFrame too_large{.pixels = pixels.data(), .stride = 4096 * 4, .width = 4096, .height = 1};

  cloud->send_custom_video(sdk::kStreamScreen, good);  // no share yet
  cloud->enable_custom_video_capture(sdk::kStreamScreen, true);
  cloud->send_custom_video(sdk::kStreamScreen, short_rows);
  cloud->send_custom_video(sdk::kStreamScreen, too_large);
  loop.run();
  EXPECT_TRUE(answers->seen.empty()) << "refused pictures start nothing";
  cloud->send_custom_video(sdk::kStreamScreen, good);
  cloud->send_custom_video(sdk::kStreamScreen, good);
  cloud->enable_custom_video_capture(sdk::kStreamScreen, true);  // already on
  cloud->send_custom_video(sdk::kStreamScreen, good);
  loop.run();
  EXPECT_EQ(answers->seen, (std::vector<std::string>{"started"}));
  cloud->enable_custom_video_capture(sdk::kStreamScreen, false);
  cloud->enable_custom_video_capture(sdk::kStreamScreen, false);
  cloud->send_custom_video(sdk::kStreamScreen, good);
  loop.run();
  EXPECT_EQ(answers->seen, (std::vector<std::string>{"started", "stopped 0"}));

  // A share that never sent a picture was never answered started, so its
  // end is not answered either; a share running at exit is answered.
  answers->seen.clear();
  cloud->enable_custom_video_capture(sdk::kStreamScreen, true);
  cloud->enable_custom_video_capture(sdk::kStreamScreen, false);
  cloud->enable_custom_video_capture(sdk::kStreamScreen, true);
  cloud->send_custom_video(sdk::kStreamScreen, good);
  cloud->exit_room();
  cloud->exit_room();
  loop.run();
  EXPECT_EQ(answers->seen, (std::vector<std::string>{"started", "stopped 0"}));
  cloud.reset();
  loop.run();
}

}  // namespace
