// The cloud scene's scripted check steps: the numbers no check may send, the
// steps bound to one role, the local-first insert sequence before any server
// answer, and the courseware click tests reaching the page's native view.
#include "cloud_checks_support.h"
#include "scene/board/board_natives.h"
#include "scene/web/view.h"

namespace cloud_step_tests {
namespace {

using namespace cloud_checks_testing;
using workspace::cloud_scene::smoke::kNotOnTeacher;
using workspace::cloud_scene::smoke::kUnreachable;

// The object id shared by the material record and by the page, access and connection entries in
// deck(), which must all use the same key to describe one deck.
const Uuid kItem = id_of(61);
const Uuid kAsset = id_of(41);

// Both inserts of the sequence use this one asset, so two materials made from it differ by object
// id and not by file.
scene_replica::Proposal picture() {
  return {scene_replica::File{kAsset, id_of(90), id_of(91), id_of(92)}, "图片"};
}

void as_teacher(CheckHarness& h) { h.intake(std::make_shared<FakeCalls>(), true, me(), scene_record("1")); }
void as_student(CheckHarness& h, bool may_edit = false) {
  h.intake(std::make_shared<FakeCalls>(), false, me(true, may_edit), scene_record("1"));
}

TEST(CloudSceneSteps, NumbersNoCheckSendsAreUnreachable) {
  // No intake comes first, so the refusal cannot depend on a role or a scene. Comparing with a
  // list of one message also proves that the step stops exactly once.
  for (const std::uint64_t step : {27u, 31u, 35u, 42u, 49u, 53u, 59u, 67u, 9999u}) {
    SCOPED_TRACE(step);
    CheckHarness h;
    h.step(step);
    EXPECT_EQ(h.stops, std::vector<std::string>{std::string(kUnreachable)});
  }
}

TEST(CloudSceneSteps, RoleBoundStepsStopOrDoNothingOnTheOtherRole) {
  struct Case {
    bool teacher;
    // Read for students only, since as_teacher takes no such right; on the teacher's rows the
    // value has no effect.
    bool may_edit;
    std::uint64_t step;
    std::string stop;  // empty: the step does nothing
  };
  // Step 41 appears twice because it needs two things, a student and the right to edit: the
  // teacher fails the first, a student without the right the second, and both get the same
  // message. The other rows depend on the role alone.
  const std::vector<Case> cases = {
      {true, true, 6, std::string(kNotOnTeacher)},
      {true, true, 12, std::string(kNotOnTeacher)},
      {true, true, 41, "an authorized student"},
      {false, false, 41, "an authorized student"},
      {true, true, 19, ""},
      {true, true, 24, ""},
      {true, true, 28, ""},
      {false, false, 20, ""},
      {false, false, 21, ""},
      {false, false, 23, ""},
      {false, false, 25, ""},
      {true, true, 22, ""},
      {false, false, 30, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + (c.teacher ? " on the teacher" : " on a student"));
    // A fresh harness for each row, so a stop recorded by one step cannot show up in the next
    // row's list.
    CheckHarness h;
    if (c.teacher) {
      as_teacher(h);
    } else {
      as_student(h, c.may_edit);
    }
    h.step(c.step);
    if (c.stop.empty()) {
      EXPECT_TRUE(h.stops.empty()) << h.stopped();
    } else {
      EXPECT_EQ(h.stops, std::vector<std::string>{c.stop});
    }
  }
}

TEST(CloudSceneSteps, StepsThatNeedSomethingStopWithoutIt) {
  struct Case {
    std::uint64_t step;
    std::string stop;
  };
  // The teacher's scene holds no materials, ink history or courseware, so each step meets the
  // first thing it lacks. Step 9 wants two entries and counts none, hence left 0 and right 2;
  // 10001 is click test 1 in the 10000 + n form and needs a deck just as 61 does. The texts are
  // compared whole, so rewording a stop message breaks its row.
  const std::vector<Case> cases = {
      {0, "published prep missing"},
      {2, "file materials has no entry 0 (it has 0)"},
      {7, "selected object is missing"},
      {9, "assertion `left == right` failed\n  left: 0\n right: 2"},
      {39, "ink history missing"},
      {40, "ink history missing"},
      {51, "the projection has no entry 0 (it has 0)"},
      {61, "courseware missing"},
      {10001, "courseware missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    CheckHarness h;
    as_teacher(h);
    h.step(c.step);
    EXPECT_EQ(h.stops, std::vector<std::string>{c.stop});
  }
  CheckHarness h;
  as_student(h);
  // Cleared after the intake, so that it overrides whatever the intake set; step 10 then finds a
  // student whose ink is off.
  h.with([](CloudScene& s, auto&) { s.ink.enabled = false; });
  h.step(10);
  EXPECT_EQ(h.stops, std::vector<std::string>{"student permission not delivered"});
}

TEST(CloudSceneSteps, AnInsertShowsAndMovesBeforeAnyServerAnswer) {
  // The service never answers within the steps: the layout writes wait on
  // the background thread until the test lets the application run.
  CheckHarness h;
  as_teacher(h);
  // The one prepared item that steps 1 and 8 insert; the board itself starts empty.
  h.with([](CloudScene& s, auto&) { s.preparation_items = {{quro_core::control::materials::LessonStage::Warmup, picture()}}; });
  h.step(1);
  EXPECT_TRUE(h.stops.empty()) << h.stopped();
  // Taken before step 2, as the baseline from which the move of 110 right and 35 down is measured:
  // a material placed at (100, 100) would end at (210, 135).
  const auto placed = h.state().smoke_materials();
  ASSERT_EQ(placed.size(), 1u);
  h.step(2);
  EXPECT_TRUE(h.stops.empty()) << h.stopped();
  const auto* moved = h.shown().model.doc.get(placed[0].id);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->frame.position.x, placed[0].placement.x + 110);
  EXPECT_EQ(moved->frame.position.y, placed[0].placement.y + 35);
  // Copied as a number, because step 3 changes the object that `moved` points to. A width of 400
  // would become 480.
  const float width = moved->frame.size.x;
  h.step(3);
  EXPECT_FLOAT_EQ(h.shown().model.doc.get(placed[0].id)->frame.size.x, width * 1.2f);
  h.step(4);
  EXPECT_EQ(h.shown().model.doc.get(placed[0].id), nullptr);
  // Step 5 passes because nothing here was confirmed by a server; the next test gives it a
  // confirmed material and gets the stop.
  h.step(5);
  EXPECT_TRUE(h.stops.empty()) << h.stopped();
  EXPECT_TRUE(h.shown().model.doc.objects.empty());
  // A second insert of the same item makes two file materials.
  h.step(1);
  // The board was empty after step 5, so the two materials counted below come from step 1 and step
  // 8, one each.
  h.step(8);
  EXPECT_TRUE(h.stops.empty()) << h.stopped();
  EXPECT_EQ(h.state().smoke_materials().size(), 2u);
}

TEST(CloudSceneSteps, AMaterialConfirmedTooEarlyStopsTheInsertSequence) {
  CheckHarness h;
  // The material arrives inside the scene record, so the scene takes it as confirmed and not as a
  // pending insert of its own.
  h.intake(std::make_shared<FakeCalls>(), true, me(), scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)})));
  h.step(5);
  EXPECT_EQ(h.stops, std::vector<std::string>{"a material confirmed before the server answered"});
}

