// The cloud scene's pump and layout: the order of one pass, one job per
// pipeline, results dropped after the scene or its session went away, the
// layout job's reply checks, the room intake's permissions and the layout
// projection with its undo.
#include <algorithm>
#include <chrono>

#include "cloud_scene_support.h"

namespace cloud_scene_pump_tests {
namespace {

using namespace cloud_scene_testing;
using namespace std::chrono_literals;

const Uuid kMaterial = id_of(10);
const Uuid kAsset = id_of(11);
const Uuid kText = id_of(12);

// A teacher with one shared material on the board.
struct TeacherBoard : SceneHarness {
  // A member initializer, so the fake exists before the constructor body hands it to intake. Tests
  // set its answers afterwards and read back what was called.
  std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
  TeacherBoard() {
    intake(calls, true, me(), scene_record("4", ordered_json::array({material_record(kMaterial, kAsset, 10, 20)})));
  }
  // The user drags the material on the board to (x, y) and the board reports it.
  void drag_material(float x, float y) {
    // The material must be on the board, as the pointer is used unchecked. Moving the frame alone
    // tells the scene nothing; changed() is what reports it and lets a layout job start.
    on_board([&](scene::Board& b, auto& cx) {
      b.model.doc.get_mut(kMaterial)->frame.position = {x, y};
      b.changed(cx);
    });
  }
  // The first call creates the text at x; a later one replaces the content of the same object and
  // leaves its place alone, so x then has no effect.
  void type_text(const std::string& content, float x = 50) {
    on_board([&](scene::Board& b, auto& cx) {
      if (auto* held = b.model.doc.get_mut(kText)) {
        std::get<model::Text>(held->content).text = content;
      } else {
        b.model.doc.objects.push_back(model::BoardObject{kText, "文字", model::Text{content, 24, 0x26374B, false, model::TextFont::Sans},
                                                         model::Frame{{x, 60}, {200, 40}}, std::nullopt});
      }
      b.changed(cx);
    });
  }
};

// Confirms a move the way the room would: the requested x and y come back under a new scene
// revision, "5". Width, height and z order are those of material_record, not of the request.
ordered_json moved_reply(const ordered_json& argument) {
  ordered_json reply = material_record(kMaterial, kAsset, argument["placement"]["x"].get<float>(), argument["placement"]["y"].get<float>());
  reply["sceneRevision"] = "5";
  return reply;
}

// Text and layout are separate pipelines that can both be in flight, each with one job at a time.
// The calls list records the order in which the service saw them, which is what the test relies
// on.
TEST(CloudScenePump, OnePassWritesTextsBeforeLayoutAndStartsOneJobPerPipeline) {
  TeacherBoard h;
  // A write is answered with its own object, stamped with revision "7". If the argument has no
  // object, the answer starts from an empty one.
  h.calls->set_answer([](const std::string& call, const ordered_json& argument) -> Result<ordered_json> {
    if (call == "move") return moved_reply(argument);
    ordered_json committed = argument.value("object", ordered_json::object());
    committed["revision"] = "7";
    return committed;
  });
  // One board change with a new text and a moved material: the text step
  // writes first, then the layout job starts.
  h.on_board([&](scene::Board& b, auto& cx) {
    // Both edits are made before the single changed(), so one pass finds them together. With a
    // report after each edit, the order would show when they were made and not what the pump does
    // first.
    b.model.doc.get_mut(kMaterial)->frame.position = {300, 200};
    b.model.doc.objects.push_back(model::BoardObject{kText, "文字", model::Text{"甲", 24, 0x26374B, false, model::TextFont::Sans},
                                                     model::Frame{{50, 60}, {200, 40}}, std::nullopt});
    b.changed(cx);
  });
  // Further passes while both are in flight start nothing more.
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    // The first jobs have been started but not settled. If the pump ignored the active flag or
    // in_flight, these passes would add a second write or move to the calls checked below.
    s.pump(cx);
    s.pump(cx);
    EXPECT_TRUE(s.text.active);
    EXPECT_TRUE(s.replica.in_flight.has_value());
  });
  h.settle();
  EXPECT_EQ(h.calls->calls(), (std::vector<std::string>{"write", "move"}));
  const auto move = h.calls->arguments("move").at(0);
  // A move sends the whole placement, so the untouched size and z order travel with the new x and
  // y.
  EXPECT_EQ(move["placement"], ordered_json({{"x", 300}, {"y", 200}, {"width", 400}, {"height", 300}, {"zIndex", 0}}));
  // The expected revision is the material's own "1", not the scene's "4".
  EXPECT_EQ(move["expected"], "1");
  EXPECT_FALSE(h.state().replica.in_flight);
  EXPECT_FALSE(h.state().replica.failure);
  EXPECT_TRUE(h.state().text.pending.empty());
  // The revision from the reply is kept per text object.
  EXPECT_EQ(h.state().text.revisions.at(kText), "7");
  EXPECT_EQ(h.state().status(), "课堂已同步");
}

