// What the student's page bodies share beyond the pure helpers: look-ups in
// the catalog and the profile, a lesson's heading and the course pictures.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "control/catalog.h"
#include "control/study/profile.h"
#include "kit/local_zone.h"
#include "toolkit/div.h"

namespace workspace::product::family {

const quro_core::control::Course* catalog_course(const quro_core::control::Catalog& catalog, std::string_view id);
const quro_core::control::study::StudyCourse* study_course(const quro_core::control::study::Profile* profile,
                                                           std::string_view id);

// A lesson's heading: its own title, else its course's; `course_line` is the
// course title only when the lesson's own title is the heading.
struct Heading {
  std::string title;
  std::string course_line;
};
Heading lesson_heading(const quro_core::control::Catalog& catalog, const quro_core::control::Lesson& lesson);

// A course page's title: the catalog's, else the profile's, else
// "课程不可用".
std::string course_title(const quro_core::control::Catalog& catalog, const quro_core::control::study::Profile* profile,
                         std::string_view id);

// A course card's progress: "已上 {} 节课" with the held classes of the
// course (attended or not), else "{}开课" with the date of the course's first
// lesson in `upcoming` when its start reads, else "还没有排课".
std::string course_progress(const quro_core::control::study::Profile* profile,
                            std::span<const quro_core::control::Lesson* const> upcoming, std::string_view course,
                            const quro_core::kit::LocalZone& zone);

// The second line of a held class: its local start "HH:MM", its length
// "{} 分钟" once it ended, and "没有参加" when missed, joined by `dotted`.
std::string held_line(const quro_core::control::study::HeldClass& held, const quro_core::kit::LocalZone& zone);

// A course illustration covering a box with 6 px corners; the caller sizes
// the box.
toolkit::Div picture(std::string_view asset);

}  // namespace workspace::product::family
