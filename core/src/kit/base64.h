// Base64 text (RFC 4648) in the two forms this client exchanges: the standard
// alphabet with padding, and the URL-safe alphabet without padding.
//
// Both decoders are strict, because the text they read comes from outside and
// two spellings of one value must never both be accepted: no whitespace, no
// characters outside the alphabet, padding exactly where the form requires it,
// and the unused low bits of the last symbol must be zero. Bytes are carried in
// `std::string`. Inputs are limited only by memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::kit {

// Standard alphabet (A-Z a-z 0-9 + /), padded with '=' to a multiple of four.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Reads standard Base64: length a multiple of four, at most two '=' and only at
// the end, zero trailing bits. The empty text is the empty byte string.
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

// URL-safe alphabet (A-Z a-z 0-9 - _), without padding.
[[nodiscard]] std::string base64url_encode(std::string_view bytes);
[[nodiscard]] std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Reads unpadded base64url: '=' is refused, as is a length that leaves one
// symbol over (length % 4 == 1), and the trailing bits must be zero.
[[nodiscard]] Result<std::string> base64url_decode(std::string_view text);

// Room left for the UserSig form, which is base64 with '+' written as '*',
// '/' as '-' and '=' as '_'. It plugs into the same alphabet-driven encoder and
// decoder in base64.cpp (an `Alphabet` with its own symbols and pad character)
// and is added together with its first user.

}  // namespace quro_core::kit
