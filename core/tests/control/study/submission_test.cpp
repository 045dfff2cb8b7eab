// A homework hand-in, its review, the marked characters and the reviewer,
// read from the profile's JSON: which members are required, defaulted or
// optional, integer widths, and the array forms.
#include <gtest/gtest.h>

#include "control/study/submission.h"
#include "testkit/record_reading.h"

namespace study_submission_test {

using quro_core::control::study::Mark;
using quro_core::control::study::Review;
using quro_core::control::study::Reviewer;
using quro_core::control::study::Submission;
using quro_test::expect_record_cases;
using quro_test::read_record_or_fail;

// Hand-ins, reviews, marks and reviewers are read from JSON texts, first as whole records whose
// members are compared, then as table rows that say whether reading must succeed. The records
// nest: a submission may hold a review, which holds marks and a reviewer, so a fault inside makes
// the outer text fail too. Array forms go by position and need a value at each place, except for
// the reviewer, whose only member is optional. This text is the smallest review that is accepted,
// and it is used both alone and inside a submission's array.
constexpr const char* kReview = R"({"stars":2,"notes":[],"marks":[]})";

TEST(StudySubmission, MembersAndTheirDefaults) {
  // Only the two required members are given. The duration is signed and has no lower bound at
  // zero, so -1 is kept as sent.
  const Submission bare = read_record_or_fail<Submission>(R"({"source":"s","durationMs":-1})");
  EXPECT_EQ(bare.source, "s");
  EXPECT_EQ(bare.duration_ms, -1);
  EXPECT_FALSE(bare.submitted_at);
  EXPECT_FALSE(bare.review);

  // The keys stand in another order than in the array form, and unknown ones appear at both
  // levels. Neither may disturb the members that are known.
  const Submission full = read_record_or_fail<Submission>(
      R"({"durationMs":1500,"review":{"marks":[{"hanzi":"山","correct":true},{"correct":false}],"stars":255,
          "notes":["好",{"at":1},3,null],"comment":"不错","reviewer":{"displayName":"王老师"},"reviewedAt":9,
          "extra":{"deep":[{"x":[1,2]}]}},"source":"homework/1.mp4","submittedAt":1700000000000,"other":[[]]})");
  // A moment in milliseconds like this one needs more than 32 bits.
  EXPECT_EQ(full.submitted_at, 1700000000000);
  ASSERT_TRUE(full.review);
  const Review& review = *full.review;
  // 255 is the most that eight unsigned bits hold. ReviewTable refuses 256, so a larger count
  // isn't cut down to fit.
  EXPECT_EQ(review.stars, 255);
  EXPECT_EQ(review.comment, "不错");
  EXPECT_EQ(review.reviewer.display_name, "王老师");
  EXPECT_EQ(review.reviewed_at, 9);
  // The text, the object, the number and the null each count as one, giving 4. Marks are stricter:
  // a null among them makes the review fail.
  EXPECT_EQ(review.notes, 4u) << "only how many notes there are is kept, whatever they hold";
  ASSERT_EQ(review.marks.size(), 2u);
  EXPECT_EQ(review.marks[0], (Mark{"山", true}));
  EXPECT_EQ(review.marks[1], (Mark{"", false})) << "a mark without \"hanzi\" has the empty text";

  const Review defaults = read_record_or_fail<Review>(kReview);
  EXPECT_EQ(defaults.reviewer, Reviewer{}) << "no reviewer: a reviewer without a name";
  EXPECT_EQ(defaults.reviewed_at, 0);
  EXPECT_EQ(defaults.notes, 0u);
  EXPECT_FALSE(defaults.comment);
}

