// Small text helpers shared by readers of typed or pasted text.
#pragma once

#include <string_view>

namespace quro_core::kit {

// Whether `symbol` is an ASCII digit, "0" to "9". Takes a character or the
// int of a reader that gives -1 at the end of its input.
constexpr bool is_ascii_digit(int symbol) { return symbol >= '0' && symbol <= '9'; }

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing beyond U+10FFFF, no cut-off sequence.
bool is_valid_utf8(std::string_view text);

// Whether `code_point` has the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// `text` without Unicode white space at either end. Bytes that are not valid
// UTF-8 are never white space and stop the trimming.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace quro_core::kit
