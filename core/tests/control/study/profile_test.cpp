// The whole profile document: its seven members, its array form, and one
// failure anywhere inside it failing the whole profile.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "control/decode.h"
#include "control/http.h"
#include "control/study/profile.h"
#include "testkit/record_reading.h"
#include "testkit/results.h"

namespace study_profile_test {

using nlohmann::json;
using quro_core::control::study::Person;
using quro_core::control::study::Profile;
using quro_test::expect_record_cases;
using quro_test::read_record_or_fail;

// The student as JSON text, shared by the object and the array forms below.
constexpr const char* kStudent = R"({"userId":"u1","displayName":"小明"})";

// The smallest profile, with `more` members added (JSON text without the
// braces, ending in a comma).
std::string smallest(const std::string& more = "") {
  // `more` stands in front of the required members. Passing one of their keys, such as "stars":0,
  // gives an object with that key twice.
  return "{" + more + R"("student":)" + kStudent + R"(,"courses":[],"lessons":[],"homework":[],"stars":0})";
}

// The smallest profile with member `key` set to the JSON text `value`.
std::string profile_with(const std::string& key, const std::string& value) {
  // Starts from the five required members in a fixed order. `value` is pasted in unquoted and
  // unchecked, so a case can pass text of the wrong type, such as null or {}.
  std::vector<std::pair<std::string, std::string>> members = {
      {"student", kStudent}, {"courses", "[]"}, {"lessons", "[]"}, {"homework", "[]"}, {"stars", "0"}};
  bool replaced = false;
  for (auto& [name, text] : members) {
    if (name == key) {
      // The loop binds by reference, so this changes the list itself.
      text = value;
      replaced = true;
    }
  }
  // A key outside the five, such as literacy or file, is added at the end.
  if (!replaced) members.emplace_back(key, value);
  std::string text = "{";
  for (const auto& [name, member] : members) text += "\"" + name + "\":" + member + ",";
  // Each member was written with a comma behind it, and the last comma becomes the closing brace.
  // There are at least five members, so the text always ends in a comma here.
  text.back() = '}';
  return text;
}

// The first profile read serves as the measure: each other spelling of the same content must
// compare equal to it.
TEST(StudyProfile, SmallestProfileHasEmptyListsAndNoDetail) {
  const Profile profile = read_record_or_fail<Profile>(smallest());
  EXPECT_EQ(profile.student, (Person{"u1", "小明"}));
  EXPECT_TRUE(profile.courses.empty() && profile.lessons.empty() && profile.homework.empty());
  EXPECT_EQ(profile.stars, 0);
  EXPECT_FALSE(profile.literacy);
  EXPECT_FALSE(profile.file);
  // For the two optional parts null means the same as leaving them out. Required members are not
  // treated this way, as the table shows.
  EXPECT_EQ(read_record_or_fail<Profile>(smallest(R"("literacy":null,"file":null,)")), profile);
  // Unknown members are skipped at any depth used here, wherever they stand in front of the known
  // ones.
  EXPECT_EQ(read_record_or_fail<Profile>(smallest(R"("extra":{"a":[{"b":{"c":[[[]]]}}]},"more":[1,"x",null],)")),
            profile);
  // The array form may leave out its seventh value but not its sixth: six and seven values read
  // here, while five and eight fail in the table.
  EXPECT_EQ(read_record_or_fail<Profile>(std::string("[") + kStudent + R"(,[],[],[],0,null])"), profile);
  EXPECT_EQ(read_record_or_fail<Profile>(std::string("[") + kStudent + R"(,[],[],[],0,null,null])"), profile);
}

TEST(StudyProfile, EveryPartReadsIntoTheProfile) {
  // student comes last and stars first, so the order of keys cannot matter. Records in object and
  // array form are mixed in one document, and stars may be negative.
  const Profile profile = read_record_or_fail<Profile>(R"({
      "stars":-3,
      "file":{"status":"ended"},
      "literacy":{"bankTitle":"字库","size":1,"tested":1,"stableGainedSince":0,"testsSince":0,
                  "counts":{"stable":1,"new":0,"due":0,"failed":0,"lost":0,"untested":0},
                  "medianRightMs":700,"chars":[["山","stable"]],"review":[]},
      "homework":[{"id":"h1","kind":"write","title":"写字","chars":["山"],"status":"returned"}],
      "lessons":[["l1","c1","第一课","s1",1,null,true,[["r1",1,2,null]]]],
      "courses":[{"id":"c1","title":"识字","teachers":[{"userId":"t1","displayName":"王老师"}]}],
      "student":["u1","小明"]})");
  EXPECT_EQ(profile.stars, -3);
  ASSERT_TRUE(profile.file);
  EXPECT_EQ(profile.file->status, "ended");
  ASSERT_TRUE(profile.literacy);
  EXPECT_EQ(profile.literacy->median_right_ms, 700u);
  ASSERT_EQ(profile.homework.size(), 1u);
  EXPECT_EQ(profile.homework[0].title, "写字");
  ASSERT_EQ(profile.lessons.size(), 1u);
  // at() throws on an empty list, so a missing recording fails the test instead of reading past
  // the end.
  EXPECT_EQ(profile.lessons[0].recordings.at(0).recording_id, "r1");
  ASSERT_EQ(profile.courses.size(), 1u);
  EXPECT_EQ(profile.courses[0].teachers.at(0).display_name, "王老师");
}

