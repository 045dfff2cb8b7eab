/*
 * Builds a list row's second line from the held lesson's title and one date, chosen by `to_do`:
 * the hand-in day for handed-in work, otherwise the due day. It shares its helpers with `about`,
 * but words the due date more briefly.
 */
#include <fmt/format.h>

#include "workspace/product/family/family.h"
#include "workspace/product/family_study/about.h"
#include "workspace/product/family_study/lists.h"

namespace workspace::product::family_study {

std::string row_line(const quro_core::control::study::Profile& profile,
                     const quro_core::control::study::Homework& homework, const quro_core::kit::LocalZone& zone) {
  std::string when;
  if (!to_do(homework)) {
    if (auto day = day_of(handed_in_at(homework), zone)) when = fmt::format("{}交", *day);
  } else if (auto day = day_of(homework.due_at, zone)) {
    when = fmt::format("{}前", *day);
  }
  return family::dotted({lesson_title(profile, homework), when});
}

}  // namespace workspace::product::family_study
