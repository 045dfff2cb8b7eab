// The cloud scene's idle pump pass: a class at rest (40 shared materials, 200
// shared texts on the board, a playing video, nothing pending) pumped as the
// 150 ms loop does. Every step should find nothing to do and touch nothing.
// The fitting pass the room view's 500 ms loop runs, with 8 freshly inserted
// materials whose content is not loaded yet, should be as cheap.
// A 4000 × 3000 photo read as a shared picture's content, to its thumbnail
// (and its 1024-pixel picture when it is among the front objects), beside
// the plain decode of the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/room/state.h"
#include "kit/clock.h"
#include "scene/board/board.h"
#include "scene/board/pictures.h"
#include "toolkit/toolkit.h"
#include "unused_room_calls.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/loading.h"

#include "photo_jpeg.h"

namespace {

using nlohmann::ordered_json;
using quro_core::kit::Uuid;
using workspace::cloud_scene::CloudScene;

Uuid pump_bench_id(std::uint32_t n, std::uint8_t family) {
  Uuid::Bytes bytes{};
  bytes[0] = family;
  bytes[1] = static_cast<std::uint8_t>(n >> 8);
  bytes[2] = static_cast<std::uint8_t>(n);
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

void BM_CloudSceneIdlePump(benchmark::State& state) {
  quro_core::kit::VirtualClock clock;
  toolkit::AppOptions options;
  options.clock = &clock;
  options.background_threads = 1;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  auto app = toolkit::App::create(toolkit::headless_platform({}), options);
  auto board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
  auto scene = app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(board, "course", cx); });
  const double now_ms = std::chrono::duration<double, std::milli>(clock.wall().time_since_epoch()).count();
  ordered_json materials = ordered_json::array();
  for (std::uint32_t i = 0; i < 40; ++i) {
    ordered_json material = {{"id", pump_bench_id(i, 1).to_string()},
                             {"assetVersionId", pump_bench_id(i, 2).to_string()},
                             {"manifestId", pump_bench_id(i, 3).to_string()},
                             {"sourcePreparationSnapshotId", pump_bench_id(i, 4).to_string()},
                             {"sourceItemId", pump_bench_id(i, 5).to_string()},
                             {"placement", {{"x", 30 * i}, {"y", 20 * i}, {"width", 400}, {"height", 300}, {"zIndex", i}}},
                             {"sceneRevision", "3"}};
    if (i == 0) {
      material["playback"] = {{"playing", true}, {"positionMs", 0}, {"anchorAt", "2026-12-14T00:00:00Z"}, {"durationMs", 600000}};
    }
    materials.push_back(std::move(material));
  }
  ordered_json texts = ordered_json::array();
  for (std::uint32_t i = 0; i < 200; ++i) {
    texts.push_back({{"id", pump_bench_id(i, 6).to_string()},
                     {"revision", "2"},
                     {"placement", {{"x", 10 * i}, {"y", 5 * i}, {"width", 200}, {"height", 40}, {"zIndex", 0}}},
                     {"text", "第" + std::to_string(i) + "条"},
                     {"fontSize", 24},
                     {"color", 2504523},
                     {"bold", false}});
  }
  const ordered_json room = {{"revision", "9"},         {"materials", materials}, {"liveVideos", ordered_json::array()},
                             {"texts", texts},          {"_receiptTimeMs", now_ms}, {"_serverAtReceiptMs", now_ms}};
  const ordered_json me = {{"id", pump_bench_id(1, 9).to_string()}, {"version", "1"}, {"canWriteBoard", true}};
  scene.update(*app, [&](CloudScene& s, CloudScene::Context& cx) {
    s.update_room(std::make_shared<UnusedRoomCalls>("idle"), true, me, nullptr, nullptr, room, cx);
  });
  app->run_until_idle();
  const auto waiting = static_cast<std::uint32_t>(state.range(0));
  scene.update(*app, [&](CloudScene& s, CloudScene::Context&) {
    for (std::uint32_t i = 0; i < waiting; ++i) s.inserted.emplace(pump_bench_id(i, 1), std::nullopt);
  });
  for (auto _ : state) {
    scene.update(*app, [](CloudScene& s, CloudScene::Context& cx) {
      s.pump(cx);
      s.fit_inserted(cx);
    });
  }
  if (scene.read(*app).inserted.size() != waiting) state.SkipWithError("a material without content was fitted");
  if (!scene.read(*app).unsaved().empty()) state.SkipWithError("the idle class had pending work");
}
BENCHMARK(BM_CloudSceneIdlePump)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

