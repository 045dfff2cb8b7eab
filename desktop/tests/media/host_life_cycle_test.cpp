// The host's room life cycle over the fake engine: join, enter failure and
// time-out, leave, release in the room, renewal and the lab views.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media_host_support.h"

namespace {

using desktop_testing::FakeCloud;
using desktop_testing::MediaHostTest;
using namespace std::chrono_literals;

using HostLifeCycle = MediaHostTest;

TEST_F(HostLifeCycle, NewHostIsIdleAndTouchesNoEngine) {
  const auto snapshot = status();
  EXPECT_EQ(snapshot["phase"], 0);
  EXPECT_EQ(snapshot["status"], "未加入通话");
  for (const char* key : {"firstRemote", "firstAudio", "webReady", "webTest", "exitSeen"}) {
    EXPECT_EQ(snapshot[key], false) << key;
  }
  EXPECT_EQ(snapshot["rejectedFrames"], 0);
  EXPECT_FALSE(snapshot.contains("renderFormat"));
  kelu_host_leave(host);
  EXPECT_EQ(status()["status"], "未加入通话");
  EXPECT_EQ(FakeCloud::made(), 0) << "an idle host never makes the engine";
}

TEST_F(HostLifeCycle, JoinEntersWithTheRoomParameters) {
  kelu_host_frame_mode(host);
  kelu_host_join(host, 1400000000, "alice", "sig", "r1", "key-1", false, false, true, true);
  EXPECT_EQ(status()["phase"], 1);
  EXPECT_EQ(status()["status"], "正在加入腾讯房间…");
  ASSERT_TRUE(cloud().entered.has_value());
  const auto& params = *cloud().entered;
  EXPECT_EQ(params.sdk_app_id, 1400000000u);
  EXPECT_EQ(params.user_id, "alice");
  EXPECT_EQ(params.user_sig, "sig");
  EXPECT_EQ(params.str_room_id, "r1");
  EXPECT_EQ(params.room_id, 0u);
  EXPECT_EQ(params.private_map_key, "key-1");
  EXPECT_EQ(params.role, 20);
  run();
  const auto snapshot = status();
  EXPECT_EQ(snapshot["phase"], 2);
  EXPECT_EQ(snapshot["status"], "已连接腾讯 TRTC");
  EXPECT_EQ(snapshot["enterMs"], 0);
  EXPECT_EQ(snapshot["sdk"], "fake-1.0");
  EXPECT_EQ(snapshot["micCapture"], "system");
  EXPECT_EQ(snapshot["frameDelegateResult"], 0);
  EXPECT_EQ(snapshot["synthetic"], 0);
  EXPECT_EQ(snapshot["mic"], true);
  EXPECT_EQ(snapshot["camera"], true);

  // A second join while in the room changes nothing.
  const auto calls = cloud().calls.size();
  kelu_host_join(host, 1, "bob", "", "r2", "", false, false, false, false);
  EXPECT_EQ(cloud().calls.size(), calls);
  EXPECT_EQ(status()["phase"], 2);
}

TEST_F(HostLifeCycle, EnterFailuresLeaveWithTheirTexts) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> answer;
    std::chrono::seconds wait;
    nlohmann::json error;
    const char* status_text;
  };
  const Case cases[] = {
      {"negative result", -3316, 0s, -3316, "入房失败 (-3316)"},
      {"no answer in 30 s", std::nullopt, 30s, "ENTER_TIMEOUT", "入房超时，正在释放资源"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCloud::install();
    sdk::destroy_shared_instance();
    KeluHostHandle* fresh = kelu_host_create(window());
    sdk::set_cloud_factory([answer = c.answer](sdk::MainLoop& loop) {
      auto fake = std::make_unique<FakeCloud>(loop);
      fake->enter_answer = answer;
      fake->answer_exits = false;
      return fake;
    });
    kelu_host_join(fresh, 1, "alice", "sig", "r1", "", false, false, true, true);
    run();
    if (c.wait > 0s) {
      app->advance_clock(c.wait - 1ms);
      EXPECT_EQ(phase(fresh), 1) << "not a moment early";
      app->advance_clock(1ms);
    }
    auto snapshot = status(fresh);
    EXPECT_EQ(snapshot["phase"], 3);
    EXPECT_EQ(snapshot["error"], c.error);
    EXPECT_EQ(snapshot["status"], c.status_text);
    EXPECT_EQ(snapshot["exitSeen"], false);
    cloud().answer_exit(7);
    run();
    snapshot = status(fresh);
    EXPECT_EQ(snapshot["phase"], 0);
    EXPECT_EQ(snapshot["exitSeen"], true);
    EXPECT_EQ(snapshot["exitReason"], 7);
    EXPECT_EQ(snapshot["status"], "已退出，摄像头和麦克风已释放");
    EXPECT_EQ(snapshot["error"], c.error) << "kept until the next join";
    kelu_host_release(fresh);
  }
}

