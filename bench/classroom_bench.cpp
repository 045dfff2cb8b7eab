// The classroom view, headless at 1280 × 800 for a teacher with one
// student: the room's chrome applied again unchanged (one comparison and no
// redraw is the goal), the adjustment each drawing makes before it builds
// anything, and a whole frame with four stage windows on the board beside
// the same frame with none.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "scene/board/board.h"
#include "scene/media/media_session.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/classroom/classroom_view.h"

namespace {

using workspace::classroom::ClassroomView;
using workspace::classroom::SessionChrome;

SessionChrome teacher_chrome() {
  SessionChrome chrome;
  chrome.shared = true;
  chrome.connected = true;
  chrome.live = true;
  chrome.is_teacher = true;
  chrome.can_end = true;
  chrome.can_operate = true;
  chrome.can_audio = true;
  chrome.can_video = true;
  chrome.can_share_screen = true;
  workspace::classroom::Tile student;
  student.participant_id = "s-1";
  student.media_user = "u-2";
  student.label = "学生";
  student.can_audio = true;
  student.can_video = true;
  chrome.tiles.push_back(student);
  return chrome;
}

struct ClassroomScene {
  ClassroomScene() {
    toolkit::AppOptions options;
    options.background_threads = 1;
    options.assets = std::make_shared<workspace::assets::UiAssets>();
    app = toolkit::App::create(toolkit::headless_platform(), options);
    // No call is joined here, so the transport maker is never asked.
    media = app->new_entity<scene::media::MediaSession>([](scene::media::MediaSession::Context& cx) {
      return scene::media::MediaSession::create(
          cx, [](toolkit::Window&, const quro_core::rtc_auth::Credentials&, std::optional<quro_core::transport::relay::RelayGrant>) {
            return transport::RealtimeSession{};
          });
    });
    toolkit::WindowOptions window_options;
    window_options.size = {1280, 800};
    auto opened = app->open_window<ClassroomView>(window_options, [&](toolkit::Window&, toolkit::App& cx) {
      view = cx.new_entity<ClassroomView>([&](ClassroomView::Context& inner) { return ClassroomView::create("阅读课", media, inner); });
      return view;
    });
    window = app->window(opened->id());
    app->observe(view, [this](auto, toolkit::App&) { ++redraws; }).detach();
    set_session(teacher_chrome());
    frame();
  }
  ~ClassroomScene() {
    view = {};
    media = {};
    app->run_until_idle();
  }
  ClassroomScene(const ClassroomScene&) = delete;
  ClassroomScene& operator=(const ClassroomScene&) = delete;

  void set_session(SessionChrome chrome) {
    (void)view.update(*app, [&](ClassroomView& v, ClassroomView::Context& cx) { v.set_session(std::move(chrome), cx); });
  }
  void frame() {
    app->run_until_idle();
    window->refresh();
    window->draw();
  }

  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<scene::media::MediaSession> media;
  toolkit::Entity<ClassroomView> view;
  toolkit::Window* window = nullptr;
  std::uint64_t redraws = 0;
};

void BM_EqualSetSession(benchmark::State& state) {
  ClassroomScene scene;
  const auto chrome = teacher_chrome();
  const auto before = scene.redraws;
  for (auto _ : state) scene.set_session(chrome);
  state.counters["redraws"] = static_cast<double>(scene.redraws - before);
}
BENCHMARK(BM_EqualSetSession)->Unit(benchmark::kNanosecond);

void BM_AdjustForFrame(benchmark::State& state) {
  ClassroomScene scene;
  for (auto _ : state) {
    (void)scene.view.update(*scene.app, [](ClassroomView& v, ClassroomView::Context& cx) { v.adjust_for_frame(cx); });
  }
}
BENCHMARK(BM_AdjustForFrame)->Unit(benchmark::kNanosecond);

// Four students' windows in a row across the stage, or none (the baseline).
void BM_ClassroomFrameWithStageWindows(benchmark::State& state) {
  ClassroomScene scene;
  const auto board = scene.view.read(*scene.app).board;
  (void)board.update(*scene.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    for (std::int64_t index = 0; index < state.range(0); ++index) {
      const float left = 20.0f + 240.0f * static_cast<float>(index);
      quro_core::kit::Uuid::Bytes id{};
      id[6] = 0x40;
      id[15] = static_cast<std::uint8_t>(index + 1);
      b.model.doc.windows.push_back({quro_core::kit::Uuid(id),
                                     {"room", "u-" + std::to_string(index + 2)},
                                     {{left, 100}, {220, 220}}});
    }
    cx.notify();
  });
  scene.frame();
  for (auto _ : state) scene.frame();
  state.SetLabel(state.range(0) == 0 ? "no windows (baseline)" : "four stage windows");
}
BENCHMARK(BM_ClassroomFrameWithStageWindows)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
