// The quick strict reader against the strict reader: the same texts are
// accepted, and they give the same values with the same number types.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace json_reader_test {

using nlohmann::ordered_json;
using quro_core::kit::ParseLimits;
using quro_core::kit::parse_strict_ordered;
using quro_core::kit::read_strict_ordered;

// The value's shape with every number's type: dumps alone do not tell a
// signed 0 from an unsigned one.
std::string signature(const ordered_json& value) {
  std::string out;
  switch (value.type()) {
    case ordered_json::value_t::object:
      out = "{";
      for (const auto& [key, member] : value.items()) out += key + ":" + signature(member) + ",";
      return out + "}";
    case ordered_json::value_t::array:
      out = "[";
      for (const auto& element : value) out += signature(element) + ",";
      return out + "]";
    case ordered_json::value_t::number_integer:
      return "i" + value.dump();
    case ordered_json::value_t::number_unsigned:
      return "u" + value.dump();
    case ordered_json::value_t::number_float:
      return "f" + value.dump();
    default:
      return value.dump();
  }
}

void expect_same(std::string_view text, ParseLimits limits = {}) {
  const auto strict = parse_strict_ordered(text, limits);
  const auto quick = read_strict_ordered(text, limits);
  ASSERT_EQ(quick.has_value(), strict.has_value()) << "text: " << text;
  if (strict) {
    EXPECT_EQ(signature(*quick), signature(*strict)) << "text: " << text;
  }
}

TEST(JsonQuickReader, AgreesWithTheStrictReaderOnEdgeCases) {
  const char* const texts[] = {
      "", " ", "\xEF\xBB\xBF{}", "{}", "[]", " [ 1 , 2 ] ", "0", "-0", "-", "01", "1.", ".5", "1e", "1e+",
      "1.5e-3", "1E400", "-1e400", "1e-400", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890", "+1",
      "true", "tru", "falsey", "null", "nul", "\"a\"", "\"\\u0061\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"",
      "\"\\ude00\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"", "\"\\x\"", "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
      "\"\x01\"", "\"\x7f\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
      "\"\xe4\xb8\xad\"", "\"\xe4\xb8\"", "\"\\u00\"", "\"\\uZZZZ\"", "\"unterminated",
      "{\"a\":1,\"a\":2}", "{\"a\":1,\"\\u0061\":2}", "{\"a\":1,}", "[1,]", "[1 2]", "{\"a\" 1}", "{1:2}",
      "{\"a\":1}x", "{}\0", "// c\n{}", "/* c */ {}", "[1]\n", "\t{\"k\":[true,false,null]}\r\n",
      "{\"a\":{\"b\":{\"c\":[]}}}", "\"\\u0000\"", "[\"\\u0000\"]", "1.0", "-1.25E+2", "0e0", "-0.0",
  };
  for (const char* text : texts) expect_same(text);
  expect_same(std::string("{}\0junk", 7));
  // Exactly the nesting limit, and one more.
  expect_same("[[[]]]", ParseLimits{.max_depth = 3});
  expect_same("[[[[]]]]", ParseLimits{.max_depth = 3});
  expect_same("{\"a\":{\"b\":{}}}", ParseLimits{.max_depth = 3});
  expect_same("{\"a\":{\"b\":{\"c\":1}}}", ParseLimits{.max_depth = 2});
  expect_same("1", ParseLimits{.max_depth = 0});
  expect_same("[]", ParseLimits{.max_depth = 0});
}

TEST(JsonQuickReader, AgreesOnBigObjectsWithLateDuplicates) {
  for (const int members : {7, 8, 9, 40}) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    expect_same(text + "\"k0\":1}");
    expect_same(text + "\"k" + std::to_string(members - 1) + "\":1}");
    expect_same(text + "\"new\":1}");
  }
}

// Texts of random values, many of them broken by a random edit.
TEST(JsonQuickReader, AgreesWithTheStrictReaderOnMutatedTexts) {
  std::mt19937_64 random(5);
  static const std::string kAlphabet[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "u", "0", "1", "-", "+", ".",
                                          "e", "E", " ", "\n", "t", "n", "\x01", "\xff", "\xc3", "\xa9",
                                          "\\ud800", "\\udc00", "\\u0041", "9999999999999999999999", "1e999"};
  const std::string seeds[] = {
      R"({"type":"commit","sequence":12,"body":{"points":[{"x":1.5,"y":-2e3},{"x":0,"y":18446744073709551615}]},"text":"中文\n\"q\""})",
      R"([{"a":[],"b":{},"c":null,"d":true,"e":false,"f":-0,"g":0.1,"h":"\u00e9\ud83d\ude00"}])",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":{"k0":[1,2,3]}})",
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % std::size(seeds)];
    const int edits = static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0:
          text.insert(at, kAlphabet[random() % std::size(kAlphabet)]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + random() % 3);
          break;
        default:
          if (at < text.size()) text.replace(at, 1, kAlphabet[random() % std::size(kAlphabet)]);
      }
    }
    ASSERT_NO_FATAL_FAILURE(expect_same(text)) << round;
  }
}

}  // namespace json_reader_test
