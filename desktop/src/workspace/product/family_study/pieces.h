// The small drawn pieces of the homework page and the learning record:
// review stars, character squares, the plain material tile with its
// caption, and the progress bar. Each call builds fresh elements.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "control/study/submission.h"
#include "toolkit/div.h"

namespace workspace::product::family_study {

inline constexpr std::uint32_t kStarGold = 0xD9A21B;
inline constexpr std::uint32_t kStarGrey = 0xD3DBE4;
inline constexpr std::uint32_t kWrongFill = 0xFBECEA;
inline constexpr std::uint32_t kWrongBorder = 0xF0C9C3;
inline constexpr std::uint32_t kWrongInk = 0xA63C3C;
inline constexpr std::uint32_t kSquareBorder = 0xDDE5EE;
inline constexpr std::uint32_t kPale = 0xF4F7FB;
inline constexpr std::uint32_t kSoftTile = 0xEAF2F9;

// Three star icons `size` px, 2 px apart: the first `count` gold, the rest grey.
toolkit::Div stars(std::uint8_t count, float size);

// One square: a character, and whether it is a wrong mark.
struct Square {
  std::string text;
  bool wrong = false;
};
std::vector<Square> plain_squares(std::span<const std::string> characters);
std::vector<Square> mark_squares(std::span<const quro_core::control::study::Mark> marks);
// A wrapping row of size × size squares (10 px apart above 50 px, else 6),
// each character centred in the Kai face at 0.58 × size; wrong marks in red
// on pink, the others on `background`.
toolkit::Div squares(std::span<const Square> items, std::uint32_t background, float size);

// A plain material tile: a pale column with 16 px inside.
toolkit::Div tile();
// A title (14 px, semibold) over a small muted text.
toolkit::Div caption(std::string title, std::string text);

// An 8 px rounded bar, the accent share min(done, total) of total.
toolkit::Div progress(std::uint32_t done, std::uint32_t total);

}  // namespace workspace::product::family_study
