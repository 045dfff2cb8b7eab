/*
 * Pins down the exact bytes of canonical JSON, where equal values must give equal text. The first
 * tests take single numbers through write_number and read doubles back to compare bits. The later
 * ones pass whole documents through canonical_dump, covering member order, number forms, string
 * escapes and refusals. The last ties that text to json_equal, so the two notions of equality
 * cannot drift apart unnoticed.
 */
#include "kit/json_number.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::kit::canonical_dump;
using quro_core::kit::write_number;

// Reads the whole text as a double. The end check matters because from_chars stops quietly at the
// first character it cannot use, so "1.0x" would otherwise pass as 1. A failure is recorded and
// the caller goes on with the returned value.
double read_double(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(error, std::errc()) << text;
  EXPECT_EQ(end, text.data() + text.size()) << text;
  return value;
}

TEST(JsonNumber, WritesDoublesInTheirCanonicalShape) {
  struct Row {
    double value;
    std::string_view text;
  };
  // Rows sit on both sides of the switch to exponents: 1e-5 is written out while
  // 9.999999999999999e-6 is not, and 9999999999999998.0 is written out while 1e16 is not. The
  // smallest subnormal and the largest finite values cover the ends of the range.
  const Row rows[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {123.456, "123.456"},
      {0.000123, "0.000123"},
      {1e-5, "0.00001"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {123456789012345680000.0, "1.2345678901234568e20"},
      {1e100, "1e100"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-1.7976931348623157e308, "-1.7976931348623157e308"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto text = write_number(row.value);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, row.text);
    // Compares bits because 0.0 == -0.0 holds for doubles and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read_double(*text)),
              std::bit_cast<std::uint64_t>(row.value));
  }
}

TEST(JsonNumber, RandomDoublesReadBackBitForBit) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int round = 0; round < 20'000; ++round) {
    // Random bits, not random magnitudes, spread the values over all exponents. Some patterns are
    // NaN or infinity, which the writer refuses, so they are skipped.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const auto text = write_number(value);
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read_double(*text)), std::bit_cast<std::uint64_t>(value))
        << *text;
    // Plain decimal (always with a point) inside [1e-5, 1e16), an exponent
    // without "+" or leading zeros outside.
    const double magnitude = std::fabs(value);
    // Zero needs its own clause: it lies below 1e-5 yet is written as "0.0".
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
    const bool has_exponent = text->find('e') != std::string::npos;
    EXPECT_EQ(has_exponent, !plain) << *text;
    if (plain) {
      EXPECT_NE(text->find('.'), std::string::npos) << *text;
    }
    EXPECT_EQ(text->find('+'), std::string::npos) << *text;
    EXPECT_EQ(text->find("e0"), std::string::npos) << *text;
    EXPECT_EQ(text->find("e-0"), std::string::npos) << *text;
  }
}

TEST(JsonNumber, RefusesValuesWithoutJsonText) {
  for (const double value :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    const auto text = write_number(value);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "NaN and infinities have no JSON text");
  }
}

