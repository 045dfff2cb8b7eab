// What the roster page computes from a loaded roster at every draw: the
// table's rows, the per-filter test, the course list, the week figures and
// review line, the attention list, a row's homework chips and a lesson's
// student names. Pure functions: nothing is kept or sent. Texts compare by
// their UTF-8 bytes; sorts are stable, so equal keys keep roster order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/study/roster.h"
#include "kit/local_zone.h"
#include "workspace/product/students/students.h"

namespace workspace::product::students {

using quro_core::control::study::Roster;
using quro_core::control::study::RosterStudent;

// The week a roster counts: [start, end) in epoch milliseconds.
struct WeekBounds {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The roster's week: from `since` to the local day start seven days after
// its local date; `since` + 604,800,000 when `since` has no local date.
WeekBounds week_bounds(std::int64_t since, const quro_core::kit::LocalZone& zone);

// The search text as the table compares it: White_Space trimmed, then
// lower-cased with the full Unicode mapping.
std::string search_needle(std::string_view typed);

// Whether a student passes a filter in the given week.
bool matches(Filter filter, const RosterStudent& student, WeekBounds week);

// Whether a student has a course of that id (always with no course chosen).
bool in_course(const RosterStudent& student, const std::optional<std::string>& course);

// The table's students, by reference into `students`: in the chosen course,
// passing the filter, with the needle in the lower-cased display name; then
// sorted by the sort's key.
std::vector<const RosterStudent*> rows(const std::vector<RosterStudent>& students,
                                       const std::optional<std::string>& course, Filter filter, WeekBounds week,
                                       std::string_view needle, Sort sort);

// The display names as the search compares them, in roster order.
std::vector<std::string> folded_names(const std::vector<RosterStudent>& students);
// The roster positions in the sort's order.
std::vector<std::size_t> sort_order(const std::vector<RosterStudent>& students, Sort sort);
// `rows` from the names folded and the positions sorted beforehand.
std::vector<const RosterStudent*> rows_in(const std::vector<RosterStudent>& students, std::span<const std::string> folded,
                                          std::span<const std::size_t> order, const std::optional<std::string>& course,
                                          Filter filter, WeekBounds week, std::string_view needle);

// The distinct courses of the roster (first title met per id), by title,
// then id.
std::vector<std::pair<std::string, std::string>> courses(const std::vector<RosterStudent>& students);

// The week figures over all students.
Overview overview(const std::vector<RosterStudent>& students);

// The homework given this week that is not handed in; never below 0.
std::uint32_t not_handed_in(const Overview& figures);

// The names line of the review box: the first three waiting students as
// "{name} {count} 份" joined by " · ", then " 等" when more wait.
std::string review_line(const Overview& figures);

// The attention list: one entry per student with a reason, reasons in rule
// order, entries by their first rule, then roster order.
std::vector<Attention> attention(const std::vector<RosterStudent>& students, std::string_view user,
                                 const quro_core::kit::LocalZone& zone);

// A row's homework chips, one to three, never none.
std::vector<std::pair<std::string, Tone>> homework_chips(const RosterStudent& student);

// The students of a course for a lesson's line: up to three names joined by
// "、", else "{} 等 {} 人" with the first two; empty with none.
std::string lesson_students(const std::vector<RosterStudent>& students, std::string_view course);

// The avatar's palette entry for a key: a 31-multiplier hash of its bytes,
// modulo six.
std::uint32_t avatar_color(std::string_view key);
// The avatar's letter: the name's first code point that is not White_Space;
// "学" when there is none.
std::string avatar_letter(std::string_view name);

}  // namespace workspace::product::students
