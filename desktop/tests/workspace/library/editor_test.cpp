// The preparation editor on the screen against the local test service:
// drags and steps between stages, adding library assets, minutes, goals and
// notes, and the busy guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/library/item_order.h"
#include "workspace/library/library_support.h"

namespace {

using desktop_testing::kStudio;
using desktop_testing::ready_asset;
using nlohmann::ordered_json;
using workspace::library::LibraryView;
namespace materials = quro_core::control::materials;
using Stage = materials::LessonStage;

// The label and the three source ids are derived from the id, so "A" gets asset-A, v-A and m-A,
// and two items made from the same arguments compare equal. The tests seed no assets under these
// ids; the items exist in the working copy alone.
materials::Item prep_item(std::string id, Stage stage, std::optional<std::string> note = std::nullopt) {
  materials::Item made;
  // Copied rather than moved, because the label and the source ids below still read it.
  made.id = id;
  made.label = "素材 " + id;
  made.stage = stage;
  made.teacher_note = std::move(note);
  made.source.value = materials::Source::AssetVersion{"asset-" + id, "v-" + id, "m-" + id};
  return made;
}

// Controls repeated in each stage block share a name and are told apart by the stage's position: 0
// warmup, 1 review, 2 teach, 3 wrapup. So stage_id("goal", 2) is the goal control of teach.
toolkit::ElementId stage_id(const char* name, std::uint64_t stage) { return toolkit::ElementId(toolkit::SharedString(name), stage); }
toolkit::ElementId item_row_id(const std::string& id) { return toolkit::ElementId("prep-item-" + id); }

class PreparationEditor : public desktop_testing::LibrarySpaceTest {
 protected:
  // Tall enough that four stage blocks with their rows and editors show
  // without scrolling.
  void open_tall(const ordered_json& assets = ordered_json::array()) { open_space(assets, false, {1300, 1500}); }
  // A new preparation holding `items`, as the editor's working copy.
  void open_with(std::vector<materials::Item> items) {
    // The service creates the preparation, so its id and stage records are real before the items
    // are replaced. A failed ASSERT leaves this helper but not the calling test.
    click("new-preparation");
    ASSERT_TRUE(view().preparation.has_value()) << view().status;
    // with_view notifies and runs until idle, so the rows of the new items are on the screen
    // before a test presses or drags them.
    with_view([&](LibraryView& library, LibraryView::Context&) { library.preparation->items = std::move(items); });
  }
  // "A:warmup B:teach …" of the working copy.
  std::string order() {
    // Reads the list's own order, not the places on the screen, and needs an open preparation. An
    // id held by two items appears twice.
    std::string text;
    for (const auto& entry : view().preparation->items) {
      text += (text.empty() ? "" : " ") + entry.id + ":" + std::string(materials::lesson_stage_text(entry.stage));
    }
    return text;
  }
  // Success means the press was delivered, not that the control acted on it: the busy test presses
  // controls that must do nothing. Pending work is run here, so a caller can read the result
  // straight away.
  void press(const toolkit::ElementId& id) {
    auto clicked = driver().click(id);
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    app_->run_until_idle();
  }
  // Drags from the middle of `from` to `to` in a few moves and drops there.
  void drag_to(const toolkit::ElementId& from, toolkit::Point to) {
    const toolkit::Point start = middle_of(from);
    ASSERT_TRUE(driver().mouse_down(start).has_value());
    // The moves end at a quarter, half, three quarters and the whole way: from (100, 40) to (20,
    // 80) they are (80, 50), (60, 60), (40, 70) and (20, 80). The last lies exactly on `to`, so
    // the pointer is already over the drop place before the release.
    for (int step = 1; step <= 4; ++step) {
      const float part = static_cast<float>(step) / 4;
      ASSERT_TRUE(driver().move_pointer({start.x + (to.x - start.x) * part, start.y + (to.y - start.y) * part}).has_value());
    }
    ASSERT_TRUE(driver().mouse_up(to).has_value());
    app_->run_until_idle();
  }
  // For drops onto an element. `drag_to` serves where the exact point of the drop matters.
  void drag(const toolkit::ElementId& from, const toolkit::ElementId& to) {
    auto dragged = driver().drag(from, to);
    ASSERT_TRUE(dragged.has_value()) << dragged.error();
    app_->run_until_idle();
  }
  // The search result is dereferenced unchecked, so the preparation must hold a record of this
  // stage. The reference points into the working copy; read it at once and don't keep it across a
  // press.
  const materials::Stage& stage_record(Stage kind) {
    return *std::ranges::find(view().preparation->stages, kind, &materials::Stage::kind);
  }
};

// The steps build on one another: each expected order is the start of the next step, so inserting
// or moving one changes those after it.
TEST_F(PreparationEditor, DragsAndStepsMoveItemsWithinAndAcrossStages) {
  open_tall();
  open_with({prep_item("A", Stage::Warmup), prep_item("B", Stage::Teach), prep_item("C", Stage::Teach)});

  // A drop on a row puts the item before that row and gives it that row's stage, so teach item C
  // becomes a warmup item ahead of A.
  drag(item_row_id("C"), item_row_id("A"));
  EXPECT_EQ(order(), "C:warmup A:warmup B:teach");
  EXPECT_EQ(view().current_stage, Stage::Warmup);
  // Dropped on itself, C must not move. Treated as a move to the end of its stage, it would come
  // out behind A.
  drag(item_row_id("C"), item_row_id("C"));
  EXPECT_EQ(order(), "C:warmup A:warmup B:teach");
  // Onto an empty stage's block it is that stage's only item.
  drag(item_row_id("A"), stage_id("stage", 1));
  // A stands between C and B because the list stays grouped in stage order, whatever the order of
  // the moves.
  EXPECT_EQ(order(), "C:warmup A:review B:teach");
  EXPECT_EQ(view().current_stage, Stage::Review);

  // ↑ on the first review item: the last of warmup, and the stage follows
  // the item, not the block that held the button.
  press(toolkit::ElementId("up-A"));
  EXPECT_EQ(order(), "C:warmup A:warmup B:teach");
  EXPECT_EQ(view().current_stage, Stage::Warmup);
  // ↓ on the last teach item with an empty wrapup.
  press(toolkit::ElementId("down-B"));
  EXPECT_EQ(order(), "C:warmup A:warmup B:wrapup");
  EXPECT_EQ(view().current_stage, Stage::Wrapup);
  // Both ends stay.
  press(toolkit::ElementId("up-C"));
  press(toolkit::ElementId("down-B"));
  EXPECT_EQ(order(), "C:warmup A:warmup B:wrapup");
  // Dropped on its own stage's block, outside the rows: the end of the stage.
  const auto block = driver().find(stage_id("stage", 0));
  ASSERT_TRUE(block.has_value());
  // The point just inside the block's corner lies above the rows. Aiming at the middle of a block
  // that holds two items could hit a row and mean "before that row" instead.
  drag_to(item_row_id("C"), block->bounds.origin + toolkit::Point{12, 10});
  EXPECT_EQ(order(), "A:warmup C:warmup B:wrapup");
  // The moves changed the working copy and saved nothing.
  EXPECT_TRUE(view().dirty(*app_));
}

TEST_F(PreparationEditor, AnAssetDroppedOnAStageBecomesItsLastItem) {
  open_tall(ordered_json::array({ready_asset("a1", "春天的诗.pdf")}));
  open_with({prep_item("A", Stage::Warmup), prep_item("B", Stage::Teach)});
  drag(toolkit::ElementId("asset-a1"), stage_id("stage", 1));
  // Adding an asset asks the service for its version data, so the item is in the list only once
  // the work has ended.
  ASSERT_FALSE(view().busy);
  EXPECT_EQ(view().status, "已加入备课，保存后可在其他设备读取") << view().status;
  const auto& items = view().preparation->items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "A");
  // Last of its stage, not of the list: review lies between warmup A and teach B, hence index 1.
  EXPECT_EQ(items[1].stage, Stage::Review);
  EXPECT_EQ(items[1].label, "春天的诗.pdf");
  EXPECT_EQ(items[1].source.asset_id(), "a1");
  EXPECT_EQ(items[2].id, "B");
  EXPECT_TRUE(view().dirty(*app_));

