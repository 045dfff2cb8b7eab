// The small elements a student is drawn with on the roster, student and
// family pages: the round avatar, the toned pill, the literacy bar and the
// legend's colour square. Each call builds a fresh element.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "control/study/summaries.h"
#include "toolkit/div.h"
#include "workspace/product/students/students.h"

namespace workspace::product::students {

// A size × size circle in the key's colour with the name's letter in white.
toolkit::Div avatar(std::string_view key, std::string_view name, float size);
// An empty 22 px pill in the tone's colours; the caller adds its text.
toolkit::Div pill(Tone tone);
// A bar `height` high, shared among stable, new, due, failed + lost and
// untested in proportion to the counts; the caller sets its width.
toolkit::Div literacy_bar(const quro_core::control::study::Counts& counts, float height);
// A column of the roster's and a student's held-class tables: its title and
// its share of the row.
struct Column {
  std::string_view title;
  float weight;
};
// A table cell growing with `weight` from a basis of 0, shrinking to 0.
toolkit::Div cell(float weight);
// The column titles, 12 px grey, each in its column's cell, added to `row`.
void header_cells(toolkit::Div& row, std::span<const Column> columns);
// The red row of a failed student read: "读不到：{message}" taking the free
// width, then the retry button.
toolkit::Div failure_box(const std::string& message, toolkit::Div retry);
// A 10 × 10 px colour square.
toolkit::Div swatch(std::uint32_t color);

// The literacy levels' colours in bar order (stable, new, due, not learned),
// and the bar's ground that untested characters leave showing.
inline constexpr std::uint32_t kStableColor = 0x2E9E5B;
inline constexpr std::uint32_t kNewColor = 0xD4B43A;
inline constexpr std::uint32_t kDueColor = 0x3B82F6;
inline constexpr std::uint32_t kNotLearnedColor = 0xE0433C;
inline constexpr std::uint32_t kBarGround = 0xE3E8EE;

}  // namespace workspace::product::students
