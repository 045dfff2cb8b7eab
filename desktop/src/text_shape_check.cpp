/*
 * Checks that the text system shapes real glyphs and that each board font resolves to itself, by
 * shaping sample texts and looking at which fonts and glyph ids come back. `shaped_fonts` does the
 * shaping for the interface font and, through `fonts_used`, for the board fonts.
 * `check_text_shaping` runs the steps from general to particular and returns at the first fatal
 * one, while lesser findings go to the event sink. `text_shape_check` connects it to the
 * application: events to the diagnostics, a failure to `fatal`, the pass line to standard error.
 */
#include "text_shape_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fatal.h"
#include "scene/board_font.h"
#include "toolkit/text_system.h"
#include "toolkit/window.h"

namespace {

using quro_core::scene::model::TextFont;

constexpr float kProbeSize = 18;
constexpr toolkit::Rgba kProbeColor = toolkit::rgb(0x29493E);

struct KindRow {
  TextFont kind;
  std::string_view name;
};
constexpr std::array<KindRow, 4> kKinds{{
    {TextFont::Sans, "sans"}, {TextFont::Kai, "kai"}, {TextFont::Song, "song"}, {TextFont::Round, "round"}}};

// Shapes `text` as one run in `font` and gathers the fonts of the shaped runs, so a fallback font
// appears beside or instead of the one asked for. Glyph ids are appended to `glyphs` in run order,
// repeats included, and the vector is not cleared first.
std::set<toolkit::FontId> shaped_fonts(toolkit::TextSystem& text_system, std::string_view text, const toolkit::Font& font,
                                       std::vector<std::uint32_t>* glyphs = nullptr) {
  toolkit::TextRun run;
  run.length = text.size();
  run.font = font;
  run.color = kProbeColor;
  const auto layout = text_system.shape_line(text, kProbeSize, std::span(&run, 1));
  std::set<toolkit::FontId> fonts;
  for (const auto& shaped : layout.runs(0)) {
    fonts.insert(shaped.font);
    if (glyphs != nullptr) {
      for (const auto& glyph : shaped.glyphs) glyphs->push_back(glyph.id);
    }
  }
  return fonts;
}

// The interface's own font, as its views ask for it.
toolkit::Font ui_font() {
  toolkit::Font font;
  font.family = ".AppleSystemUIFont";
  return font;
}

// Pango's mark of a character no font has (its box is drawn instead).
constexpr std::uint32_t kUnknownGlyph = 0x10000000;

// The length of the UTF-8 character that starts with `lead`.
std::size_t character_length(unsigned char lead) {
  // Only the lead byte is looked at: 0xE8, which begins "课", gives 3. A continuation byte falls
  // through to 1, so a walk still moves on.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string listing(const std::set<toolkit::FontId>& fonts) {
  std::string text = "{";
  for (const auto& font : fonts) {
    // Past the opening brace the text is longer than one character, so a comma is due.
    if (text.size() > 1) text += ", ";
    text += "FontId(" + std::to_string(font.value) + ")";
  }
  return text + "}";
}

std::string optional_listing(const std::optional<std::string>& text) {
  return text ? "Some(\"" + *text + "\")" : std::string("None");
}

}  // namespace

std::vector<std::string> missing_symbols(toolkit::TextSystem& text_system, std::string_view symbols) {
  std::vector<std::string> missing;
  for (std::size_t at = 0; at < symbols.size();) {
    // A sequence cut off by the end of `symbols` is shortened to the bytes left, so `substr` and
    // `at` stay within the text.
    const std::size_t length = std::min(character_length(static_cast<unsigned char>(symbols[at])), symbols.size() - at);
    const std::string symbol(symbols.substr(at, length));
    at += length;
    std::vector<std::uint32_t> glyphs;
    (void)shaped_fonts(text_system, symbol, ui_font(), &glyphs);
    // One missing glyph is enough to report the symbol, and so is an empty glyph list. Id 0 is a
    // font's own missing-glyph entry, the flag is Pango's.
    const bool drawn = !glyphs.empty() && std::ranges::none_of(glyphs, [](std::uint32_t glyph) {
      return glyph == 0 || (glyph & kUnknownGlyph) != 0;
    });
    if (!drawn) missing.push_back(symbol);
  }
  return missing;
}