// A courseware deck of `pages` pages with a native view of the fake web
// table, operated by this client; the fake page it made.
board_testing::FakePage* deck(CheckHarness& h, std::uint64_t pages) {
  toolkit::WindowOptions options;
  options.title = "deck";
  options.size = {480, 640};
  auto shown = h.scene;
  // The window shows the harness's own scene, so the page belongs to the same scene the steps run
  // on. The native view below cannot be created without a window.
  auto opened = h.app().open_window<CloudScene>(options, [&](toolkit::Window&, toolkit::App&) { return shown; });
  EXPECT_TRUE(opened.has_value());
  // GoogleTest's ASSERT macros only work in functions returning void, so this helper expects,
  // returns null and leaves the caller to assert on the pointer.
  if (!opened) return nullptr;
  auto* window = h.app().window(opened->id());
  const model::WebKind kind{model::WebKind::Type::Courseware, ""};
  auto view = scene::web::View::create("https://example.invalid/deck/index.html", kind, true, *window,
                                       board_testing::fake_web_native());
  EXPECT_TRUE(view.has_value()) << (view ? "" : view.error());
  if (!view) return nullptr;
  // Fetched before the view is moved into the runtime below. The cast holds because the view was
  // created through the fake web table, whose pages are of this type.
  auto* page = static_cast<board_testing::FakePage*>(view->handle());
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) {
    board.web_native = &board_testing::fake_web_native();
    // state, address, kind, view, snapshot, mask digest, pages, muted,
    // percent, loading, shown, minimized, unanswered crashes, stalled.
    scene::web::Runtime runtime{scene::web::State{}, "https://example.invalid/deck/index.html", kind, std::move(*view), nullptr, 0, pages,
                                false, 100, false, true, false, 0, false};
    board.webs.emplace(kItem, std::move(runtime));
    board.web_access[kItem] = scene::web::Access::Operate;
  });
  // The page and its access live on the board, but the connected flag lives in the scene, so both
  // sides have to be set up.
  h.with([](CloudScene& s, auto&) { s.courseware.items[kItem].connected = true; });
  return page;
}

