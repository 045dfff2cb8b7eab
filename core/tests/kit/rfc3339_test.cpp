#include "kit/rfc3339.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quro_core::kit {

// Readable failure output: the instant as Unix nanoseconds and the offset.
void PrintTo(const OffsetDateTime& value, std::ostream* out) {
  *out << value.instant.time_since_epoch().count() << "ns offset " << value.offset_minutes;
}

}  // namespace quro_core::kit

namespace {

using quro_core::kit::FractionDigits;
using quro_core::kit::OffsetDateTime;
using quro_core::kit::parse_rfc3339;
using quro_core::kit::write_rfc3339;
using quro_core::kit::write_rfc3339_utc;

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// Instants are given as Unix seconds and nanoseconds, worked out apart from
// the code under test.
Instant at(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  return Instant(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
}

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

TEST(Rfc3339Parse, ReadsInstantAndOffset) {
  struct Row {
    std::string_view text;
    Instant instant;
    int offset_minutes;
  };
  const std::vector<Row> rows = {
      {"1970-01-01T00:00:00Z", at(0), 0},
      {"1970-01-01T00:00:00+00:00", at(0), 0},
      {"2026-03-14T15:09:26.535897932+08:00", at(1773472166, 535897932), 480},
      {"2026-03-14T07:09:26.535897932Z", at(1773472166, 535897932), 0},
      {"2024-02-29t23:59:59.5z", at(1709251199, 500000000), 0},  // leap day, lower case
      {"2000-02-29T00:00:00-05:30", at(951802200), -330},         // century leap year
      {"1999-12-31T23:59:59.1Z", at(946684799, 100000000), 0},
      {"1999-12-31T23:59:59.000000001Z", at(946684799, 1), 0},
      {"1999-12-31T23:59:59.1234567899Z", at(946684799, 123456789), 0},  // tenth digit dropped
      {"1969-12-31T23:59:59.999999999999Z", at(-1, 999999999), 0},     // toward the past
      {"2026-01-01T00:00:00+23:59", at(1767139260), 1439},
      {"2026-01-01T00:00:00-23:59", at(1767311940), -1439},
      {"2026-05-01T00:00:00-00:00", at(1777593600), 0},  // unknown offset reads as zero
      {"1677-09-21T00:12:43.145224192Z", Instant(std::chrono::nanoseconds(kInt64Min)), 0},
      {"2262-04-11T23:47:16.854775807Z", Instant(std::chrono::nanoseconds(kInt64Max)), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_rfc3339(row.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->instant, row.instant);
    EXPECT_EQ(parsed->offset_minutes, row.offset_minutes);
  }
}

TEST(Rfc3339Parse, RefusesBadText) {
  struct Row {
    std::string_view text;
    std::string_view reason;
  };
  const std::string_view malformed = "malformed RFC 3339 date-time";
  const std::vector<Row> rows = {
      {"2026-02-30T00:00:00Z", "RFC 3339 day out of range for its month"},
      {"2023-02-29T00:00:00Z", "RFC 3339 day out of range for its month"},
      {"1900-02-29T00:00:00Z", "RFC 3339 day out of range for its month"},
      {"2026-04-31T00:00:00Z", "RFC 3339 day out of range for its month"},
      {"2026-01-00T00:00:00Z", "RFC 3339 day out of range for its month"},
      {"2026-01-32T00:00:00Z", "RFC 3339 day out of range for its month"},
      {"2026-13-01T00:00:00Z", "RFC 3339 month out of range"},
      {"2026-00-01T00:00:00Z", "RFC 3339 month out of range"},
      {"2026-01-01T24:00:00Z", "RFC 3339 hour out of range"},
      {"2026-01-01T00:60:00Z", "RFC 3339 minute out of range"},
      {"2016-12-31T23:59:60Z", "RFC 3339 second out of range (leap seconds are not supported)"},
      {"2026-01-01T00:00:00+24:00", "RFC 3339 offset out of range"},
      {"2026-01-01T00:00:00-00:60", "RFC 3339 offset out of range"},
      {"2026-01-01T00:00:00", "RFC 3339 date-time has no offset"},
      {"2026-01-01T00:00:00.25", "RFC 3339 date-time has no offset"},
      {"1677-09-21T00:12:43.145224191Z", "RFC 3339 date-time out of range"},
      {"2262-04-11T23:47:16.854775808Z", "RFC 3339 date-time out of range"},
      {"0000-01-01T00:00:00Z", "RFC 3339 date-time out of range"},
      {"9999-12-31T23:59:59Z", "RFC 3339 date-time out of range"},
      {"", malformed},
      {"garbage", malformed},
      {"2026-01-01", malformed},
      {"2026-01-01 00:00:00Z", malformed},
      {"2026-01-01T00:00Z", malformed},
      {"2026-1-01T00:00:00Z", malformed},
      {"26-01-01T00:00:00Z", malformed},
      {"+2026-01-01T00:00:00Z", malformed},
      {"2026-01-01T00:00:00.Z", malformed},
      {"2026-01-01T00:00:00,5Z", malformed},
      {"2026-01-01T00:00:00+0800", malformed},
      {"2026-01-01T00:00:00+08", malformed},
      {"2026-01-01T00:00:00+08:00:00", malformed},
      {"2026-01-01T00:00:00UTC", malformed},
      {"2026-01-01T00:00:00Zjunk", malformed},
      {" 2026-01-01T00:00:00Z", malformed},
      {"2026-01-01T00:00:00Z ", malformed},
      {"2026-01-01T00:00:00Z\n", malformed},
      {"2026-01-01T0a:00:00Z", malformed},
      {"2026-01-01T00:00:00.1a+00:00", malformed},
      {std::string_view("2026-01-01T00:00:00\0", 20), malformed},
      {"2026-01-01T00:00:00\xef\xbc\xba", malformed},  // full-width Z
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_rfc3339(row.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), row.reason);
  }
}

TEST(Rfc3339Parse, RefusesEveryTruncationOfAValidText) {
  const std::string_view text = "2026-03-14T15:09:26.5+08:00";
  for (std::size_t length = 0; length < text.size(); ++length) {
    EXPECT_FALSE(parse_rfc3339(text.substr(0, length)).has_value()) << text.substr(0, length);
  }
}

TEST(Rfc3339Write, WritesFractionAndOffset) {
  struct Row {
    Instant instant;
    int offset_minutes;
    std::string_view shortest;
    std::string_view groups_of_three;
  };
  const std::vector<Row> rows = {
      {at(0), 0, "1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00+00:00"},
      {at(1, 500000000), 0, "1970-01-01T00:00:01.5+00:00", "1970-01-01T00:00:01.500+00:00"},
      {at(1, 250000000), 0, "1970-01-01T00:00:01.25+00:00", "1970-01-01T00:00:01.250+00:00"},
      {at(1, 1200000), 0, "1970-01-01T00:00:01.0012+00:00", "1970-01-01T00:00:01.001200+00:00"},
      {at(1, 100000), 0, "1970-01-01T00:00:01.0001+00:00", "1970-01-01T00:00:01.000100+00:00"},
      {at(1, 1), 0, "1970-01-01T00:00:01.000000001+00:00", "1970-01-01T00:00:01.000000001+00:00"},
      {at(1, 123456789), 0, "1970-01-01T00:00:01.123456789+00:00",
       "1970-01-01T00:00:01.123456789+00:00"},
      {at(-1, 999999999), 0, "1969-12-31T23:59:59.999999999+00:00",
       "1969-12-31T23:59:59.999999999+00:00"},
      {at(1773472166, 500000000), 480, "2026-03-14T15:09:26.5+08:00",
       "2026-03-14T15:09:26.500+08:00"},
      {at(946692000), -330, "1999-12-31T20:30:00-05:30", "1999-12-31T20:30:00-05:30"},
      {at(1709251199), 0, "2024-02-29T23:59:59+00:00", "2024-02-29T23:59:59+00:00"},
      // The ends of the range, pushed a day further by the offset.
      {Instant(std::chrono::nanoseconds(kInt64Min)), -1439, "1677-09-20T00:13:43.145224192-23:59",
       "1677-09-20T00:13:43.145224192-23:59"},
      {Instant(std::chrono::nanoseconds(kInt64Max)), 1439, "2262-04-12T23:46:16.854775807+23:59",
       "2262-04-12T23:46:16.854775807+23:59"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shortest);
    const OffsetDateTime value{row.instant, row.offset_minutes};
    EXPECT_EQ(write_rfc3339(value), row.shortest);
    EXPECT_EQ(write_rfc3339(value, FractionDigits::GroupsOfThree), row.groups_of_three);
    // What is written reads back as the same value.
    EXPECT_EQ(parse_rfc3339(row.shortest), value);
    EXPECT_EQ(parse_rfc3339(row.groups_of_three), value);
  }
}

TEST(Rfc3339Write, UtcUsesZeroOffsetNotZ) {
  EXPECT_EQ(write_rfc3339_utc(at(1773472166)), "2026-03-14T07:09:26+00:00");
  EXPECT_EQ(write_rfc3339_utc(at(1773472166, 20000000), FractionDigits::GroupsOfThree),
            "2026-03-14T07:09:26.020+00:00");
}

TEST(Rfc3339Write, RefusesOffsetsBeyondADay) {
  for (const int offset : {1440, -1440, 100000, std::numeric_limits<int>::min()}) {
    const auto written = write_rfc3339(OffsetDateTime{at(0), offset});
    ASSERT_FALSE(written.has_value()) << offset;
    EXPECT_EQ(written.error(), "RFC 3339 offset out of range");
  }
}

TEST(Rfc3339, NormalisesOnWriteAfterLenientSpellings) {
  const auto parsed = parse_rfc3339("2026-03-14t15:09:26.500000000000z");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(write_rfc3339(*parsed), "2026-03-14T15:09:26.5+00:00");
  const auto unknown = parse_rfc3339("2026-03-14T15:09:26-00:00");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(write_rfc3339(*unknown), "2026-03-14T15:09:26+00:00");
}

}  // namespace
