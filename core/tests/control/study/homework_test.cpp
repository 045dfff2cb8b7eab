// Homework assignments read from the profile's JSON: the two enumerations
// in both their forms, required, defaulted and optional members, integer
// widths, the nested practice records and the array forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "control/study/homework.h"
#include "testkit/record_reading.h"

namespace study_homework_test {

using nlohmann::json;
using quro_core::control::study::Homework;
using quro_core::control::study::HomeworkStatus;
using quro_core::control::study::Kind;
using quro_core::control::study::Person;
using quro_core::control::study::Work;
using quro_core::control::study::WorkReview;
using quro_test::expect_record_cases;
using quro_test::read_record_or_fail;

// The smallest assignment, with `change` merged over it (a null member
// removes the key).
std::string assignment(const json& change = json::object()) {
  // These five members are the ones an assignment cannot do without; the table below drops each in
  // turn and expects a refusal. A member added here would no longer be tested for its default.
  json homework{{"id", "h1"}, {"kind", "read"}, {"title", "认字"}, {"chars", json::array({"山", "水"})}, {"status", "open"}};
  // Merging goes into nested objects too, and nulls there also remove keys, whereas an array is
  // replaced whole. `{"dueAt", 1.5}` adds a member, and `{"chars", nullptr}` takes chars away.
  homework.merge_patch(change);
  return homework.dump();
}

// `assignment` with the member `key` set to the JSON text `value`, which
// may hold null (merge_patch would take that as a removal), or added once
// more with `Twice`.
enum class Given { Once, Twice };
std::string assignment_with(const std::string& key, const std::string& value, Given given = Given::Once) {
  // With `Once` the key is first removed, so that appending it leaves a single one; for a key the
  // smallest assignment lacks, such as dueAt, the removal changes nothing. `Twice` gives a
  // duplicate only for a key that is already there, such as title.
  std::string text = given == Given::Once ? assignment({{key, nullptr}}) : assignment();
  // Dropping the closing brace leaves the object open for one more member. The leading comma is
  // valid because at least four members remain. With chars and null the text ends in
  // `"title":"认字","chars":null}`. `value` is pasted in unquoted, so a text must bring its own
  // quotes.
  text.pop_back();
  return text + ",\"" + key + "\":" + value + "}";
}

TEST(StudyHomework, SmallestAssignmentTakesItsDefaults) {
  const Homework homework = read_record_or_fail<Homework>(assignment());
  EXPECT_EQ(homework.id, "h1");
  EXPECT_EQ(homework.kind, Kind::Read);
  EXPECT_EQ(homework.title, "认字");
  EXPECT_EQ(homework.chars, (std::vector<std::string>{"山", "水"}));
  EXPECT_EQ(homework.status, HomeworkStatus::Open);
  EXPECT_EQ(homework.instructions, "");
  EXPECT_EQ(homework.created_at, 0);
  EXPECT_EQ(homework.created_by, Person{});
  // One expectation covers all seven optional members, so a failure tells that one of them was set
  // but not which.
  EXPECT_FALSE(homework.course_id || homework.lesson_id || homework.due_at || homework.latest ||
               homework.example || homework.package || homework.work);
}

TEST(StudyHomework, WholeAssignmentKeepsEveryMember) {
  // The patch replaces kind and status and adds the rest. No value equals the member's default, so
  // a member that was read but not stored would be noticed.
  const Homework homework = read_record_or_fail<Homework>(assignment(
      {{"courseId", "c1"},
       {"lessonId", "l1"},
       {"kind", "interactive"},
       {"instructions", "读三遍"},
       {"dueAt", -5},
       {"createdAt", 1700000000000},
       {"createdBy", {{"userId", "t1"}, {"displayName", "王老师"}}},
       {"status", "reviewed"},
       {"latest", {{"source", "x"}, {"durationMs", 3000}}},
       {"example", {{"durationMs", 4000}}},
       {"package", "p"},
       {"work", {{"finishedAt", 7}, {"answered", 4294967295u}, {"review", {{"stars", 3}, {"reviewedAt", 8}}}}},
       {"unknown", json::array({json{{"a", json::array({1})}}})}}));
  EXPECT_EQ(homework.course_id, "c1");
  EXPECT_EQ(homework.lesson_id, "l1");
  EXPECT_EQ(homework.kind, Kind::Interactive);
  EXPECT_EQ(homework.instructions, "读三遍");
  // Times are signed, and one before the epoch is kept as it stands.
  EXPECT_EQ(homework.due_at, -5);
  EXPECT_EQ(homework.created_at, 1700000000000);
  EXPECT_EQ(homework.created_by, (Person{"t1", "王老师"}));
  EXPECT_EQ(homework.status, HomeworkStatus::Reviewed);
  ASSERT_TRUE(homework.latest);
  EXPECT_EQ(homework.latest->duration_ms, 3000);
  ASSERT_TRUE(homework.example);
  EXPECT_EQ(homework.example->duration_ms, 4000);
  EXPECT_EQ(homework.package, "p");
  ASSERT_TRUE(homework.work);
  EXPECT_EQ(homework.work->finished_at, 7);
  // 4294967295 is the largest 32-bit unsigned value; the table below refuses the next one,
  // 4294967296, so the count is neither wrapped nor cut.
  EXPECT_EQ(homework.work->answered, 4294967295u);
  ASSERT_TRUE(homework.work->review);
  EXPECT_EQ(homework.work->review->stars, 3);
  EXPECT_FALSE(homework.work->review->reviewer.display_name) << "no reviewer: one without a name";
  EXPECT_EQ(homework.work->review->reviewed_at, 8);
}

TEST(StudyHomework, EnumerationsInBothForms) {
  struct Named {
    const char* text;
    Kind kind;
  };
  for (const Named& named : {Named{"read", Kind::Read}, Named{"write", Kind::Write}, Named{"speak", Kind::Speak},
                             Named{"free", Kind::Free}, Named{"interactive", Kind::Interactive}}) {
    EXPECT_EQ(read_record_or_fail<Homework>(assignment({{"kind", named.text}})).kind, named.kind);
    // The object form, such as `{"read":null}`, has to go in as text. Through `assignment` the
    // merge would take the inner null as a removal and leave `"kind":{}`, which names no kind.
    EXPECT_EQ(read_record_or_fail<Homework>(assignment_with("kind", "{\"" + std::string(named.text) + "\":null}")).kind,
              named.kind);
    // The way back is checked with the same table, so a new kind needs its row here to have its
    // text tested in both directions.
    EXPECT_EQ(quro_core::control::study::kind_text(named.kind), named.text);
  }
  struct Stated {
    const char* text;
    HomeworkStatus status;
  };
  for (const Stated& stated : {Stated{"open", HomeworkStatus::Open}, Stated{"submitted", HomeworkStatus::Submitted},
                               Stated{"reviewed", HomeworkStatus::Reviewed},
                               Stated{"returned", HomeworkStatus::Returned}}) {
    // Here the loop tries the object form; the plain texts "open" and "reviewed" are read by the
    // two tests above.
    EXPECT_EQ(read_record_or_fail<Homework>(assignment_with("status", "{\"" + std::string(stated.text) + "\":null}"))
                  .status,
              stated.status);
    EXPECT_EQ(quro_core::control::study::homework_status_text(stated.status), stated.text);
  }
}

TEST(StudyHomework, AssignmentTable) {
  // Missing and null are separate cases. instructions, createdAt and createdBy may be left out but
  // not be null, while the optional members accept null as unset. Rows that need a literal null
  // therefore use `assignment_with`, since `assignment` would turn them into the missing case. An
  // enumeration in object form must have exactly one key, and its value must be null:
  // `{"returned":1}` and `{}` are both refused.
  expect_record_cases<Homework>({
      {"no chars", assignment({{"chars", nullptr}}), false},
      {"chars null", assignment_with("chars", "null"), false},
      {"chars empty", assignment({{"chars", json::array()}}), true},
      {"a char a number", assignment_with("chars", "[1]"), false},
      {"no id", assignment({{"id", nullptr}}), false},
      {"no title", assignment({{"title", nullptr}}), false},
      {"no kind", assignment({{"kind", nullptr}}), false},
      {"no status", assignment({{"status", nullptr}}), false},
      {"kind Read", assignment({{"kind", "Read"}}), false},
      {"kind unknown", assignment({{"kind", "sing"}}), false},
      {"kind a number", assignment({{"kind", 0}}), false},
      {"status late", assignment({{"status", "late"}}), false},
      {"status object with a value", assignment({{"status", {{"returned", 1}}}}), false},
      {"status object with two keys", assignment_with("status", R"({"open":null,"returned":null})"), false},
      {"status empty object", assignment({{"status", json::object()}}), false},
      {"instructions null", assignment_with("instructions", "null"), false},
      {"createdAt null", assignment_with("createdAt", "null"), false},
      {"createdBy null", assignment_with("createdBy", "null"), false},
      {"createdBy in its array form", assignment_with("createdBy", R"(["t1","王老师"])"), true},
      {"createdBy without its name", assignment({{"createdBy", {{"userId", "t1"}}}}), false},
      {"dueAt null", assignment_with("dueAt", "null"), true},
      {"courseId null", assignment_with("courseId", "null"), true},
      {"package null", assignment_with("package", "null"), true},
      {"latest null", assignment_with("latest", "null"), true},
      {"example null", assignment_with("example", "null"), true},
      {"work null", assignment_with("work", "null"), true},
      {"dueAt with a fraction", assignment({{"dueAt", 1.5}}), false},
      {"createdAt in quotes", assignment({{"createdAt", "1"}}), false},
      {"courseId a number", assignment({{"courseId", 1}}), false},
      {"an unknown array of objects", assignment_with("notes", R"([{"a":1},{"b":[1,[{}]]}])"), true},
      {"title twice", assignment_with("title", "\"认字\"", Given::Twice), false},
      {"empty example", assignment({{"example", json::object()}}), false},
      {"empty work", assignment({{"work", json::object()}}), false},
      {"work with only answered", assignment({{"work", {{"answered", 0}}}}), true},
      {"answered 4294967296", assignment({{"work", {{"answered", 4294967296}}}}), false},
      {"answered -1", assignment({{"work", {{"answered", -1}}}}), false},
      {"a bad hand-in", assignment({{"latest", {{"source", "x"}}}}), false},
      {"a text", "\"h1\"", false},
  });
  // The same values as an array in declared order: all fifteen or nothing.
  const std::string fifteen =
      R"(["h1",null,null,"read","认字","",["山","水"],null,0,{"userId":"","displayName":""},"open",null,null,null,null])";
  // The shorter and longer arrays are cut from the full one. Its last value is a bare null, so the
  // last comma is the one before it: cutting there and closing again leaves fourteen values, and
  // replacing the final bracket with `,null]` makes sixteen. The null title shows that a required
  // member stays required in array form.
  expect_record_cases<Homework>({
      {"array of fifteen", fifteen, true},
      {"array of fourteen", fifteen.substr(0, fifteen.rfind(',')) + "]", false},
      {"array of sixteen", fifteen.substr(0, fifteen.size() - 1) + ",null]", false},
      {"array with a null title", R"(["h1",null,null,"read",null,"",[],null,0,{"userId":"","displayName":""},"open",null,null,null,null])", false},
  });
  // Every default is written out in the array, down to an empty createdBy and a createdAt of 0,
  // and null fills the optional places. The result must equal the smallest assignment, where those
  // members are simply absent.
  EXPECT_EQ(read_record_or_fail<Homework>(fifteen), read_record_or_fail<Homework>(assignment()));
}

TEST(StudyHomework, PracticeAndItsReviewTables) {
  // Stars must fit in eight unsigned bits, so 256 and -1 are refused. An object needs nothing but
  // its stars, yet an array needs at least two values: the comment's place must be filled, even
  // with null, while the reviewer and the time after it may be left off the end. That is looser
  // than the assignment's own array, which takes its exact length alone.
  expect_record_cases<WorkReview>({
      {"stars only", R"({"stars":1})", true},
      {"stars 256", R"({"stars":256})", false},
      {"stars -1", R"({"stars":-1})", false},
      {"no stars", R"({"comment":"好"})", false},
      {"reviewer empty", R"({"stars":1,"reviewer":{}})", true},
      {"reviewer null", R"({"stars":1,"reviewer":null})", false},
      {"reviewedAt null", R"({"stars":1,"reviewedAt":null})", false},
      {"array of two", R"([2,"好"])", true},
      {"array of three", R"([2,null,{"displayName":"王"}])", true},
      {"array of four", R"([2,null,{},5])", true},
      {"array of one", R"([2])", false},
      {"array of five", R"([2,null,{},5,null])", false},
  });
  // The two values left off the end take the same defaults as in an object: a reviewer without a
  // name and a time of 0.
  const WorkReview two = read_record_or_fail<WorkReview>(R"([2,"好"])");
  EXPECT_EQ(two.comment, "好");
  EXPECT_FALSE(two.reviewer.display_name);
  EXPECT_EQ(two.reviewed_at, 0);

  // The array order is finishedAt, answered, review. Unlike a review, a practice record may not
  // drop its last value, so `[null,3]` is refused though the missing review is optional in an
  // object.
  expect_record_cases<Work>({
      {"answered only", R"({"answered":3})", true},
      {"finishedAt with a fraction", R"({"answered":3,"finishedAt":2.5})", false},
      {"array of three", R"([null,3,null])", true},
      {"array of two", R"([null,3])", false},
  });
  // Both members stay unset when absent, so a practice without an end differs from one that
  // finished at 0.
  const Work work = read_record_or_fail<Work>(R"({"answered":3})");
  EXPECT_FALSE(work.finished_at);
  EXPECT_FALSE(work.review);
}

}  // namespace study_homework_test
