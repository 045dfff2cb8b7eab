// A class session's media room that the service dismisses reaches an
// engine in it as one exit of reason 2; the engine's own exit afterwards
// finds no room and adds no second one, and dismissing again changes
// nothing on the service.
//
// Runs only inside the private network that scripts/private-network makes
// (KELU_MEDIA_ADDRESS names its address); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "engine_loop_support.h"
#include "media_grant.h"
#include "native/media/webrtc_cloud.h"
#include "testkit/cannot_run.h"
#include "testkit/classroom_control.h"
#include "testkit/test_service.h"

namespace {

using Clock = std::chrono::steady_clock;

class ExitLog final : public desktop_testing::QuietEvents {
 public:
  std::optional<std::int64_t> entered;
  std::vector<std::int64_t> exits;
  void on_enter_room(std::int64_t result) override { entered = result; }
  void on_exit_room(std::int64_t reason) override { exits.push_back(reason); }
};

std::string without_hyphens(std::string text) {
  std::erase(text, '-');
  return text;
}

TEST(MediaDismissedRoom, ReachesTheEngineInItAsReasonTwoOnce) {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  quro_test::TestService service({"--media-address", address, "--media-interface", interface});
  httplib::Client control(service.url().substr(0, service.url().size() - 1));

  auto unknown = control.Post("/_test/media/sessions/no-such-session/dismiss");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_TRUE(nlohmann::json::parse(unknown->body, nullptr, false).contains("message")) << unknown->body;

  quro_test::ClassroomControl classroom(service.url());
  const std::string session =
      classroom.create_session({.tenant = quro_test::new_tenant(), .teacher = "teacher"})["id"].get<std::string>();
  // The session's plan names its room after the session.
  const std::string room = without_hyphens(session);
  const MediaGrant grant = ask_media_grant(service.url(), room);
  ASSERT_FALSE(grant.server.empty()) << "the service runs no media server";
  setenv("KELU_MEDIA_SERVER", grant.server.c_str(), 1);

  desktop_testing::EngineLoop loop;
  auto log = std::make_shared<ExitLog>();
  auto cloud = sdk::make_webrtc_cloud(loop);
  cloud->add_delegate(log);
  cloud->enable_custom_video_capture(sdk::kStreamCamera, true);
  cloud->enable_custom_audio_capture(true);
  sdk::EnterParams params;
  params.sdk_app_id = 1400000000;
  params.user_id = "teacher";
  params.user_sig = grant.token;
  params.str_room_id = room;
  params.private_map_key = grant.key;
  cloud->enter_room(params, sdk::kSceneVideoCall);

  // The limits only end a hang.
  auto pump_until = [&](auto done) {
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (!done() && Clock::now() < limit) {
      loop.run();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  ASSERT_TRUE(pump_until([&] { return log->entered.has_value(); })) << "no answer to the room's entry";
  ASSERT_GE(*log->entered, 0) << "the room refused the engine";

  auto dismissed = control.Post("/_test/media/sessions/" + session + "/dismiss");
  ASSERT_TRUE(dismissed);
  EXPECT_EQ(dismissed->status, 204) << dismissed->body;
  ASSERT_TRUE(pump_until([&] { return !log->exits.empty(); })) << "the dismissal never reached the engine";
  EXPECT_EQ(log->exits, std::vector<std::int64_t>{sdk::kExitRoomDismissed});

  // Callbacks are posted in order: once the marker ran, an exit the own
  // leave answered would have run too.
  cloud->exit_room();
  bool marker = false;
  loop.post([&] { marker = true; });
  loop.run();
  EXPECT_TRUE(marker);
  EXPECT_EQ(log->exits, std::vector<std::int64_t>{sdk::kExitRoomDismissed}) << "one exit for one room";

  auto again = control.Post("/_test/media/sessions/" + session + "/dismiss");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 204) << "a second dismissal changes nothing";

  // The room's next grant makes it again, and it holds a call.
  const MediaGrant next = ask_media_grant(service.url(), room);
  ASSERT_FALSE(next.server.empty());
  params.user_sig = next.token;
  params.private_map_key = next.key;
  log->entered.reset();
  cloud->enter_room(params, sdk::kSceneVideoCall);
  ASSERT_TRUE(pump_until([&] { return log->entered.has_value(); })) << "no answer to the second entry";
  EXPECT_GE(*log->entered, 0) << "the room made again refused the engine";
  cloud->exit_room();
  ASSERT_TRUE(pump_until([&] { return log->exits.size() == 2; }));
  EXPECT_EQ(log->exits.back(), sdk::kExitAsked);
  cloud.reset();
}

}  // namespace
