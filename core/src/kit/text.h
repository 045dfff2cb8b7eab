// Small text helpers shared by readers of typed or pasted text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quro_core::kit {

// Whether `symbol` is an ASCII digit, "0" to "9". Takes a character or the
// int of a reader that gives -1 at the end of its input.
constexpr bool is_ascii_digit(int symbol) { return symbol >= '0' && symbol <= '9'; }

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing beyond U+10FFFF, no cut-off sequence.
bool is_valid_utf8(std::string_view text);

// The length (1 to 4) of the well-formed UTF-8 sequence that begins at
// `offset`; 0 when the bytes there begin none, or at the end of `text`.
std::size_t utf8_sequence_length(std::string_view text, std::size_t offset);

// `text` with each maximal ill-formed subsequence (the longest start of a
// valid sequence, else one byte) replaced by one U+FFFD, as the Encoding
// Standard's decoder reads bytes that are not UTF-8.
std::string replace_invalid_utf8(std::string_view text);

// Whether `code_point` has the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// `text` without Unicode white space at either end. Bytes that are not valid
// UTF-8 are never white space and stop the trimming.
std::string_view trim_unicode_white_space(std::string_view text);

// `text` without the characters that reorder what follows them when shown:
// the bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069), the marks U+200E, U+200F and U+061C. Shown names keep
// their stored order, so "gpj.exe" cannot be drawn as "exe.jpg". Text
// without them comes back unchanged.
[[nodiscard]] std::string without_bidi_controls(std::string_view text);
// Whether `text` holds one of those characters.
bool has_bidi_controls(std::string_view text);

// Whether `code_point` is a control character of Unicode's general category
// Cc: C0 (U+0000 to U+001F), DEL (U+007F) or C1 (U+0080 to U+009F).
constexpr bool is_control_character(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}
// Whether `text` holds one of those characters. Bytes that are not valid
// UTF-8 are not read as any character.
bool has_control_characters(std::string_view text);

// `text` lower-cased by the full Unicode mapping of the root locale, for
// comparing names, searches and addresses without regard to letter case.
// Ill-formed UTF-8 comes back with U+FFFD in place of the bad bytes.
[[nodiscard]] std::string lower_case(std::string_view text);

}  // namespace quro_core::kit