  // "add-selected" goes to the chosen stage.
  press(toolkit::ElementId("asset-a1"));
  // The drop above left review as the current stage, so wrapup has to be chosen before the button
  // is pressed.
  press(stage_id("stage", 3));
  press(toolkit::ElementId("add-selected"));
  EXPECT_EQ(view().preparation->items.back().stage, Stage::Wrapup);
  EXPECT_EQ(view().preparation->items.size(), 4u);
}

TEST_F(PreparationEditor, AddingIsRefusedWithoutAPreparationAtTwoHundredAndForAnAssetNotReady) {
  auto unready = ready_asset("a2", "处理中.pdf");
  // An asset without a current version is one that is not ready.
  unready.erase("currentVersionId");
  open_tall(ordered_json::array({ready_asset("a1", "春天的诗.pdf"), unready}));
  // Picked by id, so the test does not depend on the order in which the service lists the two.
  // They are copies, since the calls below change the view.
  const auto ready = view().library->assets[0].id == "a1" ? view().library->assets[0] : view().library->assets[1];
  const auto waiting = view().library->assets[0].id == "a2" ? view().library->assets[0] : view().library->assets[1];

  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.append(ready, Stage::Review, cx); });
  EXPECT_EQ(view().status, "先新建或打开一份备课");
  EXPECT_TRUE(view().failed);

  std::vector<materials::Item> many;
  // 199 items leave room for exactly one: the next add makes 200 and the one after it is refused.
  for (int index = 0; index < 199; ++index) many.push_back(prep_item(std::to_string(index), Stage::Teach));
  open_with(many);
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.append(ready, Stage::Review, cx); });
  EXPECT_EQ(view().preparation->items.size(), 200u) << view().status;
  // Warmup is still empty here, which shows that the limit counts the whole preparation and not a
  // single stage.
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.append(ready, Stage::Warmup, cx); });
  EXPECT_EQ(view().status, "每份备课最多 200 项");
  EXPECT_EQ(view().preparation->items.size(), 200u);

  // A failing add leaves the copy as it was, but the stage has moved.
  with_view([&](LibraryView& library, LibraryView::Context&) { library.preparation->items.resize(2); });
  const auto before = view().preparation->items;
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.append(waiting, Stage::Wrapup, cx); });
  EXPECT_EQ(view().status, "素材尚未就绪，请刷新后重试");
  EXPECT_EQ(view().preparation->items, before);
  EXPECT_EQ(view().current_stage, Stage::Wrapup);

  // The asset is ready, so this add passes the check that stopped the previous one and fails
  // later, in the request for its versions.
  control_.add_fault(quro_test::Fault(std::string("/asset-api/v1/tenants/") + kStudio + "/assets/a1/versions").status(500).message("清单读取失败"));
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.append(ready, Stage::Warmup, cx); });
  EXPECT_TRUE(view().failed);
  EXPECT_EQ(view().preparation->items, before);
  EXPECT_EQ(view().current_stage, Stage::Warmup);
}

