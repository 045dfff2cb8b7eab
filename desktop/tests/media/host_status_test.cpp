// What the engine's room callbacks write into the status snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "media_host_support.h"
#include "native/media/webrtc_cloud.h"

namespace {

using desktop_testing::MediaHostTest;
using namespace std::chrono_literals;

class HostStatus : public MediaHostTest {
 protected:
  void deliver(std::function<void(sdk::CloudEvents&)> call) {
    cloud().deliver(std::move(call));
    run();
  }
};

TEST_F(HostStatus, JoinResetsTheRoomKeysAndKeepsTheRest) {
  enter();
  deliver([](sdk::CloudEvents& e) {
    e.on_warning(5102, "");
    e.on_error(-3, "");
    e.on_statistics({.rtt = 40, .down_loss = 1, .up_loss = 2, .local = {}, .remote = {}});
    e.on_remote_user_enter("bob");
  });
  kelu_host_leave(host);
  run();
  join();
  const auto snapshot = status();
  for (const char* key : {"warning", "error", "remoteUser", "renderFormat"}) {
    EXPECT_FALSE(snapshot.contains(key)) << key;
  }
  EXPECT_EQ(snapshot["cameraPermission"], "authorized") << "written again by the new room's capture start";
  for (const char* key : {"txVideo", "rxVideo", "txAudio", "rxAudio", "rxFps", "rtt", "mapKeyUpdates"}) {
    EXPECT_EQ(snapshot[key], 0) << key;
  }
  for (const char* key : {"exitSeen", "firstRemote", "firstAudio", "firstLocal", "remoteVideo", "remotePresent",
                          "cameraReady", "micReady"}) {
    EXPECT_EQ(snapshot[key], false) << key;
  }
  EXPECT_EQ(snapshot["exitReason"], 0) << "kept from the last room";
  EXPECT_EQ(snapshot["downLoss"], 1) << "written only by statistics";
}

// The server's hang-up of our own publication stays told until a new call
// is made: the room makes one at once on reading it.
TEST_F(HostStatus, AHungUpPublicationIsKeptUntilTheNextJoin) {
  enter();
  EXPECT_EQ(status()["publicationLost"], false);
  deliver([](sdk::CloudEvents& e) {
    e.on_warning(sdk::kPublicationLostWarning, "the media server hung up our publication: ICE failed");
  });
  EXPECT_EQ(status()["publicationLost"], true);
  EXPECT_FALSE(status().contains("warning")) << "not an ordinary warning";
  kelu_host_leave(host);
  run();
  join();
  EXPECT_EQ(status()["publicationLost"], false);
}

TEST_F(HostStatus, CallbacksWriteTheirKeys) {
  enter();
  deliver([](sdk::CloudEvents& e) {
    e.on_warning(1206, "");
    e.on_first_video_frame("bob", 0, 640, 360);
    e.on_first_video_frame("", 0, 640, 360);
    e.on_first_audio_frame("bob");
    e.on_camera_ready();
    e.on_mic_ready();
    e.on_user_audio_available("bob", true);
    e.on_user_audio_available("alice", false);
    e.on_statistics({.rtt = 12,
                     .down_loss = 3,
                     .up_loss = 4,
                     .local = {{"", 400, 30, 15}, {"", 100, 0, 5}},
                     .remote = {{"bob", 300, 20, 15}, {"carol", 200, 10, 10}}});
  });
  auto snapshot = status();
  EXPECT_EQ(snapshot["screenError"], 1206);
  EXPECT_FALSE(snapshot.contains("warning"));
  EXPECT_EQ(snapshot["firstRemote"], true);
  EXPECT_EQ(snapshot["remoteSize"], "640×360");
  EXPECT_EQ(snapshot["firstLocal"], true);
  EXPECT_EQ(snapshot["firstAudio"], true);
  EXPECT_EQ(snapshot["cameraReady"], true);
  EXPECT_EQ(snapshot["micReady"], true);
  EXPECT_EQ(snapshot["remoteAudio"], true) << "the local user's own flag is not the remote one";
  EXPECT_EQ(snapshot["rtt"], 12);
  EXPECT_EQ(snapshot["txVideo"], 500);
  EXPECT_EQ(snapshot["txAudio"], 30);
  EXPECT_EQ(snapshot["rxVideo"], 500);
  EXPECT_EQ(snapshot["rxAudio"], 30);
  EXPECT_EQ(snapshot["rxFps"], 25);

  deliver([](sdk::CloudEvents& e) { e.on_error(-1308, ""); });
  EXPECT_EQ(status()["screenError"], -1308);
  EXPECT_EQ(status()["status"], "已连接腾讯 TRTC");
  deliver([](sdk::CloudEvents& e) { e.on_error(-3, ""); });
  EXPECT_EQ(status()["error"], -3);
  EXPECT_EQ(status()["status"], "腾讯 SDK 错误 (-3)");
  EXPECT_EQ(status()["phase"], 2) << "errors do not end the room";
}

TEST_F(HostStatus, VoiceLevelsAreCappedAndGoStale) {
  // The engine's microphone: its own level counts.
  setenv("KELU_SDK_MIC", "1", 1);
  enter();
  unsetenv("KELU_SDK_MIC");
  EXPECT_EQ(status()["micCapture"], "sdk");
  deliver([](sdk::CloudEvents& e) { e.on_user_voice_volume({{"", 130}, {"bob", 30}, {"carol", 70}}, 0); });
  EXPECT_EQ(status()["micVolume"], 100);
  EXPECT_EQ(status()["remoteVolume"], 70);
  app->advance_clock(499ms);
  EXPECT_EQ(status()["remoteVolume"], 70);
  app->advance_clock(1ms);
  EXPECT_EQ(status()["micVolume"], 0);
  EXPECT_EQ(status()["remoteVolume"], 0);
}

TEST_F(HostStatus, OwnMicrophoneLevelIsNotTheEngines) {
  enter();
  EXPECT_EQ(status()["micCapture"], "system");
  deliver([](sdk::CloudEvents& e) { e.on_user_voice_volume({{"", 80}, {"bob", 20}}, 0); });
  EXPECT_EQ(status()["micVolume"], 0);
  EXPECT_EQ(status()["remoteVolume"], 20);
}

TEST_F(HostStatus, MeasuredKeysAreAlwaysThere) {
  const auto snapshot = status();
  for (const char* key : {"decodedAudioFrames", "localFrames", "remoteFrames", "renderCallbacks", "rejectedFrames",
                          "windowVisible", "windowOccluded", "materialWidth", "materialHeight", "mic", "camera",
                          "sharing", "micVolume", "remoteVolume", "videoVisible", "videoReady", "videoPlaying",
                          "videoMs"}) {
    EXPECT_TRUE(snapshot.contains(key)) << key;
  }
  EXPECT_FALSE(snapshot.contains("videoError"));
}

// The counters move with every sound frame; the text the media loop reads
// again on each poll changes for them alone only once per period, and a
// text that changes for something else carries them as they are.
TEST_F(HostStatus, CountersAloneRenewTheTextOncePerPeriod) {
  kelu_host_frame_mode(host);
  enter(true);
  const auto first = status();
  EXPECT_TRUE(cloud().remote_audio("bob"));
  EXPECT_EQ(status(), first) << "a sound frame alone, within the period";
  app->advance_clock(kelu_media::kCounterPeriod - 1ms);
  EXPECT_EQ(status(), first);
  app->advance_clock(1ms);
  EXPECT_EQ(status()["decodedAudioFrames"], first["decodedAudioFrames"].get<std::int64_t>() + 1);

  EXPECT_TRUE(cloud().remote_audio("bob"));
  kelu_host_mic(host, false);
  const auto muted = status();
  EXPECT_EQ(muted["mic"], false);
  EXPECT_EQ(muted["decodedAudioFrames"], first["decodedAudioFrames"].get<std::int64_t>() + 2) << "fresh with the change";
}

// The peer's feed that comes, comes up, brings its first packets or goes is
// in the text at the next read, within the period: the call's notice that
// the media is back waits on it. Packets that only grow wait for the period.
TEST_F(HostStatus, TheFeedsArrivalRenewsTheCountersAtOnce) {
  enter();
  const auto feed = [](std::uint64_t id, bool up, std::uint64_t sound, std::uint64_t pictures) {
    return sdk::FeedArrival{.user_id = "bob", .feed = id, .sound_packets = sound, .picture_packets = pictures,
                             .last_packet = std::nullopt, .up = up};
  };
  struct Case {
    const char* name;
    std::vector<sdk::FeedArrival> feeds;
    bool at_once;
  };
  const Case cases[] = {
      {"a feed appears", {feed(7, false, 0, 0)}, true},
      {"its connection comes up", {feed(7, true, 0, 0)}, true},
      {"its first sound", {feed(7, true, 3, 0)}, true},
      {"more sound", {feed(7, true, 40, 0)}, false},
      {"its first pictures", {feed(7, true, 41, 2)}, true},
      {"more of both", {feed(7, true, 90, 20)}, false},
      {"a newer feed beside it", {feed(7, true, 95, 22), feed(8, false, 0, 0)}, true},
      {"the feeds gone", {}, true},
  };
  (void)counted();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = status();
    cloud().arrivals = c.feeds;
    const auto after = status();
    const sdk::FeedArrival shown = c.feeds.empty() ? sdk::FeedArrival{} : c.feeds.back();
    const bool renewed = after["remoteFeed"] == shown.feed && after["remoteFeedUp"] == shown.up &&
                         after["remoteSoundPackets"] == shown.sound_packets &&
                         after["remotePicturePackets"] == shown.picture_packets;
    EXPECT_EQ(renewed, c.at_once) << before.dump() << "\n" << after.dump();
    EXPECT_EQ(counted()["remoteSoundPackets"], shown.sound_packets) << "the period renews them anyway";
  }
}

