/*
 * Turns dates, instants and study records into the labels, sums and grids of the student pages.
 * Instants pass through `at` and `date_of` to become civil dates, and the text helpers build on
 * each other from there, as `lesson_time` does on `day_name` and `span`. Nothing here keeps state
 * between calls, so the helpers can be called in any order.
 */
#include "workspace/product/family/family.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "workspace/product/students/time.h"

namespace workspace::product::family {
namespace {

using std::chrono::days;
using std::chrono::local_days;
using std::chrono::year_month_day;

// Indexed by `monday_index`, so Monday must stay first.
constexpr std::string_view kFamilyWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
constexpr std::string_view kFamilyIllustrations[] = {"reading.svg", "garden.svg", "space.svg"};
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // A sum overflows only when both operands have the same sign, so the sign of `b` alone tells
  // which limit was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kInt64Max : kInt64Min;
  return sum;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  // Subtracting a negative `b` can only overflow upwards, and a positive one only downwards.
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kInt64Max : kInt64Min;
  return difference;
}

// Monday 0 … Sunday 6.
unsigned monday_index(year_month_day date) {
  return std::chrono::weekday(local_days(date)).iso_encoding() - 1;
}

}  // namespace

Family Family::create(year_month_day today) {
  return Family{.homework = std::nullopt, .month = first_of_month(today), .handed_in = false,
                .record_tab = RecordTab::Overview};
}

year_month_day first_of_month(year_month_day date) { return date.year() / date.month() / std::chrono::day(1); }

year_month_day step_month(year_month_day month, int steps) {
  // Moving to day 1 first matters: 31 January plus one month would be 31 February, which is not
  // `ok()`. The fallback hands back `month` as given, whatever its day.
  const year_month_day moved = first_of_month(month) + std::chrono::months(steps);
  return moved.ok() ? moved : month;
}

std::optional<std::chrono::local_seconds> at(std::int64_t ms, const quro_core::kit::LocalZone& zone) {
  return students::local_of(ms, zone);
}

// `floor` picks the earlier midnight for times before 1970 too, where truncation would give the
// following day.
year_month_day date_of(std::chrono::local_seconds local) { return year_month_day(std::chrono::floor<days>(local)); }

std::string_view weekday_character(year_month_day date) { return kFamilyWeekdays[monday_index(date)]; }

std::string weekday(year_month_day date) { return fmt::format("周{}", weekday_character(date)); }

