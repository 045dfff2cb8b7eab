/*
 * Table-driven checks of both Base64 alphabets, run through the text and byte-span entry points.
 * Accepted input is compared in each direction against known pairs, then against itself in a round
 * trip over growing lengths. Refused input is paired with the exact error text, so rewording a
 * decoder message means changing the rows here too. Tests share only constant tables and can run
 * in any order.
 */
#include "kit/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quro_core::kit::base64_decode;
using quro_core::kit::base64_encode;
using quro_core::kit::base64url_decode;
using quro_core::kit::base64url_encode;

// The views carry their own length, which the row of three NUL bytes needs: built from a plain
// literal it would be empty.
struct Vector {
  std::string_view bytes;
  std::string_view standard;
  std::string_view url;
};

// RFC 4648 section 10, plus bytes that exercise the two alphabet-specific symbols.
const std::vector<Vector> kVectors = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {std::string_view("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
    {std::string_view("\x00\x00\x00", 3), "AAAA", "AAAA"},
    {std::string_view("\xff\xef", 2), "/+8=", "_-8"},
};

TEST(Base64, EncodesAndDecodesVectors) {
  for (const auto& row : kVectors) {
    SCOPED_TRACE(row.standard);
    EXPECT_EQ(base64_encode(row.bytes), row.standard);
    EXPECT_EQ(base64url_encode(row.bytes), row.url);
    EXPECT_EQ(base64_decode(row.standard), row.bytes);
    EXPECT_EQ(base64url_decode(row.url), row.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
  std::string bytes;
  // Counts down from 255, so even the shortest prefixes hold bytes with the high bit set.
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(255 - value);
  // Runs from 0 through 256 inclusive. Consecutive lengths pass through all three remainders
  // modulo 3, hence each padding shape, and the last prefix holds all 256 values.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string_view part(bytes.data(), length);
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << length;
    EXPECT_EQ(base64url_decode(base64url_encode(part)), part) << length;
  }
}

TEST(Base64, EncodesByteSpans) {
  // These are the bytes of "foob", so the span overloads must agree with the text row above.
  const std::vector<std::uint8_t> bytes = {0x66, 0x6f, 0x6f, 0x62};
  EXPECT_EQ(base64_encode(std::span<const std::uint8_t>(bytes)), "Zm9vYg==");
  EXPECT_EQ(base64url_encode(std::span<const std::uint8_t>(bytes)), "Zm9vYg");
}

struct Refusal {
  std::string_view text;
  std::string_view reason;
};

TEST(Base64, StandardDecoderRefusesMalformedText) {
  // Rows with several faults also fix which one is reported: "Zg=" has three characters and fails
  // on length, not padding. Trailing bits: "Zg==" leaves 0000 after the byte 0x66, while "Zh=="
  // leaves 0001 and is refused, so one byte string has one accepted spelling. The NUL row needs
  // its explicit 4, or the text would end at "Zm" and fail on length instead.
  const std::vector<Refusal> rows = {
      {"Zm9", "Base64 length is not a multiple of 4"},  // truncated
      {"Zm9vY", "Base64 length is not a multiple of 4"},
      {"Zg", "Base64 length is not a multiple of 4"},  // padding left out
      {"Zg=", "Base64 length is not a multiple of 4"},
      {"Z===", "too much Base64 padding"},
      {"====", "too much Base64 padding"},
      {"Zm9vY===", "too much Base64 padding"},
      {"Zg=a", "misplaced Base64 padding"},
      {"=Zm9", "misplaced Base64 padding"},
      {"Zg==Zm9v", "misplaced Base64 padding"},  // padding in the middle
      {"Zh==", "non-zero trailing bits in Base64"},
      {"Zm9=", "non-zero trailing bits in Base64"},
      {"Zm-v", "invalid Base64 character"},  // URL-safe symbol
      {"Zm_v", "invalid Base64 character"},
      {"Zm9v\n", "Base64 length is not a multiple of 4"},
      {"Zm 9v", "Base64 length is not a multiple of 4"},
      {"Zm9 ", "invalid Base64 character"},
      {" Zm9", "invalid Base64 character"},
      {std::string_view("Zm\0v", 4), "invalid Base64 character"},
      {"Zm\xc3\xa9", "invalid Base64 character"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto decoded = base64_decode(row.text);
    // Stops here on an accepted row, since error() may only be asked of a failed result.
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), row.reason);
  }
}

TEST(Base64, UrlDecoderRefusesMalformedText) {
  // Without padding, the length modulo 4 tells the tail: 2 or 3 left over is possible, 1 is not,
  // as six bits cannot fill a byte. "Zm9v\n" has five characters and so counts as truncated.
  const std::vector<Refusal> rows = {
      {"Zg==", "base64url does not allow padding"},
      {"Zm8=", "base64url does not allow padding"},
      {"Z", "base64url text is truncated"},
      {"Zm9vY", "base64url text is truncated"},
      {"Zh", "non-zero trailing bits in base64url"},
      {"Zm9", "non-zero trailing bits in base64url"},
      {"Zm+v", "invalid base64url character"},  // standard-only symbols
      {"Zm/v", "invalid base64url character"},
      {"Zm 9", "invalid base64url character"},
      {"Zm9v\n", "base64url text is truncated"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto decoded = base64url_decode(row.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), row.reason);
  }
}

}  // namespace
