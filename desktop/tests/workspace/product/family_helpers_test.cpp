// The student pages' pure helpers: date and duration texts, teacher labels,
// month runs, the month grid and its marks, month steps and illustrations.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "workspace/product/family/family.h"
#include "workspace/product/family/pages.h"

namespace family_helpers_test {

namespace family = workspace::product::family;
using namespace std::chrono;
using namespace std::chrono_literals;
using quro_core::control::study::HeldClass;
using quro_core::control::study::Profile;
using quro_core::control::study::Recording;

// The two ends of the 64-bit range stand in for extreme timestamps and durations. A span from kMin
// to kMax does not fit the type, so cases built on them reach the helpers' overflow handling.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Builds the date without checking it, so callers must pass a day the month has; year_month_day
// stores an impossible one such as 30 February as it is.
year_month_day ymd(int y, unsigned m, unsigned d) { return year(y) / month(m) / day(d); }

// Weeks run Monday to Sunday, and the grid is padded only as far as whole weeks need. February
// 2027 starts on a Monday and has 28 days, so it fills four rows with no day from a neighbouring
// month.
TEST(FamilyHelpers, MonthGridHoldsWholeWeeksAroundTheMonth) {
  const auto february = family::month_cells(ymd(2027, 2, 1));
  ASSERT_EQ(february.size(), 28u);
  for (const auto& cell : february) EXPECT_TRUE(cell.in_month);
  EXPECT_EQ(february.front().date, ymd(2027, 2, 1));
  EXPECT_EQ(february.back().date, ymd(2027, 2, 28));

  // 1 March 2026 is a Sunday, the last column: 6 leading days + 31 days + 5 trailing days = 42
  // cells, six rows.
  const auto march = family::month_cells(ymd(2026, 3, 1));
  ASSERT_EQ(march.size(), 42u);
  // The leading cells are 23 to 28 February; 2026 is not a leap year, so the sixth one is the
  // month's last day.
  for (unsigned index = 0; index < 6; ++index) {
    EXPECT_EQ(march[index], (family::MonthCell{ymd(2026, 2, 23 + index), false}));
  }
  EXPECT_EQ(march[6], (family::MonthCell{ymd(2026, 3, 1), true}));
  EXPECT_EQ(march[36], (family::MonthCell{ymd(2026, 3, 31), true}));
  for (unsigned index = 0; index < 5; ++index) {
    EXPECT_EQ(march[37 + index], (family::MonthCell{ymd(2026, 4, 1 + index), false}));
  }
  // A 31-day month starting on a Saturday needs six rows too.
  EXPECT_EQ(family::month_cells(ymd(2026, 8, 1)).size(), 42u);
}

// The order is outside the month, next lesson, lesson day, today, plain day of the month. Several
// rows satisfy more than one of these, so swapping two rules changes a result.
TEST(FamilyHelpers, CellMarksTakeTheFirstRuleThatHolds) {
  const auto today = ymd(2027, 1, 15);
  // 1 February is listed although the grid shows January: its cell is both a lesson day and the
  // next lesson, and still has to come out as Outside.
  const std::vector<year_month_day> lesson_days{ymd(2027, 1, 15), ymd(2027, 1, 20), ymd(2027, 2, 1)};
  struct Case {
    family::MonthCell cell;
    std::optional<year_month_day> next;
    family::CellMark mark;
  };
  const Case cases[] = {
      {{ymd(2027, 1, 15), true}, ymd(2027, 1, 15), family::CellMark::NextLesson},  // today and a lesson day
      {{ymd(2027, 1, 15), true}, ymd(2027, 1, 20), family::CellMark::LessonDay},   // today with a lesson: no ring
      {{ymd(2027, 1, 20), true}, std::nullopt, family::CellMark::LessonDay},
      {{ymd(2027, 1, 15), true}, std::nullopt, family::CellMark::LessonDay},
      {{ymd(2027, 1, 16), true}, std::nullopt, family::CellMark::InMonth},
      {{ymd(2027, 2, 1), false}, ymd(2027, 2, 1), family::CellMark::Outside},  // next lesson of another month
      {{ymd(2027, 1, 15), false}, std::nullopt, family::CellMark::Outside},   // today in the leading days
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family::cell_mark(c.cell, c.next, lesson_days, today), c.mark) << static_cast<unsigned>(c.cell.date.day());
  }
  // The lesson list must be empty here, because lesson_days holds today and LessonDay would win
  // over Today.
  EXPECT_EQ(family::cell_mark({today, true}, std::nullopt, {}, today), family::CellMark::Today);
}

