// Shared ink through the cloud scene over the real board: a pen stroke
// becomes a create in the room and settles as a shared stroke, and the
// board's ink undo goes through the scene into a removal in the room; a
// refused write stops ink writes until it is discarded; a write's result is
// dropped once the connection changed or the scene went away; one undo
// takes back an eraser sweep over hundreds of strokes and one redo makes it
// again.
#include <algorithm>

#include "cloud_scene_support.h"
#include "workspace/cloud_scene/ink_support.h"

namespace cloud_scene_ink_tests {
namespace {

using namespace cloud_scene_testing;
using ink_testing::FakeRoom;

struct InkBoard {
  InkBoard() {
    room->author = kMe;
    calls->shared_ink = room;
    ordered_json scene = scene_record("5");
    scene["ink"] = ordered_json::array();
    h.intake(calls, false, me(true), scene);
    h.settle();
  }

  // A pen stroke drawn on the board; the id it got. Without `settle` its
  // write may still be running when this returns.
  Uuid draw(bool settle = true) {
    h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_tool(quro_core::model::Tool::Pen);
      b.model.begin(100, 100);
      b.model.motion(160, 140);
      b.model.motion(220, 120);
      b.finish(cx);
    });
    if (settle) h.settle();
    const auto& objects = h.shown().model.doc.objects;
    const auto stroke = std::find_if(objects.begin(), objects.end(),
                                     [](const model::BoardObject& o) { return std::holds_alternative<model::Ink>(o.content); });
    EXPECT_NE(stroke, objects.end());
    return stroke == objects.end() ? Uuid() : stroke->id;
  }

  SceneHarness h;
  std::shared_ptr<FakeRoom> room = std::make_shared<FakeRoom>();
  std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
};

TEST(CloudSceneInk, AStrokeOnTheBoardIsCreatedInTheRoomAndSettles) {
  InkBoard t;
  const Uuid stroke = t.draw();
  EXPECT_EQ(t.room->paths, (std::vector<std::string>{"ink"}));
  ASSERT_EQ(t.room->bodies.size(), 1u);
  EXPECT_EQ(t.room->bodies[0]["id"], stroke.to_string());
  EXPECT_EQ(t.room->bodies[0]["points"].size(), 3u);
  EXPECT_TRUE(t.room->heads.contains(stroke.to_string()));

  const auto& scene = t.h.state();
  EXPECT_FALSE(scene.ink.pending());
  EXPECT_TRUE(scene.ink.error.empty());
  EXPECT_TRUE(scene.ink.heads.contains(stroke));
  EXPECT_TRUE(scene.unsaved().empty());
  // The board shows it as a shared stroke this participant may still change.
  EXPECT_TRUE(t.h.shown().shared_inks.contains(stroke));
  EXPECT_NE(t.h.shown().model.doc.get(stroke), nullptr);
}

TEST(CloudSceneInk, TheBoardsInkUndoRemovesTheStrokeInTheRoom) {
  InkBoard t;
  const Uuid stroke = t.draw();
  ASSERT_TRUE(t.room->heads.contains(stroke.to_string()));

  t.h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.undo(false, cx); });
  t.h.settle();
  ASSERT_EQ(t.room->paths.size(), 2u);
  EXPECT_EQ(t.room->paths[1], "ink/" + stroke.to_string() + "/remove");
  EXPECT_FALSE(t.room->heads.contains(stroke.to_string()));
  EXPECT_EQ(t.h.shown().model.doc.get(stroke), nullptr);
  EXPECT_FALSE(t.h.state().ink.pending());
  EXPECT_FALSE(t.h.state().notice.empty());
}