// The edit is put straight into pending, without a board change or a pump call, so nothing but the
// timer can send it. At 100 ms there is no call yet; at 100 + 60 = 160 ms the 150 ms mark has
// passed and the write is out.
TEST(CloudScenePump, TheLoopPumpsEvery150MillisecondsAfterCreation) {
  TeacherBoard h;
  h.with([](CloudScene& s, CloudScene::Context&) {
    s.text.pending.emplace(kText, workspace::cloud_scene::text::Pending{"0", {{"text", "甲"}}});
  });
  h.app().advance_clock(100ms);
  EXPECT_TRUE(h.calls->calls().empty());
  h.app().advance_clock(60ms);
  EXPECT_EQ(h.calls->calls(), std::vector<std::string>{"write"});
}

// A job can outlive what started it. The first part swaps the session under a running write, the
// second destroys the scene under a running move. In both the call itself still runs, and its
// result must change nothing.
TEST(CloudScenePump, AResultOfAnotherSessionOrAGoneSceneIsDropped) {
  {
    TeacherBoard h;
    h.type_text("甲");
    ASSERT_TRUE(h.state().text.active);
    // The room connection rejoined while the write ran.
    auto rejoined = std::make_shared<FakeCalls>("session\nconnection\n2");
    rejoined->set_answer([](const std::string&, const ordered_json&) -> Result<ordered_json> { return quro_core::fail("暂停"); });
    // The error has to be set before update_room. Otherwise the new connection could send the kept
    // edit at once, and the state left by the old result could not be looked at on its own.
    h.with([&](CloudScene& s, CloudScene::Context& cx) {
      // Held back by a failure of the new connection's first write until the
      // old result is in.
      s.text.error = "held";
      s.update_room(rejoined, true, me(), nullptr, nullptr, scene_record("4", ordered_json::array({material_record(kMaterial, kAsset, 10, 20)})), cx);
    });
    h.settle();
    // Dropping the result still has to free the pipeline. If active stayed set, the edit could not
    // go out again.
    EXPECT_FALSE(h.state().text.active);
    ASSERT_EQ(h.state().text.pending.size(), 1u) << "the edit stays and goes out again";
    // The edit is still based on revision "0". Had the old reply been applied, it would have left
    // a revision for kText and cleared the pending edit.
    EXPECT_EQ(h.state().text.pending.begin()->second.revision, "0");
    EXPECT_FALSE(h.state().text.revisions.contains(kText)) << "nothing of the old result was applied";
    // The retry lifts the held error, and the same edit goes to the new connection with the base
    // revision it had before.
    h.with([](CloudScene& s, CloudScene::Context& cx) { s.text_retry(cx); });
    h.settle();
    ASSERT_EQ(rejoined->arguments("write").size(), 1u);
    EXPECT_EQ(rejoined->arguments("write")[0]["expectedObjectRevision"], "0");
  }
  {
    TeacherBoard h;
    h.drag_material(40, 50);
    ASSERT_TRUE(h.state().replica.in_flight);
    auto board = h.board;
    // Lets go of the scene while its move is in flight. The board is a separate entity, so its
    // handle still works and the dragged position can be read from it.
    h.scene = {};
    h.settle();
    EXPECT_EQ(h.calls->calls(), std::vector<std::string>{"move"}) << "the write ran; no completion followed it";
    EXPECT_EQ(board.read(h.app()).model.doc.get(kMaterial)->frame.position.x, 40);
  }
}

