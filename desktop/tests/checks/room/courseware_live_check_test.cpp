// The live courseware check's decisions on what it read: the scenario the
// environment picks, when each wait's test holds on one reading of the room,
// the animation steps' pauses and deadlines, the literacy line, and that
// the check needs its barrier folder before any step.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/room/courseware_live_check.h"
#include "headless_support.h"
#include "testkit/environment.h"
#include "workspace/cloud_scene/courseware.h"

namespace courseware_live_check_tests {

namespace {

namespace courseware_live = workspace::room::courseware_live_check;
using courseware_live::Label;
using nlohmann::ordered_json;
using workspace::cloud_scene::smoke::Deck;

// The closure owns the moved map, so the lookup stays valid after the caller's map is gone. An
// absent name gives nullopt while a name set to an empty value gives an empty string, and the plan
// cases below depend on that difference.
courseware_live::Lookup lookup_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    // The map's default ordering compares std::string keys alone, so the string_view has to become
    // a string before the search.
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// A ready room whose one deck shows the shared state `data`.
courseware_live::Reading showing(ordered_json data, std::uint64_t revision = 3) {
  // The deck counts as showing the shared state because shown and hash are the same text. The
  // controller stays unset, which is what the grant and release cases start from.
  Deck deck;
  deck.shown = "h1";
  deck.hash = "h1";
  deck.revision = revision;
  // decks and states run in parallel, one state for each deck, and the page's own data sits one
  // level down under "data". A test that adds or removes a deck has to change both lists.
  return courseware_live::Reading{true, {deck}, {ordered_json{{"data", std::move(data)}}}};
}

// Sets the label and the role and leaves page, mark, expected, last_seen, ahead and pause at their
// defaults; a test whose label reads one of those fills it in afterwards.
courseware_live::Wait wait_for(Label label, bool teacher = true) {
  courseware_live::Wait wait;
  wait.label = label;
  wait.teacher = teacher;
  return wait;
}

// Rows that set two variables prove the order of precedence, and rows with empty values prove that
// being set is enough for literacy and deck. For example, an animation list wins over a deck
// variable that is also present, and its two entries become two steps.
TEST(CoursewareLiveCheck, TheEnvironmentPicksAnimationThenLiteracyThenDeckThenTheDefault) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    courseware_live::Scenario scenario;
    std::size_t steps;
  };
  const Case cases[] = {
      {"an animation list", {{"KELU_MEDIA_ANIM", R"([{"click":0},{"click":3}])"}, {"KELU_MEDIA_DECK", ""}},
       courseware_live::Scenario::Animation, 2},
      {"an empty animation list", {{"KELU_MEDIA_ANIM", "[]"}}, courseware_live::Scenario::Animation, 0},
      {"animation text that is not UTF-8 counts as absent", {{"KELU_MEDIA_ANIM", "\xff"}, {"KELU_MEDIA_DECK", "x"}},
       courseware_live::Scenario::Deck, 0},
      {"literacy before deck, empty values count", {{"KELU_MEDIA_LITERACY", ""}, {"KELU_MEDIA_DECK", ""}},
       courseware_live::Scenario::Literacy, 0},
      {"deck", {{"KELU_MEDIA_DECK", "0"}}, courseware_live::Scenario::Deck, 0},
      {"none of them", {{"KELU_MEDIA_COURSEWARE", ""}}, courseware_live::Scenario::Default, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = courseware_live::plan(lookup_of(c.env));
    // The assertion has to come before the reads below, since a failed plan holds an error and no
    // scenario.
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->scenario, c.scenario);
    EXPECT_EQ(chosen->steps.size(), c.steps);
  }
  // Valid JSON of the wrong kind is an error of its own and does not fall through to the next
  // scenario: the message ends with the kind that was found, here an object.
  const auto object = courseware_live::plan(lookup_of({{"KELU_MEDIA_ANIM", R"({"click":0})"}}));
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error(), "KELU_MEDIA_ANIM is a JSON list: found object");
  const auto broken = courseware_live::plan(lookup_of({{"KELU_MEDIA_ANIM", "[{\"click\":"}}));
  ASSERT_FALSE(broken);
  // For text that does not parse, only the prefix is fixed. The size comparison then demands that
  // some reason follows it, without tying the test to the wording of that reason.
  EXPECT_TRUE(broken.error().starts_with("KELU_MEDIA_ANIM is a JSON list: ")) << broken.error();
  EXPECT_GT(broken.error().size(), std::string("KELU_MEDIA_ANIM is a JSON list: ").size());
}

