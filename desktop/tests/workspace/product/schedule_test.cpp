// The lesson-time editor's state and the lesson times it writes, in named
// zones side by side and at fixed moments.
#include "workspace/product/schedule/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using quro_core::kit::LocalZone;
using workspace::product::schedule::Open;
using workspace::product::schedule::Schedule;
namespace schedule = workspace::product::schedule;

LocalZone named(const char* name) {
  auto zone = LocalZone::named(name);
  EXPECT_TRUE(zone.has_value()) << name;
  return zone ? *zone : LocalZone::fixed(0s);
}

Schedule at(year_month_day date, std::uint32_t minute, std::uint32_t length = 45) {
  Schedule made;
  made.date = date;
  made.month = date.year() / date.month() / 1;
  made.minute = minute;
  made.length = length;
  return made;
}

quro_core::control::Lesson lesson(std::string starts_at, std::string ends_at) {
  return quro_core::control::Lesson{"l1", "c1", "第一课", std::move(starts_at), std::move(ends_at), "Asia/Shanghai",
                                    "scheduled", "1"};
}

const sys_seconds kNoon2026 = sys_days(2026y / March / 4) + 4h;  // 12:00 in Shanghai

TEST(Schedule, DefaultsAreTheWholeHourAfterTheNextOne) {
  const auto shanghai = named("Asia/Shanghai");
  // 23:30 in Shanghai: tomorrow at 00:00.
  auto late = Schedule::create(sys_days(2026y / March / 4) + 15h + 30min, shanghai);
  EXPECT_EQ(late.date, 2026y / March / 5);
  EXPECT_EQ(late.minute, 0u);
  EXPECT_EQ(late.length, 45u);
  EXPECT_EQ(late.month, 2026y / March / 1);
  EXPECT_FALSE(late.open.has_value());
  // 10:05: 11:00 the same day; on the last evening of the year the month
  // and year turn too.
  EXPECT_EQ(Schedule::create(sys_days(2026y / March / 4) + 2h + 5min, shanghai).minute, 11u * 60);
  const auto new_year = Schedule::create(sys_days(2026y / December / 31) + 15h + 10min, shanghai);
  EXPECT_EQ(new_year.date, 2027y / January / 1);
  EXPECT_EQ(new_year.month, 2027y / January / 1);
}

TEST(Schedule, ALessonLoadsItsLocalStartAndLengthOrTheDefaults) {
  const auto shanghai = named("Asia/Shanghai");
  struct Case {
    const char* starts;
    const char* ends;
    year_month_day date;
    std::uint32_t minute;
    std::uint32_t length;
  };
  const std::vector<Case> cases = {
      {"2026-03-05T10:10:00+08:00", "2026-03-05T10:50:00+08:00", 2026y / March / 5, 610, 40},
      // Another offset is shown in the computer's zone.
      {"2026-03-05T02:10:00Z", "2026-03-05T02:50:59Z", 2026y / March / 5, 610, 40},
      {"2026-03-05T23:50:00+08:00", "2026-03-06T01:20:00+08:00", 2026y / March / 5, 1430, 90},
      // Too short, or ending before it starts: the shortest length.
      {"2026-03-05T10:00:00+08:00", "2026-03-05T10:15:59+08:00", 2026y / March / 5, 600, 15},
      {"2026-03-05T10:00:00+08:00", "2026-03-05T10:05:00+08:00", 2026y / March / 5, 600, 15},
      {"2026-03-05T10:00:00+08:00", "2026-03-05T09:00:00+08:00", 2026y / March / 5, 600, 15},
      {"2026-03-05T10:00:00+08:00", "2026-03-05T10:16:00+08:00", 2026y / March / 5, 600, 16},
  };
  for (const auto& c : cases) {
    auto loaded = Schedule::of(lesson(c.starts, c.ends), kNoon2026, shanghai);
    EXPECT_EQ(loaded.date, c.date) << c.starts;
    EXPECT_EQ(loaded.minute, c.minute) << c.starts;
    EXPECT_EQ(loaded.length, c.length) << c.starts << " to " << c.ends;
    EXPECT_EQ(loaded.month, c.date.year() / c.date.month() / 1) << c.starts;
  }
  const auto defaults = Schedule::create(kNoon2026, shanghai);
  for (const auto& [starts, ends] : std::vector<std::pair<const char*, const char*>>{
           {"明天上午", "2026-03-05T10:50:00+08:00"}, {"2026-03-05T10:10:00+08:00", ""}}) {
    auto loaded = Schedule::of(lesson(starts, ends), kNoon2026, shanghai);
    EXPECT_EQ(loaded.date, defaults.date);
    EXPECT_EQ(loaded.minute, defaults.minute);
    EXPECT_EQ(loaded.length, defaults.length);
  }
}

