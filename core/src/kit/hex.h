// Hexadecimal text for bytes: digests in logs and ids, keys in tests.
//
// The encoder writes lower case; the decoder takes either case (also mixed)
// and refuses an odd length or any character that is not a hex digit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::kit {

// Two lower-case hex digits per byte.
[[nodiscard]] std::string hex_encode(std::string_view bytes);
[[nodiscard]] std::string hex_encode(std::span<const std::uint8_t> bytes);

// The bytes that `text` spells; the empty text is the empty byte string.
[[nodiscard]] Result<std::string> hex_decode(std::string_view text);

// The value of one hex digit of either case, or -1 for anything else. Takes
// a character or the int of a reader that gives -1 at the end of its input.
constexpr int hex_digit_value(int symbol) {
  if (symbol >= '0' && symbol <= '9') return symbol - '0';
  if (symbol >= 'a' && symbol <= 'f') return symbol - 'a' + 10;
  if (symbol >= 'A' && symbol <= 'F') return symbol - 'A' + 10;
  return -1;
}

}  // namespace quro_core::kit