TEST(CloudSceneSteps, CoursewareClickTestsReachThePagesNativeView) {
  CheckHarness h;
  as_teacher(h);
  auto* page = deck(h, 3);
  ASSERT_NE(page, nullptr);
  // Of these, 61 records 0, 10000 records 0 and 10007 records 7. Steps 62 and 64 record no click
  // test, but they must not stop either.
  for (const std::uint64_t step : {61u, 62u, 63u, 64u, 10000u, 10007u}) h.step(step);
  EXPECT_TRUE(h.stops.empty()) << h.stopped();
  EXPECT_EQ(page->checks, (std::vector<std::uint32_t>{0, 0, 7})) << "61, then 10000 + n with n; 63 is the student's";
  // Turning needs a deck with more than one page, which is why this one has three. The call is
  // parsed before comparing, so spacing in the JSON does not matter.
  h.step(65);
  EXPECT_TRUE(h.stops.empty()) << h.stopped();
  ASSERT_FALSE(page->calls.empty());
  EXPECT_EQ(ordered_json::parse(page->calls.back()), (ordered_json{{"type", "turn"}, {"dir", 1}}));
}

TEST(CloudSceneSteps, CoursewareStepsOfTheOtherRoleDoNothing) {
  CheckHarness h;
  as_student(h);
  auto* page = deck(h, 3);
  ASSERT_NE(page, nullptr);
  // Only 63 belongs to the student and records 1; 10002 would have added a 2. The empty call list
  // further down shows that 65 and 66 turned no page.
  for (const std::uint64_t step : {61u, 65u, 66u, 10002u, 63u}) h.step(step);
  EXPECT_TRUE(h.stops.empty()) << h.stopped();
  EXPECT_EQ(page->checks, std::vector<std::uint32_t>{1}) << "only the student's click test 1";
  EXPECT_TRUE(page->calls.empty());
}

TEST(CloudSceneSteps, ADeckWithOnePageCannotBeTurnedFromTheWindowBar) {
  CheckHarness h;
  as_teacher(h);
  auto* page = deck(h, 1);
  ASSERT_NE(page, nullptr);
  // The stop has to come before the page is asked for anything, so no turn call may be left
  // behind.
  h.step(66);
  EXPECT_EQ(h.stops, std::vector<std::string>{"the deck offers its pages to the window bar"});
  EXPECT_TRUE(page->calls.empty());
}

}  // namespace
}  // namespace cloud_step_tests
