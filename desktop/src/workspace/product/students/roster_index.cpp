/*
 * Keeps the costly parts of the roster page (folded names, both sort orders, figures, courses and
 * the attention list) so that they are computed once per roster revision, user and time zone.
 * roster_index returns the held index while it fits and otherwise builds a new one; rows then only
 * filters. The students are not compared, so the caller must pass a new revision whenever they
 * change.
 */
#include "workspace/product/students/roster_index.h"

#include "toolkit/long_list.h"

namespace workspace::product::students {

bool RosterIndex::fits(std::uint64_t revision_now, std::string_view user_now, const quro_core::kit::LocalZone& zone_now) const {
  // An index whose zone has no name never fits and is rebuilt at each request, as nothing shows
  // that the zone is still the same.
  return revision == revision_now && user == user_now && zone && zone == zone_now.name();
}

RosterIndex index_roster(const std::vector<RosterStudent>& students, std::uint64_t revision, std::string_view user,
                         const quro_core::kit::LocalZone& zone) {
  RosterIndex index;
  index.revision = revision;
  index.user = std::string(user);
  index.zone = zone.name();
  index.folded = folded_names(students);
  index.row_ids.reserve(students.size());
  for (const auto& student : students) index.row_ids.push_back(toolkit::row_id(student.user_id));
  index.by_next_lesson = sort_order(students, Sort::NextLesson);
  index.by_name = sort_order(students, Sort::Name);
  index.figures = overview(students);
  index.courses = courses(students);
  index.attention = attention(students, user, zone);
  return index;
}

std::shared_ptr<const RosterIndex> roster_index(std::shared_ptr<const RosterIndex>& held,
                                                const std::vector<RosterStudent>& students, std::uint64_t revision,
                                                std::string_view user, const quro_core::kit::LocalZone& zone) {
  // Replaces the pointer and not the index behind it, so anyone still holding the old one keeps it
  // intact.
  if (!held || !held->fits(revision, user, zone)) held = std::make_shared<const RosterIndex>(index_roster(students, revision, user, zone));
  return held;
}

// The index must have been built from this same vector, since its orders and names are roster
// positions.
std::vector<const RosterStudent*> rows(const std::vector<RosterStudent>& students, const RosterIndex& index,
                                       const std::optional<std::string>& course, Filter filter, WeekBounds week,
                                       std::string_view needle, Sort sort) {
  return rows_in(students, index.folded, sort == Sort::Name ? index.by_name : index.by_next_lesson, course, filter, week,
                 needle);
}

}  // namespace workspace::product::students