// A reply that arrives is not yet a success: a removal must carry a usable scene revision and a
// move must return a material. The table separates malformed replies, which fail without a further
// read, from a refusal by the room, after which the scene is read again.
TEST(CloudScenePump, LayoutRepliesAreCheckedBeforeTheReplicaTakesThem) {
  struct Case {
    const char* name;
    bool removal;
    Result<ordered_json> reply;
    std::optional<std::string> failure;
    bool snapshot;  // the write failed in the room: the scene is read after it
  };
  // A scene revision has to be text holding a number that is not negative. "+7" passes, while the
  // number 7, "-7" and a missing field fail with the same message.
  const std::vector<Case> cases{
      {"removal with a plus sign", true, ordered_json{{"sceneRevision", "+7"}}, std::nullopt, false},
      {"removal without revision", true, ordered_json::object(), std::string(workspace::cloud_scene::kNoSceneRevision), false},
      {"removal with a numeric revision", true, ordered_json{{"sceneRevision", 7}}, std::string(workspace::cloud_scene::kNoSceneRevision), false},
      {"removal with a minus sign", true, ordered_json{{"sceneRevision", "-7"}}, std::string(workspace::cloud_scene::kNoSceneRevision), false},
      {"move that is no material", false, ordered_json{{"sceneRevision", "3"}}, std::string(workspace::cloud_scene::kBadMaterial), false},
      {"move refused by the room", false, quro_core::fail("对象已更新，请重试"), std::string("对象已更新，请重试"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TeacherBoard h;
    // The snapshot gets a well-formed scene in every case, so the failure checked below comes from
    // the write and not from the read that follows it.
    h.calls->set_answer([&](const std::string& call, const ordered_json&) -> Result<ordered_json> {
      if (call == "snapshot") return scene_record("4", ordered_json::array({material_record(kMaterial, kAsset, 10, 20)}));
      return c.reply;
    });
    // Taking the object off the board and reporting it is how a removal starts; a drag starts a
    // move. Both reach the same layout job.
    if (c.removal) {
      h.on_board([](scene::Board& b, auto& cx) {
        std::erase_if(b.model.doc.objects, [](const model::BoardObject& o) { return o.id == kMaterial; });
        b.changed(cx);
      });
    } else {
      h.drag_material(90, 90);
    }
    h.settle();
    const auto& replica = h.state().replica;
    if (c.failure) {
      ASSERT_TRUE(replica.failure);
      EXPECT_EQ(replica.failure->second, *c.failure);
      // Compares two booleans, so it also fails when a malformed reply is followed by a snapshot
      // that should not be there.
      EXPECT_EQ(h.calls->calls().back() == "snapshot", c.snapshot);
      EXPECT_EQ(h.state().status(), "保存失败 · 请在本课备课中重试");
    } else {
      EXPECT_FALSE(replica.failure);
      EXPECT_FALSE(replica.confirmed.contains(kMaterial));
      EXPECT_EQ(h.calls->calls().back(), "remove") << "a successful write reads nothing";
    }
  }
}

// The reply is a well-formed material that repeats the requested asset version but carries id 99,
// so it passes as a material and is turned down for its source.
TEST(CloudScenePump, AnInsertAnsweredForAnotherObjectFails) {
  TeacherBoard h;
  h.calls->set_answer([](const std::string& call, const ordered_json& argument) -> Result<ordered_json> {
    if (call != "insert") return ordered_json::object();
    auto reply = material_record(id_of(99), Uuid::parse(argument["assetVersionId"].get<std::string>()).value(), 0, 0);
    return reply;
  });
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    s.place(scene_replica::Proposal{scene_replica::File{id_of(20), id_of(90), id_of(91), id_of(92)}, "第二课"},
            scene_replica::Placement{0, 0, 400, 300, 0}, cx);
    s.pump(cx);
  });
  h.settle();
  ASSERT_TRUE(h.state().replica.failure);
  EXPECT_EQ(h.state().replica.failure->second, workspace::cloud_scene::kOtherSource);
  // The proposal asked for z 0, which the shared material already has, so the request goes out
  // with 0 + 1 = 1.
  EXPECT_EQ(h.calls->arguments("insert").at(0)["placement"]["zIndex"], 1) << "placed above the shared material";
}