TEST_F(HostLifeCycle, StaleTimeoutsAndLateAnswersDoNothing) {
  sdk::set_cloud_factory([](sdk::MainLoop& loop) {
    auto fake = std::make_unique<FakeCloud>(loop);
    fake->enter_answer.reset();
    return fake;
  });
  join();
  EXPECT_EQ(phase(), 1);
  kelu_host_leave(host);
  run();
  EXPECT_EQ(phase(), 0);
  // Rejoined: the first join's time-out must not end this one early.
  app->advance_clock(20s);
  join();
  app->advance_clock(15s);
  EXPECT_EQ(phase(), 1) << "the first join's time-out is stale";
  // An enter answer after the leave began is ignored.
  cloud().answer_exits = false;
  kelu_host_leave(host);
  cloud().deliver([](sdk::CloudEvents& events) { events.on_enter_room(12); });
  run();
  EXPECT_EQ(phase(), 3);
  kelu_host_leave(host);  // a leave is under way: nothing happens
  EXPECT_EQ(std::count(cloud().calls.begin(), cloud().calls.end(), "exit_room"), 2);
  cloud().answer_exit();
  run();
  EXPECT_EQ(phase(), 0);
}

TEST_F(HostLifeCycle, ReleasedInTheRoomRetiresUntilItsExit) {
  enter();
  cloud().answer_exits = false;
  kelu_host_release(host);
  host = nullptr;
  EXPECT_EQ(kelu_media::Host::retiring_count(), 1u);
  EXPECT_EQ(FakeCloud::destroyed(), 0);

  // No new host joins while the old one retires: its exit would end both.
  KeluHostHandle* next = kelu_host_create(window());
  kelu_host_join(next, 1, "bob", "", "r1", "", false, false, true, true);
  run();
  EXPECT_EQ(phase(next), 0);
  EXPECT_EQ(status(next)["status"], "正在退出通话…");

  cloud().answer_exit(0);
  run();
  EXPECT_EQ(kelu_media::Host::retiring_count(), 0u);
  EXPECT_EQ(FakeCloud::destroyed(), 1) << "the engine goes with the retired host";

  kelu_host_join(next, 1, "bob", "", "r1", "", false, false, true, true);
  run();
  EXPECT_EQ(phase(next), 2);
  kelu_host_release(next);
}

TEST_F(HostLifeCycle, AnExitActsOnlyOnTheHostThatLeaves) {
  enter();
  // Another host of the same engine is idle: the exit it hears is not its.
  KeluHostHandle* other = kelu_host_create(window());
  cloud().answer_exit(99);
  run();
  EXPECT_EQ(phase(), 2) << "an exit nobody asked for does not end the room";
  EXPECT_EQ(status()["exitSeen"], false);
  EXPECT_EQ(status(other)["exitSeen"], false);
  kelu_host_release(other);
  EXPECT_EQ(FakeCloud::destroyed(), 0) << "an idle host that never joined leaves the engine alone";
}

