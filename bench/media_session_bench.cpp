// The media session's poll: one poll that turns a new 640×360 frame of the
// own camera and of the remote participant each into an image (the 16 ms
// loop's heaviest case), with the allocations it makes, and an idle poll in
// the room with nothing new. The frame budget is 16 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_media.h"
#include "counted_allocations.h"
#include "scene/media/media_session.h"
#include "toolkit/toolkit.h"

namespace {

// The constructor leaves the session already joined, so a benchmark only has to call poll and
// drain the app. Members are destroyed in reverse order: the session handle goes first, then this
// scene's share of the media, and the app last, so the app outlives the handle made from it.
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
    // Shared between this scene and the session's factory, which captures its own copy of the
    // pointer. That is how a benchmark can change what the joined session sees through the media
    // member.
    media = std::make_shared<BenchMedia>();
    session = app->new_entity<scene::media::MediaSession>([&](scene::media::MediaSession::Context& cx) {
      return scene::media::MediaSession::create(
          cx, [shared = media](toolkit::Window&, const quro_core::rtc_auth::Credentials&) {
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
  // One poll and drain before the count is read keeps the first poll's one-time allocations out of
  // the average.
  scene.poll();
  scene.app->run_until_idle();
  const auto before = counted_allocations.load();
  for (auto _ : state) {
    scene.poll();
    // Drained inside the timed loop, so work that a poll queues on the app counts towards its time
    // and allocations and does not pile up over the iterations.
    scene.app->run_until_idle();
  }
  state.SetItemsProcessed(state.iterations());
  // The count spans the whole loop: 6000 more allocations over 1000 iterations give 6.0 per poll.
  state.counters["allocations_per_poll"] =
      static_cast<double>(counted_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PollWithNewFrame)->Unit(benchmark::kMicrosecond);

void BM_PollIdleInRoom(benchmark::State& state) {
  MediaScene scene;
  scene.poll();
  // Cleared only after the first poll, so the loop starts from a session that has already polled
  // once with the flag as BenchMedia sets it.
  scene.media->fresh = false;
  for (auto _ : state) {
    scene.poll();
    scene.app->run_until_idle();
  }
}
BENCHMARK(BM_PollIdleInRoom)->Unit(benchmark::kMicrosecond);

}  // namespace