TEST(CloudSceneInk, ASweepOverHundredsOfStrokesIsUndoneAndRedoneByOnePressEach) {
  InkBoard t;
  // The pump's later passes, each after the one before ended.
  const auto saved = [&] {
    for (int pass = 0; pass < 50 && (t.h.state().ink.pending() || t.h.state().ink.active); ++pass) {
      t.h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
      t.h.settle();
    }
  };
  constexpr int kRows = 12;
  constexpr int kColumns = 25;
  t.h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_tool(quro_core::model::Tool::Pen);
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        const float x = 20 + static_cast<float>(column) * 40;
        const float y = 20 + static_cast<float>(row) * 40;
        b.model.begin(x, y);
        b.model.motion(x + 10, y + 8);
        b.model.motion(x + 20, y + 16);
        b.model.motion(x + 30, y + 24);
        b.finish(cx);
      }
    }
  });
  t.h.settle();
  saved();
  const auto ink_count = [&] {
    return std::count_if(t.h.shown().model.doc.objects.begin(), t.h.shown().model.doc.objects.end(),
                         [](const model::BoardObject& o) { return std::holds_alternative<model::Ink>(o.content); });
  };
  ASSERT_EQ(t.room->heads.size(), static_cast<std::size_t>(kRows * kColumns));
  const auto drawn = t.room->heads;
  // One eraser sweep through the middle of every row.
  t.h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_tool(quro_core::model::Tool::Eraser);
    b.model.begin(5, 32);
    for (int row = 0; row < kRows; ++row) {
      const float y = 32 + static_cast<float>(row) * 40;
      for (float x = 5; x <= 1030; x += 6) {
        (void)b.model.erase_to([](const Uuid&) { return true; }, row % 2 == 0 ? x : 1035 - x, y);
      }
      const float end = row % 2 == 0 ? 1030 : 5;
      for (float down = 4; down <= 40 && row + 1 < kRows; down += 4) {
        (void)b.model.erase_to([](const Uuid&) { return true; }, end, y + down);
      }
    }
    b.finish(cx);
  });
  t.h.settle();
  saved();
  ASSERT_TRUE(t.h.state().ink.error.empty()) << t.h.state().ink.error;
  ASSERT_FALSE(t.room->heads.contains(drawn.begin()->first)) << "the sweep cut every stroke";
  const auto swept = t.room->heads;
  const auto pieces = ink_count();

  t.h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.undo(false, cx); });
  t.h.settle();
  saved();
  EXPECT_EQ(t.h.state().notice, "已在本机撤销笔迹 · 正在同步");
  EXPECT_TRUE(t.h.state().ink.error.empty()) << t.h.state().ink.error;
  EXPECT_EQ(t.room->heads.size(), drawn.size());
  for (const auto& [id, head] : drawn) EXPECT_TRUE(t.room->heads.contains(id)) << id;
  EXPECT_EQ(ink_count(), static_cast<std::ptrdiff_t>(drawn.size()));

  t.h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.undo(true, cx); });
  t.h.settle();
  saved();
  EXPECT_EQ(t.h.state().notice, "已在本机重做笔迹 · 正在同步");
  EXPECT_TRUE(t.h.state().ink.error.empty()) << t.h.state().ink.error;
  EXPECT_EQ(t.room->heads.size(), swept.size());
  for (const auto& [id, head] : swept) EXPECT_TRUE(t.room->heads.contains(id)) << id;
  EXPECT_EQ(ink_count(), pieces);
}

TEST(CloudSceneInk, ARefusedCreateIsShownAndDiscardTakesTheStrokeOffTheBoard) {
  InkBoard t;
  t.room->refuse = [](const std::string& path) -> std::optional<std::string> {
    if (path == "ink") return "对象 ID 已使用";
    return std::nullopt;
  };
  const Uuid stroke = t.draw();
  EXPECT_EQ(t.room->paths, (std::vector<std::string>{"ink"}));
  EXPECT_EQ(t.h.state().ink.error, "对象 ID 已使用");
  EXPECT_TRUE(t.h.state().ink_status().pending);
  EXPECT_EQ(t.h.state().unsaved(), (std::vector<std::string>{"笔迹"}));
  EXPECT_EQ(t.h.state().status(), "保存失败 · 请点左下角「同步问题」重试");
  // Pump passes write nothing more until the user decides.
  t.h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
  t.h.settle();
  EXPECT_EQ(t.room->paths.size(), 1u);

  t.h.with([](CloudScene& s, CloudScene::Context& cx) { s.ink_discard(cx); });
  t.h.settle();
  EXPECT_EQ(t.room->paths.size(), 1u) << "a discard re-reads, it writes nothing";
  EXPECT_TRUE(t.h.state().ink.error.empty());
  EXPECT_FALSE(t.h.state().ink_status().pending);
  EXPECT_FALSE(t.h.state().ink.refresh);
  EXPECT_EQ(t.h.shown().model.doc.get(stroke), nullptr);
}

TEST(CloudSceneInk, AWriteWhoseConnectionChangedOrWhoseSceneWentIsDropped) {
  {
    InkBoard t;
    const Uuid stroke = t.draw(false);
    // The room connection rejoined while the create ran: a new connection
    // with a room view of its own.
    auto rejoined_room = std::make_shared<FakeRoom>();
    rejoined_room->author = kMe;
    auto rejoined = std::make_shared<FakeCalls>("session\nconnection\n2");
    rejoined->shared_ink = rejoined_room;
    ordered_json scene = scene_record("6");
    scene["ink"] = ordered_json::array();
    t.h.intake(rejoined, false, me(true), scene);
    t.h.settle();
    EXPECT_EQ(t.room->paths, (std::vector<std::string>{"ink"})) << "the old write ran";
    EXPECT_FALSE(t.h.state().ink.active);
    EXPECT_FALSE(t.h.state().ink.heads.contains(stroke)) << "nothing of the old reply was taken in";
    EXPECT_TRUE(t.h.state().ink.creates.contains(stroke)) << "the stroke still waits to be written";
    EXPECT_TRUE(t.h.state().ink.error.empty());
    // The next pass writes it through the new connection.
    t.h.with([](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
    t.h.settle();
    EXPECT_EQ(rejoined_room->paths, (std::vector<std::string>{"ink"}));
    EXPECT_TRUE(t.h.state().ink.heads.contains(stroke));
    EXPECT_FALSE(t.h.state().ink.pending());
  }
  {
    InkBoard t;
    const Uuid stroke = t.draw(false);
    auto board = t.h.board;
    t.h.scene = {};
    t.h.settle();
    EXPECT_EQ(t.room->paths, (std::vector<std::string>{"ink"})) << "the write ran; no completion followed it";
    EXPECT_NE(board.read(t.h.app()).model.doc.get(stroke), nullptr);
  }
}

}  // namespace
}  // namespace cloud_scene_ink_tests