TEST(CloudScenePump, PlaybackIsCappedAtTheConfirmedLengthAndReadsTheSceneAfter) {
  TeacherBoard h;
  auto video = material_record(kMaterial, kAsset, 10, 20);
  // The confirmed record gives a length of 60000 ms. The intent below asks for 61500, which is
  // past the end and is sent as 60000.
  video["playback"] = {{"playing", false}, {"positionMs", 0}, {"anchorAt", "2026-12-14T00:00:00Z"}, {"durationMs", 60000}};
  h.intake(h.calls, true, me(), scene_record("5", ordered_json::array({video})));
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.video_intent({kMaterial, 61500, false}, cx); });
  h.settle();
  ASSERT_EQ(h.calls->arguments("playback").size(), 1u);
  EXPECT_EQ(h.calls->arguments("playback")[0]["positionMs"], 60000);
  EXPECT_EQ(h.calls->calls().back(), "snapshot");
}

// Intents are kept per material, but at most one of them may be a play, since a new play takes the
// place of another material's waiting play. Pauses are not affected.
TEST(CloudScenePump, VideoIntentsKeepOneWaitingPlayAndNeedTheRightToOperateMaterials) {
  TeacherBoard h;
  const Uuid a = id_of(30), b = id_of(31), c = id_of(32);
  h.with([&](CloudScene& s, CloudScene::Context& cx) {
    // A job in flight keeps the intents waiting.
    s.replica.in_flight = scene_replica::Job{kMaterial, std::nullopt, "1", scene_replica::job_kind::Minimize{true}};
    // Traced: b waits to play; c waits to pause; the play of a removes b's and leaves c's; the
    // second play of a overwrites its position, 3000 becoming 4000. Two intents remain, a and c.
    s.video_intent({b, 1000, true}, cx);
    s.video_intent({c, 2000, false}, cx);
    s.video_intent({a, 3000, true}, cx);
    s.video_intent({a, 4000, true}, cx);
    ASSERT_EQ(s.replica.playback_intents.size(), 2u);
    EXPECT_TRUE(s.replica.playback_intents.at(a).playing);
    EXPECT_EQ(s.replica.playback_intents.at(a).position_ms, 4000u);
    EXPECT_FALSE(s.replica.playback_intents.at(c).playing);
  });
  SceneHarness student;
  auto calls = std::make_shared<FakeCalls>();
  // This participant may write on the board but not operate materials, and the intent is dropped
  // on arrival instead of waiting.
  student.intake(calls, false, me(true, false), scene_record("1"));
  student.with([&](CloudScene& s, CloudScene::Context& cx) {
    s.video_intent({a, 0, true}, cx);
    EXPECT_TRUE(s.replica.playback_intents.empty());
  });
}

// The loop redraws while an entry is being sent and stops by itself when none is. Calling tick
// twice must not start a second loop, which would show as two redraws in the first 200 ms.
TEST(CloudScenePump, TheRedrawLoopRunsOnceWhileSomethingIsSent) {
  SceneHarness h;
  int redraws = 0;
  auto watch = h.app().observe(h.scene, [&](toolkit::Entity<CloudScene>, toolkit::App&) { ++redraws; });
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    s.sending.push_back({});
    s.tick(cx);
    s.tick(cx);
  });
  h.app().advance_clock(200ms);
  EXPECT_EQ(redraws, 1);
  // An entry with an error no longer counts as being sent, although it stays in the list. The next
  // turn of the loop therefore ends it and clears ticking without a redraw.
  h.with([](CloudScene& s, CloudScene::Context&) { s.sending[0].error = "已取消"; });
  h.app().advance_clock(200ms);
  EXPECT_FALSE(h.state().ticking);
  h.app().advance_clock(600ms);
  EXPECT_EQ(redraws, 1) << "the loop ended without another redraw";
}

// --- intake and layout ---------------------------------------------------------------