TEST(JsonNumber, WritesIntegersInPlainDecimal) {
  EXPECT_EQ(write_number(std::int64_t{0}), "0");
  EXPECT_EQ(write_number(std::int64_t{-12}), "-12");
  // The minimum has no positive counterpart in 64 bits, so a writer that simply negated it would
  // overflow.
  EXPECT_EQ(write_number(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(write_number(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(write_number(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(write_number(5), "5");
  EXPECT_EQ(write_number(5u), "5");
  EXPECT_EQ(write_number(-7LL), "-7");
  // A character type must still come out as a number, not as the byte 200.
  EXPECT_EQ(write_number(static_cast<unsigned char>(200)), "200");
}

TEST(JsonCanonical, SortsMembersByBytesAtEveryDepth) {
  struct Row {
    std::string_view text;
    std::string_view canonical;
  };
  // Order goes by UTF-8 bytes, not by alphabet: "B" (0x42) comes before "a" (0x61), and "é" (first
  // byte 0xc3) after "z" (0x7a). A prefix comes before the longer name, so "a" precedes "aa".
  // Arrays keep their order.
  const Row rows[] = {
      {R"({"b":1,"a":2,"B":3})", R"({"B":3,"a":2,"b":1})"},
      {R"({"é":1,"z":2,"":3,"aa":4,"a":5})", R"({"":3,"a":5,"aa":4,"z":2,"é":1})"},
      {R"([{"y":1,"x":2},[{"d":[],"c":{}}],"s"])", R"([{"x":2,"y":1},[{"c":{},"d":[]}],"s"])"},
      {"{ \"k\" : [ 1 , 2 ] ,\n \"j\" : { } }", R"({"j":{},"k":[1,2]})"},
      {R"({"字":"中文","𝄞":"𝄞"})", R"({"字":"中文","𝄞":"𝄞"})"},
      {"null", "null"},
      {"[true,false,null]", "[true,false,null]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(canonical_dump(json::parse(row.text)).value(), row.canonical);
    // The plain json type already keeps its members sorted; ordered_json keeps them as read, so
    // this line is the one that proves the dump sorts.
    EXPECT_EQ(canonical_dump(ordered_json::parse(row.text)).value(), row.canonical);
  }
}

TEST(JsonCanonical, WritesNumbersThroughTheCanonicalWriter) {
  struct Row {
    std::string_view text;
    std::string_view canonical;
  };
  // How the parser stores a number decides its form: "-0" is read as an integer and loses its
  // sign, "-0.0" stays a double and keeps it. 18446744073709551616 is one more than an unsigned
  // 64-bit integer holds, so it becomes a double and is written with an exponent.
  const Row rows[] = {
      {"[1,1.0,-0,-0.0,0.1,1e21,-5,2.50]", "[1,1.0,0,-0.0,0.1,1e21,-5,2.5]"},
      {"[18446744073709551615,-9223372036854775808]",
       "[18446744073709551615,-9223372036854775808]"},
      {"[18446744073709551616]", "[1.8446744073709552e19]"},
      {"[1E2,1e-7,123456789012345680000]", "[100.0,1e-7,1.2345678901234568e20]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(canonical_dump(json::parse(row.text)).value(), row.canonical);
  }
  // Integers a program writes (signed) and the same read from text (unsigned)
  // give the same bytes.
  const json written = json::object({{"n", 5}});
  EXPECT_EQ(canonical_dump(written).value(), canonical_dump(json::parse("{\"n\":5}")).value());
}

TEST(JsonCanonical, EscapesStringsAsNlohmannsCompactDump) {
  std::string every_ascii;
  // Starts at 1; NUL is covered by the next text, whose explicit length of 10 keeps the part after
  // it.
  for (int c = 1; c < 0x80; ++c) every_ascii += static_cast<char>(c);
  const std::string texts[] = {
      every_ascii,
      std::string("nul\0inside", 10),
      "课程 ✓ 𝄞 / \\ \"quoted\"",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(canonical_dump(json(text)).value(), json(text).dump());
    // Uses the same text as a member name, since names need the same escaping as values.
    const json object = json::object({{text, 1}});
    EXPECT_EQ(canonical_dump(object).value(), object.dump());
  }
  EXPECT_EQ(canonical_dump(json("\x01\x1f\x7f")).value(), "\"\\u0001\\u001f\x7f\"");
}

TEST(JsonCanonical, RefusesValuesWithoutJsonText) {
  struct Row {
    std::string_view name;
    json value;
    std::string_view error;
  };
  // Values are built in code because parsing would already refuse them. The bad strings differ in
  // kind: an overlong form of "/", a lone surrogate, a character cut after two of its three bytes,
  // and a lead byte beyond the Unicode range.
  const Row rows[] = {
      {"NaN", json::object({{"x", std::numeric_limits<double>::quiet_NaN()}}),
       "NaN and infinities have no JSON text"},
      {"infinity", json::array({1, -std::numeric_limits<double>::infinity()}),
       "NaN and infinities have no JSON text"},
      {"bad string", json::array({"ok", "\xff"}), "string is not valid UTF-8"},
      {"overlong string", json("\xc0\xaf"), "string is not valid UTF-8"},
      {"surrogate string", json("\xed\xa0\x80"), "string is not valid UTF-8"},
      {"cut string", json("\xe4\xb8"), "string is not valid UTF-8"},
      {"bad name", json::object({{"\xf5\x80\x80\x80", 1}}), "member name is not valid UTF-8"},
      {"binary", json::binary({1, 2}), "binary value has no JSON text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto text = canonical_dump(row.value);
    ASSERT_FALSE(text.has_value()) << *text;
    EXPECT_EQ(text.error(), row.error);
    EXPECT_FALSE(canonical_dump(ordered_json(row.value)).has_value());
  }
}

TEST(JsonCanonical, EqualTextsMeanEqualValues) {
  // Texts that differ only in member order and spacing give one canonical
  // text; values that json_equal tells apart give different ones.
  struct Row {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  // The row with 1 and 1.0 matters most: nlohmann's own == calls them equal, while both checks
  // here must tell them apart.
  const Row rows[] = {
      {R"({"a":[1,{"c":2,"b":3}],"d":"x"})", R"({ "d":"x", "a":[1,{"b":3,"c":2}] })", true},
      {R"({"a":1})", R"({"a":1.0})", false},
      {R"([1,2])", R"([2,1])", false},
      {R"({"a":"1"})", R"({"a":1})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a);
    const auto a = quro_core::kit::parse_strict_ordered(row.a);
    const auto b = quro_core::kit::parse_strict_ordered(row.b);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(canonical_dump(*a).value() == canonical_dump(*b).value(), row.same);
    EXPECT_EQ(quro_core::kit::json_equal(*a, *b), row.same);
    // And the canonical text reads back to an equal value.
    const auto again = quro_core::kit::parse_strict(canonical_dump(*a).value());
    ASSERT_TRUE(again.has_value());
    // Checks against nlohmann's own parse of the source text, not against the value that was
    // dumped.
    EXPECT_TRUE(quro_core::kit::json_equal(*again, json::parse(row.a)));
  }
}

}  // namespace
