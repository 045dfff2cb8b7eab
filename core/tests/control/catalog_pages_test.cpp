// What the pages select from a catalog, in fixed local zones so that the
// results do not depend on the machine: the family schedule's month, the
// home page's course cards and start texts, and today's lessons.
#include "control/catalog_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace catalog_pages_test {

using namespace std::chrono;
using quro_core::control::Catalog;
using quro_core::control::Course;
using quro_core::control::Lesson;
using quro_core::kit::LocalZone;
namespace pages = quro_core::control::pages;

// A constant offset of eight hours, with no lookup of the machine's zone and no seasonal change,
// lets the expected local times be worked out by hand.
const LocalZone kShanghai = LocalZone::fixed(hours(8));

// Builds a lesson in which only the id, start, status and course vary. The parameters are ordered
// for convenience, not like the fields: course comes last here but second in Lesson, so keep the
// positions in the initializer when changing either.
Lesson lesson_at(std::string id, std::string starts_at, std::string status = "scheduled", std::string course = "c1") {
  return Lesson{std::move(id), std::move(course), "课", std::move(starts_at), "", "Asia/Shanghai", std::move(status), "1"};
}

// Turns calendar fields, read as UTC, into a moment. Shanghai times must be moved back eight hours
// first: 10:00 there is passed as 2:00.
sys_seconds utc(int y, unsigned m, unsigned d, int h, int minute) {
  return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(minute);
}

// Reduces a selection to its ids in the order returned, so one comparison checks membership and
// order together. It reads through entry.lesson, so the lessons must still be alive.
std::vector<std::string> ids(const std::vector<pages::MonthLesson>& selected) {
  std::vector<std::string> out;
  for (const auto& entry : selected) out.push_back(entry.lesson->id);
  return out;
}

// A lesson belongs to the month of its local start. Only the exact status "cancelled" drops it, so
// "Cancelled" stays, and a start that can't be parsed is left out without failing the rest. The
// February row starts at 23:59 local time, one minute too early.
TEST(CatalogPages, MonthTakesLocalStartsThatAreNotCancelled) {
  const std::vector<Lesson> lessons = {
      lesson_at("first-local", "2030-02-28T16:30:00Z"),        // 1 March 00:30 in Shanghai
      lesson_at("last-local", "2030-03-31T23:30:00+08:00"),    // UTC date is in March too
      lesson_at("next-month-utc", "2030-03-31T15:30:00Z"),     // 23:30 local, 31 March
      lesson_at("april", "2030-03-31T16:00:00Z"),              // 1 April 00:00 local
      lesson_at("cancelled", "2030-03-10T09:00:00+08:00", "cancelled"),
      lesson_at("Cancelled", "2030-03-10T09:00:00+08:00", "Cancelled"),
      lesson_at("no time", "next week"),
      lesson_at("february", "2030-02-28T15:59:00Z"),
  };
  const auto selected = pages::month_lessons(lessons, year_month_day(year(2030) / March / 1), kShanghai);
  // The result keeps the input order and isn't sorted: "Cancelled" on 10 March follows two lessons
  // on 31 March.
  EXPECT_EQ(ids(selected), (std::vector<std::string>{"first-local", "last-local", "next-month-utc", "Cancelled"}));
  ASSERT_FALSE(selected.empty());
  // start holds local time: 16:30 UTC on 28 February plus eight hours is 00:30 on 1 March.
  EXPECT_EQ(selected[0].start, local_days(year(2030) / March / 1) + minutes(30));
  // The month test compares with the first day only.
  EXPECT_TRUE(pages::month_lessons(lessons, year_month_day(year(2030) / March / 2), kShanghai).empty());
}

TEST(CatalogPages, EachStartUsesTheOffsetInForceAtThatMoment) {
  // A zone that moves from +1 to +2 at the start of 2030-03-31 (UTC).
  const sys_seconds change = utc(2030, 3, 31, 1, 0);
  // The offset is a function of the moment, so one zone can give different answers for two lessons
  // in the same list. The change moment itself already gets two hours.
  const LocalZone summer([change](sys_seconds moment) { return moment < change ? hours(1) : hours(2); });
  const std::vector<Lesson> lessons = {
      lesson_at("before", "2030-03-31T22:30:00Z"),  // 00:30 on 1 April at +2
      lesson_at("winter", "2030-03-30T22:30:00Z"),  // 23:30 on 30 March at +1
  };
  // Applying the earlier offset of one hour to "before" would give 23:30 on 31 March and put it in
  // the wrong month.
  EXPECT_EQ(ids(pages::month_lessons(lessons, year_month_day(year(2030) / April / 1), summer)),
            std::vector<std::string>{"before"});
  EXPECT_EQ(ids(pages::month_lessons(lessons, year_month_day(year(2030) / March / 1), summer)),
            std::vector<std::string>{"winter"});
}

