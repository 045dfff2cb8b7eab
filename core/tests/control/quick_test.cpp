// Class codes read from typed text and links, and the quick-class records.
#include "control/quick.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace quro_core::control::quick;

// `code()` either returns the ten characters in upper case without separators or nothing at all;
// it never returns a part of a code.
TEST(ClassCode, ReadsCodesFromTextAndLinks) {
  struct Case {
    const char* text;
    std::optional<std::string> code;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"ABCDE23456", "ABCDE23456"},
      {"abcde23456", "ABCDE23456"},
      {"  abcde-23456 \t", "ABCDE23456"},
      {"ABC DE2 3456", "ABCDE23456"},
      {"\u3000ABCDE23456\u00a0", "ABCDE23456"},
      {"https://x.example/any/path?c=abcde-23456", "ABCDE23456"},
      {"HTTP://x.example/?a=1&c=ABCDE23456&c=ZZZZZZZZZZ", "ABCDE23456"},
      {"https://x.example/?c=ABCDE+23456", "ABCDE23456"},
      {"https://x.example/?C=ABCDE23456", none},
      {"https://x.example/?c=&c=ABCDE23456", none},
      {"https://x.example/ABCDE23456", none},
      {"quroclass://join/ABCDE-23456", "ABCDE23456"},
      {"quroclass://join///abcde23456", "ABCDE23456"},
      {"quroclass://join/ABCDE23456/", none},
      {"quroclass://JOIN/ABCDE23456", none},
      {"quroclass://join/?c=ABCDE23456", none},
      {"quroclass://other/ABCDE23456", none},
      {"abc:DE23456789", none},
      {"ABCDE2345", none},
      {"ABCDE234567", none},
      {"ABCDE2345O", none},
      {"ABCDE2345I", none},
      {"ABCDE2345L", none},
      {"ABCDE23450", none},
      {"ABCDE23451", none},
      {"", none},
      {" - \t-", none},
      {"\u017fABCD23456", "SABCD23456"},  // long s upper-cases to S
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(code(c.text), c.code);
  }
}

// The times are plain letters, so reading a lesson does not check that they are dates.
const char* const kLesson =
    R"({"id":"l","courseId":"c","title":"t","startsAt":"s","endsAt":"e","timeZone":"z","status":"x","version":"1"})";

// `before` must end in an opening brace or a comma, and `after` must close the object: "{" and "}"
// give a record with just a lesson.
std::string with_lesson(const std::string& before, const std::string& after = "") {
  return before + "\"lesson\":" + kLesson + after;
}

TEST(QuickRecords, ReadTheirShapes) {
  auto quick = read_answer<QuickClass>(with_lesson(R"({"link":"L",)", "}"));
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->student);
  EXPECT_EQ(quick->lesson.id, "l");
  // A null student reads the same as an absent one.
  auto with_null = read_answer<QuickClass>(with_lesson(R"({"link":"L","student":null,)", "}"));
  ASSERT_TRUE(with_null);
  EXPECT_FALSE(with_null->student);
  auto with_student =
      read_answer<QuickClass>(with_lesson(R"({"link":"L","student":{"displayName":"S","temporary":true},)", "}"));
  ASSERT_TRUE(with_student && with_student->student);
  EXPECT_TRUE(with_student->student->temporary);
  // Without a link the record is refused.
  EXPECT_FALSE(read_answer<QuickClass>(with_lesson("{", "}")));
  EXPECT_FALSE(read_answer<QuickClass>(with_lesson(R"({"link":"L",)", "} x")));

  // The unknown field `x` is ignored, but below, a string in place of a boolean and a repeated
  // field are both refused.
  EXPECT_TRUE(read_answer<About>(R"({"teacherName":"T","open":true,"taken":false,"x":1})"));
  EXPECT_FALSE(read_answer<About>(R"({"teacherName":"T","open":"true","taken":false})"));
  EXPECT_FALSE(read_answer<About>(R"({"teacherName":"T","open":true,"open":true,"taken":false})"));

  EXPECT_TRUE(read_answer<Entry>(with_lesson(R"({"tenantId":"t","role":"student",)", "}")));
  // The answer is flat, with the token beside the tenant and role; reading it gathers the latter
  // into `entry`.
  auto guest = read_answer<GuestEntry>(
      with_lesson(R"({"accessToken":"a","expiresAt":"2030-01-01T00:00:00Z","tenantId":"t","role":"guest",)", "}"));
  ASSERT_TRUE(guest);
  EXPECT_EQ(guest->entry.role, "guest");
  EXPECT_FALSE(read_answer<GuestEntry>(
      with_lesson(R"({"accessToken":"a","expiresAt":"e","entry":{"tenantId":"t","role":"guest",)", "}}")));
}

}  // namespace
