// The layout pieces the student's own pages are built from: the padded
// card, the heading row, the main-and-side columns and the date badge.
// Each call builds fresh elements; sizes are at the standard 16 px rem.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/div.h"

namespace workspace::product::family {

inline constexpr std::uint32_t kFamilyInk = 0x26374B;
inline constexpr std::uint32_t kFamilyMuted = 0x718195;
inline constexpr std::uint32_t kFamilyAccent = 0x4D7396;
inline constexpr std::uint32_t kFamilyRule = 0xEEF2F6;

// An empty card laid out as a column with 1.25 rem inside.
toolkit::Div panel();
// A title (16 px, semibold) taking the free width and an optional small
// trailing text, on one line.
toolkit::Div head(std::string title, std::optional<std::string> trailing);
// Wide: the main element beside a column of the side elements, `side_width`
// px wide and not shrinking when given, else sharing the width. Narrow: one
// column, the main element first.
enum class Wide : std::uint8_t { No, Yes };
toolkit::Div columns(Wide wide, toolkit::AnyElement main, std::vector<toolkit::AnyElement> side,
                     std::optional<float> side_width);
// A tab of an underlined tab row (the learning record's, a student's page):
// 40 px high, the label in ink and semibold with an accent underline while
// open, muted otherwise. `control` is the tab's pressable surface.
toolkit::Div underlined_tab(toolkit::Div control, std::string_view label, bool open);
// A 40 px date badge: the day number (accent when lit) over a small label.
enum class Lit : std::uint8_t { No, Yes };
toolkit::Div day_mark(unsigned day, std::string label, Lit lit);

}  // namespace workspace::product::family
