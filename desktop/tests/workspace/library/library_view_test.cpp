// The preparation space opened from a signed-in teacher window against the
// local test service: the runner, the preparations moved to and from the
// service, the draft and dirty test, and the screen's frame.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "testkit/assets_control.h"
#include "testkit/service_control.h"
#include "workspace/library/library_support.h"
#include "workspace/library/library_view.h"

namespace {

using desktop_testing::kCourseA;
using desktop_testing::kStudio;
using nlohmann::ordered_json;
using workspace::library::LibraryView;

// `open_space` and `control_` hide the base fixture's members of the same names, so the second
// argument here is the window size and not the virtual client flag. The reading, changing and
// typing helpers of the base are used as they are.
class Library : public desktop_testing::LibrarySpaceTest {
 protected:
  // The assets are seeded before the space opens because opening it starts the first load. That
  // the load succeeded is not checked here; a test that depends on it asserts it itself.
  void open_space(const ordered_json& assets = ordered_json::array(), toolkit::Size size = {1300, 900}) {
    sign_in("teacher", size);
    quro_test::AssetsControl(service_.url()).seed(kStudio, kCourseA, assets);
    set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array());
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_library(view.catalog->courses.front(), cx); });
    ASSERT_TRUE(root().library.has_value());
  }

  // Matches a part of the request target. The log is not cleared between steps, so the count is a
  // running total: a test compares it with an earlier count or adds up the requests so far.
  std::size_t count(const char* method, const std::string& part) {
    std::size_t found = 0;
    for (const auto& request : control_.requests("/asset-api/")) {
      if (request.method == method && request.target.find(part) != std::string::npos) ++found;
    }
    return found;
  }
  bool dirty() { return view().dirty(*app_); }
  ordered_json stored_preparation() {
    // Read from the service and not from the view, so it shows what was really stored. It is the
    // last preparation, or null when there is none.
    const auto state = quro_test::AssetsControl(service_.url()).state(kStudio);
    return state["preparations"].empty() ? ordered_json() : state["preparations"].back();
  }
  // Creates a preparation and opens it.
  void create() {
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    click("new-preparation");
    ASSERT_TRUE(view().preparation.has_value()) << view().status;
  }

  quro_test::ServiceControl control_{service_.url()};
};

ordered_json asset(std::string id, std::string name, std::string kind, std::string created, bool ready = true) {
  ordered_json value{{"id", std::move(id)}, {"name", std::move(name)}, {"kind", std::move(kind)},
                     {"createdAt", std::move(created)}, {"revision", "1"}};
  // The id is read back from the object because the parameter has been moved from. Without this
  // field the asset counts as still processing.
  if (ready) value["currentVersionId"] = "v-" + value["id"].get<std::string>();
  return value;
}

TEST_F(Library, TheFirstLoadRunsBeforeTheFirstFrameAndARefreshWhileBusyIsDropped) {
  open_space(ordered_json::array({asset("a1", "课件.pptx", "presentation", "2027-03-05T23:30:00Z")}));
  ASSERT_TRUE(view().library.has_value()) << view().status;
  EXPECT_EQ(view().library->assets.size(), 1u);
  EXPECT_EQ(view().status, "素材库已更新");
  EXPECT_FALSE(view().busy);
  EXPECT_FALSE(shows("preparation-scroll"));

  // Opening the space has already loaded the assets, so the check below counts from here.
  const auto loads = count("GET", "assets?courseId=");
  // The calls share one update, so the result of the first refresh cannot be applied between them
  // and `busy` is still true when the second refresh and the open arrive.
  with_view([&](LibraryView& library, LibraryView::Context& cx) {
    library.refresh(cx);
    EXPECT_TRUE(library.busy);
    EXPECT_EQ(library.status, "正在读取课程素材…");
    library.status = "别的文字";  // a dropped request shows nothing of its own
    library.refresh(cx);
    // Neither dropped call reaches the service: the counts below show one more load and no
    // preparation created.
    library.open(std::nullopt, cx);
    EXPECT_EQ(library.status, "别的文字");
  });
  EXPECT_EQ(count("GET", "assets?courseId="), loads + 1);
  EXPECT_EQ(count("POST", "preparations"), 0u);
  EXPECT_FALSE(view().busy);
}

TEST_F(Library, AResultForAReleasedViewIsDroppedAndTheReleaseSetsCancel) {
  open_space();
  // Holding the shared flag here lets the test read it after the view that owns it is gone.
  std::shared_ptr<std::atomic<bool>> cancel;
  with_root([&](ProductRoot& root_view, ProductRoot::Context& cx) {
    (void)root_view.library->update(cx.app(), [&](LibraryView& library, LibraryView::Context& inner) {
      cancel = library.cancel;
      library.refresh(inner);
      EXPECT_TRUE(library.busy);
    });
    // Released in the same update that began the refresh, so the result comes back when there is
    // no view left to take it.
    root_view.library.reset();
  });
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(root().library.has_value());
}

