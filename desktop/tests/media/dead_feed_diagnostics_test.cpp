// A remote feed that is announced and never delivers is not silent in the
// diagnostics log: the host's status, watched by the media monitor, records
// the announcement without a first frame or sound, zero received figures
// every few seconds, and the engine's warning that the stream never came.
// The engine side of the warning (which streams an answered subscription
// announced and when they count as silent) is the stream watch's.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "media_diagnostics.h"
#include "media_host_support.h"
#include "native/media/stream_watch.h"
#include "native/media/webrtc_cloud.h"

namespace {

using desktop_testing::MediaHostTest;
using namespace std::chrono_literals;

struct Recorded {
  std::string name;
  nlohmann::ordered_json data;
};

class DeadFeed : public MediaHostTest {
 protected:
  void deliver(std::function<void(sdk::CloudEvents&)> call) {
    cloud().deliver(std::move(call));
    run();
  }
  quro_core::media_diagnostics::Monitor monitor() {
    quro_core::media_diagnostics::MonitorOptions options;
    options.clock = &clock_;
    options.sink = [this](std::string_view name, nlohmann::ordered_json data) {
      events.push_back({std::string(name), std::move(data)});
    };
    return quro_core::media_diagnostics::Monitor(std::move(options));
  }
  // The received figures the engine reports for a feed that delivers nothing.
  static sdk::Statistics nothing_from(const std::string& user) {
    return {.rtt = 0,
            .down_loss = 0,
            .up_loss = 0,
            .local = {{.user_id = "", .video_bitrate = 480, .audio_bitrate = 24, .frame_rate = 0}},
            .remote = {{.user_id = user, .video_bitrate = 0, .audio_bitrate = 0, .frame_rate = 0}}};
  }

  quro_core::kit::VirtualClock clock_;
  std::vector<Recorded> events;
};

TEST_F(DeadFeed, AnAnnouncedFeedThatNeverDeliversIsRecordedWithTheWarning) {
  kelu_host_frame_mode(host);
  enter();
  auto watcher = monitor();
  deliver([](sdk::CloudEvents& e) {
    e.on_remote_user_enter("bob");
    e.on_user_video_available("bob", true);
    e.on_user_audio_available("bob", true);
    e.on_statistics(nothing_from("bob"));
  });
  watcher.observe(status(), 0);
  for (int i = 0; i < 3; ++i) {
    clock_.advance(5s);
    deliver([](sdk::CloudEvents& e) { e.on_statistics(nothing_from("bob")); });
    watcher.observe(status(), 0);
  }
  deliver([](sdk::CloudEvents& e) { e.on_warning(sdk::kSilentSoundWarning, "announced remote sound never arrived"); });
  watcher.observe(status(), 0);

  ASSERT_GE(events.size(), 5u);
  const auto& announced = events.front();
  EXPECT_EQ(announced.name, "media-state");
  EXPECT_EQ(announced.data["remotePresent"], true);
  EXPECT_EQ(announced.data["remoteVideo"], true);
  EXPECT_EQ(announced.data["firstRemote"], false);
  EXPECT_EQ(announced.data["firstAudio"], false);
  int frames_lines = 0;
  for (const auto& event : events) {
    if (event.name != "media-frames") continue;
    frames_lines += 1;
    EXPECT_EQ(event.data["remoteFrames"], 0);
    EXPECT_EQ(event.data["rxVideo"], 0);
    EXPECT_EQ(event.data["rxAudio"], 0);
    EXPECT_EQ(event.data["txAudio"], 24) << "the own direction works";
  }
  EXPECT_GE(frames_lines, 4) << "the silence is in the log every few seconds";
  const auto& warned = events[events.size() - 2];
  EXPECT_EQ(warned.name, "media-state");
  EXPECT_EQ(warned.data["warning"], sdk::kSilentSoundWarning);
  EXPECT_EQ(warned.data["firstAudio"], false);
}

TEST(StreamWatch, AnnouncedStreamsThatDeliverNothingAreSaidOnceWhenSilentLongEnough) {
  using sdk::StreamKind;
  const auto start = sdk::StreamWatch::Clock::time_point{} + 1h;
  struct Case {
    const char* name;
    bool announce_sound;
    bool announce_pictures;
    std::size_t sound_bytes;
    std::size_t picture_bytes;
    std::chrono::milliseconds after;
    std::vector<StreamKind> silent;
  };
  const Case cases[] = {
      {"nothing announced", false, false, 0, 0, 20s, {}},
      {"too early to tell", true, true, 0, 0, sdk::kSilentAfter - 1ms, {}},
      {"both silent", true, true, 0, 0, sdk::kSilentAfter, {StreamKind::Sound, StreamKind::Pictures}},
      {"pictures arrive, sound does not", true, true, 0, 1200, 30s, {StreamKind::Sound}},
      {"sound arrives, pictures do not", true, true, 90, 0, 30s, {StreamKind::Pictures}},
      {"a share: pictures only, and they arrive", false, true, 0, 5000, 30s, {}},
      {"bytes of a stream never announced do not count", true, false, 0, 800, 30s, {StreamKind::Sound}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::StreamWatch watch;
    if (c.announce_sound) watch.announce(StreamKind::Sound, start);
    if (c.announce_pictures) watch.announce(StreamKind::Pictures, start);
    if (c.sound_bytes > 0) watch.received(StreamKind::Sound, c.sound_bytes);
    if (c.picture_bytes > 0) watch.received(StreamKind::Pictures, c.picture_bytes);
    EXPECT_EQ(watch.newly_silent(start + c.after), c.silent);
    if (!c.silent.empty()) {
      EXPECT_TRUE(watch.newly_silent(start + c.after + 1h).empty()) << "said once";
    }
    EXPECT_EQ(watch.take_bytes(StreamKind::Sound), c.sound_bytes);
    EXPECT_EQ(watch.take_bytes(StreamKind::Sound), 0u) << "figures count what came since the last";
  }
}

// The media watch reads a feed's packets, not its bytes: a quiet
// microphone's packets are a few bytes each and must count one by one.
TEST(StreamWatch, EachPacketIsCountedIntoItsFeedByStream) {
  using sdk::StreamKind;
  sdk::StreamWatch watch;
  watch.received(StreamKind::Sound, 40);
  auto feed = std::make_shared<sdk::FeedCount>();
  watch.count_into(feed);
  for (int packet = 0; packet < 3; ++packet) watch.received(StreamKind::Sound, 3);
  watch.received(StreamKind::Pictures, 1100);
  EXPECT_EQ(feed->packets[static_cast<std::size_t>(StreamKind::Sound)].load(), 3u) << "counted from the feed's start";
  EXPECT_EQ(feed->packets[static_cast<std::size_t>(StreamKind::Pictures)].load(), 1u);
  EXPECT_EQ(watch.take_bytes(StreamKind::Sound), 49u) << "the figures' bytes go on as before";
}

}  // namespace
