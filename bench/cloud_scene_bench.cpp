// The cloud scene's idle pump pass: a class at rest (40 shared materials, 200
// shared texts on the board, a playing video, nothing pending) pumped as the
// 150 ms loop does. Every step should find nothing to do and touch nothing.
// The fitting pass the room view's 500 ms loop runs, with 8 freshly inserted
// materials whose content is not loaded yet, should be as cheap.
#include <benchmark/benchmark.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "scene/board/board.h"
#include "toolkit/toolkit.h"
#include "unused_room_calls.h"
#include "workspace/cloud_scene/cloud_scene.h"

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

}  // namespace
