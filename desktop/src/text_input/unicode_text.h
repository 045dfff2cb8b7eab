// Offsets into UTF-8 text: character walks, UTF-16 counts, extended
// grapheme clusters (the repair of bytes that are not UTF-8 is the kit's).
//
// Clusters follow ICU's character break rules for the Unicode version the
// installed ICU carries. Debian 12's ICU 72 is Unicode 15.0: it keeps emoji
// sequences, regional-indicator pairs, combining marks and CR LF together,
// but lacks the rule of Unicode 15.1 that joins Indic conjuncts over a
// virama, so such a conjunct is two caret steps until ICU 74 arrives.
//
// Every function accepts any bytes: a byte that does not begin a well-formed
// sequence counts as one character of one byte (and one UTF-16 unit), so a
// walk never runs past the text or stops inside it. Offsets beyond the text
// are taken as its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace workspace::input::unicode {

// The byte length of the character that begins at `offset` (1 for a byte
// that begins no well-formed sequence; 0 at the end).
std::size_t character_length(std::string_view text, std::size_t offset);
// Unicode scalar values in `text`.
std::size_t character_count(std::string_view text);
// Characters that begin before `offset`.
std::size_t characters_before(std::string_view text, std::size_t offset);
// The offset reached by walking `characters` characters from the start (the
// end of the text when they run out).
std::size_t offset_after_characters(std::string_view text, std::size_t characters);
// UTF-16 units of the characters that begin before `offset` (a character
// that `offset` cuts counts whole).
std::size_t utf16_units_before(std::string_view text, std::size_t offset);
// The byte offset of UTF-16 offset `units`; one inside a surrogate pair
// gives the offset after that character.
std::size_t offset_of_utf16(std::string_view text, std::size_t units);

// The first extended grapheme cluster boundary after `offset`, or the
// length of the text.
std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);
// The last extended grapheme cluster boundary before `offset`, or 0.
std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset);

}  // namespace workspace::input::unicode