TEST_F(Library, ProgressIsCopiedOnlyWhileBusy) {
  open_space();
  {
    // The text is shared with the running work, hence the lock. It is held for the write alone and
    // let go before the clock moves and the tick comes to read the text.
    std::lock_guard lock(*view().progress_lock);
    *view().progress = "正在上传素材…";
  }
  // Idle: the tick leaves the status alone.
  app_->advance_clock(std::chrono::milliseconds(300));
  // The 300 ms are twice the 150 ms that are enough below for the text to appear, so the unchanged
  // status does not come from a tick that was not yet due.
  app_->run_until_idle();
  EXPECT_EQ(view().status, "素材库已更新");
  with_view([&](LibraryView& library, LibraryView::Context&) {
    library.busy = true;
    std::lock_guard lock(*library.progress_lock);
    *library.progress = "正在上传素材…";
  });
  app_->advance_clock(std::chrono::milliseconds(150));
  app_->run_until_idle();
  EXPECT_EQ(view().status, "正在上传素材…");
  // No operation stands behind this `busy`, so the test has to clear it itself.
  with_view([&](LibraryView& library, LibraryView::Context&) { library.busy = false; });
}

TEST_F(Library, ANewPreparationOpensWithItsTabAndSavesAndPublishes) {
  open_space();
  create();
  EXPECT_EQ(view().preparation->title, "新备课");
  EXPECT_EQ(workspace::library::text_of(view().title_input, *app_), "新备课");
  EXPECT_EQ(view().status, "备课已打开");
  EXPECT_TRUE(shows(("prep-" + view().preparation->id).c_str()));
  // Filling the title field on opening does not count as a change.
  EXPECT_FALSE(dirty());
  // Kept to show that the save brings a new revision into the working copy.
  const auto first_revision = view().preparation->revision;

  type(view().title_input, "第一课");
  // The title is compared as it stands in the field; it need not be applied first.
  EXPECT_TRUE(dirty());
  click("publish-preparation");  // refused while changed, nothing sent
  EXPECT_EQ(view().status, "请先保存当前修改，再发布课堂快照");
  EXPECT_TRUE(view().failed);
  EXPECT_EQ(count("POST", "/publish"), 0u);

  click("save-preparation");
  EXPECT_EQ(view().status, "备课已保存");
  EXPECT_FALSE(view().failed);
  EXPECT_FALSE(dirty());
  // The working copy takes over the revision the service gave, so the next save starts from the
  // stored state.
  EXPECT_NE(view().preparation->revision, first_revision);
  EXPECT_EQ(stored_preparation()["title"], "第一课");

  click("publish-preparation");
  // The click that was refused above sent nothing, so this is the first publish request in the
  // log.
  ASSERT_EQ(count("POST", "/publish"), 1u);
  const auto snapshots = quro_test::AssetsControl(service_.url()).state(kStudio)["snapshots"];
  ASSERT_FALSE(snapshots.empty());
  const std::string snapshot = snapshots.back()["id"];
  // The status shows the first eight characters of the snapshot's id: 0123456789ab would appear as
  // 01234567.
  EXPECT_EQ(view().status, "已发布固定快照 · " + snapshot.substr(0, 8));
  EXPECT_FALSE(dirty());

  // Leaving clean emits at once, without saving (the window then reloads
  // its recent materials).
  const auto saves = count("POST", "/save");
  click("close-library");
  EXPECT_FALSE(root().library.has_value());
  EXPECT_EQ(count("POST", "/save"), saves);
}

TEST_F(Library, EachOperationByTheStateOfTheOpenPreparation) {
  open_space();
  // Nothing open: save and publish do nothing.
  const auto before = control_.requests("/asset-api/").size();
  // Called on the view and not through buttons, so the operations themselves must cope with having
  // no preparation.
  with_view([](LibraryView& library, LibraryView::Context& cx) {
    library.save(cx);
    library.publish(cx);
  });
  EXPECT_EQ(control_.requests("/asset-api/").size(), before);
  EXPECT_FALSE(view().busy);

  create();
  const std::string id = view().preparation->id;
  // Open, clean: reading it again saves nothing.
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.open(id, cx); });
  EXPECT_EQ(count("POST", "/save"), 0u);
  EXPECT_EQ(view().status, "备课已打开");

  // Open with a change: saved first, then read back clean.
  type(view().title_input, "改过的标题");
  // The save has to come before the read: reading first would put the stored title over the typed
  // one. One save in the log and the typed title read back show that order.
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.open(id, cx); });
  EXPECT_EQ(count("POST", "/save"), 1u);
  EXPECT_EQ(view().preparation->title, "改过的标题");
  EXPECT_FALSE(dirty());

  // Closing with a change saves, then leaves.
  type(view().title_input, "离开前");
  // One click is enough: the space stays while the save runs and leaves when it has succeeded.
  click("close-library");
  // The second save of the test, after the one made by opening the preparation again.
  EXPECT_EQ(count("POST", "/save"), 2u);
  EXPECT_FALSE(root().library.has_value());
  EXPECT_EQ(stored_preparation()["title"], "离开前");
}

TEST_F(Library, PublishWhileDirtyIsRefusedEvenWhileBusyAndASecondSaveMakesNoRequest) {
  open_space();
  create();
  type(view().title_input, "x");
  // Everything happens in one update, so the first save has begun but its result has not been
  // applied when the other two calls come.
  with_view([](LibraryView& library, LibraryView::Context& cx) {
    library.save(cx);
    EXPECT_EQ(library.status, "正在保存备课…");
    // Dropped because the view is busy; the log below holds a single save.
    library.save(cx);
    // Publishing looks for unsaved changes before it looks at `busy`. The other way round this
    // call would be dropped silently and the status would still speak of saving.
    library.publish(cx);
    // Checked inside the update, since the finished save then writes a status of its own.
    EXPECT_EQ(library.status, "请先保存当前修改，再发布课堂快照");
    EXPECT_TRUE(library.failed);
  });
  EXPECT_EQ(count("POST", "/save"), 1u);
  EXPECT_EQ(count("POST", "/publish"), 0u);
}

