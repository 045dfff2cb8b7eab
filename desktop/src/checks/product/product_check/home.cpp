// The teacher home as the product steps leave it, and the two menus of the
// course pages, which a press outside them must close.
#include <chrono>

#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "checks/product/smoke.h"

namespace workspace::product::product_check {
namespace {

// Judges the home page data against what the product steps should have produced, without drawing
// or waiting. judge_home picks the expectation from the step number and, past step 1, runs the
// next lesson, course card and week checks in that order, stopping at the first failure. The other
// functions set or read the root's page, menu and recent material state for the driver, which does
// the waiting.
Result<void> judge_next(const home::Next& next) {
  const bool holds = next.lesson.title == kLessonTitle && next.course_title == kCourseTitle && next.teaching &&
                     next.minutes == 45 && next.heading.starts_with(kNextHeading);
  if (holds) return quro_core::ok();
  return quro_core::fail(fmt::format("next lesson: {} {} {}", next.lesson.title, next.course_title, next.heading));
}

// Only the first card with the check course's title is judged: it must be a teaching card with
// exactly one scheduled lesson and a start.
Result<void> judge_card(const home::Home& shown) {
  if (shown.cards.empty()) return quro_core::fail("the course card");
  const quro_core::control::pages::Card* card = nullptr;
  for (const auto& candidate : shown.cards) {
    if (candidate.course.title == kCourseTitle) {
      card = &candidate;
      break;
    }
  }
  if (card == nullptr) return quro_core::fail("the course card");
  if (!(card->teaching && card->scheduled == 1 && card->start)) {
    return quro_core::fail("assertion failed: card.teacher && card.lessons == 1 && card.next.is_some()");
  }
  return quro_core::ok();
}

// A lesson belongs to this week when its local start date is on or before
// Sunday; it must be listed exactly then.
Result<void> judge_week(const home::Home& shown, const quro_core::kit::LocalZone& zone) {
  // Read without a test because judge_home has already refused a home without a next lesson.
  const home::Next& next = *shown.next;
  const std::optional<std::chrono::local_seconds> start = home::local(next.lesson.starts_at, zone);
  if (!start) return quro_core::fail("the next lesson's start is no RFC 3339 time: " + next.lesson.starts_at);
  const std::chrono::local_days sunday = std::chrono::local_days(shown.monday) + std::chrono::days(6);
  // Rounding down to the day drops the clock time. With Monday the 6th, Sunday is the 12th: a
  // lesson on the 12th at 23:30 becomes the 12th and is in the week, one on the 13th at 00:15 is
  // not. Unrounded, any lesson after midnight on Sunday would fall outside.
  const bool in_week = std::chrono::floor<std::chrono::days>(*start) <= sunday;
  bool listed = false;
  for (const auto& lesson : shown.week) listed = listed || lesson.id == next.lesson.id;
  // Fails both ways: a lesson of this week that is not listed, and a later one that is.
  if (in_week != listed) {
    return quro_core::fail(checks::comparison_failure("==", "this week's lessons", checks::shown(in_week),
                                                      checks::shown(listed)));
  }
  return quro_core::ok();
}

}  // namespace

Result<void> judge_home(const std::optional<home::Home>& shown, bool no_recent, std::uint64_t n,
                        const quro_core::kit::LocalZone& zone) {
  if (!shown) return quro_core::fail("the home page is missing");
  if (n == 1) {
    if (shown->next || !shown->cards.empty() || !no_recent) return quro_core::fail("a new teacher's home is empty");
    return quro_core::ok();
  }
  if (!shown->next) return quro_core::fail("the new lesson is next");
  QURO_TRY_VOID(judge_next(*shown->next));
  QURO_TRY_VOID(judge_card(*shown));
  return judge_week(*shown, zone);
}

Result<bool> recent_material_listed(const ProductRoot& s, std::string_view name) {
  const std::optional<std::string> course = check_course_id(s);
  if (!course) return quro_core::fail("the check course is missing");
  // False means not yet, so the caller keeps polling; only a missing course is a failure. Just the
  // front entry counts, and both its course and its name must match.
  if (s.recent.empty()) return false;
  const auto& [course_id, material] = s.recent.front();
  return course_id == *course && material.name == name;
}

void show_menu(ProductRoot& s, const MenuEntry& entry, ProductRoot::Context& cx) {
  // All three fields are written each time, so an entry without a filter or picker also closes
  // what the previous entry had opened.
  s.page = entry.page;
  s.course_filter_open = entry.filter;
  s.schedule.open = entry.picker;
  cx.notify();
}

bool menus_closed(const ProductRoot& s) { return !s.course_filter_open && !s.schedule.open; }

std::optional<std::string> check_course_id(const ProductRoot& s) {
  if (!s.catalog) return std::nullopt;
  for (const auto& course : s.catalog->courses) {
    if (course.title == kCourseTitle) return course.id;
  }
  return std::nullopt;
}

}  // namespace workspace::product::product_check
