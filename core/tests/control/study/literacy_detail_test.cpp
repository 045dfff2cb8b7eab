// The literacy detail read from the profile's JSON: its summary's keys
// standing beside its own in one object, the characters with their study
// status, the review list and the tests.
#include <gtest/gtest.h>

#include <string>

#include "control/study/literacy_detail.h"
#include "testkit/record_reading.h"

namespace study_literacy_detail_test {

using quro_core::control::study::Char;
using quro_core::control::study::LiteracyDetail;
using quro_core::control::study::LiteracyTest;
using quro_core::control::study::Status;
using quro_test::expect_record_cases;
using quro_test::read_record_or_fail;

// Members only, without braces, so that the text can be joined with the detail's own members into
// one object. The numbers agree with each other: the six counts add up to size (80 + 10 + 12 + 8 +
// 10 + 180 = 300), and tested is the 120 that are not untested.
constexpr const char* kSummary =
    R"("bankId":"b1","bankTitle":"一级字库","size":300,"tested":120,)"
    R"("counts":{"stable":80,"new":10,"due":12,"failed":8,"lost":10,"untested":180},)"
    R"("stableGainedSince":-2,"testsSince":1)";
// The three members the detail itself requires. tests is left out because it may be absent, and a
// case that wants it passes it to whole().
constexpr const char* kOwn = R"("medianRightMs":900,"chars":[{"z":"山","status":"due"}],"review":["山"])";

// A detail object made of `members` (JSON members without braces).
std::string detail(const std::string& members) { return "{" + members + "}"; }
// `more` goes in after a comma, behind the members already there. Naming one of those keys again
// therefore gives an object with the key twice, which the table uses for its "twice" rows.
std::string whole(const std::string& more = "") {
  return detail(std::string(kSummary) + "," + kOwn + (more.empty() ? "" : "," + more));
}
// The whole detail without the member `key` (of the summary or its own).
std::string without(const std::string& key) {
  // The text is cut by hand instead of being parsed and written again, so the members left over
  // keep their order and spelling.
  std::string text = whole();
  // The quotes and the colon belong to the search, so "tested" does not match inside "untested".
  // The first match counts and the key must be present: with no match, erase() below throws
  // std::out_of_range.
  const std::size_t start = text.find("\"" + key + "\":");
  std::size_t end = start;
  // Depth of brackets opened inside the member's value. It keeps the commas within counts or chars
  // from ending the member early.
  int depth = 0;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      // A closing bracket at depth 0 is the brace of the whole object. The member was the last
      // one, and the brace has to stay.
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) {
      // The comma after the member goes with it, so its neighbours remain separated by exactly
      // one.
      ++end;
      break;
    }
  }
  text.erase(start, end - start);
  // Removing the last member leaves its leading comma, as in `...}],}` when review goes. That
  // comma is then the second character from the end and would make the text invalid JSON.
  if (text[text.size() - 2] == ',') text.erase(text.size() - 2, 1);
  return text;
}

TEST(StudyLiteracyDetail, SummaryAndOwnMembersFromOneObject) {
  // One test is written as an object and one as an array, to show that a list may mix both forms.
  // The unknown member note must be passed over, nested value included.
  const LiteracyDetail read = read_record_or_fail<LiteracyDetail>(whole(
      R"("tests":[{"testId":"t1","at":1700000000000,"source":"app","tested":20,"right":15},["t2",-1,"",0,0]],"note":{"x":[1]})"));
  EXPECT_EQ(read.summary.bank_id, "b1");
  EXPECT_EQ(read.summary.bank_title, "一级字库");
  EXPECT_EQ(read.summary.size, 300u);
  EXPECT_EQ(read.summary.counts.untested, 180u);
  EXPECT_EQ(read.summary.stable_gained_since, -2);
  EXPECT_EQ(read.median_right_ms, 900u);
  ASSERT_EQ(read.chars.size(), 1u);
  EXPECT_EQ(read.chars[0], (Char{"山", Status::Due}));
  EXPECT_EQ(read.review, std::vector<std::string>{"山"});
  ASSERT_EQ(read.tests.size(), 2u);
  EXPECT_EQ(read.tests[0], (LiteracyTest{"t1", 1700000000000, "app", 20, 15}));
  EXPECT_EQ(read.tests[1].at, -1);

  // Members that may be absent: tests becomes an empty list, bankId and a test's source become
  // empty strings. The tables below show that bankTitle has no such default.
  EXPECT_TRUE(read_record_or_fail<LiteracyDetail>(whole()).tests.empty()) << "no tests: an empty list";
  EXPECT_EQ(read_record_or_fail<LiteracyDetail>(without("bankId")).summary.bank_id, "");
  EXPECT_EQ(read_record_or_fail<LiteracyTest>(R"({"testId":"t","at":1,"tested":2,"right":1})").source, "");
}