// nlohmann::json compares 1 and 1.0 as equal, so a plain comparison with the wanted number would
// let the fraction rows hold. The rows pin down that the stored type counts as well as the value.
TEST(CoursewareLiveCheck, IntegerTestsNeverMatchAFractionANegativeOrText) {
  courseware_live::Wait turn = wait_for(Label::PageTurn);
  turn.page = 2;
  courseware_live::Wait mark = wait_for(Label::Mark);
  mark.mark = 2;
  // Copied from the teacher's wait so that the role is the one difference. With page 2 wanted and
  // page 3 shown, the teacher's wait fails and the student's holds, because a student may already
  // be further on.
  courseware_live::Wait student_turn = turn;
  student_turn.teacher = false;
  struct Case {
    const char* name;
    courseware_live::Wait wait;
    ordered_json data;
    bool holds;
  };
  // Lists are judged by being arrays as well as by length: a text of two characters is no log of
  // two marks. The student click wants exactly one picked card, so picking the same card twice
  // fails.
  const Case cases[] = {
      {"load at step 0", wait_for(Label::Load), {{"step", 0}}, true},
      {"load at step -0.0", wait_for(Label::Load), {{"step", -0.0}}, false},
      {"load at step 0.0", wait_for(Label::Load), {{"step", 0.0}}, false},
      {"load at step -1", wait_for(Label::Load), {{"step", -1}}, false},
      {"teacher click at step 1", wait_for(Label::TeacherClick), {{"step", 1}}, true},
      {"teacher click at step 1.0", wait_for(Label::TeacherClick), {{"step", 1.0}}, false},
      {"teacher click at step \"1\"", wait_for(Label::TeacherClick), {{"step", "1"}}, false},
      {"teacher click at step 2", wait_for(Label::TeacherClick), {{"step", 2}}, false},
      {"literacy load on page 1", wait_for(Label::LiteracyLoad), {{"page", 1}}, true},
      {"literacy load on page 1.0", wait_for(Label::LiteracyLoad), {{"page", 1.0}}, false},
      {"set opened on page 2", wait_for(Label::SetOpened), {{"page", 2}}, true},
      {"set opened on page 2.0", wait_for(Label::SetOpened), {{"page", 2.0}}, false},
      {"set opened without a page", wait_for(Label::SetOpened), {{"step", 1}}, false},
      {"teacher on page 3 waiting for 2", turn, {{"page", 3}}, false},
      {"teacher on page 2", turn, {{"page", 2}}, true},
      {"student on page 3 waiting for 2", student_turn, {{"page", 3}}, true},
      {"student on page 1 waiting for 2", student_turn, {{"page", 1}}, false},
      {"student on page 3.0", student_turn, {{"page", 3.0}}, false},
      {"student on page -3", student_turn, {{"page", -3}}, false},
      {"a log of two for mark 2", mark, {{"log", {"口", "口"}}}, true},
      {"a log of one for mark 2", mark, {{"log", {"口"}}}, false},
      {"a log that is text", mark, {{"log", "口口"}}, false},
      {"no log", mark, ordered_json::object(), false},
      {"picked the one card", wait_for(Label::StudentClick), {{"picked", {"脑"}}}, true},
      {"picked it twice", wait_for(Label::StudentClick), {{"picked", {"脑", "脑"}}}, false},
      {"picked as text", wait_for(Label::StudentClick), {{"picked", "脑"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default revision of 3 already meets the load labels' need for a revision above 0, so in
    // each row the data alone decides.
    EXPECT_EQ(courseware_live::holds(c.wait, showing(c.data)), c.holds);
  }
}

// Begins with a reading on which the label holds and then breaks one condition at a time, so a
// false result can be put down to that one change.
TEST(CoursewareLiveCheck, EveryLabelFailsUnlessOneReadyDeckShowsTheSharedState) {
  // One data value serves eight of the waits at once. Load and SetOpened need their own, because
  // they want step 0 and page 2 where this holds step 1 and page 1.
  const ordered_json data{{"step", 1}, {"page", 1}, {"log", {"口"}}, {"picked", {"脑"}}};
  courseware_live::Wait anim = wait_for(Label::AnimStep);
  anim.expected = {data};
  courseware_live::Wait turn = wait_for(Label::PageTurn);
  turn.page = 1;
  courseware_live::Wait mark = wait_for(Label::Mark);
  mark.mark = 1;
  // Each label holds on the good reading, so each fault below is what fails it.
  std::vector<std::pair<courseware_live::Wait, ordered_json>> waits{
      {wait_for(Label::DeckLoad), data},     {wait_for(Label::LiteracyLoad), data},
      {turn, data},                          {mark, data},
      {wait_for(Label::TeacherClick), data}, {wait_for(Label::Grant), data},
      {wait_for(Label::StudentClick), data}, {anim, data},
      {wait_for(Label::Load), ordered_json{{"step", 0}}},
      {wait_for(Label::SetOpened), ordered_json{{"page", 2}}}};
  // Released could not join this list as it stands: the good reading carries a controller, which
  // keeps that label waiting.
  for (const auto& [wait, shown] : waits) {
    SCOPED_TRACE(courseware_live::label_text(wait));
    courseware_live::Reading good = showing(shown);
    // The grant wait needs a controller. The other labels must still hold with one set, so the
    // same reading can serve them all.
    good.decks.front().controller = "student-1";
    EXPECT_TRUE(courseware_live::holds(wait, good));

    // Each fault starts from a fresh copy of the good reading; reusing the previous copy would
    // pile up faults and hide which one made the wait fail.
    courseware_live::Reading two = good;
    two.decks.push_back(two.decks.front());
    // The state is doubled along with the deck, so the lists still match in length and the number
    // of decks is what fails.
    two.states.push_back(two.states.front());
    EXPECT_FALSE(courseware_live::holds(wait, two)) << "two decks";
    courseware_live::Reading none = good;
    none.decks.clear();
    none.states.clear();
    EXPECT_FALSE(courseware_live::holds(wait, none)) << "no deck";
    courseware_live::Reading unshown = good;
    unshown.decks.front().shown.reset();
    EXPECT_FALSE(courseware_live::holds(wait, unshown)) << "nothing shown";
    courseware_live::Reading other = good;
    // The deck's hash is still h1, so this is a deck whose shared state has moved away from what
    // is on screen. Data that matches is not enough while the two differ.
    other.decks.front().shown = "h2";
    EXPECT_FALSE(courseware_live::holds(wait, other)) << "another state shown";
    courseware_live::Reading unready = good;
    unready.ready = false;
    EXPECT_FALSE(courseware_live::holds(wait, unready)) << "room not ready";
  }
}

TEST(CoursewareLiveCheck, LoadsNeedACommittedRevisionTheGrantAControllerAndTheReleaseNone) {
  // Revision 0 fails and revision 1 holds with null page data both times, so the deck load depends
  // on the revision and not on the page's content.
  EXPECT_FALSE(courseware_live::holds(wait_for(Label::DeckLoad), showing(nullptr, 0)));
  EXPECT_TRUE(courseware_live::holds(wait_for(Label::DeckLoad), showing(nullptr, 1)));
  // The same data holds at revision 3 in the integer cases above, so here revision 0 alone keeps
  // these two loads waiting.
  EXPECT_FALSE(courseware_live::holds(wait_for(Label::Load), showing({{"step", 0}}, 0)));
  EXPECT_FALSE(courseware_live::holds(wait_for(Label::LiteracyLoad), showing({{"page", 1}}, 0)));
  // The grant reads the deck, not the page: it holds without page data.
  courseware_live::Reading granted = showing(nullptr);
  EXPECT_FALSE(courseware_live::holds(wait_for(Label::Grant), granted));
  // An empty id is still a controller: the test is whether the field is set, not whether it has
  // text.
  granted.decks.front().controller = "";
  EXPECT_TRUE(courseware_live::holds(wait_for(Label::Grant), granted));
  // The release before a scenario is the grant's opposite: any controller,
  // an empty id too, keeps it waiting.
  EXPECT_FALSE(courseware_live::holds(wait_for(Label::Released), granted));
  // Clearing the field on the same reading turns the result around, which shows that the release
  // looks at the controller and, like the grant, needs no page data.
  granted.decks.front().controller.reset();
  EXPECT_TRUE(courseware_live::holds(wait_for(Label::Released), granted));
}

// The teacher's grant is asked for again only while the first present
// student lacks one of the two rights and no command is unanswered: the
// room view would drop a request made then, and one made once the student
// holds both would only change nothing again.
TEST(CoursewareLiveCheck, TheGrantIsAskedAgainOnlyWhileThePresentStudentLacksItAndNothingIsUnanswered) {
  // Builds one participant with exactly the four members these cases vary, so each row reads as
  // role, status, board right and materials right.
  const auto person = [](const char* role, const char* status, bool board, bool materials) {
    return ordered_json{{"role", role}, {"status", status}, {"canWriteBoard", board}, {"canEditMaterials", materials}};
  };
  // The student who counts is the first one whose status is present. A student who left without
  // rights is passed over, and if the next one holds both rights, nothing is asked again. A right
  // stored as the text "true" is not a held right, so that row asks again.
  const struct {
    const char* name;
    ordered_json participants;
    bool busy;
    bool again;
  } cases[] = {
      {"no grant yet", ordered_json::array({person("teacher", "present", true, true), person("student", "present", false, false)}),
       false, true},
      {"the board only", ordered_json::array({person("student", "present", true, false)}), false, true},
      {"the materials only", ordered_json::array({person("student", "present", false, true)}), false, true},
      {"a command unanswered", ordered_json::array({person("student", "present", false, false)}), true, false},
      {"granted", ordered_json::array({person("student", "present", true, true)}), false, false},
      {"the student shown as left", ordered_json::array({person("student", "left", false, false)}), false, false},
      {"the first present student counts",
       ordered_json::array({person("student", "left", false, false), person("student", "present", true, true)}), false, false},
      {"rights that are text", ordered_json::array({ordered_json{{"role", "student"}, {"status", "present"},
                                                                 {"canWriteBoard", "true"}, {"canEditMaterials", true}}}),
       false, true},
      {"no participants", ordered_json(nullptr), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(courseware_live::grant_again(c.participants, c.busy), c.again) << c.name;
  }
}

TEST(CoursewareLiveCheck, AnAnimationStudentPassesOnALaterStepButNeverOnUnchangedData) {
  // A step without "expect" still takes a place in the expected list, as null. Dropping it would
  // shift the later entries.
  const std::vector<ordered_json> steps{
      ordered_json{{"click", 0}, {"expect", {{"step", 1}}}},
      ordered_json{{"pause", 2}, {"click", 3}, {"expect", {{"step", 2}}}},
      ordered_json{{"click", 4}},  // no "expect": its data is null
  };
  courseware_live::Wait student = wait_for(Label::AnimStep, false);
  // Starts at the given step and keeps all that follow: from index 1 of three steps come the data
  // of the second step and the null of the third. The front entry is the step being waited for.
  student.expected = courseware_live::expected_from(steps, 1);
  ASSERT_EQ(student.expected, (std::vector<ordered_json>{{{"step", 2}}, nullptr}));
  student.last_seen = {{"step", 1}};
  // Teacher and student differ in the role alone. The teacher must match the front entry, while
  // the student may match any entry, so null page data passes for the student and fails for the
  // teacher.
  courseware_live::Wait teacher = student;
  teacher.teacher = true;
  struct Case {
    const char* name;
    ordered_json data;
    bool student;
    bool teacher;
  };
  const Case cases[] = {
      {"this step's data", {{"step", 2}}, true, true},
      {"a later step's data", nullptr, true, false},
      {"unchanged from the step before", {{"step", 1}}, false, false},
      {"a step outside the list", {{"step", 3}}, false, false},
      {"this step's number as a float", {{"step", 2.0}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(courseware_live::holds(student, showing(c.data)), c.student);
    EXPECT_EQ(courseware_live::holds(teacher, showing(c.data)), c.teacher);
  }
  // Unchanged data fails even when a later step expects the same data.
  courseware_live::Wait repeated = wait_for(Label::AnimStep, false);
  // Step 1 is in the list as a later entry, yet it equals last_seen. The change test therefore has
  // to apply to later matches too, or old data would pass this step without any click having
  // arrived.
  repeated.expected = {ordered_json{{"step", 2}}, ordered_json{{"step", 1}}};
  repeated.last_seen = {{"step", 1}};
  EXPECT_FALSE(courseware_live::holds(repeated, showing({{"step", 1}})));
  // An index just past the last step gives an empty list and no out-of-range access.
  EXPECT_TRUE(courseware_live::expected_from(steps, 3).empty());
}

// A lagging student sees two clicks at once: it passes the earlier step on
// the later step's data, and that unchanged data then passes the later step
// too instead of waiting for a change that never comes.
TEST(CoursewareLiveCheck, AStudentThatSawALaterStepPassesItOnUnchangedData) {
  const std::vector<ordered_json> steps{
      ordered_json{{"click", 0}, {"expect", {{"step", 1}}}},
      ordered_json{{"click", 1}, {"expect", {{"step", 2}}}},
      ordered_json{{"click", 2}, {"expect", {{"step", 2}, {"picked", 1}}}},
  };
  const ordered_json last = {{"step", 2}, {"picked", 1}};
  struct Case {
    const char* name;
    std::size_t step;
    ordered_json seen;
    bool ahead;
  };
  // The front entry is the step's own data, so seen_ahead searches only what comes after it. From
  // step 0 the tail holds the data of steps 1 and 2, so step 2 there counts as ahead; from the
  // last step the tail is empty and nothing can.
  const Case cases[] = {
      {"its own step's data", 0, {{"step", 1}}, false},
      {"the next step's data", 0, {{"step", 2}}, true},
      {"the last step's data", 1, last, true},
      {"data of no step", 0, {{"step", 9}}, false},
      {"the last step has nothing later", 2, last, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(courseware_live::seen_ahead(courseware_live::expected_from(steps, c.step), c.seen), c.ahead);
  }
  courseware_live::Wait student = wait_for(Label::AnimStep, false);
  student.expected = courseware_live::expected_from(steps, 2);
  student.last_seen = last;
  EXPECT_FALSE(courseware_live::holds(student, showing(last))) << "a student in step with the teacher needs a change";
  // The flag comes from the list of the step just passed, index 1, and is used on the wait for the
  // next one, index 2. Taken from the new step's own list it would be false here, and the student
  // would wait for a change that cannot come.
  student.ahead = courseware_live::seen_ahead(courseware_live::expected_from(steps, 1), last);
  EXPECT_TRUE(courseware_live::holds(student, showing(last)));
  // Being ahead lifts the need for a change and nothing else: the data must still equal an entry
  // of the expected list.
  student.last_seen = {{"step", 9}};
  student.ahead = true;
  EXPECT_FALSE(courseware_live::holds(student, showing({{"step", 9}}))) << "ahead, but of no step in the list";
}

TEST(CoursewareLiveCheck, APauseOfWholeSecondsLengthensItsStepAndAnythingElseAddsNothing) {
  struct Case {
    const char* name;
    ordered_json step;
    std::uint64_t pause;
    std::optional<std::uint32_t> click;
  };
  // 4294957295 is 10000 below the largest 32-bit unsigned value, so clicks are cut off before the
  // type itself would overflow. A refused click is nullopt, distinct from the valid click 0, while
  // a refused pause is simply 0.
  const Case cases[] = {
      {"pause 5", {{"pause", 5}, {"click", 3}}, 5, 3},
      {"no pause", {{"click", 0}}, 0, 0},
      {"pause 5.0", {{"pause", 5.0}, {"click", 1}}, 0, 1},
      {"pause 5.5", {{"pause", 5.5}}, 0, std::nullopt},
      {"pause -5", {{"pause", -5}, {"click", -1}}, 0, std::nullopt},
      {"pause \"5\"", {{"pause", "5"}, {"click", "3"}}, 0, std::nullopt},
      {"click 3.0", {{"click", 3.0}}, 0, std::nullopt},
      {"the greatest click a step code carries", {{"click", 4294957295u}}, 0, 4294957295u},
      {"a click past it", {{"click", 4294957296u}}, 0, std::nullopt},
      {"a step that is no object", ordered_json::array({5}), 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(courseware_live::pause_of(c.step), c.pause);
    EXPECT_EQ(courseware_live::click_of(c.step), c.click);
    courseware_live::Wait step = wait_for(Label::AnimStep);
    step.pause = courseware_live::pause_of(c.step);
    // A pause of 5 gives 65 seconds, and a refused pause such as 5.5 leaves the plain 60.
    EXPECT_EQ(courseware_live::deadline_s(step), 60 + static_cast<std::int64_t>(c.pause));
  }
  courseware_live::Wait endless = wait_for(Label::AnimStep);
  // Adding 60 to the largest 64-bit unsigned value would wrap round to 59. The deadline stops at
  // the largest signed value instead, so a huge pause cannot turn into a short or negative one.
  endless.pause = ~std::uint64_t{0};
  EXPECT_EQ(courseware_live::deadline_s(endless), std::numeric_limits<std::int64_t>::max());
  // The step number appears in the text just as it is stored, with no shift to counting from one.
  endless.step = 4;
  EXPECT_EQ(courseware_live::label_text(endless), "anim step 4");
  EXPECT_EQ(courseware_live::deadline_s(wait_for(Label::DeckLoad)), 150);
  EXPECT_EQ(courseware_live::deadline_s(wait_for(Label::LiteracyLoad)), 60);
  EXPECT_EQ(courseware_live::deadline_s(wait_for(Label::PageTurn)), 60);
  EXPECT_EQ(courseware_live::deadline_s(wait_for(Label::StudentClick)), 40);
  EXPECT_EQ(courseware_live::label_text(wait_for(Label::StudentClick)), "student click");
}

TEST(CoursewareLiveCheck, TheLiteracyLineNamesTheNoticeThenWaitingThenSentRecords) {
  using workspace::cloud_scene::courseware::Courseware;
  struct Case {
    const char* name;
    bool reported;
    std::string notice;
    std::uint64_t sent;
    std::uint64_t waiting;
    std::string status;
  };
  // Each row also fills a field of lower rank where it can: the notice wins over 2 waiting
  // records, and those win over 5 sent ones. Without a reported deck the line is empty even though
  // a notice and a sent count are set.
  const Case cases[] = {
      {"a notice first", true, "x", 0, 2, "x"},
      {"records waiting", true, "", 5, 2, "2 条识字记录待上传"},
      {"records sent", true, "", 3, 0, "识字记录已存 3 条"},
      {"nothing yet", true, "", 0, 0, ""},
      {"no deck reported", false, "x", 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Courseware decks;
    // Having an object id at all is what marks a deck as reported, so a default one is enough.
    if (c.reported) decks.literacy_object = quro_core::kit::Uuid{};
    decks.literacy_notice = c.notice;
    decks.saved = c.sent;
    decks.waiting = c.waiting;
    EXPECT_EQ(decks.literacy_status(), c.status);
  }
  EXPECT_EQ(courseware_live::pair_text(3, 0), "(3, 0)");
  // No state at all and a state without "data" both read as null rather than as an error. That
  // same null satisfies an animation step that has no "expect".
  EXPECT_EQ(courseware_live::page_data({}), nullptr);
  EXPECT_EQ(courseware_live::page_data({ordered_json{{"hash", "h"}}}), nullptr);
}

TEST(CoursewareLiveCheck, WithoutTheBarrierFolderTheCheckStopsBeforeAnyStep) {
  quro_test::ScopedEnvironment env;
  // With the role set, the barrier folder is the setting left for the error to name.
  env.set("KELU_MEDIA_ROLE", "teacher");
  env.unset("KELU_MEDIA_INK_BARRIER");
  // A value inherited from the surrounding environment could otherwise choose the animation
  // scenario or fail to parse, and so change what this run meets first.
  env.unset("KELU_MEDIA_ANIM");
  desktop_testing::HeadlessApp app;
  // No window and no room: the check must not reach either.
  std::optional<quro_core::Result<void>> ended;
  // The task writes its result through a reference to a local, so it has to finish during
  // run_until_idle below, while that local is still alive.
  app->spawn([&ended](toolkit::App& cx) -> toolkit::Task<void> {
       ended = co_await courseware_live::run(cx, toolkit::AnyWindowHandle{}, toolkit::Entity<workspace::room::RoomView>{});
     })
      .detach();
  app->run_until_idle();
  // Two layers are checked in order: the optional tells that the task ran to its end, and the
  // result inside it tells that it ended in an error. Reading the error is valid only after both.
  ASSERT_TRUE(ended.has_value());
  ASSERT_FALSE(*ended);
  EXPECT_EQ(ended->error(), "KELU_MEDIA_INK_BARRIER is missing");
}

}  // namespace

}  // namespace courseware_live_check_tests
