/*
 * Converts between byte offsets, character counts and UTF-16 units of UTF-8 text, and finds the
 * grapheme boundaries around an offset. The conversions walk from the first byte through
 * `character_length`, so their cost grows with the distance walked. The grapheme functions open a
 * new ICU iterator on every call and step by single characters when that fails.
 */
#include "text_input/unicode_text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "kit/text.h"

namespace workspace::input::unicode {
namespace {

struct GraphemeIteratorClose {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct GraphemeTextClose {
  void operator()(UText* text) const { utext_close(text); }
};

// A character break iterator over UTF-8 text, indexed in bytes. Null when
// ICU cannot open one (then callers step by characters).
struct GraphemeScan {
  // Members are destroyed in reverse order, so the iterator is closed before the text it reads.
  // The bytes are not copied and must outlive the scan.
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
    if (U_FAILURE(status)) iterator.reset();
  }
};

}  // namespace

// Returns 0 only at or past the end. A sequence length of 0 counts as one byte, so every loop
// built on this advances.
std::size_t character_length(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return 0;
  const std::size_t length = quro_core::kit::utf8_sequence_length(text, offset);
  return length == 0 ? 1 : length;
}

std::size_t character_count(std::string_view text) { return characters_before(text, text.size()); }

std::size_t characters_before(std::string_view text, std::size_t offset) {
  std::size_t count = 0;
  // An offset inside a character counts that character: offset 1 in the three-byte "桃" gives 1.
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
    // Four-byte characters lie above U+FFFF and take a surrogate pair, so "a😀" measures 3 units
    // over 5 bytes.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::size_t offset_of_utf16(std::string_view text, std::size_t units) {
  std::size_t offset = 0;
  std::size_t counted = 0;
  // A unit count that falls between the halves of a pair lands after the character: 1 unit into
  // "😀" gives offset 4.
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
  // Finds the first boundary strictly after the offset: from 0 in "e" followed by U+0301 it is 3,
  // past both characters.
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
    // Ends with the start of the last character that begins before `offset`.
    for (std::size_t i = 0; i < offset; i += character_length(text, i)) before = i;
    return before;
  }
  const int32_t previous = ubrk_preceding(scan.iterator.get(), static_cast<int32_t>(offset));
  if (previous == UBRK_DONE || previous < 0) return 0;
  return static_cast<std::size_t>(previous);
}

}  // namespace workspace::input::unicode
