// The start-up check of the text system and the board fonts, run right
// after the main window's first frame in every mode: the text system must shape
// Latin and Chinese with real glyphs, the three built-in board fonts must
// be the fonts that shape board text (Chinese included), and for each kind
// it records whether pinyin with tone marks is drawn by the font itself or
// by a fallback. A pass prints the "TEXT_SHAPE_OK" line; a broken text
// system or a missing built-in font stops the start. It also shapes every
// symbol beyond Chinese and Latin letters that the interface's texts use
// (`kUiSymbols`): one that no installed or built-in font draws (it would
// show as a box) is recorded as the diagnostics event "ui-symbol-missing",
// and the start goes on.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/result.h"
#include "media_diagnostics.h"
#include "scene/model/board_object.h"
#include "toolkit/font.h"

namespace toolkit {
class App;
class TextSystem;
class Window;
}  // namespace toolkit

// Every character of the interface's texts that is neither ASCII, nor a
// Chinese character, nor CJK or full-width punctuation, one UTF-8
// character after another: arrows, marks, stars and emoji (the raised hand
// among them). A text that brings a new one adds it here.
inline constexpr std::string_view kUiSymbols =
    "·×ǎǐ–—“”…‹›←↑→↓⇧−⌄⌘▴▾★✓✋⠿🔒😀🪴";

// The characters of `symbols` (UTF-8) that shape to no glyph (a missing-
// glyph box) in the interface's font and its fallbacks, in order.
std::vector<std::string> missing_symbols(toolkit::TextSystem& text_system, std::string_view symbols);

// The font identifiers of the runs that shape `text` in the board font of
// `kind` (18 px, one run): a fallback shows up as a second identifier.
std::set<toolkit::FontId> fonts_used(quro_core::scene::model::TextFont kind, toolkit::TextSystem& text_system,
                                     std::string_view text);

// The check itself: the marker line (without its line break), or the fatal
// message. Diagnostics events go to `events`.
quro_core::Result<std::string> check_text_shaping(toolkit::TextSystem& text_system,
                                                  const quro_core::media_diagnostics::Sink& events);

// Runs the check on the application's text system: prints the marker on
// standard error, or ends the process with the message (status 3).
void text_shape_check(toolkit::App& app);
