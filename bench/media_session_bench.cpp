// The media session's poll: one poll that turns a new 640×360 frame of the
// remote participant into an image (the 16 ms loop's heaviest case), and an
// idle poll in the room with nothing new. The frame budget is 16 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "scene/media/media_session.h"
#include "toolkit/toolkit.h"
#include "transport/media_transport.h"

namespace {

// A transport in the room with one remote participant whose frame number
// grows with every ask when `fresh` is set.
class BenchMedia final : public transport::MediaTransport {
 public:
  bool fresh = true;
  std::uint64_t sequence = 0;
  transport::Picture picture;
  nlohmann::json status = {{"phase", 2},          {"camera", false},     {"remotePresent", true},
                           {"remoteUser", "peer"}, {"remoteVideo", true}};

  BenchMedia() {
    picture.image.width = 640;
    picture.image.height = 360;
    picture.image.bytes.assign(640u * 360u * 4u, 0x80);
  }
  std::uint8_t state() override { return 2; }
  void join(std::string_view, transport::JoinSwitches) override {}
  void leave() override {}
  bool renew_authorization(std::string_view) override { return true; }
  void set_microphone(bool) override {}
  void set_camera(bool) override {}
  bool select_camera(std::string_view) override { return true; }
  bool select_microphone(std::string_view) override { return true; }
  bool select_speaker(std::string_view) override { return true; }
  bool test_speaker(std::string_view, std::uint32_t) override { return false; }
  std::optional<transport::Picture> frame(std::string_view, std::uint64_t since, std::vector<std::uint8_t>&) override {
    if (!fresh) return std::nullopt;
    picture.sequence = since + 1;
    return picture;
  }
  transport::ScreenSources screen_sources() override { return {}; }
  bool share_screen(std::uint32_t) override { return false; }
  void stop_screen() override {}
  std::optional<transport::ScreenPicture> screen_frame(std::uint64_t, std::vector<std::uint8_t>&) override {
    return std::nullopt;
  }
  nlohmann::json diagnostics() override { return status; }
};

struct MediaScene {
  MediaScene() {
    toolkit::AppOptions options;
    options.background_threads = 1;
    app = toolkit::App::create(toolkit::headless_platform(), options);
    toolkit::WindowOptions window_options;
    window_options.size = {320, 200};
    struct Blank {
      toolkit::AnyElement render(toolkit::Window&, toolkit::Context<Blank>&) { return toolkit::div(); }
    };
    auto opened = app->open_window<Blank>(window_options, [](toolkit::Window&, toolkit::App& cx) {
      return cx.new_entity<Blank>([](toolkit::Context<Blank>&) { return Blank{}; });
    });
    media = std::make_shared<BenchMedia>();
    session = app->new_entity<scene::media::MediaSession>([&](scene::media::MediaSession::Context& cx) {
      return scene::media::MediaSession::create(
          cx, [shared = media](toolkit::Window&, const quro_core::rtc_auth::Credentials&,
                               std::optional<quro_core::transport::relay::RelayGrant>) {
            return transport::RealtimeSession{"trtc", shared, nullptr};
          });
    });
    toolkit::Window& window = *app->window(opened->id());
    session.update(*app, [&](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) {
      (void)s.join_with("bench", {.user_id = "me", .user_sig = "s", .private_map_key = "k", .sdk_app_id = 1},
                        std::nullopt, true, true, true, true, window, cx);
    });
  }
  void poll() {
    session.update(*app, [](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) { s.poll(cx); });
  }
  std::unique_ptr<toolkit::App> app;
  std::shared_ptr<BenchMedia> media;
  toolkit::Entity<scene::media::MediaSession> session;
};

void BM_PollWithNewFrame(benchmark::State& state) {
  MediaScene scene;
  for (auto _ : state) {
    scene.poll();
    scene.app->run_until_idle();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PollWithNewFrame)->Unit(benchmark::kMicrosecond);

void BM_PollIdleInRoom(benchmark::State& state) {
  MediaScene scene;
  scene.poll();
  scene.media->fresh = false;
  for (auto _ : state) {
    scene.poll();
    scene.app->run_until_idle();
  }
}
BENCHMARK(BM_PollIdleInRoom)->Unit(benchmark::kMicrosecond);

}  // namespace