TEST_F(Library, AConflictKeepsTheWorkingCopyAndItsChange) {
  open_space();
  create();
  type(view().title_input, "本机的改动");
  // Answers the next POST to the asset service with a conflict and is then used up, so later
  // requests are served normally.
  control_.add_fault(quro_test::Fault("/asset-api/").method("POST").times(1).status(409));
  click("save-preparation");
  EXPECT_EQ(view().status, "数据已改变，请刷新后重试");
  EXPECT_TRUE(view().failed);
  // Still dirty, because the refused title was not stored; the user can try again without retyping
  // it.
  EXPECT_TRUE(dirty());
  EXPECT_EQ(workspace::library::text_of(view().title_input, *app_), "本机的改动");
  // The inputs are editable again.
  EXPECT_TRUE(view().title_input.read(*app_).enabled);
  // A failed save on leaving keeps the space open.
  control_.add_fault(quro_test::Fault("/asset-api/").method("POST").times(1).status(409));
  // The first fault was used up by the save button, so the one just added meets the save that
  // leaving starts.
  click("close-library");
  EXPECT_TRUE(root().library.has_value());
  EXPECT_TRUE(dirty());
}

TEST_F(Library, ASaveRefusedBecauseAnotherDeviceSavedShowsTheirVersionWithTheUnsavedEditsOnIt) {
  open_space(ordered_json::array({asset("a1", "春天的诗.pdf", "pdf", "2027-03-05T23:30:00Z")}));
  create();
  const auto material = view().library->assets.front();
  using Stage = quro_core::control::materials::LessonStage;
  // This item is saved before the two devices part, so it is the common base that both sets of
  // changes are laid on.
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.append(material, Stage::Teach, cx); });
  click("save-preparation");
  ASSERT_EQ(view().status, "备课已保存");
  const std::string id = view().preparation->id;

  // The same teacher on another device adds an item and saves first.
  quro_core::control::ClientOptions options;
  // The second client gets the window's own session instead of signing in again, so the service
  // sees the same teacher from two places.
  auto other = quro_core::control::Client::create(service_.url(), options);
  ASSERT_TRUE(other.has_value());
  auto session = root().client->session();
  ASSERT_TRUE(session.has_value() && session->has_value());
  ASSERT_TRUE(other->install(**session).has_value());
  // Read before the window changes anything more. Saving it below moves the stored revision on and
  // leaves the window's copy one save behind.
  auto theirs = other->preparation(kStudio, id);
  ASSERT_TRUE(theirs.has_value()) << theirs.error();
  auto added = other->material_item(kStudio, material);
  ASSERT_TRUE(added.has_value()) << added.error();
  // Warmup comes before teach, so the item goes in at the front of the list to keep the stages
  // grouped.
  added->stage = Stage::Warmup;
  // The id is copied now because the item is moved into the list on the next line.
  const std::string their_item = added->id;
  theirs->items.insert(theirs->items.begin(), std::move(*added));
  ASSERT_TRUE(other->save_preparation(kStudio, *theirs).has_value());

  // This device adds an item of its own and renames the preparation.
  with_view([&](LibraryView& library, LibraryView::Context& cx) { library.append(material, Stage::Review, cx); });
  const std::string my_item = view().preparation->items.back().id;
  type(view().title_input, "本机标题");
  // Sent with the revision from before the other device's save, so the service refuses it. The
  // view then reads the newest version and puts its own unsaved edits on it.
  click("save-preparation");
  // Counts as a failure although the merge worked, since nothing of this device has been stored
  // yet.
  EXPECT_TRUE(view().failed);
  EXPECT_EQ(view().status, "这份备课已在别处修改：已载入最新版本，并保留了你未保存的修改，请检查后再保存");
  std::vector<std::string> shown;
  for (const auto& item : view().preparation->items) shown.push_back(item.id);
  // Three and not four: the item both devices held from the start appears once.
  ASSERT_EQ(shown.size(), 3u);
  // Theirs first (a warm-up), then the stored teaching item, then mine (a
  // review) after the stored items.
  EXPECT_EQ(shown[0], their_item);
  EXPECT_EQ(shown[2], my_item);
  EXPECT_EQ(text(view().title_input), "本机标题");
  // With the service's revision in the working copy the next save is no longer out of date.
  // Keeping the old one would have it refused again.
  EXPECT_EQ(view().preparation->revision, stored_preparation()["revision"]);
  // The newly loaded version is what the copy is now compared with, and the title and item of this
  // device are still missing from it.
  EXPECT_TRUE(dirty());

  // The next save goes through with both devices' work.
  click("save-preparation");
  EXPECT_EQ(view().status, "备课已保存");
  EXPECT_FALSE(dirty());
  EXPECT_EQ(stored_preparation()["title"], "本机标题");
  EXPECT_EQ(stored_preparation()["items"].size(), 3u);
}

