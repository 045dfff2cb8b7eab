/*
 * Walks UTF-8 text by characters, UTF-16 units and grapheme clusters, with byte offsets as the
 * common measure, and repairs ill-formed bytes. The character and UTF-16 functions step with
 * `character_length`, which never returns 0 inside the text, so the loops end even on broken
 * input. The grapheme functions ask ICU through a `GraphemeScan` built anew for each call, and
 * fall back to the same character steps when it has no iterator. Nothing is kept between calls.
 */
#include "workspace/input/unicode_text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace workspace::input::unicode {
namespace {

bool utf8_is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at `offset`, or 0 when the bytes
// there are not one (the rules of the Unicode standard's table 3-7).
std::size_t utf8_well_formed_length(std::string_view text, std::size_t offset) {
  // Reads without a bounds check: the caller must pass an offset inside the text, and only `at(0)`
  // may be read before `left` has been compared with the length.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const std::size_t left = text.size() - offset;
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes, an
  // overlong form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte has a narrowed range. After 0xE0 a byte below 0xA0 would be overlong,
    // and after 0xED one above 0x9F would encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would pass
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!utf8_is_continuation(at(i))) return 0;
  }
  return length;
}

// How many bytes at `offset` form the maximal ill-formed prefix that one
// U+FFFD replaces (at least 1).
std::size_t utf8_ill_formed_prefix(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  std::size_t expected = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  // Counts the lead and each following byte that could still continue it. For E2 82 41, 82 is
  // accepted and 41 stops the loop, so the result is 2: one replacement is written and the "A"
  // survives.
  std::size_t length = 1;
  while (length < expected && offset + length < text.size()) {
    const auto byte = static_cast<unsigned char>(text[offset + length]);
    if (length == 1 ? (byte < low || byte > high) : !utf8_is_continuation(byte)) break;
    ++length;
  }
  return length;
}

struct GraphemeIteratorClose {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct GraphemeTextClose {
  void operator()(UText* text) const { utext_close(text); }
};

// A character break iterator over UTF-8 text, indexed in bytes. Null when
// ICU cannot open one (then callers step by characters).
struct GraphemeScan {
  // The iterator reads through `text`, so `text` is declared first: members are destroyed in
  // reverse order, which closes the iterator before the text under it.
  std::unique_ptr<UText, GraphemeTextClose> text;
  std::unique_ptr<UBreakIterator, GraphemeIteratorClose> iterator;

  explicit GraphemeScan(std::string_view content) {
    UErrorCode status = U_ZERO_ERROR;
    text.reset(utext_openUTF8(nullptr, content.data(), static_cast<int64_t>(content.size()), &status));
    if (U_FAILURE(status)) {
      text.reset();
      return;
    }
    iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) {
      iterator.reset();
      return;
    }
    ubrk_setUText(iterator.get(), text.get(), &status);
    // A null iterator is the one sign of failure that callers test, whichever of the three ICU
    // steps went wrong.
    if (U_FAILURE(status)) iterator.reset();
  }
};

}  // namespace

std::size_t character_length(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return 0;
  const std::size_t length = utf8_well_formed_length(text, offset);
  // A byte that starts no well-formed sequence counts as one character of its own, so a cut-off E2
  // 82 is two characters here.
  return length == 0 ? 1 : length;
}

std::size_t character_count(std::string_view text) { return characters_before(text, text.size()); }

std::size_t characters_before(std::string_view text, std::size_t offset) {
  std::size_t count = 0;
  // A character counts as soon as its first byte lies before `offset`: in "é" (two bytes), offset
  // 1 already gives 1.
  for (std::size_t i = 0; i < text.size() && i < offset; i += character_length(text, i)) ++count;
  return count;
}

std::size_t offset_after_characters(std::string_view text, std::size_t characters) {
  std::size_t offset = 0;
  for (std::size_t walked = 0; walked < characters && offset < text.size(); ++walked) offset += character_length(text, offset);
  return offset;
}

std::size_t utf16_units_before(std::string_view text, std::size_t offset) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size() && i < offset;) {
    const std::size_t length = character_length(text, i);
    // Four-byte sequences encode code points above U+FFFF, which take a surrogate pair in UTF-16;
    // shorter ones take one unit.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::size_t offset_of_utf16(std::string_view text, std::size_t units) {
  std::size_t offset = 0;
  std::size_t counted = 0;
  // A count that ends inside a surrogate pair moves past the whole character: for one four-byte
  // emoji, 1 unit gives offset 4, as 2 units do.
  while (counted < units && offset < text.size()) {
    const std::size_t length = character_length(text, offset);
    counted += length == 4 ? 2 : 1;
    offset += length;
  }
  return offset;
}

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  GraphemeScan scan(text);
  if (!scan.iterator) return std::min(text.size(), offset + character_length(text, offset));
  // ICU looks for a boundary strictly after the offset, so a caret already on a boundary still
  // moves on.
  const int32_t next = ubrk_following(scan.iterator.get(), static_cast<int32_t>(offset));
  if (next == UBRK_DONE || next < 0) return text.size();
  return std::min(text.size(), static_cast<std::size_t>(next));
}

std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  if (offset == 0) return 0;
  GraphemeScan scan(text);
  if (!scan.iterator) {
    std::size_t before = 0;
    // Keeps the last character start below `offset`: for "aé" and offset 3 the starts are 0 and 1,
    // so the answer is 1.
    for (std::size_t i = 0; i < offset; i += character_length(text, i)) before = i;
    return before;
  }
  const int32_t previous = ubrk_preceding(scan.iterator.get(), static_cast<int32_t>(offset));
  if (previous == UBRK_DONE || previous < 0) return 0;
  return static_cast<std::size_t>(previous);
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_well_formed_length(text, i);
    if (length > 0) {
      repaired.append(text.substr(i, length));
      i += length;
    } else {
      repaired.append("\xEF\xBF\xBD");
      // The whole ill-formed prefix is skipped at once, so it yields one U+FFFD rather than one
      // for each byte.
      i += utf8_ill_formed_prefix(text, i);
    }
  }
  return repaired;
}

}  // namespace workspace::input::unicode