TEST_F(PreparationEditor, MinutesGoalsAndNotesKeepWhatWasTyped) {
  open_tall();
  // B starts with a note, to be loaded into the note field. The two items with the id D are for
  // the removal near the end.
  open_with({prep_item("A", Stage::Teach), prep_item("B", Stage::Teach, "旧笔记"), prep_item("D", Stage::Wrapup), prep_item("D", Stage::Wrapup)});
  with_view([&](LibraryView& library, LibraryView::Context&) {
    // Listed by stage position. 0 and 500 lie outside the range from 1 to 240 that the buttons
    // keep, to show that one press brings such a value back.
    const std::uint32_t minutes[] = {1, 0, 240, 500};
    for (auto& record : library.preparation->stages) record.minutes = minutes[workspace::library::stage_position(record.kind)];
  });
  press(stage_id("less", 0));
  press(stage_id("less", 1));
  press(stage_id("more", 2));
  press(stage_id("more", 3));
  // One less than 1 stays 1, and one less than 0 gives 1. Likewise one more than 240 stays 240,
  // and one more than 500 comes down to 240.
  EXPECT_EQ(stage_record(Stage::Warmup).minutes, 1u);
  EXPECT_EQ(stage_record(Stage::Review).minutes, 1u);
  EXPECT_EQ(stage_record(Stage::Teach).minutes, 240u);
  EXPECT_EQ(stage_record(Stage::Wrapup).minutes, 240u);
  // The buttons inside a block also choose its stage, and the last one pressed was wrapup's.
  EXPECT_EQ(view().current_stage, Stage::Wrapup);

  std::string long_goal;
  for (int index = 0; index < 600; ++index) long_goal += "字";
  press(stage_id("goal", 2));
  type(view().goal_input, long_goal);
  press(stage_id("goal-done", 2));
  // The limit counts characters, not bytes. Each of the 600 takes three bytes in UTF-8, so the 500
  // kept are 1500 bytes; a cut at 500 bytes would split the 167th character.
  EXPECT_EQ(*stage_record(Stage::Teach).goal, long_goal.substr(0, 500 * 3));
  press(stage_id("goal", 1));
  // The ideographic space counts as blank too, so nothing is left of this goal and none is stored.
  type(view().goal_input, " \u3000 ");
  // Switching to another goal stores the one typed.
  press(stage_id("goal", 0));
  EXPECT_FALSE(stage_record(Stage::Review).goal.has_value());
  EXPECT_EQ(view().goal_stage, Stage::Warmup);

  press(toolkit::ElementId("note-A"));
  type(view().note_input, "  先读标题 ");
  press(toolkit::ElementId("note-B"));
  EXPECT_EQ(text(view().note_input), "旧笔记");
  // Opening B's note stored A's, with its spaces: a note is kept as typed, while a goal is
  // trimmed.
  EXPECT_EQ(view().preparation->items[0].teacher_note, std::optional<std::string>("  先读标题 "));
  type(view().note_input, "看图说话");
  // Removing another item while B's note is open stores that note first.
  press(toolkit::ElementId("remove-A"));
  EXPECT_FALSE(view().note_item.has_value());
  EXPECT_EQ(order(), "B:teach D:wrapup D:wrapup");
  EXPECT_EQ(view().preparation->items[0].teacher_note, std::optional<std::string>("看图说话"));
  // Both items with one id go together.
  press(toolkit::ElementId("remove-D"));
  EXPECT_EQ(order(), "B:teach");
  // An emptied note removes it.
  press(toolkit::ElementId("note-B"));
  type(view().note_input, "");
  press(toolkit::ElementId("apply-note"));
  EXPECT_FALSE(view().preparation->items[0].teacher_note.has_value());
  // Applying the note also closes its editor.
  EXPECT_FALSE(shows("apply-note"));
}

