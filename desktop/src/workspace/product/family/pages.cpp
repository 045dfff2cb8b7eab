/*
 * Turns catalog and profile records into the titles and short lines that the student's pages show.
 * The look-ups return pointers into the caller's data, or null when nothing matches, and the text
 * functions build on them with a fallback for each missing piece. Nothing is cached, so every call
 * reflects the data passed in.
 */
#include "workspace/product/family/pages.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "toolkit/svg_element.h"
#include "workspace/product/family/family.h"
#include "workspace/product/home/home.h"

namespace workspace::product::family {

// The result points into `catalog.courses`, so it must not be kept after the catalog changes or
// goes away.
const quro_core::control::Course* catalog_course(const quro_core::control::Catalog& catalog, std::string_view id) {
  auto found = std::ranges::find(catalog.courses, id, &quro_core::control::Course::id);
  return found == catalog.courses.end() ? nullptr : &*found;
}

const quro_core::control::study::StudyCourse* study_course(const quro_core::control::study::Profile* profile,
                                                           std::string_view id) {
  // A profile that is not there is treated like one without the course, so callers can pass their
  // pointer unchecked.
  if (profile == nullptr) return nullptr;
  auto found = std::ranges::find(profile->courses, id, &quro_core::control::study::StudyCourse::id);
  return found == profile->courses.end() ? nullptr : &*found;
}

Heading lesson_heading(const quro_core::control::Catalog& catalog, const quro_core::control::Lesson& lesson) {
  const auto* course = catalog_course(catalog, lesson.course_id);
  std::string course_title = course != nullptr ? course->title : std::string();
  // With no title of its own, the lesson takes the course's and leaves the second line empty, so
  // the same words do not appear twice. If the course is not in the catalog either, both are
  // empty.
  if (lesson.title.empty()) return Heading{.title = std::move(course_title), .course_line = {}};
  return Heading{.title = lesson.title, .course_line = std::move(course_title)};
}

std::string course_title(const quro_core::control::Catalog& catalog, const quro_core::control::study::Profile* profile,
                         std::string_view id) {
  // The catalog wins when both know the course; the profile still names a course that the catalog
  // does not list.
  if (const auto* course = catalog_course(catalog, id)) return course->title;
  if (const auto* studied = study_course(profile, id)) return studied->title;
  return "课程不可用";
}

std::string course_progress(const quro_core::control::study::Profile* profile,
                            std::span<const quro_core::control::Lesson* const> upcoming, std::string_view course,
                            const quro_core::kit::LocalZone& zone) {
  // One held class is enough to decide the text, so upcoming lessons matter only for a course with
  // none held or when there is no profile.
  if (profile != nullptr) {
    const auto held = std::ranges::count(profile->lessons, course, &quro_core::control::study::HeldClass::course_id);
    if (held >= 1) return fmt::format("已上 {} 节课", held);
  }
  // Takes the first match in the order given, so `upcoming` must be sorted by start for this to be
  // the earliest lesson. If its start cannot be converted, later lessons are not tried.
  auto first = std::ranges::find(upcoming, course, &quro_core::control::Lesson::course_id);
  if (first != upcoming.end()) {
    if (auto start = home::local((*first)->starts_at, zone)) return fmt::format("{}开课", month_day(date_of(*start)));
  }
  return "还没有排课";
}

std::string held_line(const quro_core::control::study::HeldClass& held, const quro_core::kit::LocalZone& zone) {
  std::string clock;
  if (auto local = at(held.started_at, zone)) clock = clock_text(*local);
  std::string length;
  if (held.ended_at) {
    std::int64_t difference = 0;
    // The service's numbers saturate rather than overflow.
    if (__builtin_sub_overflow(*held.ended_at, held.started_at, &difference)) {
      // An overflow can go either way, and the order of the two times tells which. An end of 5
      // with a start at the lowest 64-bit value is too large a gap and becomes the maximum.
      difference = *held.ended_at > held.started_at ? std::numeric_limits<std::int64_t>::max()
                                                    : std::numeric_limits<std::int64_t>::min();
    }
    length = minutes_text(difference);
  }
  // Each part may be empty: the clock when the start does not convert, the length while there is
  // no end, and the last part when the student attended.
  return dotted({clock, length, held.attended ? std::string_view() : "没有参加"});
}

// Hiding the overflow is what clips the picture to the rounded corners, as the image itself fills
// the whole box.
toolkit::Div picture(std::string_view asset) {
  return toolkit::div()
      .rounded(toolkit::rems(0.375f))
      .overflow_hidden()
      .child(toolkit::svg()
                 .path(toolkit::SharedString(std::string(asset)))
                 .object_fit(toolkit::ObjectFit::Cover)
                 .size_full());
}

}  // namespace workspace::product::family