TEST_F(Library, LeavingWhenTheChangesCannotBeSavedAsksAndCanLeaveWithoutThem) {
  open_space();
  create();
  type(view().title_input, "保存不了");
  // The fault meets the save that leaving starts. Without the dialog the teacher would be held in
  // the space for as long as the service cannot store the change.
  control_.add_fault(quro_test::Fault("/asset-api/").method("POST").times(1).status(503));
  click("close-library");
  ASSERT_TRUE(root().library.has_value());
  ASSERT_TRUE(view().dialog.has_value());
  EXPECT_EQ(view().dialog->kind, workspace::library::Dialog::Kind::Leave);
  // The dialog tells why the changes could not be saved, beside the choice to stay or leave.
  EXPECT_TRUE(shows("dialog-error"));
  // Staying keeps the change.
  click("dialog-cancel");
  EXPECT_FALSE(view().dialog.has_value());
  EXPECT_TRUE(dirty());
  // The first fault is used up, so the second attempt to leave needs one of its own.
  control_.add_fault(quro_test::Fault("/asset-api/").method("POST").times(1).status(503));
  click("close-library");
  // Leaves without trying to save again. The fault was spent on the close button, so a save made
  // here would go through and store the title, which the last check would show.
  click("discard-and-close");
  EXPECT_FALSE(root().library.has_value());
  EXPECT_NE(stored_preparation()["title"], "保存不了");
}

TEST_F(Library, ASaveThatWentThroughIsAdoptedWhenTheLibraryLoadAfterItFails) {
  open_space();
  create();
  type(view().title_input, "第一次");
  // Fails a GET and no POST: the save itself is accepted and the load of the library after it is
  // the request that fails.
  control_.add_fault(quro_test::Fault("/asset-api/").method("GET").times(1).status(503));
  click("save-preparation");
  // The operation as a whole is reported as failed, yet the saved preparation has been adopted:
  // the copy is clean and carries the new revision.
  EXPECT_TRUE(view().failed);
  EXPECT_EQ(stored_preparation()["title"], "第一次");
  EXPECT_FALSE(dirty());
  EXPECT_EQ(view().preparation->revision, stored_preparation()["revision"]);

  type(view().title_input, "第二次");
  // Proves the adoption. With the old revision this save would be refused as a conflict, as if
  // another device had saved in between.
  click("save-preparation");
  EXPECT_EQ(view().status, "备课已保存");
  EXPECT_FALSE(view().failed);
  EXPECT_EQ(stored_preparation()["title"], "第二次");
}

TEST_F(Library, TheDraftTakesWhatIsTypedWithoutChangingTheView) {
  open_space();
  create();
  // One typed character and back.
  const auto title = workspace::library::text_of(view().title_input, *app_);
  type(view().title_input, title + "a");
  EXPECT_TRUE(dirty());
  // Dirty compares contents and keeps no record of edits, so typing a letter and taking it back
  // leaves the preparation clean.
  type(view().title_input, title);
  EXPECT_FALSE(dirty());

  ASSERT_FALSE(view().preparation->stages.empty());
  const auto stage = view().preparation->stages.front().kind;
  // The goal field serves the stage named here; the draft puts the typed text into that stage's
  // record.
  with_view([&](LibraryView& library, LibraryView::Context&) { library.goal_stage = stage; });
  struct Goal {
    std::string typed;
    std::optional<std::string> kept;
  };
  const std::string long_goal(600, 'g');
  // Blanks at both ends are trimmed, the ideographic space too, and a goal of nothing but blanks
  // becomes none. The last case is 499 letters and two three-byte characters, 501 characters in
  // 505 bytes: 500 characters in 502 bytes are kept, so the cut counts characters and splits none.
  const Goal goals[] = {{"  目标\u3000", "目标"}, {" \t ", std::nullopt}, {"", std::nullopt}, {long_goal, long_goal.substr(0, 500)},
                        {std::string(499, 'g') + "字字", std::string(499, 'g') + "字"}};
  for (const auto& goal : goals) {
    SCOPED_TRACE(goal.typed);
    type(view().goal_input, goal.typed);
    // The draft is a copy of the preparation with the contents of the fields put in, which is why
    // it can be taken at any moment without touching the view.
    const auto copy = view().draft(*app_);
    ASSERT_TRUE(copy.has_value());
    const auto found = std::ranges::find(copy->stages, stage, &quro_core::control::materials::Stage::kind);
    EXPECT_EQ(found->goal, goal.kept);
  }
  // The view itself is unchanged: only the draft has the goal.
  EXPECT_EQ(std::ranges::find(view().preparation->stages, stage, &quro_core::control::materials::Stage::kind)->goal,
            std::nullopt);
}