TEST_F(HostLifeCycle, ADismissedRoomEndsOnceWithItsReason) {
  enter();
  KeluHostHandle* idle = kelu_host_create(window());
  cloud().answer_exit(sdk::kExitRoomDismissed);
  run();
  auto snapshot = status();
  EXPECT_EQ(snapshot["phase"], 0);
  EXPECT_EQ(snapshot["exitReason"], 2);
  EXPECT_EQ(snapshot["remotePresent"], false);
  EXPECT_EQ(snapshot["exitSeen"], true);
  EXPECT_EQ(snapshot["status"], "已退出，摄像头和麦克风已释放");
  EXPECT_EQ(status(idle)["exitSeen"], false) << "the dismissal is the room's host's, not every host's";

  // Nothing is left to leave: no second exit is asked for or recorded.
  kelu_host_leave(host);
  run();
  EXPECT_EQ(std::count(cloud().calls.begin(), cloud().calls.end(), "exit_room"), 0);
  EXPECT_EQ(status()["exitReason"], 2);
  EXPECT_EQ(status()["status"], "未加入通话");

  // A dismissal heard while joining is an earlier room's, not this one's end.
  cloud().enter_answer.reset();
  join();
  EXPECT_EQ(phase(), 1);
  cloud().answer_exit(sdk::kExitRoomDismissed);
  run();
  EXPECT_EQ(phase(), 1);
  kelu_host_release(idle);
}

TEST_F(HostLifeCycle, ReleasingAnIdleHostThatJoinedDestroysTheEngine) {
  enter();
  kelu_host_leave(host);
  run();
  EXPECT_EQ(phase(), 0);
  kelu_host_release(host);
  host = nullptr;
  EXPECT_EQ(FakeCloud::destroyed(), 1);
  EXPECT_EQ(kelu_media::Host::retiring_count(), 0u);
}

TEST_F(HostLifeCycle, MapKeyRenewalOnlyInTheRoom) {
  EXPECT_EQ(kelu_host_update_map_key(host, "k2"), 0) << "idle";
  enter();
  EXPECT_EQ(status()["mapKeyUpdates"], 0);
  EXPECT_EQ(kelu_host_update_map_key(host, ""), 0);
  EXPECT_EQ(kelu_host_update_map_key(host, nullptr), 0);
  EXPECT_EQ(kelu_host_update_map_key(nullptr, "k2"), 0);
  EXPECT_EQ(kelu_host_update_map_key(host, "k2"), 1);
  EXPECT_EQ(status()["mapKeyUpdates"], 1);
  ASSERT_EQ(cloud().experimental.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(cloud().experimental[0]),
            (nlohmann::json{{"api", "updatePrivateMapKey"}, {"params", {{"privateMapKey", "k2"}}}}));
  EXPECT_EQ(kelu_host_update_map_key(host, "\xff"), 0) << "not UTF-8: nothing sent";
}

TEST_F(HostLifeCycle, SyntheticToneRunsOnlyWithTheMicrophoneOn) {
  join(true, false, true);
  ASSERT_EQ(phase(), 2);
  app->advance_clock(200ms);
  EXPECT_EQ(cloud().audio_blocks, 0u) << "the tone timer runs but sends nothing";
  EXPECT_GE(cloud().video_frames, 2u);
  kelu_host_mic(host, true);
  app->advance_clock(100ms);
  EXPECT_EQ(cloud().audio_blocks, 5u);
  kelu_host_leave(host);
  run();
  const auto blocks = cloud().audio_blocks;
  app->advance_clock(100ms);
  EXPECT_EQ(cloud().audio_blocks, blocks) << "leaving stops the sources";
}

TEST_F(HostLifeCycle, SyntheticToneKeepsItsClockWhenTicksComeLate) {
  join(true, true, false);
  ASSERT_EQ(phase(), 2);
  app->advance_clock(100ms);
  EXPECT_EQ(cloud().audio_blocks, 5u);
  // The main loop is busy for 300 ms: the clock moves on without a tick.
  app.clock.advance(300ms);
  run();
  EXPECT_EQ(cloud().audio_blocks, 20u) << "the late tick sends the 15 blocks due";
  app.clock.advance(2s);
  run();
  EXPECT_EQ(cloud().audio_blocks, 20u + kelu_media::kToneCatchUp) << "of a longer stall only the last half second";
  app->advance_clock(100ms);
  EXPECT_EQ(cloud().audio_blocks, 25u + kelu_media::kToneCatchUp) << "and then on time again";
}

