#include "control/catalog_pages.h"

#include <algorithm>

#include <fmt/format.h>

#include "kit/rfc3339.h"

namespace quro_core::control::pages {
namespace {

using std::chrono::days;
using std::chrono::sys_seconds;

constexpr std::size_t kHomeCards = 3;

// The moment of an RFC 3339 text, to the second (the pages show minutes).
std::optional<sys_seconds> moment_of(std::string_view text) {
  auto parsed = kit::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(parsed->instant);
}

std::string clock_text(std::chrono::local_seconds local) {
  const std::chrono::hh_mm_ss time(local - std::chrono::floor<days>(local));
  return fmt::format("{:02}:{:02}", time.hours().count(), time.minutes().count());
}

}  // namespace

bool in_month(std::chrono::local_seconds start, std::chrono::year_month_day first_day) {
  const std::chrono::year_month_day date(std::chrono::floor<days>(start));
  return std::chrono::year_month_day(date.year(), date.month(), std::chrono::day(1)) == first_day;
}

std::vector<MonthLesson> month_lessons(std::span<const Lesson> lessons, std::chrono::year_month_day first_day,
                                       const kit::LocalZone& zone) {
  std::vector<MonthLesson> selected;
  for (const Lesson& lesson : lessons) {
    if (lesson.status == "cancelled") continue;
    const std::optional<sys_seconds> moment = moment_of(lesson.starts_at);
    if (!moment) continue;
    const std::chrono::local_seconds start = zone.local(*moment);
    if (in_month(start, first_day)) selected.push_back(MonthLesson{&lesson, start});
  }
  return selected;
}

std::string when(std::string_view starts_at, sys_seconds now, const kit::LocalZone& zone) {
  const std::optional<sys_seconds> moment = moment_of(starts_at);
  if (!moment) return std::string(starts_at);
  static constexpr std::string_view kWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
  const std::chrono::local_seconds local = zone.local(*moment);
  const std::chrono::local_days date = std::chrono::floor<days>(local);
  const std::chrono::local_days today = std::chrono::floor<days>(zone.local(now));
  const std::chrono::local_days monday = today - (std::chrono::weekday(today) - std::chrono::Monday);
  if (date >= monday && date < monday + days(7)) {
    const unsigned weekday = std::chrono::weekday(date).iso_encoding();  // 1 Monday .. 7 Sunday
    return fmt::format("周{} {}", kWeekdays[weekday - 1], clock_text(local));
  }
  const std::chrono::year_month_day day(date);
  return fmt::format("{} 月 {} 日 {}", static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                     clock_text(local));
}

Card card(const Course& course, const Lesson* next, std::size_t scheduled, const std::string& user, sys_seconds now,
          const kit::LocalZone& zone) {
  Card made;
  made.course = course;
  if (next != nullptr) made.start = when(next->starts_at, now, zone);
  made.scheduled = scheduled;
  made.teaching = std::ranges::find(course.teacher_ids, user) != course.teacher_ids.end();
  return made;
}

std::vector<Card> home_cards(std::span<const Course* const> courses, const Catalog& catalog,
                             std::span<const Lesson* const> upcoming, sys_seconds now, const kit::LocalZone& zone) {
  std::vector<Card> cards;
  for (const Course* course : courses.first(std::min(courses.size(), kHomeCards))) {
    auto next = std::ranges::find_if(upcoming, [&](const Lesson* lesson) { return lesson->course_id == course->id; });
    const auto scheduled = static_cast<std::size_t>(std::ranges::count_if(catalog.lessons, [&](const Lesson& lesson) {
      return lesson.course_id == course->id && lesson.status == "scheduled";
    }));
    cards.push_back(card(*course, next == upcoming.end() ? nullptr : *next, scheduled, catalog.account.user.id, now, zone));
  }
  return cards;
}

std::vector<const Lesson*> todays_lessons(std::span<const Lesson* const> upcoming, std::chrono::year_month_day today,
                                          const kit::LocalZone& zone) {
  std::vector<const Lesson*> selected;
  for (const Lesson* lesson : upcoming) {
    const std::optional<sys_seconds> moment = moment_of(lesson->starts_at);
    if (moment && zone.local_date(*moment) == today) selected.push_back(lesson);
  }
  return selected;
}

}  // namespace quro_core::control::pages
