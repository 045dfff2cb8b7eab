// The classroom's paste: the UI thread's share of a Ctrl+V over the board
// (the hook from the key to its return), beside a key the hook lets pass,
// for text committed as a text box and for a copied picture handed to the
// background pool; and the background preparation of a pasted picture, a
// 5000 × 3000 PNG scaled to 4096 wide and encoded again, beside a
// 1600 × 1000 PNG written unchanged (the baseline).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks/classroom/paste_check.h"
#include "native_services.h"
#include "scene/board/board.h"
#include "scene/media/media_session.h"
#include "toolkit/driver.h"
#include "toolkit/toolkit.h"
#include "unused_room_calls.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/paste/paste.h"
#include "workspace/paste/picture_codecs.h"
#include "workspace/paste/prepare.h"

namespace {

using workspace::classroom::ClassroomView;
namespace paste = workspace::paste;

// The pictures go into a cache folder of the run's own.
struct ScratchCache {
  ScratchCache() {
    char pattern[] = "/tmp/quro-paste-bench-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path = pattern;
    ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
  }
  ~ScratchCache() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchCache(const ScratchCache&) = delete;
  ScratchCache& operator=(const ScratchCache&) = delete;
  std::filesystem::path path;
};

// A photo-like picture: smooth gradients with some grain, which PNG keeps
// large (the JPEG fallback of a conversion).
std::vector<std::uint8_t> photo_png(std::uint32_t width, std::uint32_t height) {
  paste::codecs::Rgba picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(std::size_t{width} * height * 4);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const auto grain = static_cast<int>((noise >> 16) % 17) - 8;
      std::uint8_t* px = picture.pixels.data() + (std::size_t{y} * width + x) * 4;
      const auto channel = [&](double v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + grain, 0, 255)); };
      px[0] = channel(128 + 100 * std::sin(x * 0.002));
      px[1] = channel(128 + 100 * std::cos(y * 0.003));
      px[2] = channel(255.0 * (x + y) / (width + height));
      px[3] = 255;
    }
  }
  auto encoded = paste::codecs::encode_png(picture);
  return encoded ? std::move(*encoded) : std::vector<std::uint8_t>{};
}

workspace::classroom::SessionChrome teacher_chrome() {
  workspace::classroom::SessionChrome chrome;
  chrome.shared = true;
  chrome.connected = true;
  chrome.live = true;
  chrome.is_teacher = true;
  chrome.can_operate = true;
  return chrome;
}

// A teacher's classroom at 1280 × 800 with the board focused, a cloud
// scene whose room calls are never made, and a clipboard function that
// gives `content` each time it is read.
struct PasteScene {
  PasteScene() {
    toolkit::AppOptions options;
    options.background_threads = 1;
    options.assets = std::make_shared<workspace::assets::UiAssets>();
    app = toolkit::App::create(toolkit::headless_platform(), options);
    workspace::bind_keys(*app);
    media = app->new_entity<scene::media::MediaSession>([](scene::media::MediaSession::Context& cx) {
      return scene::media::MediaSession::create(
          cx, [](toolkit::Window&, const quro_core::rtc_auth::Credentials&) {
            return transport::RealtimeSession{};
          });
    });
    toolkit::WindowOptions window_options;
    window_options.size = {1280, 800};
    auto opened = app->open_window<ClassroomView>(window_options, [&](toolkit::Window&, toolkit::App& cx) {
      view = cx.new_entity<ClassroomView>([&](ClassroomView::Context& inner) { return ClassroomView::create("阅读课", media, inner); });
      return view;
    });
    handle = *opened;
    const auto board = view.read(*app).board;
    cloud = app->new_entity<workspace::cloud_scene::CloudScene>([&](workspace::cloud_scene::CloudScene::Context& cx) {
      return workspace::cloud_scene::CloudScene::create(board, "course", cx);
    });
    (void)view.update(*app, [&](ClassroomView& v, ClassroomView::Context& cx) {
      v.attach_cloud(cloud, cx);
      v.set_session(teacher_chrome(), cx);
      v.clipboard = [this]() -> std::optional<native::ClipboardContent> { return content; };
    });
    cloud.update(*app, [](workspace::cloud_scene::CloudScene& s, workspace::cloud_scene::CloudScene::Context& cx) {
      const nlohmann::ordered_json me = {{"id", "00000000-0000-4000-8000-000000000009"}, {"version", "1"}, {"canWriteBoard", true}};
      const nlohmann::ordered_json room = {{"revision", "1"},
                                           {"materials", nlohmann::ordered_json::array()},
                                           {"liveVideos", nlohmann::ordered_json::array()},
                                           {"texts", nlohmann::ordered_json::array()}};
      s.update_room(std::make_shared<UnusedRoomCalls>("paste"), true, me, nullptr, nullptr, room, cx);
    });
    frame();
    (void)handle.update(*app, [&](toolkit::Window& window, toolkit::App&) { window.focus(board.read(*app).focus); });
    paste::CHECK_POINTER.hold(std::nullopt);
    frame();
  }
  ~PasteScene() {
    paste::CHECK_POINTER.release();
    view = {};
    cloud = {};
    media = {};
    app->run_until_idle();
  }
  PasteScene(const PasteScene&) = delete;
  PasteScene& operator=(const PasteScene&) = delete;