TEST(Schedule, BodyWritesTheStartAndEndWithTheirOwnOffsets) {
  struct Case {
    const char* zone;
    Schedule schedule;
    std::string starts;
    std::string ends;
  };
  const std::vector<Case> cases = {
      {"Asia/Shanghai", at(2026y / March / 5, 600), "2026-03-05T10:00:00+08:00", "2026-03-05T10:45:00+08:00"},
      {"UTC", at(2026y / March / 5, 600), "2026-03-05T10:00:00+00:00", "2026-03-05T10:45:00+00:00"},
      // Past midnight.
      {"Asia/Shanghai", at(2026y / March / 5, 1410, 60), "2026-03-05T23:30:00+08:00", "2026-03-06T00:30:00+08:00"},
      // The repeated hour takes its first pass; the end, an hour of real
      // time later, is written in standard time.
      {"America/New_York", at(2026y / November / 1, 90, 60), "2026-11-01T01:30:00-04:00", "2026-11-01T01:30:00-05:00"},
      // Across the spring change the lesson keeps its 90 minutes.
      {"America/New_York", at(2026y / March / 8, 60, 90), "2026-03-08T01:00:00-05:00", "2026-03-08T03:30:00-04:00"},
  };
  for (const auto& c : cases) {
    const auto zone = named(c.zone);
    auto body = c.schedule.body(zone);
    ASSERT_TRUE(body.has_value()) << c.zone << ": " << body.error();
    EXPECT_EQ(body->dump(), nlohmann::ordered_json({{"startsAt", c.starts}, {"endsAt", c.ends}, {"timeZone", c.zone}}).dump())
        << c.zone;
  }
}

TEST(Schedule, BodyRefusesSkippedTimesAndDatesItCannotWrite) {
  const auto york = named("America/New_York");
  auto skipped = at(2026y / March / 8, 150).body(york);
  ASSERT_FALSE(skipped.has_value());
  EXPECT_EQ(skipped.error(), schedule::kSkippedTime);

  // Stepping the calendar on and on reaches years the service's times cannot
  // hold; the save says so instead of overflowing.
  for (const year_month_day date : {2262y / April / 12, 2263y / January / 1, 9999y / December / 31, 20000y / January / 1}) {
    auto far = at(date, 600).body(york);
    ASSERT_FALSE(far.has_value()) << static_cast<int>(date.year());
    EXPECT_EQ(far.error(), schedule::kOutOfRange) << static_cast<int>(date.year());
  }
  EXPECT_TRUE(at(2262y / April / 10, 600).body(york).has_value());

  // A zone without a name saves its offsets under "UTC".
  auto fixed = at(2026y / March / 5, 600).body(LocalZone::fixed(8h));
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ((*fixed)["startsAt"], "2026-03-05T10:00:00+08:00");
  EXPECT_EQ((*fixed)["timeZone"], "UTC");
}

TEST(Schedule, PressesMoveTheFieldsTheyOwn) {
  auto s = at(2026y / December / 20, 10 * 60 + 45);
  s.open = Open::Time;
  s.pick_hour(9);
  EXPECT_EQ(schedule::clock(s.minute), "09:45");
  EXPECT_EQ(s.open, Open::Time);
  s.pick_minute(15);
  EXPECT_EQ(schedule::clock(s.minute), "09:15");
  EXPECT_FALSE(s.open.has_value());

  // A loaded 10:10 keeps its minutes through an hour.
  auto odd = at(2026y / March / 5, 610);
  odd.pick_hour(14);
  EXPECT_EQ(schedule::clock(odd.minute), "14:10");

  s.step_month(1);
  EXPECT_EQ(s.month, 2027y / January / 1);
  s.step_month(-1);
  s.step_month(-1);
  EXPECT_EQ(s.month, 2026y / November / 1);
  EXPECT_EQ(s.date, 2026y / December / 20);  // months never move the date
  s.open = Open::Day;
  s.pick_day(2026y / November / 30);
  EXPECT_EQ(s.date, 2026y / November / 30);
  EXPECT_EQ(s.month, 2026y / November / 1);
  EXPECT_FALSE(s.open.has_value());

  s.toggle(Open::Day);
  EXPECT_EQ(s.open, Open::Day);
  s.toggle(Open::Time);
  EXPECT_EQ(s.open, Open::Time);
  s.toggle(Open::Time);
  EXPECT_FALSE(s.open.has_value());
}

TEST(Schedule, LabelsClocksAndCalendarRows) {
  const auto shanghai = named("Asia/Shanghai");
  EXPECT_EQ(at(2026y / March / 5, 0).day_label(kNoon2026, shanghai), "3月5日 周四");
  EXPECT_EQ(at(2027y / January / 4, 0).day_label(kNoon2026, shanghai), "2027年1月4日 周一");
  // The year is the local one: 20:00 UTC on New Year's Eve is 2027 here.
  EXPECT_EQ(at(2027y / January / 4, 0).day_label(sys_days(2026y / December / 31) + 20h, shanghai), "1月4日 周一");

  EXPECT_EQ(schedule::clock(600), "10:00");
  EXPECT_EQ(schedule::clock(1440), "00:00");
  EXPECT_EQ(schedule::clock(1470), "00:30");

  EXPECT_EQ(schedule::weeks(2027y / February / 1), 4u);  // 28 days from a Monday
  EXPECT_EQ(schedule::weeks(2026y / June / 1), 5u);      // from a Monday, 30 days
  EXPECT_EQ(schedule::weeks(2026y / August / 1), 6u);    // 31 days from a Saturday
  EXPECT_EQ(schedule::weeks(2026y / March / 1), 6u);     // 31 days from a Sunday
}

}  // namespace