TEST_F(Library, TheScreenFollowsTheWidthAndTheStateOfTheLibrary) {
  open_space(ordered_json::array({asset("a1", "练习.pdf", "pdf", "2027-03-05T23:30:00Z"),
                                  asset("a2", "讲义", "presentation", "2027-03-04T23:30:00Z", false)}));
  // Narrow at exactly 1150, wide from 1151.
  struct Width {
    float window;
    float pane;
  };
  for (const auto& width : {Width{1150, 305}, Width{1151, 340}}) {
    // Changes the size of the open window, so the layout must follow without the space being
    // opened again.
    app_->window(window_.id())->set_viewport({width.window, 900}, 1);
    app_->run_until_idle();
    // The asset pane gets what the padding, the gap and the side pane leave: 1150 - 72 - 305 = 773
    // at the narrow width and 1151 - 72 - 340 = 739 one pixel wider. So it shrinks by 34 where the
    // wide layout begins.
    const auto assets = driver().find(toolkit::ElementId("library-assets"));
    ASSERT_TRUE(assets.has_value());
    // Body padding 1.5 rem on both sides and 1.5 rem between the panes.
    EXPECT_NEAR(assets->bounds.size.width, width.window - 3 * 24 - width.pane, 1.0) << width.window;
  }
  // Chips: counts and the selected one.
  EXPECT_TRUE(shows("asset-a1"));
  // a1 is a PDF, so a filter on videos hides its card.
  with_view([](LibraryView& library, LibraryView::Context&) { library.kind_filter = "video"; });
  EXPECT_FALSE(shows("asset-a1"));
  with_view([](LibraryView& library, LibraryView::Context&) {
    // The filter is lifted together with the new selection, so the checks that follow depend on
    // the selected asset alone.
    library.kind_filter.reset();
    library.selected = "a2";
  });
  // A selection still processing shows no preview or add button; one that
  // is gone counts as none.
  EXPECT_FALSE(shows("preview-selected"));
  // a1 has a current version, so both buttons come back.
  with_view([](LibraryView& library, LibraryView::Context&) { library.selected = "a1"; });
  EXPECT_TRUE(shows("preview-selected"));
  EXPECT_TRUE(shows("add-selected"));
  with_view([](LibraryView& library, LibraryView::Context&) { library.selected = "gone"; });
  EXPECT_FALSE(shows("add-selected"));
}

// The space keeps what it derives from its library (folded names, the
// list's order, the chips' counts) between keystrokes: each load of the
// library must replace all of it.
TEST_F(Library, ASearchAfterTheLibraryChangesFindsTheNewAssetAndNotTheRemovedOne) {
  open_space(ordered_json::array({asset("a1", "春天.pdf", "pdf", "2027-03-04T23:30:00Z"),
                                  asset("a2", "春雨", "video", "2027-03-05T23:30:00Z")}));
  // Typed once and left in the field through the deletion and the refresh below. The results have
  // to follow each load, since no keystroke comes to work them out again.
  type(view().search_input, "春");
  EXPECT_TRUE(shows("asset-a1"));
  EXPECT_TRUE(shows("asset-a2"));

  // a1 deleted through the space; a3, the newest, added elsewhere and read
  // on a refresh.
  with_view([](LibraryView& library, LibraryView::Context& cx) {
    // A copy, since the deletion changes the list this asset stands in.
    const auto removed = library.library->assets.front();
    library.delete_asset(removed, cx);
  });
  ASSERT_EQ(view().library->assets.size(), 1u) << view().status;
  EXPECT_FALSE(shows("asset-a1")) << "the deleted asset is gone from the search";
  EXPECT_TRUE(shows("asset-a2"));
  // Adds a3 beside a2 on the service. The space does not know of it until the refresh.
  quro_test::AssetsControl(service_.url()).seed(kStudio, kCourseA, ordered_json::array({asset("a3", "春风.PDF", "pdf", "2027-03-06T23:30:00Z")}));
  click("refresh-library");
  ASSERT_EQ(view().library->assets.size(), 2u) << view().status;
  EXPECT_TRUE(shows("asset-a3")) << "the new asset is found by the search typed before it came";
  EXPECT_FALSE(shows("asset-a1"));
  // The name has PDF in capitals and the search is in small letters, so a match needs the folded
  // form of an asset that came with the refresh. The name of a2 holds no such letters.
  type(view().search_input, "pdf");
  EXPECT_TRUE(shows("asset-a3")) << "its name is folded for the search";
  EXPECT_FALSE(shows("asset-a2"));

  // Newest first, and the chips count the library as it is now.
  type(view().search_input, "");
  const auto newest = driver().find(toolkit::ElementId("asset-a3"));
  const auto older = driver().find(toolkit::ElementId("asset-a2"));
  ASSERT_TRUE(newest.has_value() && older.has_value());
  // Earlier in reading order: in a higher row, or further left in the same row, since the pane's
  // width decides whether the two cards share one.
  EXPECT_TRUE(newest->bounds.top() < older->bounds.top() ||
              (newest->bounds.top() == older->bounds.top() && newest->bounds.left() < older->bounds.left()));
  // Chip 0 counts the whole library, a2 and a3. Chip 1 counts the PDF and chip 4 the video, so the
  // deleted a1 must have left both the total and the PDF count.
  const auto& chips = view().asset_index().chip_counts;
  EXPECT_EQ(chips[0], 2u);
  EXPECT_EQ(chips[1], 1u) << "PDF";
  EXPECT_EQ(chips[4], 1u) << "视频";
}

