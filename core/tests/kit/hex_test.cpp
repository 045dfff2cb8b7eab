/*
 * Checks hex text in both directions: encoding gives lower case, decoding takes either case. A
 * round trip covers the whole byte range, and malformed text must yield one of two exact messages.
 */
#include "kit/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quro_core::kit::hex_decode;
using quro_core::kit::hex_encode;

TEST(Hex, EncodesLowerCase) {
  const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {"", ""},
      {std::string_view("\x00", 1), "00"},
      {"\x01\xab\xcd\xef\xff", "01abcdefff"},
      {"foobar", "666f6f626172"},
  };
  for (const auto& [bytes, text] : rows) {
    EXPECT_EQ(hex_encode(bytes), text);
  }
  // 0x7f and 0x80 sit on either side of the sign bit, where a signed byte would go wrong.
  const std::array<std::uint8_t, 3> span_bytes = {0x00, 0x7f, 0x80};
  EXPECT_EQ(hex_encode(span_bytes), "007f80");
}

TEST(Hex, DecodesEitherCase) {
  const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {"", ""},
      {"00", std::string_view("\x00", 1)},
      {"abcdef", "\xab\xcd\xef"},
      {"ABCDEF", "\xab\xcd\xef"},
      {"aBcD09", "\xab\xcd\x09"},
  };
  for (const auto& [text, bytes] : rows) {
    EXPECT_EQ(hex_decode(text), bytes) << text;
  }
}

TEST(Hex, RoundTripsEveryByteValue) {
  std::string bytes;
  // Starts with a NUL, so encoder and decoder must both go by length and not stop at a terminator.
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  EXPECT_EQ(hex_decode(hex_encode(bytes)), bytes);
}

TEST(Hex, RefusesOddLengthAndNonHex) {
  // A "0x" prefix and surrounding spaces are refused, not skipped; those rows have even length, so
  // the character check is what catches them. The NUL row needs its explicit 2: as plain "1" it
  // would fail for odd length.
  const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {"a", "hex text has an odd length"},
      {"abc", "hex text has an odd length"},
      {"0g", "invalid hex character"},
      {"g0", "invalid hex character"},
      {"0x12", "invalid hex character"},
      {" 12 ", "invalid hex character"},
      {"12-3", "invalid hex character"},
      {std::string_view("1\0", 2), "invalid hex character"},
      {"\xc3\xa9", "invalid hex character"},
  };
  for (const auto& [text, reason] : rows) {
    SCOPED_TRACE(text);
    const auto decoded = hex_decode(text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), reason);
  }
}

}  // namespace
