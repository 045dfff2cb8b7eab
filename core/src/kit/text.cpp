/*
 * Every reader of UTF-8 here rests on one scanner, scan_at, which says how many bytes belong
 * together and whether they form a whole character. The validity check, the repair and the
 * trimming step through text by its lengths, directly or through decode_at, which adds the code
 * point. The search for bidirectional controls instead compares raw bytes, and lower-casing is
 * left to ICU. No state is kept between calls.
 */
#include "kit/text.h"

#include <optional>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quro_core::kit {
namespace {

// What begins at `at`: a well-formed sequence (`complete`), or the maximal
// ill-formed subsequence that one U+FFFD replaces. The ranges of the second
// byte rule out overlong forms, surrogates and values past U+10FFFF.
struct Scanned {
  // At least 1 even for a bad byte, so a loop that adds it to its position moves forward.
  std::size_t length;
  bool complete;
};

// Needs `at` to be inside `text`, as the lead byte is read unchecked. For E2 82 41 the result is
// {2, false}: E2 82 is a good start, 41 is not a continuation byte and is left to be read next.
Scanned scan_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    // Only the second byte has a narrowed range. ED A0 80 would be a surrogate: A0 is above 0x9F,
    // so the scan stops after one byte.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  while (length < needed && at + length < text.size()) {
    const unsigned char next = byte(at + length);
    if (next < lower || next > upper) break;
    // From the third byte on the plain continuation range applies again, whatever the lead byte
    // was.
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return {length, length == needed};
}

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The well-formed UTF-8 sequence starting at `at`, or none.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  const Scanned scanned = scan_at(text, at);
  if (!scanned.complete) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[at]);
  // Indexed by sequence length: the bits of the lead byte that carry data. E2 82 AC gives 0x2,
  // then 0x82, then 0x20AC.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = lead & kLeadBits[scanned.length];
  for (std::size_t i = 1; i < scanned.length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return Decoded{value, scanned.length};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    auto decoded = decode_at(text, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return 0;
  const Scanned scanned = scan_at(text, offset);
  // Callers get 0 for an incomplete sequence, not the length of its good start.
  return scanned.complete ? scanned.length : 0;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string repaired;
  // Only a first estimate: one bad byte grows to the three bytes of U+FFFD.
  repaired.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Scanned scanned = scan_at(text, at);
    if (scanned.complete) {
      repaired.append(text.substr(at, scanned.length));
    } else {
      repaired.append("\xEF\xBF\xBD");
    }
    at += scanned.length;
  }
  return repaired;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    auto first = decode_at(text, 0);
    if (!first || !is_unicode_white_space(first->code_point)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    // A UTF-8 character has at most four bytes, so the step back looks no further than that, even
    // in a long run of continuation bytes.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto last = decode_at(text, start);
    // The character found must reach the very end. In a space followed by a stray 0x80 the space
    // decodes, but one byte is left over, so trimming stops.
    if (!last || start + last->length != text.size() || !is_unicode_white_space(last->code_point)) {
      break;
    }
    text.remove_suffix(last->length);
  }
  return text;
}

namespace {

// The length of the bidirectional control at `offset`, or 0.
std::size_t bidi_control_at(std::string_view text, std::size_t offset) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  // The bounds test comes first, so a lead byte at the end of the text is not read past.
  if (offset + 1 < text.size() && byte(offset) == 0xD8 && byte(offset + 1) == 0x9C) return 2;  // U+061C
  if (offset + 2 >= text.size() || byte(offset) != 0xE2) return 0;
  const unsigned char second = byte(offset + 1);
  const unsigned char third = byte(offset + 2);
  if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) return 3;
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
  return 0;
}

}  // namespace

bool has_bidi_controls(std::string_view text) {
  // Stepping by single bytes is enough: D8 and E2 are never continuation bytes, so in valid text a
  // match starts only at a character.
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (bidi_control_at(text, at) != 0) return true;
  }
  return false;
}

bool has_control_characters(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_at(text, at);
    if (!decoded) {
      // One byte is skipped, not the whole bad sequence, so the control in E2 07 is still found.
      ++at;
      continue;
    }
    if (is_control_character(decoded->code_point)) return true;
    at += decoded->length;
  }
  return false;
}

std::string without_bidi_controls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = bidi_control_at(text, at); length != 0) {
      at += length;
      continue;
    }
    kept.push_back(text[at++]);
  }
  return kept;
}

std::string lower_case(std::string_view text) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same on every machine; under Turkish rules "I" would not
  // become "i".
  wide.toLower(icu::Locale::getRoot());
  std::string lowered;
  wide.toUTF8String(lowered);
  return lowered;
}

}  // namespace quro_core::kit
