// The student's file read from the profile's JSON: nothing required, every
// absent member at its default, null only where a member is optional,
// unsigned widths, and arrays that may stop early.
#include <gtest/gtest.h>

#include <string>

#include "control/study/student_file.h"
#include "testkit/record_reading.h"

namespace study_student_file_test {

using quro_core::control::study::Book;
using quro_core::control::study::Package;
using quro_core::control::study::Plan;
using quro_core::control::study::StudentFile;
using quro_core::control::study::TimelineEntry;
using quro_test::expect_record_cases;
using quro_test::read_record_or_fail;

// JSON texts are read into study records and checked in two ways: a text that must be read is
// compared member by member, and tables of small texts say only whether reading succeeds. An
// object is matched by key and skips keys it doesn't know, while an array is matched by position
// and may stop early but not run over. An absent member and a null one are different cases, since
// null is accepted only where the member is optional.
TEST(StudyStudentFile, EmptyRecordsTakeTheirDefaults) {
  const StudentFile empty = read_record_or_fail<StudentFile>("{}");
  EXPECT_EQ(empty, StudentFile{});
  EXPECT_EQ(empty.status, "") << "an empty status counts as studying";
  EXPECT_EQ(read_record_or_fail<StudentFile>("[]"), StudentFile{});
  EXPECT_EQ(read_record_or_fail<Plan>("{}"), Plan{});
  EXPECT_EQ(read_record_or_fail<Package>("{}"), Package{});
  EXPECT_EQ(read_record_or_fail<Package>("[]"), Package{});
  // An array fills the members in order, so the 3 becomes lessons and the members after it keep
  // their defaults.
  EXPECT_EQ(read_record_or_fail<Package>("[3]"), (Package{3, "", 0, 0}));
  EXPECT_EQ(read_record_or_fail<Package>(R"({"lessons":10,"used":2,"left":5})"), (Package{10, "", 2, 5}))
      << "left is taken as sent, never worked out";
  // For these two members null means the same as leaving the key out: the optional stays empty.
  EXPECT_FALSE(read_record_or_fail<StudentFile>(R"({"package":null,"plan":null})").package);
  // An empty object is still a package, one whose members all have their defaults, so it must not
  // be read as no package.
  EXPECT_EQ(read_record_or_fail<StudentFile>(R"({"package":{}})").package, Package{});
}

TEST(StudyStudentFile, WholeFileKeepsItsTextsAsSent) {
  // One text mixes both forms of entry: the first timeline entry and book are objects, the second
  // ones arrays. Unknown keys may hold nested values of their own, as "extra" does, and are still
  // skipped whole.
  const StudentFile file = read_record_or_fail<StudentFile>(R"({
      "englishName":"Amy","birthDate":"2016-02-30","country":"中国","interests":["画画","游泳"],
      "status":"Paused","statusNote":" 暑假 ","startedOn":"2024-09-01","entryLevel":"零基础",
      "plan":{"confirmedOn":"2024-09-02","needs":["识字","写字"],"goal":"  "},
      "timeline":[{"when":"九月","kind":"start","title":"开课","detail":"谈话"},["十月","follow","回访"]],
      "books":[{"title":"第一册","state":"Done","lessons":0,"lessonsDone":null},["第二册",null,"current",20,3,"快"]],
      "package":{"lessons":4294967295,"from":"2024-09","used":1,"left":9},"updatedAt":-7,
      "Status":"ended","extra":{"a":[{"b":[]}]}})");
  EXPECT_EQ(file.english_name, "Amy");
  EXPECT_EQ(file.birth_date, "2016-02-30") << "dates are not checked";
  EXPECT_EQ(file.interests, (std::vector<std::string>{"画画", "游泳"}));
  EXPECT_EQ(file.status, "Paused") << "\"Status\" is another key and is skipped";
  EXPECT_EQ(file.status_note, " 暑假 ");
  ASSERT_TRUE(file.plan);
  EXPECT_EQ(file.plan->needs.size(), 2u);
  EXPECT_EQ(file.plan->goal, "  ");
  ASSERT_EQ(file.timeline.size(), 2u);
  EXPECT_EQ(file.timeline[0], (TimelineEntry{"九月", "start", "开课", "谈话"}));
  // The array stops after three of its four values, so detail, the last one, is absent rather than
  // empty.
  EXPECT_EQ(file.timeline[1], (TimelineEntry{"十月", "follow", "回访", std::nullopt}));
  ASSERT_EQ(file.books.size(), 2u);
  EXPECT_EQ(file.books[0].state, "Done");
  EXPECT_EQ(file.books[0].lessons, 0u);
  EXPECT_FALSE(file.books[0].lessons_done);
  // Null in second place is accepted because that member is optional. The title and state around
  // it are not.
  EXPECT_EQ(file.books[1], (Book{"第二册", std::nullopt, "current", 20u, 3u, "快"}));
  ASSERT_TRUE(file.package);
  // 4294967295 is the largest value of 32 unsigned bits. The package table below refuses the
  // number after it.
  EXPECT_EQ(file.package->lessons, 4294967295u);
  EXPECT_EQ(file.updated_at, -7);
}

