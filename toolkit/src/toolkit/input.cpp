/*
 * Turns keystroke text such as "ctrl-shift-a" into a Keystroke and back. Parsing splits the text
 * at dashes, reads each part but the last as a modifier and keeps the last as the key, then
 * derives the typed text from key and shift. Writing uses one fixed modifier order, so different
 * spellings of a shortcut come out alike.
 */
#include "toolkit/input.h"

#include <vector>

namespace toolkit {

namespace {

// Needs a non-empty key, since it reads key[0]; parse refuses empty keys before calling. Shift
// changes only a to z: "a" gives "A", while "1" stays "1".
std::optional<std::string> typed_text(std::string_view key, bool shift) {
  if (key == "space") return std::string(" ");
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return std::string(1, shift ? static_cast<char>(c - 'a' + 'A') : c);
    if (c >= 0x21 && c <= 0x7E) return std::string(1, c);
    return std::nullopt;
  }
  // A single non-ASCII character (more than one byte of UTF-8) types itself.
  const auto lead = static_cast<unsigned char>(key[0]);
  // The lead byte tells the UTF-8 length, which must equal the whole key: "é" (0xC3, two bytes)
  // passes, while "enter" starts with ASCII, gets 0 and types nothing.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length != 0 && length == key.size()) return std::string(key);
  return std::nullopt;
}

}  // namespace

quro_core::Result<Keystroke> Keystroke::parse(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // With <=, text ending in a separator still adds an empty last part, so "ctrl-" is refused
  // below, while "ctrl--" yields "ctrl" and "-".
  while (start <= text.size()) {
    auto dash = text.find('-', start);
    // A trailing "-" or a "--" names the minus key itself.
    if (dash == start && dash + 1 == text.size()) dash = std::string_view::npos;
    if (dash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, dash - start));
    start = dash + 1;
  }
  if (parts.empty() || parts.back().empty()) return quro_core::fail("empty key in keystroke \"" + std::string(text) + "\"");
  Keystroke keystroke;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto part = parts[i];
    if (part == "ctrl" || part == "control" || part == "cmd") {
      keystroke.modifiers.control = true;
    } else if (part == "alt") {
      keystroke.modifiers.alt = true;
    } else if (part == "shift") {
      keystroke.modifiers.shift = true;
    } else if (part == "super" || part == "win") {
      keystroke.modifiers.platform = true;
    } else if (part == "fn") {
      keystroke.modifiers.function = true;
    } else {
      return quro_core::fail("unknown modifier \"" + std::string(part) + "\" in keystroke \"" + std::string(text) + "\"");
    }
  }
  keystroke.key = std::string(parts.back());
  const auto& m = keystroke.modifiers;
  // Shift alone still types text; "ctrl-a" leaves key_char empty.
  if (!m.control && !m.alt && !m.platform && !m.function) keystroke.key_char = typed_text(keystroke.key, m.shift);
  return keystroke;
}

// "cmd-a" comes back as "ctrl-a", as both names set the same flag.
std::string Keystroke::to_string() const {
  std::string text;
  if (modifiers.control) text += "ctrl-";
  if (modifiers.alt) text += "alt-";
  if (modifiers.shift) text += "shift-";
  if (modifiers.platform) text += "super-";
  if (modifiers.function) text += "fn-";
  return text + key;
}

}  // namespace toolkit
