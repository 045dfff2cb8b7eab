// The ink history and undo and redo over it: bounds, the notices, whole
// steps only, a round trip through the scripted room, and a sweep over
// hundreds of strokes undone and redone through the room document's own
// reducer.
#include <gtest/gtest.h>

#include <cstdio>

#include "realtime/document/document.h"
#include "workspace/cloud_scene/ink/undo.h"
#include "workspace/cloud_scene/ink_support.h"

namespace {

// One-letter values are assigned as std::string: GCC 12 takes the
// assignment of a one-letter literal for an overlapping copy
// (-Wrestrict) in an optimised build.
using namespace std::string_literals;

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

  // A later batch of the same edit joins the top step; a stroke already in
  // it keeps its first placement before, and one back where it began leaves.
  ink::history::InkHistory joined;
  joined.record({{ink_id(1), "1", std::nullopt, kInkAt}, {ink_id(3), "1", kInkAt, kInkMoved}});
  joined.record({{ink_id(1), "2", kInkAt, kInkMoved}, {ink_id(2), "2", std::nullopt, kInkAt},
                 {ink_id(3), "2", kInkMoved, kInkAt}},
                true);
  ASSERT_EQ(joined.undo.size(), 1u);
  EXPECT_EQ(joined.undo.back(),
            (ink::history::Step{{ink_id(1), "2", std::nullopt, kInkMoved}, {ink_id(2), "2", std::nullopt, kInkAt}}));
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
      {"failed", [](ink::InkState& s) { s.error = "网络中断"; }, false, false, false, "请等当前笔迹保存完成后再撤销或重做"},
      {"drawing", [](ink::InkState&) {}, false, false, true, "请等当前笔迹保存完成后再撤销或重做"},
      {"nothing to redo", [](ink::InkState&) {}, true, false, false, "没有可撤销或重做的共享笔迹"},
      {"moved by someone else", [](ink::InkState& s) { s.heads[ink_id(1)].revision = "8"s; }, false, false, false,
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

// The room document itself behind the pump, its reducer deciding every
// write as the room does (a batch of more than 256 operations is refused);
// `refuse_batch` refuses that one ink batch (counted from 1) once;
// `written` runs after every write taken, as the room's scene reaches the
// client while a job of several writes would still be running.
class DocumentRoom final : public ink::Room {
 public:
  mutable Json document;
  mutable std::size_t largest = 0;  // operations of the largest batch written
  mutable std::size_t batches = 0;
  mutable std::size_t refuse_batch = 0;
  std::function<void()> written;
  std::string author = kInkMe.to_string();

  DocumentRoom() {
    Json joined = Json::object();
    joined["session"] = {{"id", ink_id(0xCCCC, 0xCC).to_string()}, {"status", "live"}, {"version", "1"}};
    joined["participants"] = Json::array({{{"id", author},
                                           {"role", "student"},
                                           {"status", "present"},
                                           {"version", "1"},
                                           {"canWriteBoard", true}}});
    document = quro_core::realtime::document::Document::create(joined);
  }

  quro_core::Result<Json> write(std::string_view path, Json body) const override {
    if (path == "ink/batch") {
      largest = std::max(largest, body["operations"].size());
      if (++batches == refuse_batch) return quro_core::fail("网络中断");
    }
    auto reply = quro_core::realtime::document::Document::apply(document, author, path, body, "2025-03-01T10:00:00Z",
                                                                Json::object());
    if (reply && written) written();
    return reply;
  }
  quro_core::Result<Json> snapshot() const override { return document["scene"]; }
  quro_core::Result<Json> ink_read(const Uuid& id) const override {
    return Json{{"head", nullptr}, {"points", document["inkContent"][id.to_string()]}};
  }

  // The strokes the room lists: id text -> placement.
  std::map<std::string, Json> placements() const {
    std::map<std::string, Json> out;
    for (const auto& head : document["scene"]["ink"]) out[head["id"].get<std::string>()] = head["placement"];
    return out;
  }
};

// The client's heads are exactly the room's: the same strokes at the same
// placements and revisions.
void ink_expect_same(const ink::InkState& state, const DocumentRoom& room) {
  std::map<std::string, std::pair<Json, std::string>> client;
  for (const auto& [id, head] : state.heads) {
    client[id.to_string()] = {quro_core::control::scene_replica::write_placement(head.placement), head.revision};
  }
  std::map<std::string, std::pair<Json, std::string>> shared;
  for (const auto& head : room.document["scene"]["ink"]) {
    shared[head["id"].get<std::string>()] = {head["placement"], head["revision"].get<std::string>()};
  }
  EXPECT_TRUE(client == shared) << client.size() << " strokes on the client, " << shared.size() << " in the room";
}

// An eraser sweep across `strokes` of four points, each cut into `pieces`
// (one or two) of two points, as change detection records it.
void ink_sweep(ink::InkState& state, std::uint32_t strokes, std::uint32_t pieces) {
  for (std::uint32_t i = 0; i < strokes; ++i) {
    const Uuid source = ink_id(i);
    state.desired[source] = std::nullopt;
    for (std::uint32_t k = 0; k < pieces; ++k) {
      const Uuid piece = ink_id(i * pieces + k, 0x30);
      pend_create(state, piece, 2);
      state.creates[piece].body["cut"] = {{"source", source.to_string()}, {"from", k * 2.0}, {"to", k * 2.0 + 1},
                                          {"offset", {{"x", 0}, {"y", 0}}}};
    }
  }
}

TEST(CloudSceneInkHistory, SweepOverHundredsOfStrokesUndoneAndRedoneWhole) {
  struct SweepCase {
    const char* name;
    std::uint32_t strokes;
    std::uint32_t pieces;      // of each stroke
    std::size_t refuse_batch;  // the undo's ink batch the room refuses once (0: none)
  };
  for (const SweepCase& c : {SweepCase{"every batch taken", 520, 2, 0},
                            SweepCase{"a batch of the undo refused once", 300, 1, 3}}) {
    SCOPED_TRACE(c.name);
    const std::uint32_t strokes = c.strokes;
    DocumentRoom room;
    HookLog log;
    ink::InkState state;
    state.enabled = true;
    state.participant = kInkMe;
    // The room intake takes in each new scene as it comes.
    room.written = [&] { state.observe(room.document["scene"]); };
    for (std::uint32_t i = 0; i < strokes; ++i) pend_create(state, ink_id(i), 4);
    drive_all(state, room, log);
    ASSERT_EQ(state.heads.size(), strokes);
    ASSERT_TRUE(state.error.empty()) << state.error;
    const auto drawn = room.placements();
    const std::size_t steps = state.history.undo.size();

    ink_sweep(state, strokes, c.pieces);
    drive_all(state, room, log);
    ASSERT_TRUE(state.error.empty()) << state.error;
    ASSERT_EQ(state.heads.size(), strokes * c.pieces) << "every stroke was cut";
    ASSERT_FALSE(state.heads.contains(ink_id(0)));
    const auto swept = room.placements();
    EXPECT_EQ(state.history.undo.size(), steps + 1) << "the sweep is one step, however many writes it took";
    ink_expect_same(state, room);

    // One undo takes the whole sweep back.
    const std::size_t before = room.batches;
    room.refuse_batch = c.refuse_batch == 0 ? 0 : before + c.refuse_batch;
    auto undone = ink::undo(state, false, false, false, ink_any_material);
    ASSERT_TRUE(undone.started) << undone.notice;
    drive_all(state, room, log);
    if (c.refuse_batch != 0) {
      ASSERT_EQ(state.error, "网络中断");
      EXPECT_EQ(ink::undo(state, false, false, false, ink_any_material).notice, "请等当前笔迹保存完成后再撤销或重做");
      ink::retry(state);
      drive_all(state, room, log);
    }
    ASSERT_TRUE(state.error.empty()) << state.error;
    EXPECT_TRUE(room.placements() == drawn) << "the strokes as they were drawn";
    EXPECT_EQ(state.history.undo.size(), steps);
    EXPECT_EQ(state.history.redo.size(), 1u);
    EXPECT_TRUE(state.desired.empty());
    ink_expect_same(state, room);

    // The redo finds every stroke at the revision the undo left.
    auto redone = ink::undo(state, true, false, false, ink_any_material);
    ASSERT_TRUE(redone.started) << redone.notice;
    drive_all(state, room, log);
    ASSERT_TRUE(state.error.empty()) << state.error;
    EXPECT_TRUE(room.placements() == swept) << "the pieces the sweep left";
    EXPECT_EQ(state.history.undo.size(), steps + 1);
    EXPECT_TRUE(state.history.redo.empty());
    ink_expect_same(state, room);
    EXPECT_LE(room.largest, ink::kBatchJobs);
  }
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