TEST(StudySubmission, SubmissionTable) {
  // A null review means there is none, but an empty object is a review that lacks its stars, notes
  // and marks, and so it fails. Numbers must be written as plain integers: 1e3 is refused although
  // it equals 1000. In the array form even the optional places must be filled, so three values are
  // too few.
  expect_record_cases<Submission>({
      {"review null is no review", R"({"source":"s","durationMs":1,"review":null})", true},
      {"submittedAt null", R"({"source":"s","durationMs":1,"submittedAt":null})", true},
      {"empty review", R"({"source":"s","durationMs":1,"review":{}})", false},
      {"no source", R"({"durationMs":1})", false},
      {"Source is another key", R"({"Source":"s","durationMs":1})", false},
      {"source null", R"({"source":null,"durationMs":1})", false},
      {"no duration", R"({"source":"s"})", false},
      {"duration with a fraction", R"({"source":"s","durationMs":1500.5})", false},
      {"duration written with an exponent", R"({"source":"s","durationMs":1e3})", false},
      {"duration in quotes", R"({"source":"s","durationMs":"1"})", false},
      {"source twice", R"({"source":"s","source":"s","durationMs":1})", false},
      {"array of four", R"(["s",1,null,null])", true},
      {"array with its review", std::string(R"(["s",1,5,)") + kReview + "]", true},
      {"array of three", R"(["s",1,null])", false},
      {"array of five", R"(["s",1,null,null,null])", false},
      {"a text", R"("s")", false},
      {"null", "null", false},
  });
}

TEST(StudySubmission, ReviewTable) {
  // The array order is stars, comment, reviewer, reviewedAt, notes, marks. Four values therefore
  // end before the two required lists. The forms may be mixed, as an object or an array can stand
  // in the reviewer's place. Reviewer and reviewedAt may be left out but not be null, while the
  // comment may be either.
  expect_record_cases<Review>({
      {"stars 0", R"({"stars":0,"notes":[],"marks":[]})", true},
      {"stars 255", R"({"stars":255,"notes":[],"marks":[]})", true},
      {"stars 256", R"({"stars":256,"notes":[],"marks":[]})", false},
      {"stars -1", R"({"stars":-1,"notes":[],"marks":[]})", false},
      {"stars 2.0", R"({"stars":2.0,"notes":[],"marks":[]})", false},
      {"stars twice", R"({"stars":1,"stars":1,"notes":[],"marks":[]})", false},
      {"no stars", R"({"notes":[],"marks":[]})", false},
      {"no notes", R"({"stars":1,"marks":[]})", false},
      {"no marks", R"({"stars":1,"notes":[]})", false},
      {"notes null", R"({"stars":1,"notes":null,"marks":[]})", false},
      {"notes an object", R"({"stars":1,"notes":{},"marks":[]})", false},
      {"a mark null", R"({"stars":1,"notes":[],"marks":[null]})", false},
      {"reviewer null", R"({"stars":1,"notes":[],"marks":[],"reviewer":null})", false},
      {"reviewer empty", R"({"stars":1,"notes":[],"marks":[],"reviewer":{}})", true},
      {"reviewedAt null", R"({"stars":1,"notes":[],"marks":[],"reviewedAt":null})", false},
      {"comment null", R"({"stars":1,"notes":[],"marks":[],"comment":null})", true},
      {"comment a number", R"({"stars":1,"notes":[],"marks":[],"comment":1})", false},
      {"array of six", R"([1,null,{},0,[],[]])", true},
      {"array of six, reviewer in its array form", R"([1,"好",["王"],0,[1],[["山",true]]])", true},
      {"array of four", R"([1,null,{},0])", false},
      {"array of seven", R"([1,null,{},0,[],[],null])", false},
  });
}

TEST(StudySubmission, MarkAndReviewerTables) {
  // The text defaults when its key is absent, yet null is refused. The array of one fails because
  // correct has no default, and a 1 doesn't pass for true.
  expect_record_cases<Mark>({
      {"no hanzi", R"({"correct":true})", true},
      {"hanzi null", R"({"hanzi":null,"correct":true})", false},
      {"no correct", R"({"hanzi":"山"})", false},
      {"correct 1", R"({"hanzi":"山","correct":1})", false},
      {"array of two", R"(["山",false])", true},
      {"array of one", R"(["山"])", false},
  });
  // With a single optional member, both an empty object and an empty array are a reviewer without
  // a name. A bare null isn't a record at all.
  expect_record_cases<Reviewer>({
      {"empty", "{}", true},
      {"name null", R"({"displayName":null})", true},
      {"name a number", R"({"displayName":5})", false},
      {"empty array", "[]", true},
      {"array of the name", R"(["王老师"])", true},
      {"array of null", "[null]", true},
      {"array of two", R"(["王","李"])", false},
      {"null", "null", false},
  });
  // The table shows only that this array is accepted; here its one value is seen to reach the
  // name.
  EXPECT_EQ(read_record_or_fail<Reviewer>(R"(["王老师"])").display_name, "王老师");
}

}  // namespace study_submission_test
