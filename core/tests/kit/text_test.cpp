// Unicode white space and trimming of typed text.
#include "kit/text.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <string>

namespace {

using quro_core::kit::is_unicode_white_space;
using quro_core::kit::replace_invalid_utf8;
using quro_core::kit::utf8_sequence_length;
using quro_core::kit::trim_unicode_white_space;

TEST(UnicodeWhiteSpace, MatchesTheUnicodeProperty) {
  // Every code point, against ICU's White_Space property.
  int listed = 0;
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    const bool expected = u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE) != 0;
    ASSERT_EQ(is_unicode_white_space(code_point), expected) << std::hex << static_cast<unsigned>(code_point);
    listed += expected ? 1 : 0;
  }
  EXPECT_EQ(listed, 25);
}

TEST(UnicodeWhiteSpace, TrimsBothEnds) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"x", "x"},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000服务\u3000", "服务"},                 // ideographic space
      {"\u00a0https://a/\u00a0", "https://a/"},  // no-break space
      {"\u2028x\u2029", "x"},                      // line and paragraph separators
      {"\xc2\x85x\xc2\x85", "x"},                  // NEL written as UTF-8
      {" \u2000\u200a\u202f\u205f\u1680 x", "x"},
      {" \u3000 \t", ""},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {"\u180ex", "\u180ex"},              // nor the Mongolian vowel separator
      {"\ufeffx", "\ufeffx"},              // nor a byte order mark
      {" \xf0\x9f\x98\x80 ", "\xf0\x9f\x98\x80"},
      {" a\u3000b ", "a\u3000b"},  // inner white space stays
      // Bytes that are not UTF-8 are never white space and stop the trimming.
      {"\x85x", "\x85x"},
      {" \xff x ", "\xff x"},
      {" x \xe3\x80", "x \xe3\x80"},     // a cut-off ideographic space
      {"\xc0\xa0x\xc0\xa0", "\xc0\xa0x\xc0\xa0"},  // overlong spaces
      {"x\x80\x80\x80 ", "x\x80\x80\x80"},
      {"\x80 ", "\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    EXPECT_EQ(std::string(trim_unicode_white_space(c.input)), c.expected);
  }
}

}  // namespace

namespace {

TEST(Utf8, WellFormedOnly) {
  struct Row {
    std::string text;
    bool valid;
  };
  const Row rows[] = {
      {"", true},
      {"plain", true},
      {"库罗中文", true},
      {"\xF0\x9F\x98\x80", true},  // U+1F600
      {"\xED\x9F\xBF", true},      // U+D7FF, just below the surrogates
      {"\xEF\xBF\xBF", true},      // U+FFFF
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xFF", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // U+D800, a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xE5\xBA", false},          // cut off
      {"a\x80", false},             // stray continuation byte
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    EXPECT_EQ(quro_core::kit::is_valid_utf8(row.text), row.valid);
  }
}

TEST(Utf8Repair, ReplacesEachMaximalBadSubsequence) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong: two bad bytes
      {"a\xE2\x82", "a\xEF\xBF\xBD"},                                           // cut off: one replacement
      {"\xE2\x82" "b", "\xEF\xBF\xBD" "b"},                                     // cut off inside the text
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_invalid_utf8(c.in), c.out);
}

TEST(Utf8Repair, SequenceLengthAtEachOffset) {
  const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF\xE2\x82";
  const std::size_t expected[] = {1, 3, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    EXPECT_EQ(utf8_sequence_length(text, offset), expected[offset]) << offset;
  }
}

TEST(LowerCase, FullUnicodeMappingNotJustAscii) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Teacher@Example.COM", "teacher@example.com"},
      {"\xC3\x89" "COLE", "\xC3\xA9" "cole"},         // É: beyond ASCII
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},        // Greek capitals
      {"\xC4\xB0", "i\xCC\x87"},                     // İ lowers to two code points in the root locale
      {"\xE8\xAF\xBE\xE4\xBB\xB6" "A", "\xE8\xAF\xBE\xE4\xBB\xB6" "a"},  // Chinese has no case
      {"a\xFF", "a\xEF\xBF\xBD"},                    // a bad byte is replaced, never kept
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(quro_core::kit::lower_case(c.in), c.out) << c.in;
}

}  // namespace

namespace {

std::string utf8_of(char32_t code_point) {
  std::string text;
  if (code_point < 0x80) {
    text.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
  return text;
}

}  // namespace

TEST(BidiControls, ExactlyTheUnicodeBidiControlProperty) {
  for (char32_t code_point = 1; code_point < 0x30000; ++code_point) {
    if (code_point >= 0xD800 && code_point < 0xE000) continue;
    const std::string text = fmt::format("a{}b", utf8_of(code_point));
    const bool control = u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_BIDI_CONTROL) != 0;
    ASSERT_EQ(quro_core::kit::has_bidi_controls(text), control) << std::hex << static_cast<std::uint32_t>(code_point);
    ASSERT_EQ(quro_core::kit::without_bidi_controls(text), control ? std::string("ab") : text)
        << std::hex << static_cast<std::uint32_t>(code_point);
  }
}

TEST(BidiControls, AnOverriddenFileNameKeepsItsStoredOrder) {
  EXPECT_EQ(quro_core::kit::without_bidi_controls("照片\u202Egpj.exe"), "照片gpj.exe");
  EXPECT_EQ(quro_core::kit::without_bidi_controls("\u2066\u2067\u2068\u2069\u200E\u200F\u061C"), "");
  // A cut sequence at the end is kept as it is.
  EXPECT_EQ(quro_core::kit::without_bidi_controls("x\xE2\x80"), "x\xE2\x80");
}

TEST(ControlCharacters, ExactlyTheUnicodeControlCategory) {
  for (char32_t code_point = 0; code_point < 0x30000; ++code_point) {
    if (code_point >= 0xD800 && code_point < 0xE000) continue;
    const bool control = u_charType(static_cast<UChar32>(code_point)) == U_CONTROL_CHAR;
    ASSERT_EQ(quro_core::kit::is_control_character(code_point), control) << std::hex << static_cast<std::uint32_t>(code_point);
    ASSERT_EQ(quro_core::kit::has_control_characters(fmt::format("a{}b", utf8_of(code_point))), control)
        << std::hex << static_cast<std::uint32_t>(code_point);
  }
  EXPECT_TRUE(quro_core::kit::has_control_characters(std::string("a\0b", 3)));
  // A stray byte of C1's UTF-8 range is not U+0085.
  EXPECT_FALSE(quro_core::kit::has_control_characters("a\x85z"));
}
