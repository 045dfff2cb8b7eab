// One logical line of a multiline input as its last paint laid it out: the
// text between two line breaks, wrapped at the box width. Soft wraps stay
// inside the row; a line break starts the next one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "toolkit/geometry.h"
#include "toolkit/text_system.h"

namespace workspace::input::multiline {

struct Row {
  // The wrapped line, shaped at the input's line height.
  toolkit::TextLayout line;
  // Byte offset of the row's first character in the input's content.
  std::size_t start = 0;
  // Top-left corner of the row's first visual line, in window pixels.
  toolkit::Point origin;

  std::size_t length() const { return line.text().size(); }
  std::size_t end() const { return start + length(); }
  // Visual lines of the row (1 for an empty line).
  std::size_t visual_lines() const { return line.lines().empty() ? 1 : line.lines().size(); }
  float height(float line_height) const { return static_cast<float>(visual_lines()) * line_height; }
  // Where the caret before row byte `index` sits (top-left of its visual
  // line, x of the index), relative to `origin`; none past the row's text.
  std::optional<toolkit::Point> position(std::size_t index) const;
  // The row byte offset nearest to `point`, relative to `origin`.
  std::size_t closest_index(toolkit::Point point) const { return line.closest_index_for_position(point); }
};

// Visual lines of all rows (0 without rows).
std::size_t visual_line_count(std::span<const Row> rows);

}  // namespace workspace::input::multiline