// Cuts the text at each byte, inside the multi-byte characters as well, and expects the same
// message each time. No cut may yield a half-filled profile.
TEST(StudyProfile, AnswerCutAtEveryByteFailsAsAWhole) {
  const std::string whole = R"({"student":["u1","小明"],"courses":[{"id":"c1","title":"识字","teachers":[]}],)"
                            R"("lessons":[["l1","c1","第一课","s1",1,null,true,[["r1",1,2,"https://x/r1"]]]],)"
                            R"("homework":[{"id":"h","kind":"read","title":"读","chars":["山"],"status":"reviewed",)"
                            R"("latest":{"source":"s","durationMs":1,"review":{"stars":2,"notes":[1],"marks":[["山",true]]}}}],)"
                            R"("stars":12,"file":{"books":[["第一册"]]}})";
  // The status is 200 throughout, so a failure can only come from the body.
  quro_core::control::HttpAnswer answer;
  answer.status = 200;
  answer.body = whole;
  // The uncut text has to read first; otherwise the failures below would prove nothing about the
  // cut.
  ASSERT_TRUE(quro_core::control::decode<Profile>(answer).has_value());
  // Runs from the empty body up to the text that lacks only its final brace.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    answer.body = whole.substr(0, size);
    auto read = quro_core::control::decode<Profile>(answer);
    ASSERT_FALSE(read.has_value()) << answer.body;
    EXPECT_EQ(read.error(), quro_test::kBadFormat);
  }
}

TEST(StudyProfile, ProfileTable) {
  // Ends in a comma, so the rows that lack one required member can write out the remaining ones
  // behind it.
  const std::string student = std::string(R"("student":)") + kStudent + ",";
  // stars must be a whole number within signed 64 bits: 9223372036854775808 is one too many, and
  // 2.0 fails though its value is whole. A repeated key fails even when both values are equal. The
  // nested rows each break one record and expect the whole profile to fail; the good homework at
  // the end shows that such a row can pass when its record is complete.
  expect_record_cases<Profile>({
      {"stars -3", profile_with("stars", "-3"), true},
      {"stars 2.0", profile_with("stars", "2.0"), false},
      {"stars in quotes", profile_with("stars", "\"2\""), false},
      {"stars beyond 64 bits", profile_with("stars", "9223372036854775808"), false},
      {"stars twice", smallest(R"("stars":0,)"), false},
      {"no stars", "{" + student + R"("courses":[],"lessons":[],"homework":[]})", false},
      {"no student", R"({"courses":[],"lessons":[],"homework":[],"stars":0})", false},
      {"no courses", "{" + student + R"("lessons":[],"homework":[],"stars":0})", false},
      {"no lessons", "{" + student + R"("courses":[],"homework":[],"stars":0})", false},
      {"no homework", "{" + student + R"("courses":[],"lessons":[],"stars":0})", false},
      {"lessons null", profile_with("lessons", "null"), false},
      {"courses an object", profile_with("courses", "{}"), false},
      {"student null", profile_with("student", "null"), false},
      {"a string", R"("profile")", false},
      {"a number", "1", false},
      {"true", "true", false},
      {"false", "false", false},
      {"null", "null", false},
      {"array of five", std::string("[") + kStudent + R"(,[],[],[],0])", false},
      {"array of eight", std::string("[") + kStudent + R"(,[],[],[],0,null,null,null])", false},
      // One bad record anywhere fails the whole profile.
      {"a held class without its session",
       profile_with("lessons", R"([{"lessonId":"l","title":"","startedAt":1,"attended":true,"recordings":[]}])"), false},
      {"a course without teachers", profile_with("courses", R"([{"id":"c","title":"t"}])"), false},
      {"a homework of an unknown kind",
       profile_with("homework", R"([{"id":"h","kind":"sing","title":"t","chars":[],"status":"open"}])"), false},
      {"a review without marks",
       profile_with("homework", R"([{"id":"h","kind":"read","title":"t","chars":[],"status":"reviewed",)"
                                R"("latest":{"source":"s","durationMs":1,"review":{"stars":1,"notes":[]}}}])"),
       false},
      {"a literacy detail without chars",
       profile_with("literacy", R"({"bankTitle":"字库","size":1,"tested":1,"stableGainedSince":0,"testsSince":0,)"
                                R"("counts":{"stable":1,"new":0,"due":0,"failed":0,"lost":0,"untested":0},)"
                                R"("medianRightMs":1,"review":[]})"),
       false},
      {"a file with a null status", profile_with("file", R"({"status":null})"), false},
      {"a literacy detail as an array", profile_with("literacy", "[]"), false},
      {"a good homework", profile_with("homework", R"([{"id":"h","kind":"read","title":"t","chars":[],"status":"open"}])"), true},
  });
}

}  // namespace study_profile_test
