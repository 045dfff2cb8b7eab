/*
 * Turns a kind of board text into a toolkit font: only sans looks at the bold flag, while the
 * other kinds leave the switch to share one normal weight.
 */
#include "scene/board_font.h"

namespace scene::text {

toolkit::Font board_font(quro_core::scene::model::TextFont kind, bool bold) {
  using quro_core::scene::model::TextFont;
  toolkit::Font font;
  switch (kind) {
    case TextFont::Sans:
      font.family = kSansFamily;
      font.weight = bold ? toolkit::FontWeight::bold() : toolkit::FontWeight::normal();
      return font;
    case TextFont::Kai: font.family = kKaiFamily; break;
    case TextFont::Song: font.family = kSongFamily; break;
    case TextFont::Round: font.family = kRoundFamily; break;
  }
  // A value outside the four kinds also lands here, keeping the toolkit's default family.
  font.weight = toolkit::FontWeight::normal();
  return font;
}

}  // namespace scene::text
