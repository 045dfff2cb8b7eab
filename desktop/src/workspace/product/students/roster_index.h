// What the roster page keeps of a loaded roster between draws: the parts
// that do not change with what is typed or chosen (each name folded for the
// search, the students in each sort's order, the week figures, the course
// list and the attention list). A studio may hold tens of thousands of
// students, and a keystroke in the search must not fold, sort and count
// them all again; the index is built once per roster revision instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/local_zone.h"
#include "workspace/product/students/lists.h"

namespace workspace::product::students {

struct RosterIndex {
  // What it was built from: the cell's revision, the user and the zone's
  // name (an unnamed zone is never taken for the same one).
  std::uint64_t revision = 0;
  std::string user;
  std::optional<std::string> zone;
  // Each student's display name as the search compares it, in roster order.
  std::vector<std::string> folded;
  // Each student's row id in the table, in roster order.
  std::vector<std::uint64_t> row_ids;
  // Roster positions in the order of each sort (stable: equal keys keep
  // roster order).
  std::vector<std::size_t> by_next_lesson;
  std::vector<std::size_t> by_name;
  Overview figures;
  std::vector<std::pair<std::string, std::string>> courses;
  std::vector<Attention> attention;

  // Whether it still describes the roster of that revision for that user
  // and zone.
  bool fits(std::uint64_t revision_now, std::string_view user_now, const quro_core::kit::LocalZone& zone_now) const;
};

RosterIndex index_roster(const std::vector<RosterStudent>& students, std::uint64_t revision, std::string_view user,
                         const quro_core::kit::LocalZone& zone);

// The index kept in `held` when it fits, else a new one, kept there.
std::shared_ptr<const RosterIndex> roster_index(std::shared_ptr<const RosterIndex>& held,
                                                const std::vector<RosterStudent>& students, std::uint64_t revision,
                                                std::string_view user, const quro_core::kit::LocalZone& zone);

// The table's students as `rows` lists them, from the index of `students`.
std::vector<const RosterStudent*> rows(const std::vector<RosterStudent>& students, const RosterIndex& index,
                                       const std::optional<std::string>& course, Filter filter, WeekBounds week,
                                       std::string_view needle, Sort sort);

}  // namespace workspace::product::students