TEST(CloudSceneIntake, PermissionsFollowTheAccessAndTheParticipantRecord) {
  // The inputs are access to the room, the role, and the participant's own record; can_edit and
  // write are the rights expected from them.
  struct Case {
    const char* name;
    bool access;
    bool teacher;
    ordered_json own;
    bool can_edit;
    bool write;
  };
  // A teacher with access may edit even when the record says no. A student depends on the record,
  // where the rights must be JSON booleans: the text "true" grants nothing. Without access,
  // neither the role nor the record helps.
  const std::vector<Case> cases{
      {"teacher refused materials in the record", true, true, me(true, false), true, true},
      {"student with the right", true, false, me(true, true), true, true},
      {"the right as text", true, false, {{"id", kMe.to_string()}, {"canEditMaterials", "true"}, {"canWriteBoard", "true"}}, false, false},
      {"no access", false, true, me(true, true), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneHarness h;
    // Having no calls object is how the intake learns that there is no access.
    h.intake(c.access ? std::make_shared<FakeCalls>() : nullptr, c.teacher, c.own, scene_record("1"));
    EXPECT_EQ(h.state().can_edit_materials, c.can_edit);
    EXPECT_EQ(h.state().ink.enabled, c.write);
    EXPECT_EQ(h.state().text.writable, c.write);
    // Playback follows the right to operate materials; moving them needs the teacher.
    EXPECT_EQ(h.shown().materials_editable, c.can_edit);
    EXPECT_EQ(h.shown().layout_editable, c.can_edit && c.teacher);
    // PDF paging follows the role alone here, so the teacher without access still has it.
    EXPECT_EQ(h.shown().pdf_paging, c.teacher);
  }
}

// The intent is put in directly and not pumped, so it is still unsent when access goes. It must
// not wait there and move the material once access returns.
TEST(CloudSceneIntake, LosingTheRightDropsLayoutIntents) {
  TeacherBoard h;
  h.with([](CloudScene& s, CloudScene::Context&) { s.replica.change(kMaterial, scene_replica::Placement{1, 2, 3, 4, 0}); });
  h.intake(nullptr, true, me(), scene_record("4", ordered_json::array({material_record(kMaterial, kAsset, 10, 20)})));
  EXPECT_TRUE(h.state().replica.layout_intents.empty());
  EXPECT_TRUE(h.state().live_sources.empty());
}

// The student holds the right to operate materials, so this is stopped by the role: a moved frame
// makes no layout intent and no call.
TEST(CloudSceneLayout, AStudentWhoMayOperateMaterialsMovesNothingShared) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  h.intake(calls, false, me(true, true), scene_record("4", ordered_json::array({material_record(kMaterial, kAsset, 10, 20)})));
  h.on_board([](scene::Board& b, auto& cx) {
    b.model.doc.get_mut(kMaterial)->frame.position = {300, 300};
    b.changed(cx);
  });
  h.settle();
  EXPECT_TRUE(h.state().replica.layout_intents.empty());
  EXPECT_TRUE(calls->calls().empty());
}


// Bringing to the front means one above the highest z in the scene. With z of 0, 1 and 2 the
// bottom material gets 3. With a top of 2147483647, the largest 32-bit value, adding one would
// overflow, so the result stays there.
TEST(CloudSceneLayout, BringingTheSelectedMaterialToTheFrontRaisesItOnceAndSaturates) {
  for (const std::int32_t top : {2, 2147483647}) {
    SCOPED_TRACE(top);
    SceneHarness h;
    auto calls = std::make_shared<FakeCalls>();
    // Refusing each call keeps the room from confirming a new z order, so the intents checked
    // below come from the board change alone.
    calls->set_answer([](const std::string&, const ordered_json&) -> Result<ordered_json> { return quro_core::fail("暂停"); });
    const Uuid a = id_of(40), b = id_of(41), c = id_of(42);
    h.intake(calls, true, me(),
             scene_record("4", ordered_json::array({material_record(a, id_of(50), 0, 0, top - 2), material_record(b, id_of(51), 10, 0, top - 1),
                                                   material_record(c, id_of(52), 20, 0, top)})));
    // The user selects the bottom material and brings it to the front.
    h.on_board([&](scene::Board& board, auto& cx) {
      board.model.set_target(a);
      auto& objects = board.model.doc.objects;
      auto found = std::find_if(objects.begin(), objects.end(), [&](const model::BoardObject& o) { return o.id == a; });
      // Moves a to the end of the list and keeps the order of the others. The list order is the
      // board's stacking order, so the last object is in front.
      std::rotate(found, found + 1, objects.end());
      board.changed(cx);
    });
    ASSERT_TRUE(h.state().replica.layout_intents.contains(a));
    EXPECT_EQ(h.state().replica.layout_intents.at(a)->z_index, top == 2 ? 3 : 2147483647);
    const auto intents = h.state().replica.layout_intents.size();
    // The same order is reported again. Material a is already in front, so it must not be raised
    // to 4 or add another intent.
    h.on_board([](scene::Board& board, auto& cx) { board.changed(cx); });
    EXPECT_EQ(h.state().replica.layout_intents.size(), intents);
    if (top == 2) {
      EXPECT_EQ(h.state().replica.layout_intents.at(a)->z_index, 3) << "a second change hands nothing more";
    }
  }
}

