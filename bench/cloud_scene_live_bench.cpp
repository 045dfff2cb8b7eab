// Live-stroke latency through the cloud scene on the real board, with a
// scripted room document in the process (so the figures are the client's
// own work, without the network): a pen stroke finished on the board until
// its create is written in the room and settled, and a stroke another
// participant created until this board shows it (the room intake, then the
// pump pass that reads its points; the wait for the 150 ms pump period is
// not counted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "../desktop/tests/workspace/cloud_scene/ink_support.h"
#include "kit/clock.h"
#include "scene/board/board.h"
#include "toolkit/toolkit.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace {

using nlohmann::ordered_json;
using quro_core::kit::Uuid;
using workspace::cloud_scene::CloudScene;
namespace model = quro_core::scene::model;

// Room calls whose only working part is the ink room.
class LiveCalls final : public workspace::cloud_scene::RoomCalls {
 public:
  using Json = quro_core::Result<ordered_json>;
  explicit LiveCalls(std::shared_ptr<const workspace::cloud_scene::ink::Room> room) : room_(std::move(room)) {}
  std::string identity() const override { return "live"; }
  Json insert(const quro_core::control::scene_replica::Source&, const Uuid&, const ordered_json&, std::string_view) const override {
    return quro_core::fail("unused");
  }
  Json move_object(workspace::cloud_scene::Collection, const Uuid&, std::string_view, const ordered_json&) const override {
    return quro_core::fail("unused");
  }
  Json remove(workspace::cloud_scene::Collection, const Uuid&, std::string_view) const override { return quro_core::fail("unused"); }
  Json minimize(const Uuid&, std::string_view, bool) const override { return quro_core::fail("unused"); }
  Json playback(const Uuid&, std::string_view, bool, std::uint64_t) const override { return quro_core::fail("unused"); }
  Json write(std::string_view, ordered_json) const override { return quro_core::fail("unused"); }
  Json snapshot() const override { return quro_core::fail("unused"); }
  quro_core::Result<workspace::cloud_scene::ClassStage> stage() const override { return quro_core::fail("unused"); }
  quro_core::Result<workspace::cloud_scene::ClassStage> set_stage(quro_core::control::materials::LessonStage) const override {
    return quro_core::fail("unused");
  }
  std::optional<workspace::cloud_scene::ink::Identity> ink_identity() const override {
    return workspace::cloud_scene::ink::Identity{"live", "", ""};
  }
  std::shared_ptr<const workspace::cloud_scene::ink::Room> ink_room() const override { return room_; }

 private:
  std::shared_ptr<const workspace::cloud_scene::ink::Room> room_;
};

struct LiveClass {
  LiveClass() {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.background_threads = 1;
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    app = toolkit::App::create(toolkit::headless_platform({}), options);
    board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
    scene = app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(board, "course", cx); });
    room->author = ink_testing::kInkMe;
    intake();
  }
  ~LiveClass() {
    scene = {};
    board = {};
  }
  void intake() {
    ordered_json document = room->scene();
    document["materials"] = ordered_json::array();
    document["liveVideos"] = ordered_json::array();
    document["texts"] = ordered_json::array();
    const ordered_json me = {{"id", ink_testing::kInkMe.to_string()}, {"version", "1"}, {"canWriteBoard", true}};
    scene.update(*app, [&](CloudScene& s, CloudScene::Context& cx) { s.update_room(calls, false, me, nullptr, nullptr, document, cx); });
  }

  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<scene::Board> board;
  toolkit::Entity<CloudScene> scene;
  std::shared_ptr<ink_testing::FakeRoom> room = std::make_shared<ink_testing::FakeRoom>();
  std::shared_ptr<LiveCalls> calls = std::make_shared<LiveCalls>(room);
};

void BM_BoardStrokeToRoomCreate(benchmark::State& state) {
  LiveClass c;
  c.app->run_until_idle();
  float y = 0;
  for (auto _ : state) {
    const std::size_t before = c.room->heads.size();
    y += 3;
    c.board.update(*c.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_tool(quro_core::model::Tool::Pen);
      b.model.begin(100, 100 + y);
      for (int i = 1; i <= 30; ++i) b.model.motion(100 + 5.0f * i, 100 + y + (i % 5));
      b.finish(cx);
    });
    c.app->run_until_idle();
    if (c.room->heads.size() != before + 1 || c.scene.read(*c.app).ink.pending()) {
      state.SkipWithError("the stroke was not created and settled");
      break;
    }
  }
}
BENCHMARK(BM_BoardStrokeToRoomCreate)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_RemoteCreateToBoard(benchmark::State& state) {
  LiveClass c;
  c.app->run_until_idle();
  std::uint32_t n = 0;
  for (auto _ : state) {
    const Uuid id = ink_testing::ink_id(++n, 0x30);
    c.room->put(id, ink_testing::kInkOther, static_cast<std::int32_t>(n), 30);
    c.intake();
    c.scene.update(*c.app, [](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
    c.app->run_until_idle();
    if (c.board.read(*c.app).model.doc.get(id) == nullptr) {
      state.SkipWithError("the remote stroke did not reach the board");
      break;
    }
  }
}
BENCHMARK(BM_RemoteCreateToBoard)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