// The minute count is the whole minutes left plus one, and the unit is chosen after that addition.
// 58 min 59 s gives 58 + 1 = 59 minutes, while 59 min gives 60 and so reads as one hour. Hours and
// days are then cut down: 1 h 58 min 59 s is 119 minutes, still one hour. A start that is now or
// past reads as under way.
TEST(FamilyHelpers, CountdownCountsTheMinuteUnderWay) {
  const sys_time<nanoseconds> now{seconds(1'800'000'000)};
  struct Case {
    seconds ahead;
    const char* text;
  };
  const Case cases[] = {
      {10s, "还有 1 分钟开始"},
      {58min + 59s, "还有 59 分钟开始"},
      {59min, "还有 1 小时开始"},
      {1h + 58min + 59s, "还有 1 小时开始"},
      {1h + 59min, "还有 2 小时开始"},
      {23h + 58min + 59s, "还有 23 小时开始"},
      {23h + 59min, "还有 1 天开始"},
      {47h + 59min, "还有 2 天开始"},
      {0s, "正在上课"},
      {-5min, "正在上课"},
  };
  for (const Case& c : cases) EXPECT_EQ(family::countdown(now + c.ahead, now), c.text) << c.ahead.count();
  // A fraction of a second is dropped, never rounded up.
  EXPECT_EQ(family::countdown(now + 59min - 1ms, now), "还有 59 分钟开始");
}

// Both texts round to the nearest unit and never go below one, which also covers zero and negative
// input. 59'500 ms rounds to 60 s and carries into the minute, giving 1 minute 0 seconds. At kMax
// the exact value is 153722867280912 min 55.807 s; adding half a unit to round would overflow, so
// the sum stays at kMax and the result is cut down to 912 minutes and 55 seconds at the end
// instead of 913 and 56.
TEST(FamilyHelpers, DurationTextsRoundAndSaturate) {
  struct Case {
    std::int64_t ms;
    const char* minutes;
    const char* clip;
  };
  const Case cases[] = {
      {0, "1 分钟", "1 秒"},
      {400, "1 分钟", "1 秒"},
      {59'499, "1 分钟", "59 秒"},
      {59'500, "1 分钟", "1 分 0 秒"},
      {89'999, "1 分钟", "1 分 30 秒"},
      {90'000, "2 分钟", "1 分 30 秒"},
      {-90'000, "1 分钟", "1 秒"},
      {kMax, "153722867280912 分钟", "153722867280912 分 55 秒"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family::minutes_text(c.ms), c.minutes) << c.ms;
    EXPECT_EQ(family::clip(c.ms), c.clip) << c.ms;
  }
}

// A month counts only once its day is reached: on 14 March the 15 March birthday is a day away, so
// the age is still 7 years 11 months. A zero month part is left out, and a date before the birth
// has no age.
TEST(FamilyHelpers, AgeCountsWholeMonths) {
  const auto birth = ymd(2018, 3, 15);
  EXPECT_EQ(family::age(birth, ymd(2026, 3, 14), family::AgeForm::YearsAndMonths), "7 岁 11 个月");
  EXPECT_EQ(family::age(birth, ymd(2026, 3, 14), family::AgeForm::Years), "7 岁");
  EXPECT_EQ(family::age(birth, ymd(2026, 3, 15), family::AgeForm::YearsAndMonths), "8 岁");
  EXPECT_EQ(family::age(birth, ymd(2026, 3, 15), family::AgeForm::Years), "8 岁");
  EXPECT_EQ(family::age(birth, ymd(2018, 3, 14), family::AgeForm::Years), std::nullopt);
}

TEST(FamilyHelpers, DayNamesAndLessonTimes) {
  const auto today = ymd(2027, 1, 15);  // a Friday
  // Indexed by offset + 1, so the first entry is yesterday. Names stop at six days ahead, since
  // the seventh would repeat today's own weekday.
  const char* names[] = {nullptr, "今天", "明天", "周日", "周一", "周二", "周三", "周四", nullptr};
  for (int offset = -1; offset <= 7; ++offset) {
    const auto name = family::day_name(year_month_day(local_days(today) + days(offset)), today);
    const char* expected = names[offset + 1];
    // The null entries need their own branch: a null pointer cannot be compared as text.
    if (expected == nullptr) {
      EXPECT_EQ(name, std::nullopt) << offset;
    } else {
      EXPECT_EQ(name, expected) << offset;
    }
  }
  const local_seconds now = local_days(today) + 16h;
  // A lesson on the same day as now shows its times alone; one on a day without a name, as below,
  // gets the date and weekday in front.
  EXPECT_EQ(family::lesson_time(local_days(today) + 19h, local_days(today) + 19h + 45min, now), "19:00 – 19:45");
  const local_days last_week = local_days(today) - days(7);
  EXPECT_EQ(family::lesson_time(last_week + 9h + 5min, last_week + 10h, now), "1月8日 周五 09:05 – 10:00");
  EXPECT_EQ(family::long_date(today), "2027年1月15日");
}

// The suffix is added after a space unless the name already ends with it, and an empty name stays
// empty. Joining skips empty parts, so no stray separator appears.
TEST(FamilyHelpers, TeacherLabels) {
  EXPECT_EQ(family::teacher("王"), "王 老师");
  EXPECT_EQ(family::teacher("王老师"), "王老师");
  EXPECT_EQ(family::teacher(""), "");
  EXPECT_EQ(family::dotted({"第 1 课", "", "王 老师"}), "第 1 课 · 王 老师");
  EXPECT_EQ(family::dotted({"", ""}), "");

  Profile profile;
  auto person = [](const char* name) { return quro_core::control::study::Person{.user_id = "u", .display_name = name}; };
  // The unnamed teacher checks that an empty label drops out of the joined line.
  profile.courses.push_back({.id = "a", .title = "A", .teachers = {person("王"), person(""), person("李老师")}});
  profile.courses.push_back({.id = "b", .title = "B", .teachers = {person("王老师"), person("王"), person("李老师")}});
  EXPECT_EQ(family::course_teachers(&profile, "a"), "王 老师 · 李老师");
  EXPECT_EQ(family::course_teachers(&profile, "c"), "");
  EXPECT_EQ(family::course_teachers(nullptr, "a"), "");
  // One name with and without the suffix gives two labels; repeats one.
  EXPECT_EQ(family::all_teachers(profile), "王 老师 · 李老师 · 王老师");
}

// A recording counts only with an address and an end after its start. Here 600'000 + 1'200'000 =
// 1'800'000 ms; the third has no address and the fourth runs backwards.
TEST(FamilyHelpers, RecordedSumsPlayableForwardRecordingsAndSaturates) {
  auto recording = [](std::int64_t from, std::int64_t to, bool address) {
    return Recording{.recording_id = "r", .started_at = from, .ended_at = to,
                     .url = address ? std::optional<std::string>("https://x/r") : std::nullopt};
  };
  HeldClass held;
  held.recordings = {recording(0, 600'000, true), recording(0, 1'200'000, true), recording(0, 999'000, false),
                     recording(500, 100, true)};
  EXPECT_EQ(family::recorded(held), 1'800'000);
  EXPECT_EQ(family::minutes_text(family::recorded(held)), "30 分钟");
  // The first length already exceeds the 64-bit range and is held at kMax; adding the second must
  // keep it there instead of wrapping to a negative sum.
  held.recordings = {recording(kMin, kMax, true), recording(0, kMax, true)};
  EXPECT_EQ(family::recorded(held), kMax);
  EXPECT_EQ(family::recorded(HeldClass{}), 0);
}

// A new run starts whenever the local month differs from that of the class before, so the list is
// neither sorted nor grouped.
TEST(FamilyHelpers, MonthRunsFollowTheListOrder) {
  const auto zone = quro_core::kit::LocalZone::fixed(8h);
  auto held = [](std::int64_t ms) {
    HeldClass made;
    made.started_at = ms;
    return made;
  };
  // 2027-01-31 20:00 UTC is 1 February local.
  const std::vector<HeldClass> lessons{held(1'800'000'000'000), held(1'801'425'600'000), held(1'800'086'400'000),
                                       held(kMax), held(kMin)};
  std::vector<const HeldClass*> pointers;
  for (const auto& lesson : lessons) pointers.push_back(&lesson);
  const auto runs = family::months(pointers, zone);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].key, ymd(2027, 1, 1));
  EXPECT_EQ(runs[1].key, ymd(2027, 2, 1));
  // January comes back after February as a second run with the same key, so a key alone does not
  // identify a run.
  EXPECT_EQ(runs[2].key, ymd(2027, 1, 1));
  // Both extreme timestamps fall back to the month of 1970-01-01, and being neighbours they share
  // one run.
  EXPECT_EQ(runs[3].key, ymd(1970, 1, 1));
  EXPECT_EQ(runs[3].lessons.size(), 2u);

  // Thousands of classes are cut in one pass.
  std::vector<HeldClass> many(5000, held(1'800'000'000'000));
  std::vector<const HeldClass*> many_pointers;
  for (const auto& lesson : many) many_pointers.push_back(&lesson);
  EXPECT_EQ(family::months(many_pointers, zone).size(), 1u);
}

TEST(FamilyHelpers, MonthStepsKeepTheMonthAtTheEndsOfTheRange) {
  EXPECT_EQ(family::step_month(ymd(2027, 1, 1), -1), ymd(2026, 12, 1));
  auto month = ymd(2027, 1, 1);
  for (int step = 0; step < 12; ++step) month = family::step_month(month, 1);
  EXPECT_EQ(month, ymd(2028, 1, 1));
  // 32767 and -32767 are the last years std::chrono::year can hold, so a step past either end
  // returns the month unchanged.
  EXPECT_EQ(family::step_month(ymd(32767, 12, 1), 1), ymd(32767, 12, 1));
  EXPECT_EQ(family::step_month(ymd(-32767, 1, 1), -1), ymd(-32767, 1, 1));
  // The page state keeps a month as its first day, whatever day it is created from.
  EXPECT_EQ(family::Family::create(ymd(2027, 1, 31)).month, ymd(2027, 1, 1));
}

// The picture is the course's index among active courses, modulo three. B is archived and skipped,
// so C has index 1 and E has index 3, which wraps to the first picture. A course that is not
// active or not known gets the first picture too.
TEST(FamilyHelpers, IllustrationsFollowThePlaceAmongActiveCourses) {
  quro_core::control::Catalog catalog;
  auto course = [](const char* id, const char* status) {
    quro_core::control::Course made;
    made.id = id;
    made.status = status;
    return made;
  };
  catalog.courses = {course("A", "active"), course("B", "archived"), course("C", "active"), course("D", "active"),
                     course("E", "active")};
  EXPECT_EQ(family::illustration(catalog, "A"), "reading.svg");
  EXPECT_EQ(family::illustration(catalog, "B"), "reading.svg");
  EXPECT_EQ(family::illustration(catalog, "C"), "garden.svg");
  EXPECT_EQ(family::illustration(catalog, "D"), "space.svg");
  EXPECT_EQ(family::illustration(catalog, "E"), "reading.svg");
  EXPECT_EQ(family::illustration(catalog, "unknown"), "reading.svg");
}

// Held classes of the course are counted first; without any, the start date of its first upcoming
// lesson is shown, and failing that the text for nothing scheduled.
TEST(FamilyHelpers, CourseCardProgressPrefersHeldClasses) {
  const auto zone = quro_core::kit::LocalZone::fixed(8h);
  auto lesson = [](const char* course, const char* starts_at) {
    quro_core::control::Lesson made;
    made.course_id = course;
    made.starts_at = starts_at;
    return made;
  };
  const quro_core::control::Lesson unreadable = lesson("b", "soon");
  const quro_core::control::Lesson later = lesson("b", "2027-03-05T01:00:00Z");
  const quro_core::control::Lesson march = lesson("a", "2027-03-04T17:00:00Z");  // 5 March local
  const std::vector<const quro_core::control::Lesson*> upcoming{&unreadable, &march, &later};
  Profile profile;
  HeldClass missed;
  missed.course_id = "a";
  missed.attended = false;
  HeldClass attended = missed;
  attended.attended = true;
  profile.lessons = {missed, attended};
  // The missed class counts as well: the number is of classes held, not attended.
  EXPECT_EQ(family::course_progress(&profile, upcoming, "a", zone), "已上 2 节课");
  // With no profile there is nothing to count, so the upcoming list decides. 17:00 UTC on 4 March
  // is 01:00 on 5 March at UTC+8.
  EXPECT_EQ(family::course_progress(nullptr, upcoming, "a", zone), "3月5日开课");
  // Only the course's first lesson to come counts, even when it is unreadable.
  EXPECT_EQ(family::course_progress(&profile, upcoming, "b", zone), "还没有排课");
  EXPECT_EQ(family::course_progress(&profile, upcoming, "c", zone), "还没有排课");
}

// The line joins start time, length and absence, leaving out what is not known or does not apply.
// A class without an end has no length part.
TEST(FamilyHelpers, HeldClassLines) {
  const auto zone = quro_core::kit::LocalZone::fixed(8h);
  const std::int64_t start = 1'800'000'000'000;  // 16:00 local
  struct Case {
    std::int64_t started;
    std::optional<std::int64_t> ended;
    bool attended;
    const char* line;
  };
  // Lengths round as in minutes_text: 20 s is raised to one minute, 89 s rounds down to one and 90
  // s up to two. In the last row kMin has no showable clock time, so that part is dropped, and the
  // span to kMax is held at the 64-bit maximum.
  const Case cases[] = {
      {start, start + 20'000, true, "16:00 · 1 分钟"},
      {start, start + 89'000, true, "16:00 · 1 分钟"},
      {start, start + 90'000, true, "16:00 · 2 分钟"},
      {start, std::nullopt, true, "16:00"},
      {start, std::nullopt, false, "16:00 · 没有参加"},
      {kMin, kMax, false, "153722867280912 分钟 · 没有参加"},
  };
  for (const Case& c : cases) {
    HeldClass held;
    held.started_at = c.started;
    held.ended_at = c.ended;
    held.attended = c.attended;
    EXPECT_EQ(family::held_line(held, zone), c.line);
  }
}

}  // namespace family_helpers_test