TEST(StudyLiteracyDetail, DetailTable) {
  // Each row holds a name, the JSON text and whether it must read. medianRightMs is held to 32
  // unsigned bits: 4294967295 reads and 4294967296 fails. For stableGainedSince the member is
  // first removed and then inserted after the opening brace, so the row fails for its value
  // 2147483648, one above the signed 32-bit maximum, and not for a repeated key.
  expect_record_cases<LiteracyDetail>({
      {"tests null", whole(R"("tests":null)"), false},
      {"no review", without("review"), false},
      {"no chars", without("chars"), false},
      {"no medianRightMs", without("medianRightMs"), false},
      {"no bankTitle", without("bankTitle"), false},
      {"no counts", without("counts"), false},
      {"size twice", whole(R"("size":300)"), false},
      {"medianRightMs twice", whole(R"("medianRightMs":900)"), false},
      {"empty chars and review",
       detail(std::string(kSummary) + R"(,"medianRightMs":0,"chars":[],"review":[])"), true},
      {"medianRightMs 4294967295", detail(std::string(kSummary) + R"(,"medianRightMs":4294967295,"chars":[],"review":[])"), true},
      {"medianRightMs 4294967296", detail(std::string(kSummary) + R"(,"medianRightMs":4294967296,"chars":[],"review":[])"), false},
      {"medianRightMs -1", detail(std::string(kSummary) + R"(,"medianRightMs":-1,"chars":[],"review":[])"), false},
      {"medianRightMs 1.5", detail(std::string(kSummary) + R"(,"medianRightMs":1.5,"chars":[],"review":[])"), false},
      {"a review entry a number", detail(std::string(kSummary) + R"(,"medianRightMs":1,"chars":[],"review":[1])"), false},
      {"stableGainedSince beyond 32 bits", without("stableGainedSince").insert(1, R"("stableGainedSince":2147483648,)"), false},
      {"an array", R"(["b1","一级字库",1,1,{"stable":0,"new":0,"due":0,"failed":0,"lost":0,"untested":0},0,0,1,[],[]])", false},
      {"null", "null", false},
  });
}

TEST(StudyLiteracyDetail, CharAndTestTables) {
  // A status is either a lower-case word or an object with that word as its single key and null as
  // its value. The rows around these two forms fix their edges: other case, a second key, a value
  // other than null.
  expect_record_cases<Char>({
      {"due", R"({"z":"山","status":"due"})", true},
      {"Due", R"({"z":"山","status":"Due"})", false},
      {"DUE", R"({"z":"山","status":"DUE"})", false},
      {"empty status", R"({"z":"山","status":""})", false},
      {"unknown status", R"({"z":"山","status":"old"})", false},
      {"status object", R"({"z":"山","status":{"due":null}})", true},
      {"status object with a value", R"({"z":"山","status":{"due":1}})", false},
      {"status object with two keys", R"({"z":"山","status":{"due":null,"new":null}})", false},
      {"status null", R"({"z":"山","status":null})", false},
      {"status a number", R"({"z":"山","status":2})", false},
      {"status under s", R"({"z":"山","s":"due"})", false},
      {"no z", R"({"status":"due"})", false},
      {"array of two", R"(["山","due"])", true},
      {"array of one", R"(["山"])", false},
  });
  for (const char* status : {"stable", "new", "due", "failed", "lost", "untested"}) {
    // The raw string stops just after the opening quote of the status, so the closing quote and
    // brace are added behind the word.
    const Char read = read_record_or_fail<Char>(std::string(R"({"z":"山","status":")") + status + "\"}");
    // Reading a word and writing it back must give the same word, which ties the reader and
    // status_text() together for these six.
    EXPECT_EQ(quro_core::control::study::status_text(read.status), status);
  }
  // Leaving source out is allowed in the object form, but null is not. The array form goes by
  // position, so it needs all five values, even an empty source.
  expect_record_cases<LiteracyTest>({
      {"no at", R"({"testId":"t","tested":2,"right":1})", false},
      {"source null", R"({"testId":"t","at":1,"source":null,"tested":2,"right":1})", false},
      {"right negative", R"({"testId":"t","at":1,"tested":2,"right":-1})", false},
      {"array of five", R"(["t",1,"",2,1])", true},
      {"array of four", R"(["t",1,2,1])", false},
  });
}

}  // namespace study_literacy_detail_test