// What the room does with each new published state at a 90-minute lesson's
// end (1,075 strokes on the board, 500 chat lines): the copy of the state
// that the room view takes from the engine (`Handle::state`), its
// comparison with the one shown (`same_shown`), and the cloud scene's intake
// of the board (`update_room`) after one more stroke. Every part reads the
// whole board: the counters give each part's share of a new state.
void BM_RoomStateIntakeAtLessonEnd(benchmark::State& state) {
  quro_core::kit::VirtualClock clock;
  toolkit::AppOptions options;
  options.clock = &clock;
  options.background_threads = 1;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  auto app = toolkit::App::create(toolkit::headless_platform({}), options);
  auto board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
  auto scene = app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(board, "course", cx); });
  const double now_ms = std::chrono::duration<double, std::milli>(clock.wall().time_since_epoch()).count();
  const std::string author = pump_bench_id(1, 9).to_string();
  const auto stroke = [&](std::uint32_t i) {
    return ordered_json{{"id", pump_bench_id(i, 7).to_string()},
                        {"placement", {{"x", (i % 40) * 25.5}, {"y", (i / 40) * 18.25}, {"width", 30}, {"height", 18},
                                       {"zIndex", i}}},
                        {"size", {{"x", 30}, {"y", 18}}},
                        {"width", 3.5},
                        {"color", 2524030},
                        {"revision", std::to_string(i + 1)},
                        {"authorParticipantId", author}};
  };
  quro_core::control::room::State published;
  published.scene = {{"revision", "1075"},         {"materials", ordered_json::array()},
                     {"liveVideos", ordered_json::array()}, {"texts", ordered_json::array()},
                     {"ink", ordered_json::array()}, {"_receiptTimeMs", now_ms},
                     {"_serverAtReceiptMs", now_ms}};
  for (std::uint32_t i = 0; i < 1075; ++i) published.scene["ink"].push_back(stroke(i));
  for (int i = 0; i < 500; ++i) {
    published.messages.push_back({{"id", pump_bench_id(static_cast<std::uint32_t>(i), 8).to_string()},
                                  {"senderParticipantId", author},
                                  {"text", "第" + std::to_string(i) + "句：同学们看这里，我们再读一遍这一段。"},
                                  {"createdAt", "2027-01-02T10:00:00.000Z"},
                                  {"status", "visible"},
                                  {"version", "1"}});
  }
  const ordered_json me = {{"id", author}, {"version", "1"}, {"canWriteBoard", true}};
  const auto calls = std::make_shared<UnusedRoomCalls>("lesson");
  scene.update(*app, [&](CloudScene& s, CloudScene::Context& cx) {
    s.update_room(calls, true, me, nullptr, nullptr, published.scene, cx);
  });
  app->run_until_idle();
  quro_core::control::room::State shown = published;
  double copy_ns = 0;
  double compare_ns = 0;
  double intake_ns = 0;
  std::uint32_t next = 1075;
  const auto since = [](std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
  };
  for (auto _ : state) {
    state.PauseTiming();
    published.scene["ink"].push_back(stroke(next));
    published.scene["revision"] = std::to_string(++next);
    ++published.version;
    state.ResumeTiming();
    auto began = std::chrono::steady_clock::now();
    quro_core::control::room::State fresh = published;
    copy_ns += since(began);
    began = std::chrono::steady_clock::now();
    const bool same = quro_core::control::room::same_shown(fresh, shown);
    compare_ns += since(began);
    benchmark::DoNotOptimize(same);
    began = std::chrono::steady_clock::now();
    scene.update(*app, [&](CloudScene& s, CloudScene::Context& cx) {
      s.update_room(calls, true, me, nullptr, nullptr, fresh.scene, cx);
    });
    intake_ns += since(began);
    state.PauseTiming();
    shown = std::move(fresh);
    state.ResumeTiming();
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["state_copy_ms"] = copy_ns / rounds / 1e6;
  state.counters["same_shown_ms"] = compare_ns / rounds / 1e6;
  state.counters["cloud_intake_ms"] = intake_ns / rounds / 1e6;
}
BENCHMARK(BM_RoomStateIntakeAtLessonEnd)->Unit(benchmark::kMillisecond)->Iterations(100);

// The baselines: libjpeg's plain decode of the whole 12-megapixel picture,
// and the board's picture decode that the content read starts with (to at
// most 2048 pixels a side).
void BM_PhotoJpegPlainDecode(benchmark::State& state) {
  const auto bytes = photo_jpeg();
  std::vector<std::uint8_t> pixels(std::size_t{4000} * 3000 * 3);
  for (auto _ : state) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &pixels[static_cast<std::size_t>(info.output_scanline) * info.output_width * 3];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PhotoJpegPlainDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhotoJpegBoardDecode(benchmark::State& state) {
  const auto bytes = photo_jpeg();
  for (auto _ : state) {
    auto picture = scene::pictures::decode(std::span<const std::uint8_t>(bytes));
    if (!picture || picture->raster.width != 2048) state.SkipWithError("the photo did not decode");
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_PhotoJpegBoardDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 1: the material is among the front objects.
void BM_PhotoJpegReadContent(benchmark::State& state) {
  const auto photo = photo_jpeg();
  const std::string bytes(photo.begin(), photo.end());
  const ordered_json manifest = {{"kind", "image"}};
  const bool front = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = bytes;
    state.ResumeTiming();
    auto loaded = workspace::cloud_scene::read_content(manifest, std::move(copy), "照片", front);
    const auto* image = loaded ? std::get_if<workspace::cloud_scene::loaded::Image>(&*loaded) : nullptr;
    if (image == nullptr || image->texture.thumbnail == nullptr || (image->texture.full != nullptr) != front) {
      state.SkipWithError("the photo did not become its textures");
    }
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_PhotoJpegReadContent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
