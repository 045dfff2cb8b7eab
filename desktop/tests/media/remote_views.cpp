// Only the remote pictures shown are decoded. Three engines share a room on
// the test service's own Janus; the first subscribes to both others, as
// every client does, but shows only one: the other feed's packets arrive
// (its bitrate counts) while no picture of it is decoded. Shown later, its
// pictures start; no longer shown, they stop, while its packets still come.
//
// Runs only inside the private network that scripts/private-network makes
// (KELU_MEDIA_ADDRESS names its address); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_loop_support.h"
#include "media_grant.h"
#include "native/media/webrtc_cloud.h"
#include "testkit/cannot_run.h"
#include "testkit/test_service.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one engine reported: whether it entered, and each statistics report
// of each remote user, in order.
class ViewsLog final : public desktop_testing::QuietEvents {
 public:
  bool entered = false;
  std::string troubles;  // errors and warnings, for a failure's message
  std::map<std::string, std::vector<sdk::StreamStatistics>> reports;
  void on_enter_room(std::int64_t result) override { entered = result >= 0; }
  void on_error(std::int64_t code, std::string_view text) override {
    troubles += "error " + std::to_string(code) + " " + std::string(text) + "; ";
  }
  void on_warning(std::int64_t code, std::string_view text) override {
    troubles += "warning " + std::to_string(code) + " " + std::string(text) + "; ";
  }
  void on_statistics(const sdk::Statistics& statistics) override {
    for (const auto& remote : statistics.remote) reports[remote.user_id].push_back(remote);
  }
};

// Decoded pictures by user, counted on the render threads.
class CountingSink final : public sdk::RenderSink {
 public:
  void on_render_video_frame(const sdk::VideoFrame&, std::string_view user, std::int32_t) override {
    std::lock_guard guard(mutex_);
    counts_[std::string(user)] += 1;
  }
  int count(const std::string& user) {
    std::lock_guard guard(mutex_);
    return counts_[user];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

struct Engine {
  std::string name;
  desktop_testing::EngineLoop loop;
  std::unique_ptr<sdk::Cloud> cloud;
  std::shared_ptr<ViewsLog> log = std::make_shared<ViewsLog>();
};

TEST(MediaRemoteViews, OnlyThePicturesShownAreDecoded) {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  quro_test::TestService service({"--media-address", address, "--media-interface", interface});

  std::deque<Engine> engines;
  for (const char* name : {"ann", "ben", "cai"}) {
    const MediaGrant grant = ask_media_grant(service.url(), "views");
    ASSERT_FALSE(grant.server.empty()) << "the service runs no media server";
    setenv("KELU_MEDIA_SERVER", grant.server.c_str(), 1);
    Engine& engine = engines.emplace_back();
    engine.name = name;
    engine.cloud = sdk::make_webrtc_cloud(engine.loop);
    engine.cloud->add_delegate(engine.log);
    engine.cloud->enable_custom_video_capture(sdk::kStreamCamera, true);
    sdk::EnterParams params;
    params.sdk_app_id = 1400000000;
    params.user_id = name;
    params.user_sig = grant.token;
    params.str_room_id = "views";
    params.private_map_key = grant.key;
    engine.cloud->enter_room(params, sdk::kSceneVideoCall);
  }
  Engine& ann = engines[0];
  auto sink = std::make_shared<CountingSink>();
  for (const char* other : {"ben", "cai"}) {
    ASSERT_EQ(ann.cloud->set_remote_render(other, sdk::kStreamCamera, sink, sdk::kPixelFormatBgra,
                                           sdk::kBufferTypePixelBuffer),
              0);
  }
  ann.cloud->start_remote_view("ben", sdk::kStreamCamera);

  // Ben and Cai send a changing picture at about 15 a second; `until` only
  // ends a hang (a loaded machine took over 40 s for a call's first
  // pictures).
  // The publishers take the camera's 640 × 360.
  std::vector<std::uint8_t> pixels(640 * 360 * 4);
  std::uint8_t shade = 0;
  auto pump_until = [&](const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(150);
    while (Clock::now() < limit) {
      std::fill(pixels.begin(), pixels.end(), ++shade);
      const sdk::VideoFrame frame{.pixels = pixels.data(), .stride = 640 * 4, .width = 640, .height = 360};
      for (auto& engine : engines) {
        if (engine.name != "ann") engine.cloud->send_custom_video(sdk::kStreamCamera, frame);
        engine.loop.run();
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(66));
    }
    return false;
  };
  // A report in which the user's packets arrived.
  auto arriving = [&](const sdk::StreamStatistics& report) { return report.video_bitrate > 0; };
  auto arrived_reports = [&](const std::string& user, std::size_t from) {
    const auto& reports = ann.log->reports[user];
    std::size_t count = 0;
    for (std::size_t i = from; i < reports.size(); ++i) count += arriving(reports[i]) ? 1 : 0;
    return count;
  };

  // Cai's packets arrive in three reports while Ben's pictures are shown.
  ASSERT_TRUE(pump_until([&] { return sink->count("ben") > 0 && arrived_reports("cai", 0) >= 3; }))
      << "ben's pictures " << sink->count("ben") << ", reports of cai's packets " << arrived_reports("cai", 0)
      << ", ann entered " << ann.log->entered << ", reports " << ann.log->reports.size() << ", troubles "
      << ann.log->troubles;
  EXPECT_TRUE(ann.log->entered);
  EXPECT_EQ(sink->count("cai"), 0) << "cai's pictures are decoded though not shown";
  for (const auto& report : ann.log->reports["cai"]) EXPECT_EQ(report.frame_rate, 0u);

  // Shown: Cai's pictures start.
  ann.cloud->start_remote_view("cai", sdk::kStreamCamera);
  ASSERT_TRUE(pump_until([&] { return sink->count("cai") > 0; })) << "cai's pictures never came once shown";

  // No longer shown: a report after the one the stop fell into counts
  // Ben's packets and no decoded picture.
  ann.cloud->stop_remote_view("ben", sdk::kStreamCamera);
  const std::size_t stopped_at = ann.log->reports["ben"].size() + 1;
  ASSERT_TRUE(pump_until([&] { return arrived_reports("ben", stopped_at) >= 1; }))
      << "ben's packets stopped coming with his pictures";
  const auto& after = ann.log->reports["ben"];
  for (std::size_t i = stopped_at; i < after.size(); ++i) {
    if (arriving(after[i])) {
      EXPECT_EQ(after[i].frame_rate, 0u) << "report " << i;
    }
  }

  for (auto& engine : engines) {
    engine.cloud->exit_room();
    engine.loop.run();
  }
  for (auto& engine : engines) engine.cloud.reset();
}

}  // namespace