TEST_F(PreparationEditor, WhileBusyOnlyTheBlockClickActs) {
  open_tall();
  open_with({prep_item("A", Stage::Warmup), prep_item("B", Stage::Teach)});
  const auto before = view().preparation->items;
  // Both copies are taken before `busy` is set, to compare the items and the stage records as
  // wholes afterwards.
  const auto stages = view().preparation->stages;
  // Set by hand with no operation behind it, so no result arrives to clear it during the presses.
  with_view([](LibraryView& library, LibraryView::Context&) { library.busy = true; });
  // The moves would show if let through: up-B would take B to review, and down-A would do the same
  // with A.
  for (const auto& id : {stage_id("less", 2), stage_id("more", 2), stage_id("goal", 2), toolkit::ElementId("up-B"), toolkit::ElementId("down-A"),
                         toolkit::ElementId("note-A"), toolkit::ElementId("remove-A")}) {
    press(id);
  }
  drag(item_row_id("B"), item_row_id("A"));
  EXPECT_EQ(view().preparation->items, before);
  EXPECT_EQ(view().preparation->stages, stages);
  EXPECT_FALSE(view().note_item.has_value());
  EXPECT_FALSE(view().goal_stage.has_value());
  // Choosing a stage changes what the view shows and not the preparation, so it is allowed while
  // busy.
  press(stage_id("stage", 0));
  EXPECT_EQ(view().current_stage, Stage::Warmup);
}

}  // namespace