// The media loop reads the status on every poll and skips a text whose
// version it holds: the version moves with every change of the text, from
// a callback, a switch, the clock or the counters, and with nothing else.
TEST_F(HostStatus, TheVersionMovesWithTheTextAndOnlyWithIt) {
  kelu_host_frame_mode(host);
  enter(true);
  const auto statistics = [](sdk::CloudEvents& e) {
    e.on_statistics({.rtt = 40, .down_loss = 1, .up_loss = 0, .local = {}, .remote = {}});
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool moves;
  };
  const Case cases[] = {
      {"a poll alone", [] {}, false},
      {"a callback", [&] { deliver([](sdk::CloudEvents& e) { e.on_remote_user_enter("bob"); }); }, true},
      {"the same callback again", [&] { deliver([](sdk::CloudEvents& e) { e.on_remote_user_enter("bob"); }); },
       false},
      {"statistics", [&] { deliver(statistics); }, true},
      {"the same statistics", [&] { deliver(statistics); }, false},
      {"the microphone switched", [&] { kelu_host_mic(host, false); }, true},
      {"the microphone switched to what it is", [&] { kelu_host_mic(host, false); }, false},
      {"a voice level", [&] { deliver([](sdk::CloudEvents& e) { e.on_user_voice_volume({{"bob", 30}}, 0); }); },
       true},
      {"the level going stale", [&] { app->advance_clock(500ms); }, true},
      {"a sound frame within the period", [&] { EXPECT_TRUE(cloud().remote_audio("bob")); }, false},
      {"the period over", [&] { app->advance_clock(kelu_media::kCounterPeriod); }, true},
      {"another period with no frame", [&] { app->advance_clock(kelu_media::kCounterPeriod); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = kelu_host_status(host);
    const auto version = kelu_host_status_version(host);
    EXPECT_NE(version, 0u);
    c.change();
    const std::string after = kelu_host_status(host);
    EXPECT_EQ(after != before, c.moves) << after;
    EXPECT_EQ(kelu_host_status_version(host) != version, c.moves);
    EXPECT_EQ(kelu_host_status(host), after) << "a second read of an unchanged host";
  }
  EXPECT_EQ(kelu_host_status_version(nullptr), 0u);
}

// The media loop polls the revision on every frame and reads the text only
// when it moved: the levels alone leave it where it was, and the levels
// handed beside it are the ones the text carries at that moment.
TEST_F(HostStatus, ThePollRevisionSkipsTheLevelsAndHandsThemFresh) {
  setenv("KELU_SDK_MIC", "1", 1);
  enter();
  unsetenv("KELU_SDK_MIC");
  const auto volumes = [&](std::uint32_t own, std::uint32_t theirs) {
    deliver([=](sdk::CloudEvents& e) { e.on_user_voice_volume({{"", own}, {"bob", theirs}}, 0); });
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool moves;
    std::uint32_t mic;
    std::uint32_t remote;
  };
  const Case cases[] = {
      {"a poll alone", [] {}, false, 0, 0},
      {"voice levels", [&] { volumes(40, 30); }, false, 40, 30},
      {"other levels", [&] { volumes(90, 0); }, false, 90, 0},
      {"a callback", [&] { deliver([](sdk::CloudEvents& e) { e.on_remote_user_enter("bob"); }); }, true, 90, 0},
      {"the same callback again beside a level", [&] {
         deliver([](sdk::CloudEvents& e) {
           e.on_remote_user_enter("bob");
           e.on_user_voice_volume({{"", 20}, {"bob", 10}}, 0);
         });
       }, false, 20, 10},
      {"the levels going stale", [&] { app->advance_clock(500ms); }, false, 0, 0},
      {"the microphone switched", [&] { kelu_host_mic(host, false); }, true, 0, 0},
      {"statistics", [&] {
         deliver([](sdk::CloudEvents& e) {
           e.on_statistics({.rtt = 40, .down_loss = 1, .up_loss = 0, .local = {}, .remote = {}});
         });
       }, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t revision = kelu_host_poll_status(host, nullptr);
    EXPECT_NE(revision, 0u);
    c.change();
    KeluHostLevels levels{99, 99};
    const std::uint64_t now = kelu_host_poll_status(host, &levels);
    EXPECT_EQ(now != revision, c.moves);
    EXPECT_EQ(levels.mic, c.mic);
    EXPECT_EQ(levels.remote, c.remote);
    const auto text = status();
    EXPECT_EQ(text["micVolume"], c.mic) << "the text carries the same levels";
    EXPECT_EQ(text["remoteVolume"], c.remote);
    EXPECT_EQ(kelu_host_poll_status(host, nullptr), now) << "reading the text moves no revision";
  }
  KeluHostLevels none{5, 5};
  EXPECT_EQ(kelu_host_poll_status(nullptr, &none), 0u);
  EXPECT_EQ(none.mic, 0u);
  EXPECT_EQ(none.remote, 0u);
}

TEST_F(HostStatus, RemoteAudioFramesAreCountedInSyntheticFrameMode) {
  kelu_host_frame_mode(host);
  enter(true);
  EXPECT_TRUE(cloud().remote_audio("bob"));
  EXPECT_TRUE(cloud().remote_audio("bob"));
  EXPECT_EQ(counted()["decodedAudioFrames"], 2);
}

}  // namespace