TEST_F(Library, ALargeLibraryBuildsTheCardsNearTheViewInRowsThatFitThePane) {
  // 300 cards, the newest first: a0, a1, … a299.
  ordered_json assets = ordered_json::array();
  for (int index = 0; index < 300; ++index) {
    // Each card is a minute older than the one before: a0 gets 05:00 and a299 gets 00:01. The
    // newest-first order is thus the order of the numbers, which the row count below relies on.
    const int minutes = 300 - index;
    assets.push_back(asset(fmt::format("a{}", index), fmt::format("练习 {}", index), "pdf",
                           fmt::format("2027-03-05T{:02}:{:02}:00Z", minutes / 60, minutes % 60)));
  }
  open_space(assets);
  struct Width {
    float window;
    float card;
  };
  // One width on each side of the border at 1150, as the narrow layout has smaller cards.
  for (const auto& width : {Width{1300, 178}, Width{1000, 158}}) {
    app_->window(window_.id())->set_viewport({width.window, 900}, 1);
    app_->run_until_idle();
    // The expected columns follow from its width: n cards and their n - 1 gaps must fit between
    // the paddings, so n is (width - 32 + 12) / (card + 12) rounded down. A scroll 888 px wide
    // with cards of 178 gives 868 / 190, that is 4.
    const auto scroll = driver().find(toolkit::ElementId("library-assets-scroll"));
    ASSERT_TRUE(scroll.has_value());
    // As many cards to a row as the pane holds within its 16 px padding,
    // 12 px apart; the rows far below are not built.
    const auto columns = static_cast<std::size_t>((scroll->bounds.size.width - 32 + 12) / (width.card + 12));
    const auto first = driver().find(toolkit::ElementId("asset-a0"));
    ASSERT_TRUE(first.has_value()) << width.window;
    std::size_t in_row = 0;
    float right = 0;
    // Counts the cards level with a0 and stops at the first one that is in the next row or not
    // built. Twenty is well above what a row holds at these widths.
    for (int index = 0; index < 20; ++index) {
      const auto card = driver().find(toolkit::ElementId(toolkit::SharedString("asset-a" + std::to_string(index))));
      if (!card || card->bounds.top() != first->bounds.top()) break;
      ++in_row;
      right = card->bounds.right();
    }
    EXPECT_EQ(in_row, columns) << width.window;
    // The last card of the row must end before the right padding; the half pixel allows for
    // rounding.
    EXPECT_LE(right, scroll->bounds.right() - 16 + 0.5f) << width.window;
    // Asks whether the element exists, not whether it can be seen: cards far from the view must
    // not be built at all.
    EXPECT_FALSE(driver().exists(toolkit::ElementId("asset-a299"))) << width.window;
  }
  // A press on a card far down scrolls the list there first.
  ASSERT_TRUE(driver().click(toolkit::ElementId("asset-a290")).has_value());
  app_->run_until_idle();
  // The press reached the card it was meant for, although that card had not been built when the
  // click was asked for.
  EXPECT_EQ(view().selected, std::optional<std::string>("a290"));
  EXPECT_TRUE(driver().find(toolkit::ElementId("asset-a290"))->visible);
}

TEST_F(Library, ArrowsScrollTheSelectedCardIntoView) {
  ordered_json assets = ordered_json::array();
  for (int index = 0; index < 300; ++index) {
    const int minutes = 300 - index;
    // Times fall by a minute from card to card, so "right" from a0 goes to a1, then a2, in the
    // newest-first order.
    assets.push_back(asset(fmt::format("a{}", index), fmt::format("练习 {}", index), "pdf",
                           fmt::format("2027-03-05T{:02}:{:02}:00Z", minutes / 60, minutes % 60)));
  }
  // A small window: a few cards in view.
  open_space(assets, {1000, 640});
  const auto card_of = [](int index) { return toolkit::ElementId(toolkit::SharedString("asset-a" + std::to_string(index))); };
  // The whole card inside the part of the material scroll in view.
  const auto in_view = [&](int index) {
    // A card that is not built counts as out of view, so the function can be asked about any
    // index.
    const auto scroll = driver().find(toolkit::ElementId("library-assets-scroll"));
    const auto card = driver().find(card_of(index));
    if (!scroll || !card) return false;
    const toolkit::Bounds& seen = scroll->visible_bounds;
    // Both edges must lie inside, so a card cut off at the top or bottom does not pass. Half a
    // pixel is allowed for rounding.
    return card->bounds.top() >= seen.top() - 0.5f && card->bounds.bottom() <= seen.bottom() + 0.5f;
  };
  const auto press = [&](const char* key) {
    ASSERT_TRUE(driver().send_keystrokes(key).has_value()) << key;
    app_->run_until_idle();
  };
  // Selects the first card and gives the view the keyboard focus that the arrows need.
  click("asset-a0");
  ASSERT_TRUE(in_view(0));
  // The premise of the loop: if card 40 were in view from the start, reaching it would prove no
  // scrolling.
  ASSERT_FALSE(in_view(40)) << "the window shows fewer cards";
  // Checked after each press and not just at the end, because the list has to scroll at the few
  // presses that enter a new row.
  for (int index = 1; index <= 40; ++index) {
    press("right");
    ASSERT_EQ(view().selected, std::optional<std::string>(fmt::format("a{}", index)));
    EXPECT_TRUE(in_view(index)) << "after " << index << " presses";
  }
  // Scrolled far away by the wheel, the card's row is let go; the next
  // arrow brings the selection back into view.
  const toolkit::Point middle = middle_of("library-assets-scroll");
  // A million pixels is far more than the list is long, so the scroll stops at its end. The second
  // scroll has the opposite sign and goes to the other end, so the selection is brought back from
  // both directions.
  ASSERT_TRUE(driver().scroll(middle, {0, 1e6f}).has_value());
  app_->run_until_idle();
  // The selected card's row is no longer built, so the next arrow has to find the place to scroll
  // to without the card's own element.
  ASSERT_FALSE(driver().exists(card_of(39)));
  press("left");
  EXPECT_EQ(view().selected, std::optional<std::string>("a39"));
  EXPECT_TRUE(in_view(39));
  ASSERT_TRUE(driver().scroll(middle, {0, -1e6f}).has_value());
  app_->run_until_idle();
  ASSERT_FALSE(in_view(39));
  // Going forward a card would be cut off at the bottom edge, going back at the top edge, hence a
  // loop for each direction.
  for (int index = 40; index <= 60; ++index) {
    press("right");
    EXPECT_TRUE(in_view(index)) << "after scrolling back, card " << index;
  }
  for (int index = 59; index >= 30; --index) {
    press("left");
    EXPECT_TRUE(in_view(index)) << "going back up, card " << index;
  }
}

