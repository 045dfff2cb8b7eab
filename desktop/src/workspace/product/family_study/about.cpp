/*
 * Builds the text that places a homework from the profile, the homework and the zone. Courses and
 * lessons are looked up by id, the hand-in or due time goes through `day_of`, and `family::dotted`
 * joins the parts. An id that matches nothing yields an empty part, not an error. `row_line` uses
 * the same lookup and date helpers.
 */
#include "workspace/product/family_study/about.h"

#include <fmt/format.h>

#include "workspace/product/family/family.h"
#include "workspace/product/family_study/lists.h"

namespace workspace::product::family_study {

using quro_core::control::study::Homework;
using quro_core::control::study::Profile;

std::string lesson_title(const Profile& profile, const Homework& homework) {
  if (!homework.lesson_id) return {};
  for (const auto& held : profile.lessons) {
    if (held.lesson_id == *homework.lesson_id) return held.title;
  }
  return {};
}

std::optional<std::string> day_of(std::optional<std::int64_t> ms, const quro_core::kit::LocalZone& zone) {
  if (!ms) return std::nullopt;
  // Either step can end without a date: no time at all, or a time that `family::at` cannot place
  // in the zone. Callers then leave their date text empty.
  const auto local = family::at(*ms, zone);
  if (!local) return std::nullopt;
  return family::month_day(family::date_of(*local));
}

std::optional<std::int64_t> handed_in_at(const Homework& homework) {
  // A latest hand-in wins even when practice work exists too; the practice's finish, which may
  // itself be absent, counts only without one.
  if (homework.latest) return homework.latest->submitted_at;
  if (homework.work) return homework.work->finished_at;
  return std::nullopt;
}

std::string about(const Profile& profile, const Homework& homework, const quro_core::kit::LocalZone& zone) {
  std::string course;
  if (homework.course_id) {
    for (const auto& entry : profile.courses) {
      if (entry.id == *homework.course_id) {
        course = entry.title;
        break;
      }
    }
  }
  const std::string lesson = lesson_title(profile, homework);
  const std::string_view interactive =
      homework.kind == quro_core::control::study::Kind::Interactive ? std::string_view("互动作业") : std::string_view();
  const std::string maker = creator(homework.created_by.display_name);
  const std::string made = maker.empty() ? std::string() : fmt::format("{}布置", maker);
  std::string when;
  // The two dates never stand in for each other: handed-in homework without a usable hand-in time
  // shows no date, even when it has a due date.
  if (!to_do(homework)) {
    if (auto day = day_of(handed_in_at(homework), zone)) when = fmt::format("{}交", *day);
  } else if (auto day = day_of(homework.due_at, zone)) {
    when = fmt::format("{}前完成", *day);
  }
  return family::dotted({course, lesson, interactive, made, when});
}

}  // namespace workspace::product::family_study