TEST(StudyStudentFile, FileTable) {
  // Each row holds a name, the text and whether reading it must succeed. A repeated key is refused
  // even when both values agree or the first is null. In the array of thirteen, null stands only
  // at optional places, while interests, status, timeline and books need a real value; a
  // fourteenth value is refused even though it is null.
  expect_record_cases<StudentFile>({
      {"status null", R"({"status":null})", false},
      {"interests null", R"({"interests":null})", false},
      {"timeline null", R"({"timeline":null})", false},
      {"books null", R"({"books":null})", false},
      {"an interest a number", R"({"interests":[1]})", false},
      {"englishName null", R"({"englishName":null})", true},
      {"birthDate twice", R"({"birthDate":"2016-01-01","birthDate":"2016-01-01"})", false},
      {"birthDate twice, first null", R"({"birthDate":null,"birthDate":"2016-01-01"})", false},
      {"updatedAt in quotes", R"({"updatedAt":"5"})", false},
      {"updatedAt with a fraction", R"({"updatedAt":5.5})", false},
      {"a timeline entry null", R"({"timeline":[null]})", false},
      {"when null", R"({"timeline":[{"when":null}]})", false},
      {"kind null", R"({"timeline":[{"kind":null}]})", false},
      {"title null", R"({"timeline":[{"title":null}]})", false},
      {"detail null", R"({"timeline":[{"detail":null}]})", true},
      {"book title null", R"({"books":[{"title":null}]})", false},
      {"book state null", R"({"books":[{"state":null}]})", false},
      {"book lessons -1", R"({"books":[{"lessons":-1}]})", false},
      {"plan needs null", R"({"plan":{"needs":null}})", false},
      {"plan a text", R"({"plan":"p"})", false},
      {"array of thirteen", R"([null,null,null,[],"",null,null,null,null,[],[],null,null])", true},
      {"array of fourteen", R"([null,null,null,[],"",null,null,null,null,[],[],null,null,null])", false},
      {"a number", "5", false},
  });
  // A whole number written as 3.0 is refused as well: the way the number is written counts, not
  // only its value. None of the four members takes null, although each may be left out.
  expect_record_cases<Package>({
      {"lessons -1", R"({"lessons":-1})", false},
      {"lessons 4294967296", R"({"lessons":4294967296})", false},
      {"lessons 3.0", R"({"lessons":3.0})", false},
      {"lessons null", R"({"lessons":null})", false},
      {"from null", R"({"from":null})", false},
      {"used null", R"({"used":null})", false},
      {"left null", R"({"left":null})", false},
      {"array of four", R"([1,"x",2,3])", true},
      {"array of five", R"([1,"x",2,3,4])", false},
  });
  // The six values are all the members a book has, so a seventh is refused.
  expect_record_cases<Book>({
      {"array of six", R"(["t",null,"next",null,null,null])", true},
      {"array of seven", R"(["t",null,"next",null,null,null,null])", false},
  });
}

}  // namespace study_student_file_test