TEST(CatalogPages, WhenNamesTheWeekdayWithinThisWeekElseTheDate) {
  // Now: Wednesday 2030-03-06, 10:00 in Shanghai.
  const sys_seconds now = utc(2030, 3, 6, 2, 0);
  struct WhenRow {
    const char* starts_at;
    const char* text;
  };
  // The week runs from Monday 4 March to Sunday 10 March in local time. So 16:30 UTC on the 10th
  // is already Monday the 11th and shows a date, while 16:00 UTC on the 3rd is Monday the 4th and
  // shows a weekday. Dates carry no year, seconds are cut and not rounded, and text that can't be
  // parsed comes back unchanged.
  const WhenRow rows[] = {
      {"2030-03-04T00:00:00+08:00", "周一 00:00"},
      {"2030-03-06T09:05:00+08:00", "周三 09:05"},
      {"2030-03-10T23:59:00+08:00", "周日 23:59"},
      {"2030-03-10T16:30:00Z", "3 月 11 日 00:30"},
      {"2030-03-03T23:59:00+08:00", "3 月 3 日 23:59"},
      {"2030-03-03T16:00:00Z", "周一 00:00"},
      {"2031-12-25T08:00:00+08:00", "12 月 25 日 08:00"},
      {"2030-03-05T01:02:03.999+08:00", "周二 01:02"},
      {"tomorrow", "tomorrow"},
      {"", ""},
  };
  for (const WhenRow& row : rows) EXPECT_EQ(pages::when(row.starts_at, now, kShanghai), row.text) << row.starts_at;
  // Sunday itself belongs to the week that began on the Monday before.
  EXPECT_EQ(pages::when("2030-03-04T08:00:00+08:00", utc(2030, 3, 10, 15, 0), kShanghai), "周一 08:00");
}

TEST(CatalogPages, HomeCardsForTheFirstThreeCourses) {
  Catalog catalog;
  catalog.account.user.id = "me";
  // The teacher lists decide the teaching flag for user "me": c1 names him second, c2 names
  // nobody. c4 and c5 lie past the limit of three.
  catalog.courses = {
      Course{"c1", "一", {"other", "me"}, "active", "1"}, Course{"c2", "二", {}, "active", "1"},
      Course{"c3", "三", {"me"}, "active", "1"},          Course{"c4", "四", {"me"}, "active", "1"},
      Course{"c5", "五", {"me"}, "active", "1"},
  };
  // The scheduled count comes from this list and needs the exact status: c1 counts "a" and "b" but
  // not the cancelled "c", and c3 counts "e" but not "d" with its capital letter.
  catalog.lessons = {
      lesson_at("a", "2030-03-07T09:00:00+08:00", "scheduled", "c1"),
      lesson_at("b", "2030-03-08T09:00:00+08:00", "scheduled", "c1"),
      lesson_at("c", "2030-03-08T09:00:00+08:00", "cancelled", "c1"),
      lesson_at("d", "2030-04-02T18:00:00+08:00", "Scheduled", "c3"),
      lesson_at("e", "2030-04-02T18:00:00+08:00", "scheduled", "c3"),
  };
  const sys_seconds now = utc(2030, 3, 6, 2, 0);
  // These pointers refer into catalog.courses, so that vector must not grow or be replaced while
  // they are in use.
  std::vector<const Course*> courses;
  for (const Course& course : catalog.courses) courses.push_back(&course);
  // The page's upcoming list, in its own order: "b" before "a".
  const std::vector<const Lesson*> upcoming = {&catalog.lessons[1], &catalog.lessons[0], &catalog.lessons[4]};

  struct CardsRow {
    std::size_t courses;
    std::size_t cards;
  };
  for (const CardsRow& row : {CardsRow{5, 3}, CardsRow{2, 2}, CardsRow{0, 0}}) {
    EXPECT_EQ(pages::home_cards(std::span(courses).first(row.courses), catalog, upcoming, now, kShanghai).size(),
              row.cards);
  }
  const std::vector<pages::Card> cards = pages::home_cards(courses, catalog, upcoming, now, kShanghai);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].course.id, "c1");
  // The start comes from the first upcoming lesson of the course, not the earliest: "b" on Friday
  // the 8th is listed before "a" on Thursday the 7th.
  EXPECT_EQ(cards[0].start, "周五 09:00");
  EXPECT_EQ(cards[0].scheduled, 2u);
  EXPECT_TRUE(cards[0].teaching);
  // A course with no upcoming lesson still gets a card, with an absent start and not an empty
  // text.
  EXPECT_EQ(cards[1].start, std::nullopt);
  EXPECT_EQ(cards[1].scheduled, 0u);
  EXPECT_FALSE(cards[1].teaching);
  EXPECT_EQ(cards[2].start, "4 月 2 日 18:00");
  EXPECT_EQ(cards[2].scheduled, 1u);
  // Cards copy: changing the catalog afterwards leaves them as they were.
  catalog.courses[0].title = "changed";
  EXPECT_EQ(cards[0].course.title, "一");
}

// The local date decides, not the UTC one: 20:00 UTC on the 6th is 04:00 on the 7th and drops out,
// while 16:00 UTC on the 5th is midnight on the 6th and counts. The unparsed start is skipped, and
// the input order is kept.
TEST(CatalogPages, TodayIsTheLocalDateOfEachStart) {
  const std::vector<Lesson> lessons = {
      lesson_at("late today", "2030-03-06T23:50:00+08:00"),
      lesson_at("early tomorrow", "2030-03-07T00:10:00+08:00"),
      lesson_at("today by UTC only", "2030-03-06T20:00:00Z"),
      lesson_at("early today", "2030-03-05T16:00:00Z"),
      lesson_at("unparsed", "today"),
  };
  std::vector<const Lesson*> upcoming;
  for (const Lesson& lesson : lessons) upcoming.push_back(&lesson);
  std::vector<std::string> selected;
  for (const Lesson* lesson : pages::todays_lessons(upcoming, year_month_day(year(2030) / March / 6), kShanghai)) {
    selected.push_back(lesson->id);
  }
  EXPECT_EQ(selected, (std::vector<std::string>{"late today", "early today"}));
}

}  // namespace catalog_pages_test
