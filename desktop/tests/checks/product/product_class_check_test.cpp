// The product check's class on canned values: which board phases the
// environment selects, the stage bar's opening poll, when the two sides of
// the class count as converged after a phase and after the student's
// rejoin, the rejoin's placement check and the class import's stages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "checks/product/product_check/class_check.h"
#include "checks/product/product_check/convergence.h"

namespace product_class_check_testing {

namespace product_check = workspace::product::product_check;
using nlohmann::ordered_json;
using product_check::BoardSample;
using product_check::PhaseRules;
using quro_core::control::materials::LessonStage;
using quro_core::kit::Uuid;
namespace scene_replica = quro_core::control::scene_replica;

using Variables = std::map<std::string, std::string>;

// The returned function holds its own copy of the map, so a call such as lookup_of({{...}}) stays
// usable after the temporary map is gone. An absent name gives nullopt while a name set to ""
// gives an empty string. The plan tests depend on that difference, because several variables count
// by being present, whatever their value.
workspace::checks::Lookup lookup_of(const Variables& variables) {
  return [variables](std::string_view name) -> std::optional<std::string> {
    // The map's default comparison takes std::string keys alone, so the view has to become a
    // string before the search.
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// Folds a result into one string, so that a table row can name either a success or an error text
// in the same column.
std::string error_of(const quro_core::Result<void>& result) { return result ? std::string("(passed)") : result.error(); }

// --- Which board phases run --------------------------------------------------------

TEST(ProductClassPlan, TheFirstRowWhoseVariablesArePresentChoosesThePhases) {
  using List = std::vector<std::uint64_t>;
  // The order is part of the expectation: 30 comes before 29, and 4 and 5 close the list as they
  // do in the other rows.
  const List pdf{0, 1, 10, 2, 3, 19, 20, 21, 8, 9, 22, 23, 24, 25, 26, 27, 28, 30, 29, 4, 5};
  struct Case {
    const char* name;
    Variables variables;
    List phases;
    bool courseware;
    bool presentation;
  };
  // The rows fix the precedence as well as the lists. With a web or video variable next to the PDF
  // one, the PDF list loses. A fixture name matters only together with the courseware variable:
  // ending in .pptx in either case it gives 60, 65, 66; any other name, including one that is not
  // valid UTF-8, leaves 60 alone before 4 and 5; with no fixture at all, 60 to 63 run.
  const Case cases[] = {
      {"nothing set", {}, {0, 1, 10, 2, 3, 50, 51, 52, 4, 5}, false, false},
      {"an empty courseware value counts", {{"KELU_COURSEWARE_SCENE_TEST", ""}}, {60, 61, 62, 63, 4, 5}, true, false},
      {"a presentation fixture", {{"KELU_COURSEWARE_SCENE_TEST", "1"}, {"KELU_COURSEWARE_FIXTURE", "/f/deck.pptx"}},
       {60, 65, 66, 4, 5}, true, true},
      {"upper-case PPTX", {{"KELU_COURSEWARE_SCENE_TEST", "1"}, {"KELU_COURSEWARE_FIXTURE", "X.PPTX"}}, {60, 65, 66, 4, 5}, true, true},
      {"exactly .pptx", {{"KELU_COURSEWARE_SCENE_TEST", "1"}, {"KELU_COURSEWARE_FIXTURE", ".pptx"}}, {60, 65, 66, 4, 5}, true, true},
      {"four characters", {{"KELU_COURSEWARE_SCENE_TEST", "1"}, {"KELU_COURSEWARE_FIXTURE", "pptx"}}, {60, 4, 5}, true, false},
      {"another fixture", {{"KELU_COURSEWARE_SCENE_TEST", "1"}, {"KELU_COURSEWARE_FIXTURE", "pack.zip"}}, {60, 4, 5}, true, false},
      {"a fixture that is not UTF-8", {{"KELU_COURSEWARE_SCENE_TEST", "1"}, {"KELU_COURSEWARE_FIXTURE", "\xff.pptx"}},
       {60, 4, 5}, true, false},
      {"a fixture without courseware", {{"KELU_COURSEWARE_FIXTURE", "deck.pptx"}}, {0, 1, 10, 2, 3, 50, 51, 52, 4, 5}, false, false},
      {"web before PDF", {{"KELU_WEB_SCENE_TEST", ""}, {"KELU_PDF_SCENE_TEST", "1"}}, {0, 1, 2, 3, 16, 17, 18, 4, 5}, false, false},
      {"video before PDF", {{"KELU_VIDEO_SCENE_TEST", "1"}, {"KELU_PDF_SCENE_TEST", "1"}}, {0, 1, 10, 2, 3, 13, 14, 15, 4, 5}, false, false},
      {"PDF, 30 before 29", {{"KELU_PDF_SCENE_TEST", "1"}}, pdf, false, false},
  };
  for (const Case& c : cases) {
    const product_check::BoardPlan plan = product_check::board_plan(lookup_of(c.variables));
    // Vector equality compares position by position, so a plan with the right phases in another
    // order fails here.
    EXPECT_EQ(plan.phases, c.phases) << c.name;
    EXPECT_EQ(plan.courseware, c.courseware) << c.name;
    EXPECT_EQ(plan.presentation, c.presentation) << c.name;
    // No row sets KELU_TEXT_SCENE_TEST, so the text flag has to stay off in all of them.
    EXPECT_FALSE(plan.text) << c.name;
  }
  // The text run needs only its variable, whatever else is set.
  EXPECT_TRUE(product_check::board_plan(lookup_of({{"KELU_TEXT_SCENE_TEST", ""}})).text);
  // The text flag is read apart from the choice of phases: the courseware row wins the list here
  // and the text run is still on.
  EXPECT_TRUE(product_check::board_plan(lookup_of({{"KELU_TEXT_SCENE_TEST", "1"}, {"KELU_COURSEWARE_SCENE_TEST", "1"}})).text);
}

TEST(ProductClassPlan, CoursewarePicturesGoToTheirFolderElseTheShotFolder) {
  EXPECT_EQ(product_check::board_plan(lookup_of({})).shot_folder, std::nullopt);
  EXPECT_EQ(product_check::board_plan(lookup_of({{"KELU_UI_SHOT_DIR", "/ui"}})).shot_folder, "/ui");
  EXPECT_EQ(product_check::board_plan(lookup_of({{"KELU_UI_SHOT_DIR", "/ui"}, {"KELU_COURSEWARE_SHOT_DIR", "/deck"}})).shot_folder,
            "/deck");
  // The byte 0xFE cannot occur in UTF-8. A courseware folder that is not text is treated like one
  // that is not set, so the choice falls back to the shot folder instead of failing.
  EXPECT_EQ(product_check::board_plan(lookup_of({{"KELU_UI_SHOT_DIR", "/ui"}, {"KELU_COURSEWARE_SHOT_DIR", "\xfe"}})).shot_folder,
            "/ui");
}

TEST(ProductClassPlan, DeckPicturesBelongToTheirModeAndPhase) {
  // Joins side and name into one string, such as "teacher:teacher-commit", so that a single list
  // comparison checks the side, the name and the order of the pictures.
  const auto names = [](bool presentation, std::uint64_t phase) {
    std::vector<std::string> listed;
    for (const product_check::DeckShot& shot : product_check::deck_shots(presentation, phase)) {
      listed.push_back(std::string(shot.teacher ? "teacher:" : "student:") + std::string(shot.name));
    }
    return listed;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(true, 60), (Names{"teacher:pptx-teacher-page1", "student:pptx-student-page1"}));
  EXPECT_EQ(names(true, 66), (Names{"teacher:pptx-teacher-page3", "student:pptx-student-page3"}));
  EXPECT_EQ(names(false, 61), (Names{"teacher:teacher-commit", "student:student-follow"}));
  EXPECT_EQ(names(false, 63), (Names{"teacher:teacher-student-control", "student:student-control"}));
  // A phase of the other mode, or one without pictures, has none.
  EXPECT_EQ(names(true, 61), Names{});
  // Phase 60 is in the plan of both modes but has pictures in presentation mode only, so the phase
  // number by itself does not decide; the mode flag has to be passed on correctly.
  EXPECT_EQ(names(false, 60), Names{});
  EXPECT_EQ(names(false, 4), Names{});
}

// A missing variable and one that is not valid UTF-8 give the same error text, so a caller cannot
// tell the two apart from the message.
TEST(ProductClassPlan, TheServiceAddressIsRequiredAsText) {
  EXPECT_EQ(product_check::classroom_address(lookup_of({{"KELU_CLASSROOM_URL", "http://127.0.0.1:9/"}})).value(),
            "http://127.0.0.1:9/");
  for (const Variables& variables : {Variables{}, Variables{{"KELU_CLASSROOM_URL", "http://\xff/"}}}) {
    const auto address = product_check::classroom_address(lookup_of(variables));
    // ASSERT rather than EXPECT, because the next line reads error(), which has a meaning only
    // when the result holds no value.
    ASSERT_FALSE(address);
    EXPECT_EQ(address.error(), "KELU_CLASSROOM_URL is missing");
  }
}

TEST(ProductClassPlan, TheEnrolmentExpectsVersionZeroOfAnActiveStudent) {
  // The version is the text "0", not a number, and it is compared as such together with the role
  // and the status.
  const auto enrollment = product_check::student_enrollment("u-7");
  EXPECT_EQ(enrollment, (quro_core::control::members::Enrollment{"u-7", "student", "active", "0"}));
}

// --- The stage bar's opening poll ----------------------------------------------------

TEST(ProductClassStages, TheTeacherOpensInWarmupWithThePreparationAndNothingLoading) {
  using Steps = std::optional<product_check::OpeningSteps>;
  // The answer column folds three outcomes into text: ready, not ready yet, and the error that
  // ends the wait.
  struct Case {
    const char* name;
    Steps steps;
    int poll;
    std::string answer;
  };
  // Poll 200 is the last one. Absent steps answer "false" at polls 1 and 199 and turn into an
  // error at 200. Steps that exist but show the wrong stage, or no stage, still answer plain
  // "false" at poll 200, so this error is kept for a scene without steps.
  const Case cases[] = {
      {"ready", product_check::OpeningSteps{LessonStage::Warmup, true, false}, 1, "true"},
      {"still loading", product_check::OpeningSteps{LessonStage::Warmup, true, true}, 3, "false"},
      {"no preparation", product_check::OpeningSteps{LessonStage::Warmup, false, false}, 3, "false"},
      {"in review", product_check::OpeningSteps{LessonStage::Review, true, false}, 200, "false"},
      {"stage not read yet", product_check::OpeningSteps{std::nullopt, true, false}, 200, "false"},
      // A scene that has not kept its steps yet is waited for, not failed at once.
      {"no steps at first", std::nullopt, 1, "false"},
      {"no steps at the 199th poll", std::nullopt, 199, "false"},
      {"no steps at the last poll", std::nullopt, 200, "the teacher's class keeps no steps"},
  };
  for (const Case& c : cases) {
    const auto answer = product_check::opening_ready(c.steps, c.poll);
    // The outer test asks whether there is an answer at all, the inner one reads its value.
    // Testing the result alone would count a held false as ready.
    EXPECT_EQ(answer ? (*answer ? "true" : "false") : answer.error(), c.answer) << c.name;
  }
}

TEST(ProductClassStages, TheStepsAsTheSentencesShowThem) {
  // Two kinds of absence have to stay apart in the text: no steps at all reads "None", while steps
  // whose stage has not been read yet read "Some((None, ...))".
  EXPECT_EQ(product_check::opening_text(std::nullopt), "None");
  EXPECT_EQ(product_check::opening_text(product_check::OpeningSteps{LessonStage::Review, true, false}),
            "Some((Some(Review), opened: true, loading: false))");
  EXPECT_EQ(product_check::opening_text(product_check::OpeningSteps{std::nullopt, false, true}),
            "Some((None, opened: false, loading: true))");
}

TEST(ProductClassStages, OnlyTheTeachersSceneKeepsSteps) {
  workspace::cloud_scene::stages::Steps steps;
  EXPECT_TRUE(product_check::keeps_no_steps(steps));
  // The second argument is the loading flag. It does not bring steps into being: a scene that
  // keeps none gives nullopt, which opening_ready then waits on.
  EXPECT_EQ(product_check::opening_steps(steps, false), std::nullopt);
  // Kept steps count before any preparation opens under them.
  steps.stages_kept = true;
  EXPECT_FALSE(product_check::keeps_no_steps(steps));
  steps.opened = true;
  EXPECT_FALSE(product_check::keeps_no_steps(steps));
  // The stage is stored with the time belonging to it. The opening steps compared below carry the
  // stage, the opened flag and the loading flag, and leave the time out.
  steps.stage = std::pair{LessonStage::Warmup, quro_core::kit::MonotonicTime{}};
  EXPECT_EQ(product_check::opening_steps(steps, true), (product_check::OpeningSteps{LessonStage::Warmup, true, true}));
}

// The empty list is the edge case: a bare "all of them are in review" would be true for it, so a
// class import that produced no lesson has to be refused explicitly. One lesson still in warmup is
// enough to refuse the whole list.
TEST(ProductClassStages, TheClassImportWentIntoReviewOnly) {
  EXPECT_TRUE(product_check::all_in_review({LessonStage::Review, LessonStage::Review}));
  EXPECT_FALSE(product_check::all_in_review({}));
  EXPECT_FALSE(product_check::all_in_review({LessonStage::Review, LessonStage::Warmup}));
}

// --- Convergence ---------------------------------------------------------------------

class ProductClassConvergence : public testing::Test {
 protected:
  // Fixed ids keep the samples equal from one call of side() to the next; random ones would make
  // two untouched sides differ.
  const Uuid picture_ = Uuid::parse("00000000-0000-4000-8000-000000000001").value();
  const Uuid video_ = Uuid::parse("00000000-0000-4000-8000-000000000002").value();
  const Uuid page_ = Uuid::parse("00000000-0000-4000-8000-000000000003").value();
  // A material area of 900 × 600 board units at (10, 20).
  const quro_core::scene::model::Frame area_{{10, 20}, {900, 600}};

  // One side of a settled class: one picture, one video and one web page,
  // painted, all as the other side shows them.
  BoardSample side() const {
    // A new sample is built on each call, so a test can change one side without touching the
    // other.
    BoardSample s;
    s.ready = true;
    s.revision = 7;
    // 800 × 600 at (10, 20) is the 4:3 size that fits area_ exactly, which is why the deck phase
    // can pass on this sample outside deck mode and fails in it.
    s.projection.push_back({picture_, scene_replica::Asset{picture_}, {10, 20, 800, 600, 1}, "花.png"});
    scene::video::State& video = s.videos[video_];
    video.ready = true;
    video.playing = true;
    // Past the 6.8 s that phases 14 and 15 wait for, so a row that fails at 7.0 fails for its play
    // state and not for its position.
    video.position = 7.0;
    scene::web::State& page = s.webs[page_];
    page.ready = true;
    page.frames = 3;
    page.nonblank = true;
    page.title = "页";
    // The number of files comes first, the number loaded second, so {5, 4} means that one of five
    // is still loading.
    s.files = {1, 1};
    s.paints = 1;
    return s;
  }
  // Plain rules with deck mode off. A test that needs a file count, a revision floor or deck mode
  // sets it on the returned copy.
  PhaseRules rules(std::uint64_t phase) const { return PhaseRules{phase, false, 0, std::nullopt, area_}; }
  bool converged(const BoardSample& teacher, const BoardSample& student, const PhaseRules& rules) const {
    return product_check::phase_converged(teacher, student, rules);
  }
};

TEST_F(ProductClassConvergence, TwoEqualSidesConvergeAndEachDifferenceKeepsThemApart) {
  // The baseline for the table below: since two untouched sides converge, a row that does not
  // converge fails because of its own change.
  EXPECT_TRUE(converged(side(), side(), rules(0)));
  struct Case {
    const char* name;
    // The change receives both sides, because some differences count on the teacher's side and
    // some on the student's.
    std::function<void(BoardSample& teacher, BoardSample& student)> change;
    bool converges;
  };
  // The video limit is strict: 7.49 against 7.0 converges, 7.5 against 7.0 does not. Seeking on
  // either side blocks even at equal positions. Of a window, the placement counts down to its
  // zIndex while the label does not, so a renamed window converges.
  const Case cases[] = {
      {"video 0.49 s apart", [](auto&, auto& s) { s.videos.begin()->second.position += 0.49; }, true},
      {"video 0.5 s apart", [](auto&, auto& s) { s.videos.begin()->second.position += 0.5; }, false},
      {"the student seeking", [](auto&, auto& s) { s.videos.begin()->second.seeking = true; }, false},
      {"the teacher seeking", [](auto& t, auto&) { t.videos.begin()->second.seeking = true; }, false},
      {"one side paused", [](auto&, auto& s) { s.videos.begin()->second.playing = false; }, false},
      {"a video missing", [](auto&, auto& s) { s.videos.clear(); }, false},
      {"the student's page titled as worked", [](auto&, auto& s) { s.webs.begin()->second.title = "网页交互完成"; }, false},
      {"a blank teacher page", [](auto& t, auto&) { t.webs.begin()->second.nonblank = false; }, false},
      {"the student's board never painted", [](auto&, auto& s) { s.paints = 0; }, false},
      {"the teacher not ready", [](auto& t, auto&) { t.ready = false; }, false},
      {"another revision", [](auto&, auto& s) { s.revision = 6; }, false},
      {"a placement in zIndex only", [](auto&, auto& s) { s.projection[0].placement.z_index = 2; }, false},
      {"another label", [](auto&, auto& s) { s.projection[0].label = "别名"; }, true},
      {"a stroke only on one side",
       [this](auto&, auto& s) { s.strokes.push_back({video_, std::nullopt, std::nullopt, 1, 2, 3, 4}); }, false},
      {"another PDF page", [this](auto&, auto& s) { s.pdf_pages.push_back({picture_, 2}); }, false},
      {"a PDF reader only on the teacher's side", [this](auto& t, auto&) { t.pdf_views.push_back({picture_, {}}); },
       false},
      {"a file still loading on the student's side", [](auto&, auto& s) { s.files.loaded = 0; }, false},
      {"a file more on the teacher's side", [](auto& t, auto&) { t.files = {2, 2}; }, false},
      {"another courseware page state",
       [](auto& t, auto& s) {
         // The two states have the same shape and differ in the page alone, 2 against 1, so the
         // comparison between the sides decides. The empty step list is written with array()
         // because empty braces would not give an empty JSON array.
         t.deck_states.push_back({{"data", {{"page", 2}, {"step", ordered_json::array()}}}});
         s.deck_states.push_back({{"data", {{"page", 1}, {"step", ordered_json::array()}}}});
       },
       false},
  };
  for (const Case& c : cases) {
    // Both sides are rebuilt for each row; otherwise the change of one row would still be in place
    // for the next.
    BoardSample teacher = side();
    BoardSample student = side();
    c.change(teacher, student);
    EXPECT_EQ(converged(teacher, student, rules(0)), c.converges) << c.name;
  }
}

TEST_F(ProductClassConvergence, VideoPhasesWaitForPlayAndTheWatchedPosition) {
  struct Case {
    std::uint64_t phase;
    bool playing;
    double position;
    bool converges;
  };
  // Phase 13 asks for a playing video and accepts 1.0 s. Phase 14 asks for playing and at least
  // 6.8 s, with 6.8 itself included. Phase 15 asks for the same position but a paused video, so a
  // video playing at 7.0 s fails it.
  const Case cases[] = {
      {13, true, 1.0, true},   {13, false, 1.0, false}, {14, true, 6.79, false}, {14, true, 6.8, true},
      {15, false, 6.79, false}, {15, false, 6.8, true}, {15, true, 7.0, false},
  };
  for (const Case& c : cases) {
    BoardSample teacher = side();
    teacher.videos.begin()->second.playing = c.playing;
    teacher.videos.begin()->second.position = c.position;
    // Copied after the changes, so the two videos are identical and the half-second rule cannot be
    // what decides a row.
    BoardSample student = teacher;
    EXPECT_EQ(converged(teacher, student, rules(c.phase)), c.converges) << c.phase << " at " << c.position;
  }
}

TEST_F(ProductClassConvergence, WebPhasesWaitForTheirPageStates) {
  struct Case {
    std::uint64_t phase;
    std::uint64_t frames;
    bool interactive;
    std::string title;
    bool converges;
  };
  // Phase 16 waits for an interactive page, phase 17 for the finished title, and phase 18 for at
  // least two frames on a page that is no longer interactive: two frames pass, one frame fails,
  // and two frames with the page still interactive fail.
  const Case cases[] = {
      {16, 1, true, "页", true},           {16, 1, false, "页", false},
      {17, 1, false, "网页交互完成", true}, {17, 1, false, "页", false},
      {18, 2, false, "页", true},           {18, 1, false, "页", false},
      {18, 2, true, "页", false},
  };
  for (const Case& c : cases) {
    BoardSample teacher = side();
    auto& page = teacher.webs.begin()->second;
    page.frames = c.frames;
    page.interactive = c.interactive;
    page.title = c.title;
    // The student stays an unchanged side() with 3 frames and the title "页". Phase 17 converges
    // although the teacher's title and frame count differ from that, so those values are not
    // required to be equal on both sides; the phase's wait is met by the teacher's page.
    EXPECT_EQ(converged(teacher, side(), rules(c.phase)), c.converges) << c.phase << " " << c.title;
  }
}

TEST_F(ProductClassConvergence, PdfPhasesNeedTheSameShownReaders) {
  BoardSample teacher = side();
  // Both sides are equal here, with no reader on either. Equality is not enough for a PDF phase:
  // at least one reader has to be shown.
  EXPECT_FALSE(converged(teacher, side(), rules(20)));
  teacher.pdf_views.push_back({picture_, {}});
  BoardSample student = side();
  student.pdf_views = teacher.pdf_views;
  EXPECT_TRUE(converged(teacher, student, rules(20)));
  // The material stays the same and just the page in the anchor moves, which is enough to keep the
  // sides apart.
  student.pdf_views[0].anchor.page = 1;
  EXPECT_FALSE(converged(teacher, student, rules(20)));
}

TEST_F(ProductClassConvergence, TheClassImportSharesTwoFilesLoadedOnBothSides) {
  using Files = workspace::cloud_scene::smoke::Files;
  struct Case {
    const char* name;
    Files teacher;
    Files student;
    bool converges;
  };
  // The board held 3 files before the step.
  const Case cases[] = {
      {"two more, all loaded", {5, 5}, {5, 5}, true},
      {"one more", {4, 4}, {4, 4}, false},
      {"one unloaded on the student's side", {5, 5}, {5, 4}, false},
      {"one unloaded on the teacher's side", {5, 4}, {5, 5}, false},
      {"the student behind", {5, 5}, {4, 4}, false},
  };
  // With 3 files before the step, the expected total is 3 + 2 = 5. Two sides that agree on {4, 4}
  // still fail, because the step has to add both files, and {5, 4} on either side fails until its
  // last file has loaded.
  for (const Case& c : cases) {
    BoardSample teacher = side();
    BoardSample student = side();
    teacher.files = c.teacher;
    student.files = c.student;
    PhaseRules import = rules(50);
    import.file_count = 3;
    EXPECT_EQ(converged(teacher, student, import), c.converges) << c.name;
  }
}

TEST_F(ProductClassConvergence, ThePausedPhaseNeedsARevisionPastItsFloor) {
  PhaseRules paused = rules(30);
  BoardSample teacher = side();
  // Both sides get the same reader, so between the two expectations below nothing but the revision
  // changes.
  teacher.pdf_views.push_back({picture_, {}});
  BoardSample student = teacher;
  // The floor equals the revision that side() carries. Revision 7 against floor 7 is refused and 8
  // is accepted, so the revision has to be greater than the floor, not merely reach it.
  paused.revision_floor = 7;
  EXPECT_FALSE(converged(teacher, student, paused));
  // Both sides move together, since sides on different revisions would not converge whatever the
  // floor.
  teacher.revision = student.revision = 8;
  EXPECT_TRUE(converged(teacher, student, paused));
}

TEST_F(ProductClassConvergence, TheDeckFillsTheMaterialAreaInItsAspect) {
  // The area is 900 × 600: a 4:3 deck 800 × 600 fills its height, a 16:9
  // one 900 × 506.25 its width.
  struct Case {
    const char* name;
    scene_replica::Placement placement;
    bool deck;
    bool fits;
  };
  // Three things are checked. The aspect may be off by about 0.01: 0.009 passes, 0.011 fails. The
  // size has to fill the area: 780 × 585 is exactly 4:3 but 20 units narrower than the possible
  // 800. The frame has to lie inside 10 to 910 across and 20 to 620 down: x 60 ends at 860 and
  // passes, x 460 ends at 1260 and fails, y 60 ends at 660 and fails.
  const Case cases[] = {
      {"4:3 outside deck mode", {10, 20, 800, 600, 1}, false, true},
      {"4:3 in deck mode", {10, 20, 800, 600, 1}, true, false},
      {"16:9 in deck mode", {10, 20, 900, 506.25F, 1}, true, true},
      {"16:9 outside deck mode", {10, 20, 900, 506.25F, 1}, false, false},
      {"an aspect 0.009 off", {10, 20, 800, 800 / (4.0F / 3.0F + 0.009F), 1}, false, true},
      {"an aspect 0.011 off", {10, 20, 800, 800 / (4.0F / 3.0F + 0.011F), 1}, false, false},
      {"narrower than the area allows", {10, 20, 780, 585, 1}, false, false},
      {"half outside", {460, 20, 800, 600, 1}, false, false},
      {"left of the area", {9, 20, 800, 600, 1}, false, false},
      {"inside, further right", {60, 20, 800, 600, 1}, false, true},
      {"reaching below the area", {60, 60, 800, 600, 1}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(product_check::placement_fits(c.placement, area_, c.deck), c.fits) << c.name;
  }
}

TEST_F(ProductClassConvergence, TheDeckPhaseNeedsOneDeckPlacedInTheArea) {
  BoardSample teacher = side();
  // The deck uses the picture's id, so it belongs to the one window that side() already has in its
  // projection.
  teacher.decks.push_back({picture_, std::string("h"), "h", 1, std::nullopt});
  BoardSample student = teacher;
  EXPECT_TRUE(converged(teacher, student, rules(60)));
  PhaseRules deck = rules(60);
  // Nothing but the mode changes. Deck mode expects 16:9, and the 800 × 600 window is 4:3, so the
  // same two samples stop converging.
  deck.deck = true;
  EXPECT_FALSE(converged(teacher, student, deck));
  student.decks[0].revision = 2;
  EXPECT_FALSE(converged(teacher, student, rules(60)));
  teacher.decks.push_back(teacher.decks[0]);
  // Copying the teacher again also drops the revision 2 set above. The sides are equal once more,
  // which leaves the second deck as the reason for the refusal.
  student = teacher;
  EXPECT_FALSE(converged(teacher, student, rules(60)));
}

TEST_F(ProductClassConvergence, DeckPhasesReadTheFirstPageState) {
  struct Case {
    std::uint64_t phase;
    ordered_json state;
    bool converges;
  };
  // Phase 61 wants step 1. Phase 63 wants the picked list to be exactly the one entry, so a
  // further pick fails. Phases 65 and 66 want page 2 and page 3 with an empty step list; being on
  // the right page with a step already taken is not enough.
  const Case cases[] = {
      {61, {{"data", {{"step", 1}}}}, true},
      {61, {{"data", {{"step", 2}}}}, false},
      {61, nullptr, false},
      {63, {{"data", {{"picked", ordered_json::array({"脑"})}}}}, true},
      {63, {{"data", {{"picked", ordered_json::array({"脑", "心"})}}}}, false},
      {65, {{"data", {{"page", 2}, {"step", ordered_json::array()}}}}, true},
      {65, {{"data", {{"page", 2}, {"step", ordered_json::array({1})}}}}, false},
      {66, {{"data", {{"page", 3}, {"step", ordered_json::array()}}}}, true},
      {66, {{"data", {{"page", 2}, {"step", ordered_json::array()}}}}, false},
  };
  for (const Case& c : cases) {
    BoardSample teacher = side();
    // A null state stands for a board without any page state: the list stays empty on both sides,
    // and phase 61 has to refuse that rather than read a first element that is not there.
    if (!c.state.is_null()) teacher.deck_states.push_back(c.state);
    // The student's page states are the teacher's: only the phase's own
    // expectation decides.
    BoardSample student = side();
    student.deck_states = teacher.deck_states;
    EXPECT_EQ(converged(teacher, student, rules(c.phase)), c.converges) << c.phase << " " << c.state.dump();
  }
}

TEST_F(ProductClassConvergence, TheRejoinedBoardAgreesWithinAFifthOfASecond) {
  struct Case {
    const char* name;
    // Just the student is changed, because the rejoined side is judged against the teacher's
    // board.
    std::function<void(BoardSample& student)> change;
    bool converges;
  };
  // The limit is tighter than the half second used during the phases: 0.19 s passes and 0.2 s
  // fails, where a phase would accept both. Readiness and seeking still count here, so a matching
  // position alone does not end the wait.
  const Case cases[] = {
      {"as the teacher's", [](auto&) {}, true},
      {"video 0.19 s apart", [](auto& s) { s.videos.begin()->second.position += 0.19; }, true},
      {"video 0.2 s apart", [](auto& s) { s.videos.begin()->second.position += 0.2; }, false},
      {"seeking", [](auto& s) { s.videos.begin()->second.seeking = true; }, false},
      {"not ready", [](auto& s) { s.ready = false; }, false},
      {"a stroke missing", [](auto& s) { s.strokes.clear(); }, false},
  };
  for (const Case& c : cases) {
    BoardSample teacher = side();
    // side() has no strokes. One is added before the copy so that clearing the student's list
    // makes a real difference.
    teacher.strokes.push_back({page_, picture_, 0, 1, 2, 3, 4});
    BoardSample student = teacher;
    c.change(student);
    EXPECT_EQ(product_check::rejoin_converged(teacher, student), c.converges) << c.name;
  }
}

TEST_F(ProductClassConvergence, TheRejoinComparesTheFirstPlacementAndShowsAnEmptySideAsNone) {
  const std::vector<scene_replica::Window> teacher = side().projection;
  std::vector<scene_replica::Window> student = teacher;
  auto first = product_check::first_placements(teacher, student);
  EXPECT_EQ(first.teacher, first.student);
  // The smallest kind of change: position and size still match, and the stacking order alone has
  // to make the placements unequal.
  student[0].placement.z_index = 3;
  first = product_check::first_placements(teacher, student);
  EXPECT_NE(first.teacher, first.student);
  // An empty projection gives an absent placement instead of a read past the end, and the text
  // below shows it as "none".
  first = product_check::first_placements(teacher, {});
  EXPECT_EQ(first.student, std::nullopt);
  EXPECT_EQ(product_check::placement_text(first.student), "none");
  // Whole coordinates are written without a fraction, so 10 and not 10.0; a different number
  // format would break this exact match.
  EXPECT_EQ(product_check::placement_text(first.teacher), "Placement { x: 10, y: 20, width: 800, height: 600, z_index: 1 }");
}

// --- After the phases ---------------------------------------------------------------

TEST(ProductClassSummary, EachBoardFeatureTheListRanHasItsLineAndTheBoardLineComesLast) {
  // Keeps the first word of each line, so the table does not depend on the rest of the sentence. A
  // line without a space is kept whole, since substr takes everything when find returns npos.
  const auto heads = [](const Variables& variables) {
    std::vector<std::string> names;
    for (const std::string_view line : product_check::summary_lines(lookup_of(variables))) {
      names.emplace_back(line.substr(0, line.find(' ')));
    }
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(heads({}), (Names{"CLOUD_BOARD_UI_OK"}));
  // Both scene variables: the PDF list runs, yet both lines are printed.
  EXPECT_EQ(heads({{"KELU_PDF_SCENE_TEST", ""}, {"KELU_VIDEO_SCENE_TEST", "1"}}),
            (Names{"PDF_BOARD_UI_OK", "VIDEO_BOARD_UI_OK", "CLOUD_BOARD_UI_OK"}));
  // The upper-case extension counts as a presentation here too, and the PPTX line takes the place
  // of the courseware line rather than joining it.
  EXPECT_EQ(heads({{"KELU_COURSEWARE_SCENE_TEST", "1"}, {"KELU_COURSEWARE_FIXTURE", "deck.PPTX"}}),
            (Names{"PPTX_BOARD_UI_OK", "CLOUD_BOARD_UI_OK"}));
  EXPECT_EQ(heads({{"KELU_COURSEWARE_SCENE_TEST", ""}}), (Names{"COURSEWARE_BOARD_UI_OK", "CLOUD_BOARD_UI_OK"}));
  EXPECT_EQ(heads({{"KELU_WEB_SCENE_TEST", ""}}), (Names{"WEB_BOARD_UI_OK", "CLOUD_BOARD_UI_OK"}));
}

TEST(ProductClassStudentInk, OnlyTheJsonValueTrueGrantsTheBoard) {
  struct Case {
    const char* record;
    bool may;
  };
  // The grant needs the JSON boolean true. The number 1, the text "true" and a missing key all
  // read as no grant. In the last row the record itself is null, so the reading also has to cope
  // with a value that is not an object.
  const Case cases[] = {
      {R"({"canWriteBoard": true})", true},
      {R"({"canWriteBoard": false})", false},
      // A string is not a grant: the wait for it fails, the wait for the
      // revocation passes.
      {R"({"canWriteBoard": "true"})", false},
      {R"({"canWriteBoard": 1})", false},
      {R"({"id": "s-1"})", false},
      {"null", false},
  };
  for (const Case& c : cases) EXPECT_EQ(product_check::may_write_board(ordered_json::parse(c.record)), c.may) << c.record;
}

TEST(ProductClassStudentInk, SyncedIsExactlyTheTwoStrokesAlikeToTheLastBit) {
  using Stroke = workspace::cloud_scene::smoke::Stroke;
  const Uuid parent = Uuid::parse("00000000-0000-4000-8000-0000000000aa").value();
  const Stroke own{Uuid::parse("00000000-0000-4000-8000-000000000001").value(), parent, std::nullopt, 10, 20, 30, 40};
  const Stroke theirs{Uuid::parse("00000000-0000-4000-8000-000000000002").value(), parent, std::nullopt, 50, 60, 70, 80};
  const Stroke third{Uuid::parse("00000000-0000-4000-8000-000000000003").value(), std::nullopt, 0, 1, 2, 3, 4};
  Stroke nudged = theirs;
  // The next float above the old width, the smallest change there can be. A comparison with any
  // tolerance would take the two strokes as equal, and the row that uses this one expects them not
  // to be.
  nudged.width = std::nextafter(nudged.width, 100.0F);
  Stroke reparented = theirs;
  // The frame and the id stay the same and the parent alone goes, so this stroke differs just in
  // what it is attached to.
  reparented.parent.reset();
  using List = std::vector<Stroke>;
  struct Case {
    const char* name;
    List teacher;
    List student;
    bool synced;
  };
  // The count is part of the rule: one stroke or three strokes on both sides are alike and still
  // not synced, because exactly two are expected.
  const Case cases[] = {
      {"two alike", {own, theirs}, {own, theirs}, true},
      {"one on both sides", {own}, {own}, false},
      {"three on both sides", {own, theirs, third}, {own, theirs, third}, false},
      {"the student still has one", {own, theirs}, {own}, false},
      {"a frame one bit apart", {own, theirs}, {own, nudged}, false},
      {"another attachment", {own, theirs}, {own, reparented}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(product_check::ink_synced(c.teacher, c.student), c.synced) << c.name;
}

TEST(ProductClassDeck, PointerColourAndWidthHaveTheirEdges) {
  // Less than 1 px in each coordinate.
  EXPECT_TRUE(product_check::pointer_reached({100.99F, 50}, {100, 50}));
  // A distance of exactly 1 already fails, and the next line checks the same edge on the other
  // coordinate and in the other direction.
  EXPECT_FALSE(product_check::pointer_reached({101, 50}, {100, 50}));
  EXPECT_FALSE(product_check::pointer_reached({100, 49}, {100, 50}));
  // Each channel within 47 of the pen's 0xRRGGBB.
  const std::uint32_t pen = 0x2060A0;
  EXPECT_TRUE(product_check::colour_near(scene::web::Rgb{0x20 + 47, 0x60 - 47, 0xA0}, pen));
  EXPECT_FALSE(product_check::colour_near(scene::web::Rgb{0x20 + 48, 0x60, 0xA0}, pen));
  EXPECT_FALSE(product_check::colour_near(scene::web::Rgb{0x20, 0x60, 0xA0 - 48}, pen));
  // No colour read is not a match, so a failed reading cannot pass for the pen.
  EXPECT_FALSE(product_check::colour_near(std::nullopt, pen));
  // Narrowed by 200 px give or take less than one.
  EXPECT_TRUE(product_check::narrowed(1000, 800.5F));
  // 1000 − 801.1 is 198.9, which is 1.1 short of 200 and too far. The line above narrows by 199.5,
  // which is 0.5 short and accepted.
  EXPECT_FALSE(product_check::narrowed(1000, 801.1F));
  EXPECT_FALSE(product_check::narrowed(1000, 1000));
  EXPECT_TRUE(product_check::opaque(0U));
  EXPECT_FALSE(product_check::opaque(1U));
  // An absent reading is not taken as zero, the value that passes two lines up.
  EXPECT_FALSE(product_check::opaque(std::nullopt));
}

TEST(ProductClassDeck, TheNarrowedLayoutMustBeTheSameWindowForWindowOnBothSides) {
  const Uuid deck = Uuid::parse("00000000-0000-4000-8000-0000000000d1").value();
  const Uuid picture = Uuid::parse("00000000-0000-4000-8000-0000000000d2").value();
  // Two windows, so that the table can leave the deck alone and change the other one; a check that
  // looked at the deck's window by itself would miss those rows.
  const std::vector<scene_replica::Window> teacher{{deck, scene_replica::Asset{deck}, {0, 0, 800, 600, 1}, "deck"},
                                                   {picture, scene_replica::Asset{picture}, {900, 40, 300, 200, 2}, "花.png"}};
  struct Case {
    const char* name;
    std::function<void(std::vector<scene_replica::Window>&)> change;
    bool agree;
  };
  const std::vector<Case> cases{
      {"the same layout", [](auto&) {}, true},
      {"another label only", [](auto& list) { list[1].label = "别名.png"; }, true},
      {"the other window moved", [](auto& list) { list[1].placement.x += 0.5F; }, false},
      {"the other window restacked", [](auto& list) { list[1].placement.z_index = 3; }, false},
      {"the other window resized", [](auto& list) { list[1].placement.height = 201; }, false},
      {"the other window missing", [](auto& list) { list.pop_back(); }, false},
      {"a window more", [&](auto& list) { list.push_back(list.back()); }, false},
      {"the deck not narrowed", [](auto& list) { list[0].placement.width = 1000; }, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, since the change edits the list in place.
    auto student = teacher;
    c.change(student);
    EXPECT_EQ(product_check::layouts_agree(teacher, student), c.agree) << c.name;
    // The arguments are swapped to check that the order does not matter. A missing window becomes
    // an additional one this way round, which catches a comparison that walks just one of the two
    // lists.
    EXPECT_EQ(product_check::layouts_agree(student, teacher), c.agree) << c.name;
  }
}

TEST(ProductClassDeck, ARejoinedDeckMustShowPageThreeAsTheRecordSaysIt) {
  using workspace::cloud_scene::smoke::Deck;
  const Uuid material = Uuid::parse("00000000-0000-4000-8000-0000000000dd").value();
  // The state shown and the state on record are both "38b6", which is what a restored deck looks
  // like. The two variants below break that match, one with another value and one with none.
  const Deck shown{material, std::string("38b6"), "38b6", 2, std::nullopt};
  Deck stale = shown;
  stale.shown = "aaaa";
  Deck blank = shown;
  blank.shown.reset();
  // Wraps one parsed document in a list, the form in which the page states are passed; the row
  // without a page state passes an empty list instead.
  const auto state = [](const char* data) { return std::vector<ordered_json>{ordered_json::parse(data)}; };
  struct Case {
    const char* name;
    std::vector<ordered_json> states;
    std::vector<Deck> decks;
    const char* error;
  };
  // Two errors are told apart. A page state that is absent, has no data or has a step taken
  // reports that page 3 was not restored. A correct page state with a deck showing something else,
  // or nothing, reports another state. The path entry plays no part: the second row leaves it out
  // and gets the same error as the third, which has it.
  const Case cases[] = {
      {"page 3", state(R"({"path":"index.html","data":{"page":3,"step":[]}})"), {shown}, "(passed)"},
      {"a step taken", state(R"({"data":{"page":3,"step":[1]}})"), {shown}, "rejoined deck did not restore page 3"},
      {"no data", state(R"({"path":"index.html"})"), {shown}, "rejoined deck did not restore page 3"},
      {"no page state", {}, {shown}, "rejoined deck did not restore page 3"},
      {"another state shown", state(R"({"data":{"page":3,"step":[]}})"), {stale}, "rejoined deck shows another state"},
      {"nothing shown", state(R"({"data":{"page":3,"step":[]}})"), {blank}, "rejoined deck shows another state"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(product_check::deck_restored(c.states, c.decks));
    // Looks for a fragment, because the message may carry more than the fixed sentence, as the
    // last check shows. The whole text is printed when a row fails.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
  // A null "data" has to be reported like a wrong page, and the message has to quote the value
  // that was found.
  EXPECT_NE(error_of(product_check::deck_restored(state(R"({"data":null})"), {shown})).find("left: null"),
            std::string::npos);
}

}  // namespace product_class_check_testing
