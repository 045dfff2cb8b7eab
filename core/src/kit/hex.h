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

}  // namespace quro_core::kit