  void frame() {
    app->run_until_idle();
    (void)handle.update(*app, [](toolkit::Window& window, toolkit::App&) {
      window.refresh();
      window.draw();
    });
  }

  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<scene::media::MediaSession> media;
  toolkit::Entity<ClassroomView> view;
  toolkit::Entity<workspace::cloud_scene::CloudScene> cloud;
  toolkit::AnyWindowHandle handle;
  std::optional<native::ClipboardContent> content;
};

// Argument: 0 a key the hook lets pass (the baseline), 1 text, 2 a copied
// 1600 × 1000 picture. Only the key's dispatch is timed; the board's new
// text and the picture's job are cleared away untimed.
void BM_PasteHookUiThread(benchmark::State& state) {
  ScratchCache cache;
  PasteScene scene;
  const char* keys = state.range(0) == 0 ? "cmd-b" : "cmd-v";
  if (state.range(0) == 1) scene.content = std::string("粘贴的文字\r\n第二行");
  if (state.range(0) == 2) {
    auto picture = paste::check::screenshot(1600, 1000);
    if (!picture) {
      state.SkipWithError("no picture");
      return;
    }
    scene.content = native::ClipboardImage{std::move(*picture)};
  }
  toolkit::Driver driver(*scene.app, scene.handle);
  const auto board = scene.view.read(*scene.app).board;
  for (auto _ : state) {
    if (!driver.send_keystrokes(keys)) {
      state.SkipWithError("the key was not dispatched");
      break;
    }
    state.PauseTiming();
    scene.app->run_until_idle();
    board.update(*scene.app, [](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.doc.objects.clear(); });
    scene.frame();
    state.ResumeTiming();
  }
  static const char* const labels[] = {"other key (baseline)", "text", "1600 x 1000 picture"};
  state.SetLabel(labels[state.range(0)]);
}
// A fixed count: the untimed clearing between keys costs far more than the
// key itself.
BENCHMARK(BM_PasteHookUiThread)->Arg(0)->Arg(1)->Arg(2)->Iterations(400)->Unit(benchmark::kMicrosecond);

// Argument: 0 a 1600 × 1000 PNG written unchanged (the baseline), 1 the
// 5000 × 3000 checkerboard of the checks (stays PNG), 2 a photo-like
// 5000 × 3000 PNG (its PNG is too large: JPEG).
void BM_PreparePastedPicture(benchmark::State& state) {
  ScratchCache cache;
  std::vector<std::uint8_t> bytes;
  if (state.range(0) == 2) {
    bytes = photo_png(5000, 3000);
  } else {
    auto picture = state.range(0) == 0 ? paste::check::screenshot(1600, 1000) : paste::check::screenshot(5000, 3000);
    if (picture) bytes = std::move(*picture);
  }
  if (bytes.empty()) {
    state.SkipWithError("no picture");
    return;
  }
  const auto folder = paste::paste_folder();
  std::string written;
  for (auto _ : state) {
    paste::Preparing preparing{"bench", folder, std::chrono::system_clock::now()};
    auto prepared = paste::prepare(paste::Source{paste::Source::Image{bytes}}, preparing);
    if (!prepared) {
      state.SkipWithError(prepared.error().c_str());
      break;
    }
    written = prepared->extension().string();
  }
  static const char* const labels[] = {"1600 x 1000 PNG unchanged (baseline)", "5000 x 3000 checkerboard", "5000 x 3000 photo"};
  state.SetLabel(std::string(labels[state.range(0)]) + " -> " + written);
  state.counters["source_MiB"] = static_cast<double>(bytes.size()) / 1048576.0;
}
BENCHMARK(BM_PreparePastedPicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