std::set<toolkit::FontId> fonts_used(TextFont kind, toolkit::TextSystem& text_system, std::string_view text) {
  return shaped_fonts(text_system, text, scene::text::board_font(kind, false));
}

quro_core::Result<std::string> check_text_shaping(toolkit::TextSystem& text_system,
                                                  const quro_core::media_diagnostics::Sink& events) {
  if (text_system.all_font_names().size() <= 10) return quro_core::fail("native font backend missing");
  std::vector<std::uint32_t> glyphs;
  (void)shaped_fonts(text_system, "Hello 中文", ui_font(), &glyphs);
  // Counts distinct ids, not glyphs: the sample has seven different characters, while a backend
  // drawing the same box for each would give a single id.
  if (std::set<std::uint32_t>(glyphs.begin(), glyphs.end()).size() <= 3) return quro_core::fail("no real glyphs shaped");

  std::string pinyin;
  for (const auto& [kind, name] : kKinds) {
    const toolkit::Font font = scene::text::board_font(kind, false);
    const std::string requested(font.family.view());
    const toolkit::FontId id = text_system.resolve_font(font);
    std::optional<std::string> resolved;
    if (auto info = text_system.font_info(id)) resolved = info->family;
    // An empty `resolved` also compares unequal, so a font without info is handled as a fallback.
    if (resolved != requested) {
      // Sans alone may resolve to another family: that is recorded and the loop goes on, leaving
      // sans out of the pinyin list. For the other three it ends the check.
      if (kind != TextFont::Sans) {
        return quro_core::fail("bundled " + requested + " fell back to " + optional_listing(resolved));
      }
      nlohmann::ordered_json fields;
      fields["family"] = requested;
      fields["resolved"] = resolved ? nlohmann::ordered_json(*resolved) : nlohmann::ordered_json(nullptr);
      if (events) events("board-font-fallback", std::move(fields));
      continue;
    }
    const std::set<toolkit::FontId> only{id};
    if (kind != TextFont::Sans) {
      const auto chinese = fonts_used(kind, text_system, "永中文课");
      if (chinese != only) return quro_core::fail("bundled " + requested + " lacks Chinese glyphs: " + listing(chinese));
    }
    // The set must hold exactly the resolved font: if only "ǐ" came from a fallback, a second id
    // would make this false.
    const bool own = fonts_used(kind, text_system, "nǐ hǎo") == only;
    if (!own) {
      nlohmann::ordered_json fields;
      fields["family"] = requested;
      fields["glyphs"] = "nǐ hǎo";
      if (events) events("board-font-fallback", std::move(fields));
    }
    // Builds a text such as "sans=own kai=system", with a space only between entries.
    if (!pinyin.empty()) pinyin += ' ';
    pinyin.append(name).append("=").append(own ? "own" : "system");
  }
  const auto missing = missing_symbols(text_system, kUiSymbols);
  if (!missing.empty() && events) {
    std::string joined;
    for (const auto& symbol : missing) joined += symbol;
    nlohmann::ordered_json fields;
    fields["symbols"] = joined;
    events("ui-symbol-missing", std::move(fields));
  }
  return "TEXT_SHAPE_OK: native Latin and Chinese glyphs available, board fonts sans/kai/song/round (pinyin " + pinyin + ")";
}

void text_shape_check(toolkit::App& app) {
  auto outcome = check_text_shaping(app.text_system(), [](std::string_view name, nlohmann::ordered_json data) {
    quro_core::media_diagnostics::event(name, std::move(data));
  });
  // `fatal` must not return, since the next line reads the value of `outcome`.
  if (!outcome) fatal(outcome.error());
  const std::string line = *outcome + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}