TEST_F(Library, TheFrameIsDrawnInTheSpacesColours) {
  open_space(ordered_json::array({asset("a1", "练习.pdf", "pdf", "2027-03-05T23:30:00Z")}));
  create();
  // Reads the colour from the drawn frame, as 0xRRGGBB.
  auto at = [&](toolkit::Point point) { return desktop_testing::frame_rgb(*app_, window_, point); };
  // A missing element is reported and given empty bounds, so the remaining colours are still
  // checked.
  auto bounds = [&](toolkit::ElementId id) {
    const auto found = driver().find(id);
    EXPECT_TRUE(found.has_value()) << id.to_string();
    return found ? found->bounds : toolkit::Bounds{};
  };
  // The white header over its one-pixel border, then the ground.
  EXPECT_EQ(at({6, 30}), 0xFFFFFFu);
  // The samples share x = 6 and differ in height. 59.5 is the middle of the single pixel row from
  // 59 to 60, the last of the header.
  EXPECT_EQ(at({6, 59.5f}), 0xDDE5EEu);
  EXPECT_EQ(at({6, 120}), 0xF4F7FBu);
  // The chosen chip ("all") underlined in the accent.
  const auto chip = bounds(toolkit::ElementId(toolkit::SharedString("filter"), 0));
  EXPECT_EQ(at({chip.left() + 2, chip.bottom() - 1}), 0x4D7396u);
  // The open preparation's tab, tinted.
  const auto tab = bounds(toolkit::ElementId(toolkit::SharedString("prep-" + view().preparation->id)));
  // Sampled two pixels in from the left edge, at half height, to read the fill.
  EXPECT_EQ(at({tab.left() + 2, tab.center().y}), 0xEAF2F9u);
}

TEST_F(Library, EscapeClosesEveryOverlayAtOnceAndArrowsMoveOnlyWithTheViewsFocus) {
  open_space(ordered_json::array({asset("a1", "一", "pdf", "2027-03-05T00:00:00Z"),
                                  asset("a2", "二", "pdf", "2027-03-04T00:00:00Z")}));
  // The click selects the card and also moves the keyboard focus into the view, which the arrow
  // keys below depend on.
  click("asset-a1");
  EXPECT_EQ(view().selected, std::optional<std::string>("a1"));
  ASSERT_TRUE(driver().send_keystrokes("right").has_value());
  app_->run_until_idle();
  EXPECT_EQ(view().selected, std::optional<std::string>("a2"));
  ASSERT_TRUE(driver().send_keystrokes("right").has_value());  // no wrap-around
  app_->run_until_idle();
  EXPECT_EQ(view().selected, std::optional<std::string>("a2"));
  ASSERT_TRUE(driver().send_keystrokes("left").has_value());
  app_->run_until_idle();
  EXPECT_EQ(view().selected, std::optional<std::string>("a1"));

  // The add menu, a card's menu and a dialog are opened together, so that a single Escape has to
  // close the three of them and not just the topmost.
  with_view([](LibraryView& library, LibraryView::Context&) {
    library.add_menu = true;
    library.menu_asset = "a1";
    library.dialog = workspace::library::Dialog{};
  });
  ASSERT_TRUE(driver().send_keystrokes("escape").has_value());
  app_->run_until_idle();
  EXPECT_FALSE(view().add_menu);
  EXPECT_FALSE(view().menu_asset.has_value());
  EXPECT_FALSE(view().dialog.has_value());
}

// The space fills the window in place of the workbench: Tab and Shift+Tab
// walk its controls from the header on, as they walk the workbench.
TEST_F(Library, TabWalksTheSpacesControlsFromItsHeader) {
  open_space();
  toolkit::Window* window = app_->window(window_.id());
  auto focused_is = [&](const char* id) {
    // An id that is not in the window has no key and counts as not focused.
    const auto key = window->key_of(toolkit::ElementId(std::string(id)));
    return key && window->is_focused(window->element_focus_handle(*key));
  };
  struct Step {
    const char* keys;
    const char* focused;
  };
  // The steps continue from one another: forward to the first control, forward to the second, then
  // back to the first.
  for (const Step& step : {Step{"tab", "close-library"}, Step{"tab", "refresh-library"}, Step{"shift-tab", "close-library"}}) {
    ASSERT_TRUE(driver().send_keystrokes(step.keys).has_value()) << step.keys;
    app_->run_until_idle();
    EXPECT_TRUE(focused_is(step.focused)) << step.keys << " to " << step.focused;
  }
  // The focus came from the keyboard, so it must be shown on the screen.
  EXPECT_TRUE(window->focus_visible());
}

