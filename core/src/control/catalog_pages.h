// What the product's pages select from a loaded catalog: the lessons of the
// family schedule's shown month, the course cards of the teacher home page,
// the lessons of today beside the student roster, and the short start text
// the home page shows.
//
// All of it reads the catalog and keeps nothing: selections hold pointers
// into the catalog (valid while it lives unchanged), cards copy what they
// show. Ids and state words compare byte for byte. Times are taken in the
// given local zone, at the offset in force at each moment, so a lesson at
// 00:30 local time on the first of a month belongs to that month even when
// its UTC date is the day before. A "startsAt" that is no RFC 3339 text is
// left out of the month and today selections and shown as it is.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/catalog.h"
#include "kit/local_zone.h"

namespace quro_core::control::pages {

// A lesson of the shown month with its local start.
struct MonthLesson {
  const Lesson* lesson;
  std::chrono::local_seconds start;
};

// The schedule's month test: whether the first day of the month of `start`'s
// local date is `first_day`.
bool in_month(std::chrono::local_seconds start, std::chrono::year_month_day first_day);

// The catalog's lessons, in catalog order, that are not "cancelled", whose
// "startsAt" parses, and whose local start passes the month test.
std::vector<MonthLesson> month_lessons(std::span<const Lesson> lessons, std::chrono::year_month_day first_day,
                                       const kit::LocalZone& zone);

// The home page's text for a start: "周" with the weekday (一 to 日), a blank
// and "HH:MM" when its local date lies in the week (Monday to Sunday) of
// `now`; else "M 月 D 日 HH:MM" without leading zeros in month and day. A
// text that is no RFC 3339 date-time comes back unchanged.
std::string when(std::string_view starts_at, std::chrono::sys_seconds now, const kit::LocalZone& zone);

// One course card of the teacher home page.
struct Card {
  Course course;
  std::optional<std::string> start;  // `when` of the course's first upcoming lesson
  std::size_t scheduled = 0;         // the catalog's lessons of the course with status "scheduled"
  bool teaching = false;             // the account's user is among its teachers
};

// The card of `course`, with `next` its first upcoming lesson (or null) and
// `scheduled` its lessons with status "scheduled".
Card card(const Course& course, const Lesson* next, std::size_t scheduled, const std::string& user,
          std::chrono::sys_seconds now, const kit::LocalZone& zone);

// Cards for the first three of `courses` (the page's order): the start of
// the first lesson of `upcoming` (the page's list, into the catalog) that
// belongs to the course.
std::vector<Card> home_cards(std::span<const Course* const> courses, const Catalog& catalog,
                             std::span<const Lesson* const> upcoming, std::chrono::sys_seconds now,
                             const kit::LocalZone& zone);

// The lessons of `upcoming`, in its order, whose "startsAt" parses and whose
// local start date is `today` (which the page takes once from the clock).
std::vector<const Lesson*> todays_lessons(std::span<const Lesson* const> upcoming,
                                          std::chrono::year_month_day today, const kit::LocalZone& zone);

}  // namespace quro_core::control::pages
