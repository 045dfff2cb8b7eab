/*
 * Works out the home record for one moment in one local zone, along two routes that end in the
 * same shape. One filters and sorts the catalog's lessons with `upcoming` and `by_start`, then
 * ranks courses through a hash map; the other takes a prebuilt index and its picked lessons and
 * ranks courses by position. Both treat the front lesson to come as the next one and finish with
 * `fill_week`, so both depend on the lessons arriving in start order. The lesson pointers lead
 * into the catalog's own storage, which must not change before the record is built.
 */
#include "workspace/product/home/home.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "kit/rfc3339.h"
#include "workspace/product/home/lesson_index.h"

namespace workspace::product::home {
namespace {

using quro_core::control::Course;
using quro_core::control::Lesson;
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;
using std::chrono::days;

constexpr std::size_t kHomeCardCount = 3;

// Floors instead of truncating, so an instant half a second before the epoch becomes -1 s, not 0.
std::chrono::sys_seconds seconds_of(Instant instant) { return std::chrono::floor<std::chrono::seconds>(instant); }

// The first course wins when an id occurs twice, which matches `first_of_id` in the lesson index.
const Course* course_of(const quro_core::control::Catalog& catalog, std::string_view id) {
  auto found = std::ranges::find(catalog.courses, id, &Course::id);
  return found == catalog.courses.end() ? nullptr : &*found;
}

bool teaches(const Course* course, const std::string& user) {
  return course != nullptr && std::ranges::find(course->teacher_ids, user) != course->teacher_ids.end();
}

// The lesson and title are copied into the result, so it does not depend on the catalog
// afterwards. A course missing from the catalog leaves the title empty and `teaching` false.
Next next_of(const quro_core::control::Catalog& catalog, const Lesson& lesson, Instant now,
             const quro_core::kit::LocalZone& zone) {
  Next next;
  next.lesson = lesson;
  const Course* course = course_of(catalog, lesson.course_id);
  if (course != nullptr) next.course_title = course->title;
  next.teaching = teaches(course, catalog.account.user.id);
  const auto start = lesson_instant(lesson.starts_at);
  // A start equal to `now` already counts as running. The end is not tested here: callers pass the
  // front of the lessons to come, which are unfinished or reported live. An unreadable start takes
  // the other branch.
  if (start && *start <= now) {
    const auto at = zone.local(seconds_of(*start));
    // Subtracting the local midnight leaves the time of day; seconds are dropped from the heading,
    // so 09:05:30 shows as 09:05.
    const std::chrono::hh_mm_ss time(at - std::chrono::floor<days>(at));
    next.heading = fmt::format("正在上课 · {:02}:{:02} 开始", time.hours().count(), time.minutes().count());
  } else {
    next.heading = "下一堂课 · " + quro_core::control::pages::when(lesson.starts_at, seconds_of(now), zone);
  }
  const auto end = lesson_instant(lesson.ends_at);
  if (start && end) next.minutes = std::chrono::duration_cast<std::chrono::minutes>(*end - *start).count();
  return next;
}

}  // namespace

std::optional<std::chrono::local_seconds> local(std::string_view text, const quro_core::kit::LocalZone& zone) {
  auto instant = lesson_instant(text);
  if (!instant) return std::nullopt;
  return zone.local(seconds_of(*instant));
}

std::chrono::year_month_day monday(std::chrono::sys_seconds now, const quro_core::kit::LocalZone& zone) {
  const std::chrono::local_days today = std::chrono::floor<days>(zone.local(now));
  // Weekday subtraction wraps modulo 7 and yields 0 to 6 days, so Sunday steps back six days to
  // its own week's Monday, and Wednesday the 12th gives the 10th.
  return std::chrono::year_month_day(today - (std::chrono::weekday(today) - std::chrono::Monday));
}

std::vector<const Lesson*> by_start(std::vector<const Lesson*> lessons) {
  // Each start is parsed once and kept beside its lesson, so the sort compares instants without
  // parsing text again at every comparison.
  std::vector<std::pair<std::optional<Instant>, const Lesson*>> kept;
  kept.reserve(lessons.size());
  for (const Lesson* lesson : lessons) kept.emplace_back(lesson_instant(lesson->starts_at), lesson);
  std::ranges::stable_sort(kept, [](const auto& a, const auto& b) {
    // Two unreadable starts compare as equal, which keeps the ordering strict as the sort requires
    // and leaves them in their incoming order.
    if (!a.first || !b.first) return !a.first && b.first;
    return *a.first < *b.first;
  });
  for (std::size_t i = 0; i < kept.size(); ++i) lessons[i] = kept[i].second;
  return lessons;
}

std::vector<const Lesson*> upcoming(const quro_core::control::Catalog& catalog, Instant now,
                                    std::span<const std::string> live) {
  std::vector<const Lesson*> lessons;
  for (const Lesson& lesson : catalog.lessons) {
    if (lesson.status != "scheduled") continue;
    const auto end = lesson_instant(lesson.ends_at);
    // An end equal to `now` is over. Over or unreadable, the lesson then stays only if its id is
    // in `live`.
    const bool ahead = end && *end > now;
    if (!ahead && std::ranges::find(live, lesson.id) == live.end()) continue;
    lessons.push_back(&lesson);
  }
  return by_start(std::move(lessons));
}

std::vector<std::string> live_candidates(const quro_core::control::Catalog& catalog, Instant now) {
  std::vector<std::pair<Instant, const Lesson*>> begun;
  for (const Lesson& lesson : catalog.lessons) {
    if (lesson.status != "scheduled") continue;
    const auto start = lesson_instant(lesson.starts_at);
    const auto end = lesson_instant(lesson.ends_at);
    // With `now` at 20:00 and the four-hour limit, a lesson that ended at 16:00 is dropped and one
    // that ended at 16:01 is kept.
    if (!start || !end || *start > now || *end <= now - kOverrunLookedFor) continue;
    begun.emplace_back(*start, &lesson);
  }
  // Sorting comes before the cut at `kLiveLooks`, so the earliest starts are the ones left out;
  // equal starts keep catalog order.
  std::ranges::stable_sort(begun, std::ranges::greater{}, &std::pair<Instant, const Lesson*>::first);
  std::vector<std::string> ids;
  for (const auto& [start, lesson] : begun) {
    if (ids.size() == kLiveLooks) break;
    ids.push_back(lesson->id);
  }
  return ids;
}

Home build(const quro_core::control::Catalog& catalog, Instant now, const quro_core::kit::LocalZone& zone,
           std::span<const std::string> live) {
  return build(catalog, upcoming(catalog, now, live), now, zone);
}

namespace {

// The week's lessons: the first of `coming` (in start order, the unreadable
// starts first) up to the Sunday after `home.monday`; past the first one
// after Sunday none is left for the week.
void fill_week(Home& home, std::span<const Lesson* const> coming, const quro_core::kit::LocalZone& zone) {
  const std::chrono::local_days sunday = std::chrono::local_days(home.monday) + days(6);
  // Unreadable starts are at the front, so they are skipped with `continue`; the `break` past
  // Sunday is right only because the rest is in start order.
  for (const Lesson* lesson : coming) {
    if (home.week.size() == kWeekLessons) break;
    const auto start = local(lesson->starts_at, zone);
    if (!start) continue;
    if (std::chrono::floor<days>(*start) > sunday) break;
    home.week.push_back(*lesson);
  }
}

}  // namespace

Home build(const quro_core::control::Catalog& catalog, std::span<const Lesson* const> coming, Instant now,
           const quro_core::kit::LocalZone& zone) {
  Home home;
  home.monday = monday(seconds_of(now), zone);
  if (!coming.empty()) home.next = next_of(catalog, *coming.front(), now, zone);

  // Active courses, those with lessons to come first by their nearest one,
  // the rest in catalog order.
  std::unordered_map<std::string_view, std::size_t> first_lesson;
  // `try_emplace` ignores later lessons of a course, so the nearest one's index stays. Lessons of
  // courses B, A, B give B = 0 and A = 1.
  for (std::size_t index = 0; index < coming.size(); ++index) first_lesson.try_emplace(coming[index]->course_id, index);
  std::vector<std::pair<std::size_t, const Course*>> active;
  for (const Course& course : catalog.courses) {
    if (course.status != "active") continue;
    auto found = first_lesson.find(course.id);
    // The largest value puts courses without a lesson to come last, and the stable sort keeps
    // those in catalog order. With B = 0 and A = 1, a catalog of A, C, B is shown as B, A, C.
    active.emplace_back(found == first_lesson.end() ? std::numeric_limits<std::size_t>::max() : found->second, &course);
  }
  std::ranges::stable_sort(active, {}, &std::pair<std::size_t, const Course*>::first);
  std::vector<const Course*> shown;
  for (const auto& entry : active) {
    if (shown.size() == kHomeCardCount) break;
    shown.push_back(entry.second);
  }
  home.cards = quro_core::control::pages::home_cards(shown, catalog, coming, seconds_of(now), zone);
  fill_week(home, coming, zone);
  return home;
}

Home build(const quro_core::control::Catalog& catalog, const LessonIndex& index, const Coming& coming, Instant now,
           const quro_core::kit::LocalZone& zone) {
  Home home;
  home.monday = monday(seconds_of(now), zone);
  if (!coming.lessons.empty()) home.next = next_of(catalog, *coming.lessons.front(), now, zone);

  // As above, from the index: the active courses by the position of their
  // nearest lesson to come (none last), then by catalog order; the keys
  // are distinct, so the first three sorted are the stable sort's.
  std::vector<std::pair<std::size_t, std::size_t>> active;
  for (std::size_t at = 0; at < index.active.size(); ++at) {
    // The lookup goes through `first_of_id` because `coming` fills only the slot of an id's first
    // course. An empty slot holds `kNoCourse`, the largest value, and so sorts last.
    if (index.active[at]) active.emplace_back(coming.first[index.first_of_id[at]], at);
  }
  const auto shown = std::min(active.size(), kHomeCardCount);
  // Only the front `shown` entries are put in order; the rest stay unsorted and are not read.
  std::ranges::partial_sort(active, active.begin() + static_cast<std::ptrdiff_t>(shown));
  for (std::size_t pick = 0; pick < shown; ++pick) {
    const std::size_t at = active[pick].second;
    home.cards.push_back(quro_core::control::pages::card(catalog.courses[at], coming.next_of(index, at), index.scheduled_count[at],
                                                         catalog.account.user.id, seconds_of(now), zone));
  }
  fill_week(home, coming.lessons, zone);
  return home;
}

std::string_view greeting(std::chrono::local_seconds now) {
  const auto hour = std::chrono::hh_mm_ss(now - std::chrono::floor<days>(now)).hours().count();
  if (hour >= 5 && hour < 12) return "上午好";
  if (hour >= 12 && hour < 18) return "下午好";
  // Reached for hours 18 to 23 and 0 to 4, so 04:59 still gets the evening greeting.
  return "晚上好";
}

}  // namespace workspace::product::home
