#include "kit/uuid.h"

#include <span>

#include "kit/hex.h"

namespace quro_core::kit {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::size_t kHyphenatedLength = 36;
constexpr std::size_t kPlainLength = 32;

bool is_hyphen_position(std::size_t index) {
  return index == 8 || index == 13 || index == 18 || index == 23;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    char symbol = text[index];
    if (symbol >= 'A' && symbol <= 'Z') symbol = static_cast<char>(symbol - 'A' + 'a');
    if (symbol != lower[index]) return false;
  }
  return true;
}

enum class Hyphens { Required, Absent };

// Reads the 32 hex digits of a 32- or 36-character text; in the latter the
// hyphens must sit exactly at the four places of the hyphenated form.

Result<Uuid> read_digits(std::string_view text, Hyphens hyphens) {
  Uuid::Bytes bytes{};
  std::size_t digit_count = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char symbol = text[index];
    if (hyphens == Hyphens::Required && is_hyphen_position(index)) {
      if (symbol != '-') return fail("UUID hyphen missing or misplaced");
      continue;
    }
    const int value = hex_digit_value(symbol);
    if (value < 0) {
      return fail(symbol == '-' ? "UUID hyphen missing or misplaced" : "invalid UUID character");
    }
    auto& byte = bytes[digit_count / 2];
    byte = static_cast<std::uint8_t>(digit_count % 2 == 0 ? value << 4 : byte | value);
    ++digit_count;
  }
  return Uuid(bytes);
}

}  // namespace

Uuid Uuid::v4(Random& random) {
  Bytes bytes{};
  random.fill(std::as_writable_bytes(std::span(bytes)));
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return Uuid(bytes);
}

Result<Uuid> Uuid::parse(std::string_view text) {
  // The length alone tells the form apart, so each form is checked exactly.
  switch (text.size()) {
    case kPlainLength:
      return read_digits(text, Hyphens::Absent);
    case kHyphenatedLength:
      return read_digits(text, Hyphens::Required);
    case kHyphenatedLength + 2:
      if (text.front() != '{' || text.back() != '}') return fail("invalid UUID braces");
      return read_digits(text.substr(1, kHyphenatedLength), Hyphens::Required);
    case kUrnPrefix.size() + kHyphenatedLength:
      if (!equals_ignoring_ascii_case(text.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
        return fail("invalid UUID URN prefix");
      }
      return read_digits(text.substr(kUrnPrefix.size()), Hyphens::Required);
    default:
      return fail("invalid UUID length");
  }
}

std::string Uuid::to_string() const {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(kHyphenatedLength);
  for (std::size_t index = 0; index < bytes_.size(); ++index) {
    if (index == 4 || index == 6 || index == 8 || index == 10) out += '-';
    out += kDigits[bytes_[index] >> 4];
    out += kDigits[bytes_[index] & 0x0f];
  }
  return out;
}

}  // namespace quro_core::kit
