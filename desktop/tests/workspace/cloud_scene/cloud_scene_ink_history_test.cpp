// The ink history and undo and redo over it: bounds, the notices, whole
// steps only, and a round trip through the scripted room.
#include <gtest/gtest.h>

#include <cstdio>

#include "workspace/cloud_scene/ink/undo.h"
#include "workspace/cloud_scene/ink_support.h"

namespace {

using namespace ink_testing;
using ink::history::Change;

const ink::Placement kInkAt{10, 20, 100, 50, 0};
const ink::Placement kInkMoved{40, 20, 100, 50, 0};

bool ink_any_material(const Uuid&) { return true; }

TEST(CloudSceneInkHistory, RecordBoundsAndRedoReset) {
  ink::history::InkHistory history;
  for (std::uint32_t i = 0; i < 129; ++i) history.record({{ink_id(i), "1", std::nullopt, kInkAt}});
  EXPECT_EQ(history.undo.size(), 128u);
  EXPECT_EQ(history.undo.front().front().id, ink_id(1)) << "the oldest went";
  history.redo.push_back({{ink_id(500), "1", kInkAt, std::nullopt}});
  history.record({{ink_id(600), "1", kInkAt, kInkAt}});
  EXPECT_EQ(history.redo.size(), 1u) << "a write that changes nothing records nothing";
  history.record({{ink_id(601), "1", kInkAt, kInkMoved}});
  EXPECT_TRUE(history.redo.empty());

  ink::history::InkHistory empty;
  EXPECT_EQ(empty.begin(false, {}).error(), "没有可撤销或重做的共享操作");
  // forget removes whole steps, other strokes with them.
  ink::history::InkHistory two;
  two.record({{ink_id(1), "1", std::nullopt, kInkAt}, {ink_id(2), "1", std::nullopt, kInkAt}});
  two.record({{ink_id(3), "1", std::nullopt, kInkAt}});
  two.forget(ink_id(2));
  EXPECT_EQ(two.ids(), (std::set<Uuid>{ink_id(3)}));
}

// A state holding one own shared stroke moved from kInkAt to kInkMoved by this
// participant, at revision "7".
ink::InkState ink_moved_once() {
  ink::InkState state;
  state.enabled = true;
  state.participant = kInkMe;
  Json head = head_json(ink_id(1), kInkMe, "7");
  head["placement"] = placement_json(40, 20, 100, 50, 0);
  state.heads[ink_id(1)] = *ink::read_head(head);
  state.content[ink_id(1)] = model::SharedPoints({{0, 0}, {1, 1}});
  state.history.record({{ink_id(1), "7", kInkAt, kInkMoved}});
  return state;
}

TEST(CloudSceneInkHistory, UndoNotices) {
  struct NoticeCase {
    const char* name;
    std::function<void(ink::InkState&)> setup;
    bool redo;
    bool teacher;
    bool gesture;
    std::string notice;
  };
  const std::vector<NoticeCase> cases = {
      {"undo", [](ink::InkState&) {}, false, false, false, "已在本机撤销笔迹 · 正在同步"},
      {"no right", [](ink::InkState& s) { s.enabled = false; }, false, false, false, "当前没有标注权限"},
      {"saving", [](ink::InkState& s) { pend_create(s, ink_id(9), 2); }, false, false, false,
       "请等当前笔迹保存完成后再撤销或重做"},
      {"in flight", [](ink::InkState& s) { s.active = true; }, false, false, false, "请等当前笔迹保存完成后再撤销或重做"},
      {"failed", [](ink::InkState& s) { s.error = "x"; }, false, false, false, "请等当前笔迹保存完成后再撤销或重做"},
      {"drawing", [](ink::InkState&) {}, false, false, true, "请等当前笔迹保存完成后再撤销或重做"},
      {"nothing to redo", [](ink::InkState&) {}, true, false, false, "没有可撤销或重做的共享笔迹"},
      {"moved by someone else", [](ink::InkState& s) { s.heads[ink_id(1)].revision = "8"; }, false, false, false,
       "该对象已有后续修改，未覆盖新状态"},
      {"not own", [](ink::InkState& s) { s.heads[ink_id(1)].author_participant_id = kInkOther; }, false, false, false,
       "只能撤销自己的笔迹"},
      {"teacher undoes another's", [](ink::InkState& s) { s.heads[ink_id(1)].author_participant_id = kInkOther; }, false,
       true, false, "已在本机撤销笔迹 · 正在同步"},
      {"points loading", [](ink::InkState& s) { s.content.clear(); }, false, false, false, "请等待笔迹加载完成"},
      {"parent removed", [](ink::InkState& s) { s.heads[ink_id(1)].parent_id = ink_id(70, 0x70); }, false, false, false,
       "父课件已删除，不能恢复其笔迹"},
  };
  const auto confirmed = [](const Uuid& id) { return id != ink_id(70, 0x70); };
  for (const auto& c : cases) {
    auto state = ink_moved_once();
    c.setup(state);
    auto outcome = ink::undo(state, c.redo, c.teacher, c.gesture, confirmed);
    EXPECT_EQ(outcome.notice, c.notice) << c.name;
    EXPECT_EQ(outcome.started, c.notice.starts_with("已在本机")) << c.name;
    EXPECT_FALSE(state.history.is_open() && !outcome.started) << c.name;
  }
  // A step changed since is forgotten, so the next undo finds the next one.
  auto state = ink_moved_once();
  state.heads[ink_id(1)].revision = "8";
  (void)ink::undo(state, false, false, false, ink_any_material);
  EXPECT_EQ(ink::undo(state, false, false, false, ink_any_material).notice, "没有可撤销或重做的共享笔迹");
  // A removed parent forgets the stroke's history too.
  auto orphan = ink_moved_once();
  orphan.heads[ink_id(1)].parent_id = ink_id(70, 0x70);
  (void)ink::undo(orphan, false, false, false, confirmed);
  EXPECT_TRUE(orphan.history.undo.empty());
}

TEST(CloudSceneInkHistory, PartlyRefusedStepWritesNothing) {
  // One step over two strokes: this participant's and another's.
  ink::InkState state;
  state.enabled = true;
  state.participant = kInkMe;
  for (const auto& [id, author] : {std::pair(ink_id(1), kInkMe), std::pair(ink_id(2), kInkOther)}) {
    Json head = head_json(id, author, "7");
    head["placement"] = placement_json(40, 20, 100, 50, 0);
    state.heads[id] = *ink::read_head(head);
    state.content[id] = model::SharedPoints({{0, 0}, {1, 1}});
  }
  state.history.record({{ink_id(1), "7", kInkAt, kInkMoved}, {ink_id(2), "7", kInkAt, kInkMoved}});
  auto outcome = ink::undo(state, false, false, false, ink_any_material);
  EXPECT_EQ(outcome.notice, "只能撤销自己的笔迹");
  EXPECT_TRUE(state.desired.empty()) << "the first stroke's placement stays unrecorded";
  EXPECT_FALSE(state.history_job);
  EXPECT_FALSE(state.history.is_open());
  EXPECT_FALSE(state.changes());
  EXPECT_EQ(state.history.undo.size(), 1u) << "the step stays for a later try";
}

TEST(CloudSceneInkHistory, UndoAndRedoRoundTripThroughTheRoom) {
  FakeRoom room;
  room.author = kInkMe;
  HookLog log;
  ink::InkState state;
  state.enabled = true;
  state.participant = kInkMe;
  pend_create(state, ink_id(1), 3);
  drive_all(state, room, log);
  ASSERT_TRUE(state.heads.contains(ink_id(1)));
  ASSERT_EQ(state.history.undo.size(), 1u);

  // Erase it, then undo the erase: a restore, shown at once.
  state.desired[ink_id(1)] = std::nullopt;
  drive_all(state, room, log);
  ASSERT_FALSE(state.heads.contains(ink_id(1)));
  ASSERT_TRUE(state.archive.contains(ink_id(1)));
  ASSERT_EQ(state.history.undo.size(), 2u);
  auto undone = ink::undo(state, false, false, false, ink_any_material);
  ASSERT_TRUE(undone.started) << undone.notice;
  ASSERT_TRUE(state.history_job);
  EXPECT_EQ(kind_of(*state.history_job), "restore");
  EXPECT_TRUE(state.desired.at(ink_id(1)).has_value());
  drive_all(state, room, log);
  EXPECT_TRUE(state.heads.contains(ink_id(1)));
  EXPECT_EQ(state.history.redo.size(), 1u);
  EXPECT_EQ(state.history.undo.size(), 1u);
  EXPECT_TRUE(state.desired.empty());

  // Redo the erase: it expects the revision the restore returned.
  auto redone = ink::undo(state, true, false, false, ink_any_material);
  ASSERT_TRUE(redone.started) << redone.notice;
  EXPECT_EQ(kind_of(*state.history_job), "remove");
  EXPECT_EQ(std::get<ink::job::Remove>(state.history_job->kind).revision, state.heads.at(ink_id(1)).revision);
  drive_all(state, room, log);
  EXPECT_FALSE(state.heads.contains(ink_id(1)));
  EXPECT_EQ(state.history.undo.size(), 2u);
  // Undo of the very first step (the create) after undoing the erase again.
  ASSERT_TRUE(ink::undo(state, false, false, false, ink_any_material).started);
  drive_all(state, room, log);
  ASSERT_TRUE(ink::undo(state, false, false, false, ink_any_material).started);
  EXPECT_EQ(kind_of(*state.history_job), "remove");
  drive_all(state, room, log);
  EXPECT_FALSE(state.heads.contains(ink_id(1)));
  EXPECT_EQ(state.history.redo.size(), 2u);
  EXPECT_TRUE(state.error.empty());
}

TEST(CloudSceneInkHistory, CheckRunsPrintEveryAttempt) {
  auto state = ink_moved_once();
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  (void)ink::undo(state, true, false, false, ink_any_material, trace);
  (void)ink::undo(state, false, false, false, ink_any_material, trace);
  std::rewind(trace);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), trace));
  std::fclose(trace);
  EXPECT_EQ(text,
            "INK_HISTORY_ATTEMPT redo=true notice=没有可撤销或重做的共享笔迹 heads=1 archive=0 content=1 active=false pending=false\n"
            "INK_HISTORY_ATTEMPT redo=false notice=已在本机撤销笔迹 · 正在同步 heads=1 archive=0 content=1 active=false pending=true\n");
}

}  // namespace