std::string month_day(year_month_day date) {
  return fmt::format("{}月{}日", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::string long_date(year_month_day date) { return fmt::format("{}年{}", static_cast<int>(date.year()), month_day(date)); }

std::string day_text(year_month_day date) { return fmt::format("{} {}", month_day(date), weekday(date)); }

std::optional<std::string> day_name(year_month_day date, year_month_day today) {
  // Past dates give a negative count and so get no name. Nor does the seventh day ahead, whose
  // weekday would be the same as today's.
  const auto ahead = (local_days(date) - local_days(today)).count();
  if (ahead == 0) return "今天";
  if (ahead == 1) return "明天";
  if (ahead >= 2 && ahead <= 6) return weekday(date);
  return std::nullopt;
}

std::string clock_text(std::chrono::local_seconds local) {
  // Seconds are dropped, not rounded: 09:05:59 shows as 09:05.
  const std::chrono::hh_mm_ss time(local - std::chrono::floor<days>(local));
  return fmt::format("{:02}:{:02}", time.hours().count(), time.minutes().count());
}

std::string span(std::chrono::local_seconds start, std::chrono::local_seconds end) {
  return fmt::format("{} – {}", clock_text(start), clock_text(end));
}

std::string lesson_time(std::chrono::local_seconds start, std::chrono::local_seconds end, std::chrono::local_seconds now) {
  // The start alone decides the day, so a lesson past midnight reads like 23:30 – 00:30 without a
  // second date.
  const year_month_day day = date_of(start);
  if (day == date_of(now)) return span(start, end);
  return fmt::format("{} {}", day_name(day, date_of(now)).value_or(day_text(day)), span(start, end));
}

std::string countdown(std::chrono::sys_time<std::chrono::nanoseconds> start,
                      std::chrono::sys_time<std::chrono::nanoseconds> now) {
  if (start <= now) return "正在上课";
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(start - now).count();
  // Counts the minute under way, so one second left still reads 1 minute. The limits below are a
  // minute short of an hour and a day to match: 3539 s gives 59 minutes and 3540 s gives 60, shown
  // as 1 hour; 86339 s gives 23 hours and 86340 s gives 1 day.
  const std::int64_t minutes = seconds / 60 + 1;
  if (seconds < 3540) return fmt::format("还有 {} 分钟开始", minutes);
  if (seconds < 86340) return fmt::format("还有 {} 小时开始", minutes / 60);
  return fmt::format("还有 {} 天开始", minutes / 1440);
}

std::string minutes_text(std::int64_t ms) {
  // Adding half a minute before dividing rounds to the nearest: 89,999 ms gives 1 and 90,000 ms
  // gives 2.
  const std::int64_t minutes = saturating_add(ms, 30'000) / 60'000;
  return fmt::format("{} 分钟", std::max<std::int64_t>(minutes, 1));
}

std::string clip(std::int64_t ms) {
  // The form is chosen from the rounded value, so 59,500 ms becomes 1 minute 0 seconds and never
  // 60 seconds.
  const std::int64_t rounded = saturating_add(ms, 500);
  const std::int64_t seconds = std::max<std::int64_t>(rounded / 1000, 1);
  if (rounded < 60'000) return fmt::format("{} 秒", seconds);
  return fmt::format("{} 分 {} 秒", seconds / 60, seconds % 60);
}

std::optional<std::string> age(year_month_day birth, year_month_day today, AgeForm form) {
  std::int64_t months = (static_cast<std::int64_t>(static_cast<int>(today.year())) - static_cast<int>(birth.year())) * 12 +
                        (static_cast<std::int64_t>(static_cast<unsigned>(today.month())) -
                         static_cast<unsigned>(birth.month()));
  // A month counts only once its day is reached. Born 2020-05-20 and seen on 2026-03-05, the
  // difference is 70 months, less one is 69: 5 years 9 months.
  if (static_cast<unsigned>(today.day()) < static_cast<unsigned>(birth.day())) --months;
  // Must come before the division, which would turn -1 month into age 0.
  if (months < 0) return std::nullopt;
  const std::int64_t years = months / 12;
  const std::int64_t rest = months % 12;
  if (form == AgeForm::YearsAndMonths && rest != 0) return fmt::format("{} 岁 {} 个月", years, rest);
  return fmt::format("{} 岁", years);
}

std::string teacher(std::string_view name) {
  if (name.empty()) return {};
  if (name.ends_with("老师")) return std::string(name);
  return fmt::format("{} 老师", name);
}

std::string course_teachers(const quro_core::control::study::Profile* profile, std::string_view course) {
  if (profile == nullptr) return {};
  for (const auto& candidate : profile->courses) {
    if (candidate.id != course) continue;
    std::vector<std::string> labels;
    for (const auto& person : candidate.teachers) labels.push_back(teacher(person.display_name));
    // Stops at the first course with this id; unlike in `all_teachers`, repeated labels stay.
    return dotted(labels);
  }
  return {};
}

std::string all_teachers(const quro_core::control::study::Profile& profile) {
  std::vector<std::string> labels;
  for (const auto& course : profile.courses) {
    for (const auto& person : course.teachers) {
      std::string label = teacher(person.display_name);
      // Compares finished labels, not names, so "王" and "王 老师" merge into one entry. First-seen
      // order is kept.
      if (std::ranges::find(labels, label) == labels.end()) labels.push_back(std::move(label));
    }
  }
  return dotted(labels);
}

std::string dotted(std::initializer_list<std::string_view> texts) {
  std::string joined;
  for (std::string_view text : texts) {
    // Skipping before the separator is added keeps an empty text from leaving a doubled " · ".
    if (text.empty()) continue;
    if (!joined.empty()) joined += " · ";
    joined += text;
  }
  return joined;
}

std::string dotted(std::span<const std::string> texts) {
  std::string joined;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    if (!joined.empty()) joined += " · ";
    joined += text;
  }
  return joined;
}

bool playable(const quro_core::control::study::Recording& recording) { return recording.url.has_value(); }

std::int64_t recorded(const quro_core::control::study::HeldClass& lesson) {
  std::int64_t total = 0;
  for (const auto& recording : lesson.recordings) {
    if (!playable(recording)) continue;
    const std::int64_t length = saturating_sub(recording.ended_at, recording.started_at);
    // A recording that ends before it starts is left out, so it cannot shorten the total of the
    // others.
    if (length > 0) total = saturating_add(total, length);
  }
  return total;
}

std::vector<MonthRun> months(std::span<const quro_core::control::study::HeldClass* const> lessons,
                             const quro_core::kit::LocalZone& zone) {
  std::vector<MonthRun> runs;
  for (const auto* lesson : lessons) {
    // Stands when `at` gives no local time, so such lessons still appear in a run.
    year_month_day key = std::chrono::year(1970) / std::chrono::January / std::chrono::day(1);
    if (auto local = at(lesson->started_at, zone)) key = first_of_month(date_of(*local));
    // Only the last run is compared, which keeps the caller's order. The runs hold the caller's
    // pointers, so the lessons must outlive them.
    if (runs.empty() || runs.back().key != key) runs.push_back(MonthRun{.key = key, .lessons = {}});
    runs.back().lessons.push_back(lesson);
  }
  return runs;
}

std::vector<MonthCell> month_cells(year_month_day first) {
  const unsigned lead = monday_index(first);
  const year_month_day next = first + std::chrono::months(1);
  const std::int64_t length = next.ok() ? (local_days(next) - local_days(first)).count() : 0;
  // Rounds up to whole weeks. March 2026 starts on a Sunday: lead 6 and 31 days give 43 / 7 * 7 =
  // 42 cells, from 23 February to 5 April.
  const std::int64_t count = (lead + length + 6) / 7 * 7;
  std::vector<MonthCell> cells;
  cells.reserve(static_cast<std::size_t>(count));
  for (std::int64_t index = 0; index < count; ++index) {
    // `lead` is widened to the signed `index`, so the cells before day 1 get negative offsets.
    cells.push_back(MonthCell{.date = year_month_day(local_days(first) + days(index - lead)),
                              .in_month = index >= lead && index < lead + length});
  }
  return cells;
}

CellMark cell_mark(const MonthCell& cell, std::optional<year_month_day> next_day,
                   std::span<const year_month_day> lesson_days, year_month_day today) {
  // Tested first although `Outside` is the last enumerator: a neighbouring month's day stays
  // unmarked even if it has a lesson or is today.
  if (!cell.in_month) return CellMark::Outside;
  if (next_day && *next_day == cell.date) return CellMark::NextLesson;
  if (std::ranges::find(lesson_days, cell.date) != lesson_days.end()) return CellMark::LessonDay;
  if (cell.date == today) return CellMark::Today;
  return CellMark::InMonth;
}

std::string_view illustration(const quro_core::control::Catalog& catalog, std::string_view course) {
  std::size_t position = 0;
  for (const auto& candidate : catalog.courses) {
    // Inactive courses are passed over before the id test, so they neither match nor use up a
    // position. The fourth active course has position 3 and gets the first picture again;
    // deactivating a course shifts the pictures of those after it.
    if (candidate.status != "active") continue;
    if (candidate.id == course) return kFamilyIllustrations[position % 3];
    ++position;
  }
  return kFamilyIllustrations[0];
}

}  // namespace workspace::product::family