// Each case meets a different obstacle, and the notice must name that one. The student is refused
// for the role even though the record grants the right to operate materials.
TEST(CloudSceneLayout, UndoNoticesSayWhyNothingHappened) {
  struct Case {
    const char* name;
    bool teacher;
    bool drawing;
    const char* notice;
  };
  const std::vector<Case> cases{
      {"a student", false, false, "当前没有课件操作权限"},
      {"a stroke in progress", true, true, "请先结束当前绘制或拖动"},
      {"an empty history", true, false, "没有可撤销或重做的共享布局"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneHarness h;
    h.intake(std::make_shared<FakeCalls>(), c.teacher, me(true, true), scene_record("1"));
    if (c.drawing) {
      // begin() without an end leaves the stroke open, which is the state in which undo has to
      // wait.
      h.on_board([](scene::Board& board, auto&) {
        board.model.set_tool(quro_core::model::Tool::Pen);
        board.model.begin(10, 10);
      });
    }
    h.board.update(h.app(), [](scene::Board&, toolkit::Context<scene::Board>& cx) { cx.emit(scene::LayoutUndo{false}); });
    h.settle();
    EXPECT_EQ(h.state().notice, c.notice);
    EXPECT_EQ(h.shown().notice, c.notice);
  }
}

// Undo is an ordinary move back to the earlier placement. It shows on the board first and is then
// written like any other move, which is why the notice is checked before settling and the second
// call after it.
TEST(CloudSceneLayout, UndoOfAMoveWritesTheOldPlacementBack) {
  TeacherBoard h;
  h.calls->set_answer([](const std::string& call, const ordered_json& argument) -> Result<ordered_json> {
    if (call == "move") return moved_reply(argument);
    return ordered_json::object();
  });
  h.drag_material(300, 200);
  h.settle();
  h.board.update(h.app(), [](scene::Board&, toolkit::Context<scene::Board>& cx) { cx.emit(scene::LayoutUndo{false}); });
  EXPECT_EQ(h.state().notice, "已在本机撤销布局 · 正在同步");
  h.settle();
  const auto moves = h.calls->arguments("move");
  ASSERT_EQ(moves.size(), 2u);
  // The first move went to 300, and the second carries the x the material had before the drag.
  EXPECT_EQ(moves[1]["placement"]["x"], 10);
  EXPECT_EQ(h.shown().model.doc.get(kMaterial)->frame.position.x, 10) << "the board shows the restored place";
}

// The projection remembers what it last handed to the board and skips the update when the new list
// is equal. That keeps it from overwriting the board on each pass.
TEST(CloudSceneLayout, AnUnchangedDisplayListIsAppliedOnce) {
  TeacherBoard h;
  // A local, unshared nudge survives a projection that finds nothing new...
  h.on_board([](scene::Board& board, auto&) { board.model.doc.get_mut(kMaterial)->frame.position.x = 77; });
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.project(cx); });
  EXPECT_EQ(h.shown().model.doc.get(kMaterial)->frame.position.x, 77);
  // ...and is replaced once the lead changes.
  h.intake(h.calls, false, me(true, true), scene_record("4", ordered_json::array({material_record(kMaterial, kAsset, 10, 20)})));
  EXPECT_EQ(h.shown().model.doc.get(kMaterial)->frame.position.x, 10);
}

}  // namespace
}  // namespace cloud_scene_pump_tests
