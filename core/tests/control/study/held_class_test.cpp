// Held classes and their recordings read from the profile's JSON: required
// members, the course id's default, optional end times and addresses, and
// arrays of exactly all their values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "control/study/held_class.h"
#include "testkit/record_reading.h"

namespace study_held_class_test {

using quro_core::control::study::HeldClass;
using quro_core::control::study::Recording;
using quro_test::expect_record_cases;
using quro_test::read_record_or_fail;

// Three recordings that differ on purpose: an object with a null url and an end before its start,
// an object with a real url and an unknown `size` member to be skipped, and one in array form (id,
// start, end, url). The test below splices this text into both an object and an array, so it must
// stay a complete JSON array by itself.
constexpr const char* kRecordings =
    R"([{"recordingId":"r1","startedAt":10,"endedAt":5,"url":null},)"
    R"({"recordingId":"r2","startedAt":20,"endedAt":80,"url":"https://cdn.example/r2.mp4","size":{"a":1}},)"
    R"(["r3",90,95,null]])";

// A held class of `members` before and after the common ones.
std::string held(const std::string& members) {
  // `members` goes in as raw text between two members, so it must be empty or end with a comma, as
  // in `"endedAt":null,`. The table below also searches this text for its first `-1` and `[]` to
  // swap in other values; a lesson id such as `x-1` would move the swap to the wrong place.
  return R"({"lessonId":"l1","title":"","sessionId":"s1","startedAt":-1,"attended":false,)" + members +
         R"("recordings":[]})";
}

TEST(StudyHeldClass, ReadsEveryMemberAndItsDefaults) {
  // The members come in the reverse of their declared order, with an unknown nested one last, so
  // reading has to go by name and step over a whole nested value.
  const HeldClass full = read_record_or_fail<HeldClass>(
      R"({"recordings":)" + std::string(kRecordings) +
      R"(,"attended":true,"endedAt":1700000360000,"startedAt":1700000000000,"sessionId":"s1","title":"第一课",)"
      R"("courseId":"c1","lessonId":"l1","extra":{"nested":[1,{"x":null}]}})");
  EXPECT_EQ(full.lesson_id, "l1");
  EXPECT_EQ(full.course_id, "c1");
  EXPECT_EQ(full.title, "第一课");
  EXPECT_EQ(full.session_id, "s1");
  EXPECT_EQ(full.started_at, 1700000000000);
  EXPECT_EQ(full.ended_at, 1700000360000);
  EXPECT_TRUE(full.attended);
  ASSERT_EQ(full.recordings.size(), 3u);
  EXPECT_EQ(full.recordings[0], (Recording{"r1", 10, 5, std::nullopt})) << "an end before the start is kept";
  EXPECT_EQ(full.recordings[1], (Recording{"r2", 20, 80, "https://cdn.example/r2.mp4"}));
  EXPECT_EQ(full.recordings[2], (Recording{"r3", 90, 95, std::nullopt}));

  // Neither courseId nor endedAt is given here. The first falls back to empty text while the
  // second stays unset, so a missing end can be told from an end at 0.
  const HeldClass bare = read_record_or_fail<HeldClass>(held(""));
  EXPECT_EQ(bare.course_id, "") << "no course id: the empty text";
  EXPECT_EQ(bare.title, "");
  EXPECT_FALSE(bare.ended_at);
  EXPECT_TRUE(bare.recordings.empty());
  // A null endedAt must give the same record as a missing one, which does not hold for courseId:
  // the table refuses null there.
  EXPECT_EQ(read_record_or_fail<HeldClass>(held(R"("endedAt":null,)")), bare);

  // The replay buttons keep a copy that later loads never touch.
  std::optional<HeldClass> source = full;
  // The copy has to own its recordings. Changing a url inside the source and then destroying the
  // source would both show up in a copy that shared them.
  const HeldClass copy = source->clone();
  source->recordings[1].url = "changed";
  source.reset();
  // The expected value is read afresh instead of being compared with `full`, and from the array
  // form: lesson, course, title, session, start, end, attended, recordings. The one comparison
  // thus also shows that both forms give equal records.
  EXPECT_EQ(copy, read_record_or_fail<HeldClass>(
                      R"(["l1","c1","第一课","s1",1700000000000,1700000360000,true,)" + std::string(kRecordings) + "]"));
}

TEST(StudyHeldClass, HeldClassTable) {
  // Each row holds a name, the JSON text and whether it must read as a record. Defaults serve the
  // object form alone: an array needs its eight values, with null standing for a missing end, so
  // the row of seven, which leaves out the course id, is refused. "title twice" works because
  // `held` already writes a title.
  expect_record_cases<HeldClass>({
      {"courseId null", held(R"("courseId":null,)"), false},
      {"attended 1", R"({"lessonId":"l","title":"","sessionId":"s","startedAt":1,"attended":1,"recordings":[]})", false},
      {"attended in quotes", R"({"lessonId":"l","title":"","sessionId":"s","startedAt":1,"attended":"true","recordings":[]})", false},
      {"no recordings", R"({"lessonId":"l","title":"","sessionId":"s","startedAt":1,"attended":true})", false},
      {"recordings null", R"({"lessonId":"l","title":"","sessionId":"s","startedAt":1,"attended":true,"recordings":null})", false},
      {"title null", R"({"lessonId":"l","title":null,"sessionId":"s","startedAt":1,"attended":true,"recordings":[]})", false},
      {"no title", R"({"lessonId":"l","sessionId":"s","startedAt":1,"attended":true,"recordings":[]})", false},
      {"no lessonId", R"({"title":"","sessionId":"s","startedAt":1,"attended":true,"recordings":[]})", false},
      {"no sessionId", R"({"lessonId":"l","title":"","startedAt":1,"attended":true,"recordings":[]})", false},
      {"no startedAt", R"({"lessonId":"l","title":"","sessionId":"s","attended":true,"recordings":[]})", false},
      {"startedAt with a fraction", held("").replace(held("").find("-1"), 2, "1.0"), false},
      {"endedAt with an exponent", held(R"("endedAt":1e3,)"), false},
      {"title twice", held(R"("title":"",)"), false},
      {"an extra object", held(R"("room":{"a":[1]},)"), true},
      {"lessonId a number", R"({"lessonId":1,"title":"","sessionId":"s","startedAt":1,"attended":true,"recordings":[]})", false},
      {"a bad recording", held("").replace(held("").find("[]"), 2, R"([{"recordingId":"r","startedAt":1}])"), false},
      {"array of eight", R"(["l","","t","s",1,null,false,[]])", true},
      {"array of seven", R"(["l","t","s",1,null,false,[]])", false},
      {"array of nine", R"(["l","","t","s",1,null,false,[],null])", false},
      {"a text", R"("l")", false},
  });
  // Unlike a class, a recording must have its end, and null does not count as one. The url may be
  // left out of an object but not out of an array, where its place has to be filled, if only with
  // null.
  expect_record_cases<Recording>({
      {"no endedAt", R"({"recordingId":"r","startedAt":1})", false},
      {"endedAt null", R"({"recordingId":"r","startedAt":1,"endedAt":null})", false},
      {"no url", R"({"recordingId":"r","startedAt":1,"endedAt":2})", true},
      {"url a number", R"({"recordingId":"r","startedAt":1,"endedAt":2,"url":3})", false},
      {"array of four", R"(["r",1,2,"u"])", true},
      {"array of three", R"(["r",1,2])", false},
      {"array of five", R"(["r",1,2,null,null])", false},
  });
}

}  // namespace study_held_class_test
