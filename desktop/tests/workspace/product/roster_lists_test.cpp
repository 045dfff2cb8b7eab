// The roster's computations and the student pages' local times, over hand-made
// students and zones: a fixed UTC+8 zone, and zones of the test's own making
// whose clocks change at a chosen instant.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "workspace/product/students/lists.h"
#include "workspace/product/students/time.h"

namespace {

using namespace std::chrono_literals;
using quro_core::control::study::RosterStudent;
using quro_core::control::study::StudyCourse;
using quro_core::kit::LocalZone;
namespace students = workspace::product::students;
using students::Filter;
using students::Sort;
using students::Tone;

// The offset never changes, so local midnight under this zone is the UTC midnight of the same date
// minus eight hours.
const auto kUtc8 = LocalZone::fixed(8h);

// Reads the day and time as UTC. A test gets a local wall-clock moment by subtracting the zone's
// offset: Monday 00:00 at UTC+8 is `utc(monday) - 8h`, which is Sunday 16:00 UTC.
std::chrono::sys_seconds utc(std::chrono::year_month_day day, std::chrono::seconds time = 0s) {
  return std::chrono::sys_seconds(std::chrono::sys_days(day)) + time;
}
std::int64_t ms(std::chrono::sys_seconds moment) { return moment.time_since_epoch().count() * 1000; }

// A zone `before` ahead of UTC until `change`, then `after`.
LocalZone changing(std::chrono::sys_seconds change, std::chrono::seconds before, std::chrono::seconds after) {
  // The captures are copies, because the zone calls this after `changing` has returned. The
  // comparison is strict, so the change instant itself already has the `after` offset.
  return LocalZone([=](std::chrono::sys_seconds moment) { return moment < change ? before : after; });
}

// Builds a student with no lesson, last class or literacy, so each test sets just the fields its
// case depends on. Course titles derive from the ids and the teacher lists stay empty.
RosterStudent student(std::string id, std::string name, std::vector<std::string> course_ids = {}) {
  RosterStudent made;
  made.user_id = std::move(id);
  made.display_name = std::move(name);
  for (auto& course : course_ids) made.courses.push_back(StudyCourse{course, "课程" + course, {}});
  return made;
}

// Keeps the order of the rows, so comparing the result checks which students are listed and how
// they are sorted.
std::vector<std::string> ids(const std::vector<const RosterStudent*>& rows) {
  std::vector<std::string> out;
  for (const auto* row : rows) out.push_back(row->user_id);
  return out;
}

TEST(StudentTimes, TheWeekStartsAtMondaysFirstExistingHour) {
  // Monday 2026-11-02.
  const std::chrono::year_month_day monday{std::chrono::year(2026), std::chrono::November, std::chrono::day(2)};
  const auto monday_midnight = utc(monday) - 8h;
  EXPECT_EQ(students::week_start(monday_midnight + 30min, kUtc8), monday_midnight) << "Monday 00:30";
  // Six days and 23 hours after Monday 00:00 is Sunday 23:00, which must still belong to the week
  // that began on that Monday.
  EXPECT_EQ(students::week_start(monday_midnight + 6 * 24h + 23h, kUtc8), monday_midnight) << "Sunday evening";
  EXPECT_EQ(students::week_start(monday_midnight, kUtc8), monday_midnight) << "Monday 00:00 itself";
  EXPECT_EQ(students::week_start_ms(monday_midnight + 3 * 24h, kUtc8), ms(monday_midnight));

  // Clocks go from 00:00 straight to 01:00 on that Monday (UTC−3 to UTC−2).
  const auto gap = utc(monday) + 3h;
  // At UTC−3 the instant 03:00 UTC would be local 00:00, but from that instant the offset is −2,
  // so the clock reads 01:00.
  const auto skipping = changing(gap, -3h, -2h);
  // Checks the premise of the next two expectations: in this zone Monday's 00:00 corresponds to no
  // instant at all.
  EXPECT_TRUE(skipping.instants(std::chrono::local_seconds(std::chrono::local_days(monday).time_since_epoch())).empty());
  EXPECT_EQ(students::midnight(monday, skipping), gap) << "01:00 is the day's first hour";
  EXPECT_EQ(students::week_start(gap + 48h, skipping), gap);

  // Clocks move forward on Wednesday: Friday's week still starts at
  // Monday's 00:00 in Monday's offset, not an hour off.
  const auto wednesday = utc(monday) + 2 * 24h;
  const auto summer = changing(wednesday, 1h, 2h);
  // The moment is Friday 02:00 local at UTC+2. Monday's midnight was at UTC+1, thus 23:00 UTC on
  // Sunday; applying Friday's offset to it would give 22:00.
  EXPECT_EQ(students::week_start(wednesday + 2 * 24h, summer), utc(monday) - 1h);
}

TEST(StudentTimes, LessonTimesReadRelativeToToday) {
  // Wednesday 2026-11-04 10:00 at UTC+8.
  const auto now = utc({std::chrono::year(2026), std::chrono::November, std::chrono::day(4)}) + 2h;
  struct Case {
    std::chrono::seconds from_now;
    const char* text;
  };
  // The cases sit on the edges of the wording. Monday 00:00 is 58 hours back and still gets a
  // weekday name, while one second earlier gets a date. Sunday, four days on, is in the week; the
  // Monday after it is not. Tomorrow has its own word, but yesterday reads as a plain weekday.
  const Case cases[] = {
      {4h + 30min, "今天 14:30"},
      {-9h, "今天 01:00"},
      {24h, "明天 10:00"},
      {-24h - 1h, "周二 09:00"},
      {-48h - 10h, "周一 00:00"},
      {-48h - 10h - 1s, "11-01 23:59"},
      {4 * 24h, "周日 10:00"},
      {5 * 24h, "11-09 10:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(students::when(ms(now + c.from_now), now, kUtc8), c.text) << c.text;
  }
  EXPECT_EQ(students::date(ms(now), kUtc8), "11-04");
  // One millisecond before the epoch belongs to 1969-12-31. Division that truncates toward zero
  // would make it second 0 and show 01-01.
  EXPECT_EQ(students::date(-1, LocalZone::fixed(0s)), "12-31") << "floor division";
  for (std::int64_t out : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                           std::int64_t{253402300800} * 1000}) {
    // A time that has no usable calendar date gives empty text, and `day_of` gives no value, so
    // callers must handle both.
    EXPECT_EQ(students::when(out, now, kUtc8), "");
    EXPECT_EQ(students::date(out, kUtc8), "");
    EXPECT_FALSE(students::day_of(out, kUtc8).has_value());
  }
}

TEST(RosterLists, WeekBoundsRunToTheLocalStartSevenDaysOn) {
  const std::chrono::year_month_day monday{std::chrono::year(2026), std::chrono::November, std::chrono::day(2)};
  const auto start = utc(monday) - 8h;
  auto week = students::week_bounds(ms(start), kUtc8);
  EXPECT_EQ(week.start, ms(start));
  EXPECT_EQ(week.end, ms(start + 7 * 24h));
  // A week with a clock turned back an hour is an hour longer.
  week = students::week_bounds(ms(utc(monday)), changing(utc(monday) + 24h, 0s, -1h));
  // The offset drops from 0 to −1 hour on Tuesday, so next Monday's 00:00 falls at 01:00 UTC. The
  // week is 169 hours long, and adding a fixed 168 would end it an hour early.
  EXPECT_EQ(week.end, ms(utc(monday) + 7 * 24h + 1h));
  // No local date: a plain seven days on.
  const std::int64_t far = std::numeric_limits<std::int64_t>::max() - 1000;
  // Seven days are 604,800,000 ms but only 1,000 remain below the maximum, so the end must stop at
  // the maximum instead of overflowing.
  EXPECT_EQ(students::week_bounds(far, kUtc8).end, std::numeric_limits<std::int64_t>::max());
  // The minus binds before the shift, so the start is −2^62. It has no local date either, but here
  // the seven days fit and are added exactly.
  EXPECT_EQ(students::week_bounds(-std::int64_t{1} << 62, kUtc8).end, (-std::int64_t{1} << 62) + 604'800'000);
}

TEST(RosterLists, ThisWeekCountsTheStartInAndTheEndOut) {
  const students::WeekBounds week{1000, 2000};
  auto at_start = student("a", "A");
  at_start.last_class = quro_core::control::study::LastClass{1000, true};
  auto at_end = student("b", "B");
  at_end.next_lesson = quro_core::control::study::NextLesson{"l", "t", 2000};
  // Both of this student's times miss the week by the smallest step: the last class is 1 ms before
  // the start, and the next lesson is exactly at the end.
  at_end.last_class = quro_core::control::study::LastClass{999, true};
  auto before_end = student("c", "C");
  before_end.next_lesson = quro_core::control::study::NextLesson{"l", "t", 1999};
  // Either a last class or a next lesson inside the week is enough. This student has no next
  // lesson, and `before_end` has no last class.
  EXPECT_TRUE(students::matches(Filter::ThisWeek, at_start, week));
  EXPECT_FALSE(students::matches(Filter::ThisWeek, at_end, week));
  EXPECT_TRUE(students::matches(Filter::ThisWeek, before_end, week));
  EXPECT_FALSE(students::matches(Filter::ThisWeek, student("d", "D"), week));
}

TEST(RosterLists, RowsFilterByCourseFilterAndNameOnly) {
  // The student named Zed has "ab" in the id alone, so a search that also looked at ids would
  // wrongly list that row.
  std::vector<RosterStudent> roster = {student("u1", "Abby", {"c1"}), student("ab-id", "Zed", {"c1"}),
                                       student("u3", "小ab", {"c2"}), student("u4", "Bob"), student("u5", "Cab", {"c1", "c2"})};
  roster[0].homework.to_review = 1;
  roster[2].homework.open = 2;
  roster[4].homework.to_review = 3;
  const students::WeekBounds week{0, 1};
  struct Case {
    std::optional<std::string> course;
    Filter filter;
    std::string typed;
    std::vector<std::string> expected;
  };
  // Blank input means no search, and "  AB " is trimmed and folded to "ab", which matches Abby,
  // Cab and 小ab. Course, filter and search must all hold: c2 with NotHandedIn leaves out u5, who
  // is in c2 but has no open homework.
  const Case cases[] = {
      {std::nullopt, Filter::All, "   ", {"u1", "u4", "u5", "ab-id", "u3"}},
      {std::nullopt, Filter::All, "  AB ", {"u1", "u5", "u3"}},
      {"c1", Filter::All, "", {"u1", "u5", "ab-id"}},
      {"c1", Filter::ToReview, "", {"u1", "u5"}},
      {"c1", Filter::ToReview, "cab", {"u5"}},
      {"c2", Filter::NotHandedIn, "", {"u3"}},
      {"none", Filter::All, "", {}},
      {std::nullopt, Filter::ThisWeek, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string needle = students::search_needle(c.typed);
    EXPECT_EQ(ids(students::rows(roster, c.course, c.filter, week, needle, Sort::Name)), c.expected);
  }
  // References into the roster, not copies.
  EXPECT_EQ(students::rows(roster, std::nullopt, Filter::All, week, "", Sort::Name).front(), &roster[0]);
}

TEST(RosterLists, SortsByNextLessonThenNameThenId) {
  auto lesson_at = [](RosterStudent s, std::int64_t at) {
    s.next_lesson = quro_core::control::study::NextLesson{"l", "t", at};
    return s;
  };
  std::vector<RosterStudent> roster = {student("z", "无课"),          lesson_at(student("b2", "Same"), 50),
                                       lesson_at(student("b1", "Same"), 50), student("y", "Anna"),
                                       lesson_at(student("x", "Zoe"), 10),   lesson_at(student("w", "anna"), 50)};
  // The lesson at 10 comes first, then the three at 50, then the students with no lesson. b1
  // precedes b2 by id although the roster lists b2 first. "Same" precedes "anna" because names
  // compare with case, capitals first, unlike the search.
  EXPECT_EQ(ids(students::rows(roster, std::nullopt, Filter::All, {}, "", Sort::NextLesson)),
            (std::vector<std::string>{"x", "b1", "b2", "w", "y", "z"}));
  EXPECT_EQ(ids(students::rows(roster, std::nullopt, Filter::All, {}, "", Sort::Name)),
            (std::vector<std::string>{"y", "b1", "b2", "x", "w", "z"}));
}

TEST(RosterLists, CoursesOverviewAndReviewLine) {
  std::vector<RosterStudent> roster = {student("a", "甲", {"2", "1"}), student("b", "乙", {"1"}), student("c", "丙")};
  // Course 1 now has two titles. The one met first in roster order, from student 甲, is expected to
  // win.
  roster[1].courses[0].title = "另一个名字";
  roster[0].courses[1].title = "同名";
  roster[0].courses[0].title = "同名";
  // Each course appears once however many students take it. The titles are equal here, so the id
  // decides, and 1 precedes 2 although the roster meets 2 first.
  EXPECT_EQ(students::courses(roster), (std::vector<std::pair<std::string, std::string>>{{"1", "同名"}, {"2", "同名"}}));

  std::vector<RosterStudent> waiting;
  for (std::uint32_t count : {3u, 1u, 1u, 2u, 1u}) {
    waiting.push_back(student("s" + std::to_string(waiting.size()), "学生" + std::to_string(waiting.size())));
    waiting.back().homework.to_review = count;
  }
  auto figures = students::overview(waiting);
  EXPECT_EQ(figures.to_review, 8u);
  // Names the three students with the most to review, equal counts in roster order, and ends with
  // 等 when more are waiting. Four waiting students still need the ending; exactly three do not.
  EXPECT_EQ(students::review_line(figures), "学生0 3 份 · 学生3 2 份 · 学生1 1 份 等");
  waiting.resize(4);
  EXPECT_EQ(students::review_line(students::overview(waiting)), "学生0 3 份 · 学生3 2 份 · 学生1 1 份 等");
  waiting.resize(3);
  EXPECT_EQ(students::review_line(students::overview(waiting)), "学生0 3 份 · 学生1 1 份 · 学生2 1 份");

  // Sums saturate; more handed in than given leaves nothing unhanded.
  std::vector<RosterStudent> many = {student("a", "A"), student("b", "B")};
  many[0].homework.given_since = 4'000'000'000u;
  many[1].homework.given_since = 4'000'000'000u;
  many[0].homework.given_since_handed_in = 5;
  many[0].literacy = quro_core::control::study::Literacy{};
  // A loss in one student must not cancel another's gain: −4 and 3 are expected to total 3, not
  // −1.
  many[0].literacy->stable_gained_since = -4;
  many[0].literacy->tests_since = 0;
  many[1].literacy = quro_core::control::study::Literacy{};
  many[1].literacy->stable_gained_since = 3;
  many[1].literacy->tests_since = 2;
  figures = students::overview(many);
  // The two counts add up to 8,000,000,000, beyond 32 bits, and a wrapped sum would show a
  // plausible but wrong figure.
  EXPECT_EQ(figures.given, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(figures.stable_gained, 3u);
  EXPECT_EQ(figures.tests, 2u);
  // A literacy record alone does not make a student tested; the one with zero tests is left out.
  EXPECT_EQ(figures.tested_students, 1u);
  students::Overview more_in;
  more_in.given = 2;
  more_in.handed_in = 5;
  // The counts are unsigned, so a plain 2 − 5 would wrap to 4,294,967,293.
  EXPECT_EQ(students::not_handed_in(more_in), 0u);
  EXPECT_TRUE(students::overview({}).waiting.empty());
}

TEST(RosterLists, AttentionOrdersByFirstReasonAndPicksTheTaughtCourse) {
  std::vector<RosterStudent> roster = {student("missed", "缺课", {"c"}), student("both", "两件", {"c"}),
                                       student("due11", "十一", {"c"}), student("due12", "十二", {"c"}),
                                       student("unplanned", "没排", {"a", "b"}), student("none", "无课")};
  // A missing next lesson is itself a reason for attention, so everyone gets one here and the
  // scheduling cases remove it again below.
  for (auto& s : roster) s.next_lesson = quro_core::control::study::NextLesson{"l", "t", 1};
  roster[0].last_class = quro_core::control::study::LastClass{ms(utc({std::chrono::year(2026), std::chrono::March, std::chrono::day(7)})), false};
  roster[1].homework.to_review = 2;
  roster[1].homework.overdue = 1;
  roster[2].literacy = quro_core::control::study::Literacy{};
  // 11 due characters are too few for an entry and 12 are enough, so these two students pin the
  // threshold.
  roster[2].literacy->counts.due = 11;
  roster[3].literacy = quro_core::control::study::Literacy{};
  roster[3].literacy->counts.due = 12;
  roster[4].next_lesson.reset();
  // The taught course is deliberately the second one, so simply taking the first would fail the
  // check for "b".
  roster[4].courses[1].teachers.push_back({"me", "我"});
  roster[5].next_lesson.reset();

  const auto list = students::attention(roster, "me", kUtc8);
  // Four of the six are listed: due11 is under the threshold, and the student without a course has
  // nothing to schedule. Stopping here on a wrong size also keeps the indexing below in range.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].student, "both");
  EXPECT_EQ(list[0].reasons, (std::vector<std::string>{"交了 2 份作业，等你批改", "1 份作业过了截止还没交"}));
  // With several reasons, the first decides both the student's place in the list and the button's
  // action; here review outranks the overdue work.
  EXPECT_EQ(list[0].act.kind, students::Act::Review);
  EXPECT_EQ(list[1].reasons, (std::vector<std::string>{"03-07 那节课缺课"}));
  EXPECT_EQ(list[1].act.kind, students::Act::Missed);
  EXPECT_EQ(list[2].student, "due12");
  EXPECT_EQ(list[2].reasons, (std::vector<std::string>{"有 12 个字该复习了"}));
  EXPECT_EQ(list[3].act, (students::Act{students::Act::Schedule, "b"}));
  // Taught by nobody here: the first course.
  EXPECT_EQ(students::attention(roster, "other", kUtc8)[3].act.course, "a");
}

TEST(RosterCells, ChipsAvatarsAndLessonNames) {
  struct Chips {
    std::uint32_t to_review, open, overdue, given;
    std::vector<std::pair<std::string, Tone>> expected;
  };
  // Overdue work is part of the open work, so 没交 shows the difference: 3 open and 1 overdue give
  // 2. With 2 and 2 that chip disappears, and with 1 and 3 it must not wrap below zero. 都交了 needs
  // homework to have been given; otherwise the quiet chip shows.
  const Chips chips[] = {
      {2, 3, 1, 0, {{"待批改 2", Tone::Info}, {"逾期 1", Tone::Alert}, {"没交 2", Tone::Alert}}},
      {0, 2, 2, 0, {{"逾期 2", Tone::Alert}}},
      {0, 0, 0, 0, {{"本周未布置", Tone::Quiet}}},
      {0, 0, 0, 3, {{"都交了", Tone::Good}}},
      {0, 1, 3, 3, {{"逾期 3", Tone::Alert}}},
  };
  for (const auto& c : chips) {
    auto s = student("x", "X");
    // The counts are filled by position, so reordering the fields of the homework struct would
    // silently change what these cases check.
    s.homework = {c.to_review, c.open, c.overdue, c.given, 0};
    EXPECT_EQ(students::homework_chips(s), c.expected);
  }

  // The colour depends on the id alone and must stay stable. The roster page's screenshot test
  // counts pixels of this same value for a student with id "abc".
  EXPECT_EQ(students::avatar_color("abc"), 0x5468C4u);
  EXPECT_EQ(students::avatar_color("a"), 0xC24E68u);
  EXPECT_EQ(students::avatar_color("b"), 0x2F75A3u);
  EXPECT_EQ(students::avatar_color(""), 0x5468C4u);
  // The avatar takes a whole character, not a byte: 李 is three bytes in UTF-8 and the emoji below
  // is four. Leading blanks are skipped, including the full-width space U+3000, and a name with
  // nothing left falls back to 学.
  EXPECT_EQ(students::avatar_letter("  李雷"), "李");
  EXPECT_EQ(students::avatar_letter(""), "学");
  EXPECT_EQ(students::avatar_letter(" \u3000 "), "学");
  EXPECT_EQ(students::avatar_letter("😀小明"), "😀");

  std::vector<RosterStudent> roster = {student("1", "一", {"c"}), student("2", "二", {"c"}), student("3", "三", {"d"}),
                                       student("4", "四", {"c"}), student("5", "五", {"c"})};
  EXPECT_EQ(students::lesson_students(roster, "x"), "");
  EXPECT_EQ(students::lesson_students(roster, "d"), "三");
  // The first four students include three of course c, and up to three are all named. A fourth
  // shortens the text to two names and the total.
  EXPECT_EQ(students::lesson_students({roster.begin(), roster.begin() + 4}, "c"), "一、二、四");
  EXPECT_EQ(students::lesson_students(roster, "c"), "一、二 等 4 人");
}

}  // namespace