TEST(HostTone, FollowsTheFormula) {
  const auto first = kelu_media::tone_block(0);
  EXPECT_EQ(first[0], 0) << "the swell starts at silence";
  // At t = 1/6 s the swell is full: block 8, sample 106 (t = 2666/16000).
  const auto block = kelu_media::tone_block(8);
  double t = (106 + 320.0 * 8) / 16000.0;
  const double pi = 3.14159265358979323846;
  const double e = 0.5 - 0.5 * std::cos(6 * pi * t);
  const double p = 360 * pi * t - (400.0 / 7.0) * std::cos(1.4 * pi * t);
  const double s = std::sin(p) + 0.5 * std::sin(2 * p) + 0.3 * std::sin(3 * p);
  EXPECT_EQ(block[106], static_cast<std::int16_t>(std::trunc(e * 1500 * s / 1.8)));
  int loudest = 0;
  for (std::uint64_t n = 0; n < 50; ++n) {
    for (auto sample : kelu_media::tone_block(n)) loudest = std::max(loudest, std::abs(int{sample}));
  }
  EXPECT_GT(loudest, 1000);
  EXPECT_LE(loudest, 1500);
}

TEST_F(HostLifeCycle, LabViewsArePlacedAsTwoHalves) {
  kelu_host_bounds(host, 0, 10, 20, 212, 90);  // through the C boundary too
  kelu_media::Host probe(*app, window_id);
  probe.bounds(0, 10, 20, 212, 90);
  EXPECT_EQ(probe.lab_views().local, (kelu_media::Placement{10, 20, 100, 90, false}));
  EXPECT_EQ(probe.lab_views().remote, (kelu_media::Placement{122, 20, 100, 90, false}));
  probe.bounds(1, 0, 0, -5, 50);
  EXPECT_EQ(probe.lab_views().player, (kelu_media::Placement{0, 0, 0, 50, true}));
  probe.scene(1);
  EXPECT_FALSE(probe.lab_views().player.hidden);
  EXPECT_TRUE(probe.lab_views().web.hidden);
  probe.scene(2);
  EXPECT_TRUE(probe.lab_views().player.hidden);
  EXPECT_FALSE(probe.lab_views().web.hidden);
  probe.frame_mode();
  EXPECT_TRUE(probe.lab_views().local.hidden);
}

TEST_F(HostLifeCycle, NullHandlesAreRefused) {
  kelu_host_release(nullptr);
  kelu_host_join(nullptr, 1, "a", "b", "c", "d", false, false, false, false);
  kelu_host_leave(nullptr);
  kelu_host_frame_mode(nullptr);
  kelu_host_bounds(nullptr, 0, 0, 0, 1, 1);
  kelu_host_scene(nullptr, 1);
  EXPECT_EQ(kelu_host_status(nullptr), nullptr);
  std::uint8_t byte = 0;
  char name[4];
  EXPECT_EQ(kelu_host_send_preview(nullptr, 5, &byte, 1), 0);
  EXPECT_EQ(kelu_host_read_preview(nullptr, 5, name, 4, &byte, 1), 0u);
  EXPECT_EQ(kelu_host_copy_frame(nullptr, "", 0, &byte, 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kelu_host_create(nullptr), nullptr);
}

using HostLifeCycleDeathTest = MediaHostTest;

TEST_F(HostLifeCycleDeathTest, CallerFaultsStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enter();
  EXPECT_DEATH(kelu_host_frame_mode(host), "set frame mode before join");
  toolkit::Window* view = window();
  EXPECT_DEATH(
      {
        std::thread other([view] { (void)kelu_host_create(view); });
        other.join();
      },
      "UI thread");
}

}  // namespace