// A focused kind filter looks unlike the chosen one: the underline is the
// chosen filter's alone.
TEST_F(Library, AFocusedKindFilterIsNotMarkedAsTheChosenOne) {
  open_space(ordered_json::array({asset("a1", "春天的诗", "pdf", "2027-03-05T01:00:00Z")}));
  toolkit::Window* window = app_->window(window_.id());
  // Filter 0 is the chosen one from the start, as no kind filter is set.
  const toolkit::ElementId chosen(toolkit::SharedString("filter"), 0);
  const toolkit::ElementId focused(toolkit::SharedString("filter"), 1);
  const auto key = window->key_of(focused);
  ASSERT_TRUE(key.has_value());
  const auto handle = window->element_focus_handle(*key);
  // The number of presses is limited, so a filter that Tab cannot reach fails the assertion after
  // the loop instead of running for ever. Tab moves the focus without choosing the filter.
  for (int press = 0; press < 40 && !window->is_focused(handle); ++press) {
    ASSERT_TRUE(driver().send_keystrokes("tab").has_value());
    app_->run_until_idle();
  }
  ASSERT_TRUE(window->is_focused(handle)) << "Tab reaches the filters";
  // The bottom line and the middle of each chip.
  auto colours = [&](const toolkit::ElementId& id) {
    // Without a screenshot both chips get the same default colours, which fails the comparisons
    // below rather than passing them.
    const auto shot = driver().screenshot();
    const auto box = driver().find(id);
    if (!shot || !box) return std::pair<toolkit::Rgba, toolkit::Rgba>{};
    const int x = static_cast<int>(box->bounds.center().x);
    return std::pair{shot->pixel(x, static_cast<int>(box->bounds.bottom() - 1)), shot->pixel(x, static_cast<int>(box->bounds.center().y))};
  };
  // Both are read in the same state, with filter 0 chosen and filter 1 focused, so the differences
  // come from those two marks.
  const auto [chosen_line, chosen_middle] = colours(chosen);
  const auto [focused_line, focused_middle] = colours(focused);
  EXPECT_NE(focused_line, chosen_line) << "no chosen underline on the focused filter";
  EXPECT_NE(focused_middle, chosen_middle) << "the focused filter has a look of its own";
}

// A plan's tab reached by Tab shows its ring whole: the tabs' scrolling row
// cuts off nothing of it above, below or at either end.
TEST_F(Library, AFocusedPlanTabShowsItsWholeRing) {
  open_space();
  create();
  toolkit::Window* window = app_->window(window_.id());
  const toolkit::ElementId tab(toolkit::SharedString("prep-" + view().preparation->id));
  // The key is looked up on each call, so the answer follows the elements now in the window.
  auto focused = [&] {
    const auto key = window->key_of(tab);
    return key && window->is_focused(window->element_focus_handle(*key));
  };
  // At most 80 presses, so a tab that cannot be reached ends in the message below.
  for (int press = 0; press < 80 && !focused(); ++press) {
    ASSERT_TRUE(driver().send_keystrokes("tab").has_value());
    app_->run_until_idle();
  }
  ASSERT_TRUE(focused()) << "Tab never reached the plan's tab";
  // Has the window drawn again with the focus on the tab before the screenshot is taken.
  window->refresh();
  app_->run_until_idle();
  const auto box = driver().find(tab);
  const auto shot = driver().screenshot();
  ASSERT_TRUE(box && shot);
  const toolkit::Bounds b = box->bounds;
  // The shift drops the alpha byte: 0x4D7396FF becomes 0x4D7396.
  auto rgb_at = [&](float x, float y) { return shot->pixel(static_cast<int>(x), static_cast<int>(y)).to_rgba32() >> 8; };
  // The ring's colour is sampled one pixel left of the tab and not written down here. It must
  // differ from the ground six pixels out, and the other three sides are then compared with it.
  const std::uint32_t ring = rgb_at(b.left() - 1, b.center().y);
  EXPECT_NE(ring, rgb_at(b.left() - 6, b.center().y)) << "no ring left of the tab";
  EXPECT_EQ(rgb_at(b.center().x, b.top() - 1), ring) << "the ring is cut off above";
  // Coordinates are cut to whole pixels, so a bottom edge at 100 reads row 100, the first one
  // below the tab. On the top and left sides the first pixel outside is the edge minus one.
  EXPECT_EQ(rgb_at(b.center().x, b.bottom() + 0.5f), ring) << "the ring is cut off below";
  EXPECT_EQ(rgb_at(b.right() + 0.5f, b.center().y), ring) << "the ring is cut off at the right";
}

TEST_F(Library, SpaceOnAFocusedButtonActsOnceAndGoesNoFurther) {
  open_space();
  create();
  type(view().title_input, "按空格保存");
  // A click leaves the keyboard focus on the button.
  const auto saves = count("POST", "/save");
  click("save-preparation");
  // The click saved once and left the button focused for the key press below.
  ASSERT_EQ(count("POST", "/save"), saves + 1);
  // Sets the field's text directly and not by keystrokes, so the button keeps the focus, and there
  // is a new change to save.
  type(view().title_input, "再按一次");
  ASSERT_TRUE(driver().send_keystrokes("space").has_value());
  app_->run_until_idle();
  // One save more than after the click: pressing and releasing the key together act once.
  EXPECT_EQ(count("POST", "/save"), saves + 2);
  // The key stopped at the button: the screen did not see it.
  EXPECT_FALSE(view().viewer.has_value());
}

}  // namespace
