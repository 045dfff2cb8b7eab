/*
 * Reads and sorts a catalog's scheduled lessons once, so that picking those to come at a given
 * moment needs no time parsing. `index_lessons` runs first, `coming` filters its sorted entries,
 * and `next_of` looks up a course's nearest lesson; all three must be given the same index, since
 * they share its course positions.
 */
#include "workspace/product/home/lesson_index.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "kit/rfc3339.h"

namespace workspace::product::home {
namespace {

using quro_core::control::Lesson;
using Instant = LessonIndex::Instant;

}  // namespace

std::optional<LessonIndex::Instant> lesson_instant(std::string_view text) {
  auto parsed = quro_core::kit::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return parsed->instant;
}

LessonIndex index_lessons(const quro_core::control::Catalog& catalog) {
  LessonIndex index;
  const std::size_t courses = catalog.courses.size();
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(courses);
  index.first_of_id.resize(courses);
  index.active.resize(courses);
  index.scheduled_count.assign(courses, 0);
  for (std::size_t at = 0; at < courses; ++at) {
    const auto& course = catalog.courses[at];
    // For a repeated id `try_emplace` returns the entry already there, so ids A, B, A give 0, 1,
    // 0.
    index.first_of_id[at] = position.try_emplace(course.id, at).first->second;
    index.active[at] = course.status == "active";
  }
  for (const Lesson& lesson : catalog.lessons) {
    if (lesson.status != "scheduled") continue;
    auto found = position.find(lesson.course_id);
    // A lesson of an unknown course is still indexed, but counted for none.
    const std::size_t course = found == position.end() ? kNoCourse : found->second;
    if (course != kNoCourse) ++index.scheduled_count[course];
    index.scheduled.push_back({lesson_instant(lesson.starts_at), lesson_instant(lesson.ends_at), course, &lesson});
  }
  std::ranges::stable_sort(index.scheduled, [](const LessonIndex::Scheduled& a, const LessonIndex::Scheduled& b) {
    if (!a.start || !b.start) return !a.start && b.start;
    return *a.start < *b.start;
  });
  // Copying in place works because a first course maps to itself, so its count is never
  // overwritten with another.
  for (std::size_t at = 0; at < courses; ++at) index.scheduled_count[at] = index.scheduled_count[index.first_of_id[at]];
  return index;
}

const Lesson* Coming::next_of(const LessonIndex& index, std::size_t course) const {
  if (course >= index.first_of_id.size()) return nullptr;
  const std::size_t at = first[index.first_of_id[course]];
  return at == kNoCourse ? nullptr : lessons[at];
}

Coming coming(const LessonIndex& index, Instant now, std::span<const std::string> live) {
  Coming picked;
  picked.first.assign(index.first_of_id.size(), kNoCourse);
  for (const auto& entry : index.scheduled) {
    const bool ahead = entry.end && *entry.end > now;
    if (!ahead && (live.empty() || std::ranges::find(live, entry.lesson->id) == live.end())) continue;
    // The list's size before the push is the index this lesson is about to get.
    if (entry.course != kNoCourse && picked.first[entry.course] == kNoCourse) picked.first[entry.course] = picked.lessons.size();
    picked.lessons.push_back(entry.lesson);
  }
  return picked;
}

}  // namespace workspace::product::home
