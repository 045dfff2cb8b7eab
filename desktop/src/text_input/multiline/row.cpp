/*
 * Bounds-checked caret lookup and line counting for laid-out rows.
 */
#include "text_input/multiline/row.h"

namespace workspace::input::multiline {

std::optional<toolkit::Point> Row::position(std::size_t index) const {
  // An index equal to length() passes: it is the caret after the last character.
  if (!line.valid() || index > length()) return std::nullopt;
  return line.position_for_index(index);
}

std::size_t visual_line_count(std::span<const Row> rows) {
  std::size_t count = 0;
  for (const Row& row : rows) count += row.visual_lines();
  return count;
}

}  // namespace workspace::input::multiline
