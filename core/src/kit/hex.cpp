/*
 * Turns bytes into hex text and back through a growing string; a bad pair fails the whole decode,
 * so no partial output escapes.
 */
#include "kit/hex.h"

namespace quro_core::kit {
namespace {

constexpr std::string_view kDigits = "0123456789abcdef";

}  // namespace

std::string hex_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    // Where char is signed, byte 0xAF would be negative and index outside kDigits; unsigned, it
    // gives 10 and 15, "af".
    const auto value = static_cast<unsigned char>(byte);
    out += kDigits[value >> 4];
    out += kDigits[value & 0x0f];
  }
  return out;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::string> hex_decode(std::string_view text) {
  // An even length keeps text[index + 1] below in range.
  if (text.size() % 2 != 0) return fail("hex text has an odd length");
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t index = 0; index < text.size(); index += 2) {
    const int high = hex_digit_value(text[index]);
    const int low = hex_digit_value(text[index + 1]);
    if (high < 0 || low < 0) return fail("invalid hex character");
    // "4f" gives 4 << 4 | 15 = 79.
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

}  // namespace quro_core::kit
