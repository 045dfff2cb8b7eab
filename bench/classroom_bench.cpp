// The classroom view, headless at 1280 × 800 for a teacher with one
// student: the room's chrome applied again unchanged (one comparison and no
// redraw is the goal), the adjustment each drawing makes before it builds
// anything, and a whole frame with four stage windows on the board beside
// the same frame with none; a call's two live camera tiles at 30 frames a
// second (a new picture on each tile every frame: the time of each frame
// with its p50 and p99, and its allocations), beside a frame of the call
// with nothing new; frames with the screen picker open on 20 choices with
// thumbnails and with another's screen shown at 1920 × 1080, each beside
// the plain frame, with the median and 99th percentile of their frame
// times; and a whole frame with ten material windows and their control
// rows, four of them overlapping, beside the bare board; a board area of
// 2,000 strokes with a selection and the pen options open beside the bare
// board, and a tool press to its drawn frame; and every layer over the
// board at once (material windows, stage windows, minimized bars and
// sending cards) beside the bare board.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_media.h"
#include "counted_allocations.h"
#include "scene/board/board.h"
#include "scene/media/media_session.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"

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
    // Asked only by `join_call`.
    media = app->new_entity<scene::media::MediaSession>([&](scene::media::MediaSession::Context& cx) {
      return scene::media::MediaSession::create(
          cx, [shared = call_media](toolkit::Window&, const quro_core::rtc_auth::Credentials&) {
            return transport::RealtimeSession{"trtc", shared, nullptr};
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

  // The class's own call, with the student "u-2" in it: both cameras
  // send pictures.
  void join_call() {
    call_media->status["remoteUser"] = "u-2";
    (void)media.update(*app, [&](scene::media::MediaSession& m, scene::media::MediaSession::Context& cx) {
      (void)m.join_with("classroom", {.user_id = "u-1", .user_sig = "s", .private_map_key = "k", .sdk_app_id = 1},
                        std::nullopt, true, true, true, true, *window, cx);
    });
    (void)view.update(*app, [](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "classroom"; });
    poll();
    frame();
  }
  void poll() {
    (void)media.update(*app, [](scene::media::MediaSession& m, scene::media::MediaSession::Context& cx) { m.poll(cx); });
  }
  void set_session(SessionChrome chrome) {
    (void)view.update(*app, [&](ClassroomView& v, ClassroomView::Context& cx) { v.set_session(std::move(chrome), cx); });
  }
  void frame() {
    app->run_until_idle();
    window->refresh();
    window->draw();
  }

  std::shared_ptr<BenchMedia> call_media = std::make_shared<BenchMedia>();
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

double percentile(std::vector<double> values, double rank) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(rank * static_cast<double>(values.size() - 1))];
}

// One frame of the call at 30 frames a second: both tiles get a new picture
// and the window draws, as the platform draws a window its news dirtied.
void BM_ClassroomFrameWithTwoLiveTiles(benchmark::State& state) {
  ClassroomScene scene;
  scene.join_call();
  std::vector<double> frame_ms;
  const auto before = counted_allocations.load();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    scene.poll();
    scene.app->run_until_idle();
    if (scene.window->dirty()) scene.window->draw();
    frame_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["p50_ms"] = percentile(frame_ms, 0.5);
  state.counters["p99_ms"] = percentile(frame_ms, 0.99);
  state.counters["allocations_per_frame"] = static_cast<double>(counted_allocations.load() - before) / frames;
}
BENCHMARK(BM_ClassroomFrameWithTwoLiveTiles)->Unit(benchmark::kMillisecond);

// The same call between pictures: the poll finds nothing new.
void BM_ClassroomIdleFrameInACall(benchmark::State& state) {
  ClassroomScene scene;
  scene.join_call();
  scene.call_media->fresh = false;
  scene.poll();
  scene.frame();
  const auto before = counted_allocations.load();
  std::uint64_t drawn = 0;
  for (auto _ : state) {
    scene.poll();
    scene.app->run_until_idle();
    if (scene.window->dirty()) {
      scene.window->draw();
      ++drawn;
    }
  }
  state.counters["frames_drawn"] = static_cast<double>(drawn);
  state.counters["allocations_per_frame"] =
      static_cast<double>(counted_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClassroomIdleFrameInACall)->Unit(benchmark::kMicrosecond);

scene::media::Image solid_image(int width, int height) {
  return std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(width, height));
}

// 0: the plain frame in the room (baseline); 1: the picker open on 20
// choices with thumbnails; 2: the other's screen at 1920 × 1080.
void BM_ClassroomFrameSharing(benchmark::State& state) {
  ClassroomScene scene;
  const std::int64_t shown = state.range(0);
  (void)scene.view.update(*scene.app, [&](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "room"; });
  (void)scene.media.update(*scene.app, [&](scene::media::MediaSession& m, scene::media::MediaSession::Context& cx) {
    m.owner = "room";
    m.user = "u-1";
    m.state = {{"phase", 2}, {"mic", true}, {"camera", true}, {"remotePresent", true}, {"remoteUser", "u-2"}};
    if (shown == 1) {
      scene::media::ScreenPicker picker;
      picker.permitted = true;
      for (int i = 0; i < 20; ++i) {
        picker.choices.push_back({"窗口 " + std::to_string(i), solid_image(384, 216), i > 1});
      }
      m.picker = std::move(picker);
    } else if (shown == 2) {
      m.state["remoteScreen"] = "u-2";
      auto& screen = m.remote_screen.emplace();
      screen.sharer = "u-2";
      screen.sequence = 1;
      screen.image = solid_image(1920, 1080);
    }
    cx.notify();
  });
  if (shown == 1) {
    (void)scene.view.update(*scene.app, [](ClassroomView& v, ClassroomView::Context& cx) {
      v.menu = workspace::classroom::kScreenPickerMenu;
      cx.notify();
    });
  }
  scene.frame();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    scene.frame();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
  state.SetLabel(shown == 0 ? "in the room (baseline)" : shown == 1 ? "picker, 20 thumbnails" : "remote screen 1920x1080");
}
BENCHMARK(BM_ClassroomFrameSharing)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Ten 12-page PDFs, each with its pager row: six apart in two rows, four
// stacked 60 px apart so that each covers part of the one below; or none
// (the baseline).
void BM_ClassroomFrameWithMaterialWindows(benchmark::State& state) {
  namespace model = quro_core::scene::model;
  ClassroomScene scene;
  const auto board = scene.view.read(*scene.app).board;
  (void)board.update(*scene.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_view({0, 0}, 1);
    for (std::int64_t index = 0; index < state.range(0); ++index) {
      quro_core::kit::Uuid::Bytes id{};
      id[6] = 0x40;
      id[14] = 0x0A;
      id[15] = static_cast<std::uint8_t>(index + 1);
      model::BoardObject object;
      object.id = quro_core::kit::Uuid(id);
      object.name = "讲义 " + std::to_string(index + 1) + ".pdf";
      id[14] = 0x0B;
      object.content = model::Pdf{quro_core::kit::Uuid(id), model::SharedPoints(std::vector<model::XY>(12, model::XY{800, 1000})), 0};
      const auto k = static_cast<float>(index);
      object.frame = index < 6 ? model::Frame{{260 + 300 * static_cast<float>(index % 3), 40 + 300 * static_cast<float>(index / 3)}, {240, 200}}
                               : model::Frame{{300 + 60 * (k - 6), 120 + 60 * (k - 6)}, {300, 240}};
      b.model.doc.objects.push_back(std::move(object));
    }
    cx.notify();
  });
  scene.frame();
  std::vector<double> frames;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    scene.frame();
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["p50_ms"] = percentile(frames, 0.5);
  state.counters["p99_ms"] = percentile(frames, 0.99);
  state.SetLabel(state.range(0) == 0 ? "no materials (baseline)" : "ten material windows, four overlapping");
}
BENCHMARK(BM_ClassroomFrameWithMaterialWindows)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

// 2,000 pen strokes spread over the first page, one of them selected (its
// bar shown) and the pen options open; 0 draws the bare board instead (the
// baseline). Reports the whole frame's p50 and p99, and the allocations of
// an idle frame (nothing changed, nothing drawn).
void BM_ClassroomBoardAreaFrame(benchmark::State& state) {
  namespace model = quro_core::scene::model;
  ClassroomScene scene;
  const bool busy = state.range(0) != 0;
  const auto board = scene.view.read(*scene.app).board;
  (void)board.update(*scene.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_tool(scene::Tool::Pen);
    for (int index = 0; busy && index < 2000; ++index) {
      const float x = 260 + static_cast<float>((index * 37) % 900);
      const float y = 40 + static_cast<float>((index * 53) % 600);
      b.model.begin(x, y);
      b.model.motion(x + 12, y + 6);
      b.model.motion(x + 24, y + 3);
      b.model.finish();
    }
    if (busy) b.model.set_target(b.model.doc.objects.front().id);
    b.changed(cx);
  });
  if (busy) {
    (void)scene.view.update(*scene.app, [](ClassroomView& v, ClassroomView::Context& cx) {
      v.menu = workspace::classroom::kPenMenu;
      cx.notify();
    });
  }
  scene.frame();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    scene.frame();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  constexpr int kIdleFrames = 200;
  const auto before = counted_allocations.load();
  for (int n = 0; n < kIdleFrames; ++n) {
    scene.app->run_until_idle();
    if (scene.window->dirty()) scene.window->draw();
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
  state.counters["allocations_per_idle_frame"] = static_cast<double>(counted_allocations.load() - before) / kIdleFrames;
  state.SetLabel(busy ? "2000 strokes, a selection, pen options open" : "bare board (baseline)");
}
BENCHMARK(BM_ClassroomBoardAreaFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A press on a tool button to the frame that shows it chosen: "pen" and
// "eraser" in turn, each opening its options.
void BM_ClassroomToolPressToFrame(benchmark::State& state) {
  ClassroomScene scene;
  toolkit::Driver driver(*scene.app, scene.app->windows().front());
  bool pen = true;
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    (void)driver.click(toolkit::ElementId(std::string(pen ? "pen" : "eraser")));
    scene.app->run_until_idle();
    if (scene.window->dirty()) scene.window->draw();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    pen = !pen;
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}
BENCHMARK(BM_ClassroomToolPressToFrame)->Unit(benchmark::kMillisecond);

// Every layer over the board at once: twenty material windows (ten apart,
// ten stacked so that each covers part of the one below, half of them PDFs
// with their pager rows), two stage windows, five minimized bars and three
// sending cards (two running, one failed) of an attached cloud scene; or
// the same classroom with the cloud scene and nothing on the board (the
// baseline). Reports the frame's p50 and p99, the pieces the covered
// windows are cut into, and the allocations of an idle frame.
void BM_ClassroomBoardLayersFrame(benchmark::State& state) {
  namespace model = quro_core::scene::model;
  namespace cloud = workspace::cloud_scene;
  ClassroomScene scene;
  const bool busy = state.range(0) != 0;
  const auto board = scene.view.read(*scene.app).board;
  auto cloud_scene = scene.app->new_entity<cloud::CloudScene>(
      [&](cloud::CloudScene::Context& cx) { return cloud::CloudScene::create(board, "course", cx); });
  (void)scene.view.update(*scene.app, [&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(cloud_scene, cx); });
  auto uuid = [](std::uint8_t kind, std::uint8_t n) {
    quro_core::kit::Uuid::Bytes id{};
    id[6] = 0x40;
    id[14] = kind;
    id[15] = n;
    return quro_core::kit::Uuid(id);
  };
  (void)board.update(*scene.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_view({0, 0}, 1);
    for (std::uint8_t index = 0; busy && index < 25; ++index) {
      model::BoardObject object;
      object.id = uuid(0x0A, index);
      object.name = "材料 " + std::to_string(index + 1);
      if (index % 2 == 0) {
        object.content = model::Pdf{uuid(0x0B, index), model::SharedPoints(std::vector<model::XY>(12, model::XY{800, 1000})), 0};
      } else {
        object.content = model::Image{uuid(0x0B, index)};
      }
      const auto k = static_cast<float>(index % 10);
      object.frame = index < 10   ? model::Frame{{260 + 190 * static_cast<float>(index % 5), 40 + 170 * static_cast<float>(index / 5)}, {140, 100}}
                     : index < 20 ? model::Frame{{300 + 40 * k, 380 + 25 * k}, {260, 160}}
                                  : model::Frame{{0, 0}, {200, 150}};
      if (index >= 20) b.model.doc.minimized.push_back(object.id);
      b.model.doc.objects.push_back(std::move(object));
    }
    if (busy) {
      b.model.doc.windows.push_back({uuid(0x0C, 1), {"room", "u-1"}, {{20, 420}, {200, 150}}});
      b.model.doc.windows.push_back({uuid(0x0C, 2), {"room", "u-2"}, {{900, 380}, {200, 150}}});
    }
    cx.notify();
  });
  (void)cloud_scene.update(*scene.app, [&](cloud::CloudScene& s, cloud::CloudScene::Context& cx) {
    for (std::uint8_t n = 0; busy && n < 3; ++n) {
      cloud::Sending sending;
      sending.id = uuid(0x0D, n);
      sending.name = "讲义 " + std::to_string(n + 1) + ".pdf";
      sending.transfer->sent = 3'670'016ull * n;
      sending.transfer->total = 10'485'760;
      sending.progress->set("正在分享");
      if (n == 2) sending.error = "上传失败：网络中断";
      s.sending.push_back(std::move(sending));
    }
    cx.notify();
  });
  scene.frame();
  toolkit::Driver driver(*scene.app, scene.app->windows().front());
  std::uint64_t pieces = 0;
  while (driver.exists(toolkit::ElementId("material-part", pieces + 1))) ++pieces;
  // What the frame shows of the other layers, to read beside the times.
  auto count = [&](const char* name) {
    std::uint64_t n = 0;
    while (driver.exists(toolkit::ElementId(std::string(name), n))) ++n;
    return static_cast<double>(n);
  };
  state.counters["stage_windows"] = count("stage-video");
  state.counters["bars"] = count("minimized");
  state.counters["cards_closable"] = driver.exists(toolkit::ElementId("dismiss-send-" + uuid(0x0D, 2).to_string())) ? 1 : 0;
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    (void)scene.view.update(*scene.app, [](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
    scene.frame();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  constexpr int kIdleFrames = 200;
  const auto before = counted_allocations.load();
  std::uint64_t drawn = 0;
  for (int n = 0; n < kIdleFrames; ++n) {
    scene.app->run_until_idle();
    if (scene.window->dirty()) {
      scene.window->draw();
      ++drawn;
    }
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
  state.counters["pieces"] = static_cast<double>(pieces);
  state.counters["idle_frames_drawn"] = static_cast<double>(drawn);
  state.counters["allocations_per_idle_frame"] = static_cast<double>(counted_allocations.load() - before) / kIdleFrames;
  (void)scene.view.update(*scene.app, [](ClassroomView& v, ClassroomView::Context&) { v.cloud.reset(); });
  state.SetLabel(busy ? "20 windows (10 overlapping), 2 stage windows, 5 bars, 3 cards" : "cloud scene, bare board (baseline)");
}
BENCHMARK(BM_ClassroomBoardLayersFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
