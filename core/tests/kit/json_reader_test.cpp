// The quick strict reader against the strict reader: the same texts are
// accepted, and they give the same values with the same number types. Its
// checking read and its read that holds one member back take exactly the
// same texts, and the held member built in its place gives the same value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/json_reader.h"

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

// `read_strict_holding`'s value with the held member built in its place.
std::optional<ordered_json> rebuilt(std::string_view text, const quro_core::kit::Hold& hold,
                                    ParseLimits limits, bool& held) {
  auto read = quro_core::kit::read_strict_holding(text, hold, limits);
  if (!read) return std::nullopt;
  held = !read->held.empty();
  if (held) {
    EXPECT_TRUE(read->value.at(std::string(hold.name)).is_null());
    auto built = quro_core::kit::build_held(read->held, limits);
    EXPECT_TRUE(built.has_value());
    if (!built) return std::nullopt;
    read->value[std::string(hold.name)] = std::move(*built);
  }
  return std::move(read->value);
}

// The holding read, holding back every container member "document" (also
// the text's own member of that name), against the whole read.
void expect_same_holding(std::string_view text, ParseLimits limits,
                         const std::optional<ordered_json>& whole) {
  const ordered_json target = "me";
  const quro_core::kit::Hold holds[] = {
      {.name = "document", .min_bytes = 0, .unless_name = "target", .unless_value = nullptr},
      {.name = "document", .min_bytes = 0, .unless_name = "target", .unless_value = &target},
      {.name = "document", .min_bytes = 64, .unless_name = {}, .unless_value = nullptr},
  };
  for (const auto& hold : holds) {
    bool held = false;
    const auto read = rebuilt(text, hold, limits, held);
    ASSERT_EQ(read.has_value(), whole.has_value()) << "text: " << text << " min " << hold.min_bytes;
    if (whole) {
      EXPECT_EQ(signature(*read), signature(*whole)) << "text: " << text;
    }
  }
}

void expect_same(std::string_view text, ParseLimits limits = {}) {
  const auto strict = parse_strict_ordered(text, limits);
  const auto quick = read_strict_ordered(text, limits);
  ASSERT_EQ(quick.has_value(), strict.has_value()) << "text: " << text;
  if (strict) {
    EXPECT_EQ(signature(*quick), signature(*strict)) << "text: " << text;
  }
  EXPECT_EQ(quro_core::kit::check_strict(text, limits), strict.has_value()) << "text: " << text;
  // The text as a snapshot's document, so the held value is the text itself
  // one level down, with the nesting limit moved along.
  const std::string wrapped = R"({"type":"snapshot","target":"me","document":)" + std::string(text) + "}";
  const ParseLimits deeper{.max_depth = limits.max_depth + 1};
  const auto whole = read_strict_ordered(wrapped, deeper);
  ASSERT_NO_FATAL_FAILURE(expect_same_holding(wrapped, deeper, whole));
  // The text's own member "document", when it has one.
  bool held = false;
  const auto own = rebuilt(text, {.name = "document", .min_bytes = 0, .unless_name = {}, .unless_value = nullptr},
                           limits, held);
  ASSERT_EQ(own.has_value(), quick.has_value()) << "text: " << text;
  if (quick) {
    EXPECT_EQ(signature(*own), signature(*quick)) << "text: " << text;
  }
}

// Short texts at the edges of every rule.
const char* const kEdgeTexts[] = {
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

TEST(JsonQuickReader, AgreesWithTheStrictReaderOnEdgeCases) {
  for (const char* text : kEdgeTexts) expect_same(text);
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

// A large object's names go into a table that grows as the object does:
// a duplicate of the first, a middle and the last name is found right at
// each growth and between them, also when it is spelled with escapes and
// when the names are long enough to live apart from their members; names
// that share a hash slot but differ are kept.
TEST(JsonQuickReader, FindsDuplicatesInLargeObjectsAtEveryGrowthOfTheNameTable) {
  const auto name = [](int i, bool long_names) {
    return (long_names ? "0f8fad5b-d9cb-469f-a165-" : "k") + std::to_string(i);
  };
  for (const bool long_names : {false, true}) {
    for (const int members : {9, 16, 17, 31, 32, 33, 34, 127, 128, 129, 130, 300}) {
      std::string text = "{";
      for (int i = 0; i < members; ++i) text += "\"" + name(i, long_names) + "\":[" + std::to_string(i) + "],";
      for (const int again : {0, members / 2, members - 1}) {
        const std::string repeated = name(again, long_names);
        std::string escaped = repeated;
        escaped.replace(0, 1, repeated[0] == 'k' ? "\\u006b" : "\\u0030");
        ASSERT_NO_FATAL_FAILURE(expect_same(text + "\"" + repeated + "\":1}")) << members << " " << again;
        ASSERT_NO_FATAL_FAILURE(expect_same(text + "\"" + escaped + "\":1}")) << members << " " << again;
        ASSERT_NO_FATAL_FAILURE(expect_same("[" + text + "\"" + repeated + "\":1}]")) << members;
      }
      ASSERT_NO_FATAL_FAILURE(expect_same(text + "\"" + name(members, long_names) + "\":1}")) << members;
      ASSERT_NO_FATAL_FAILURE(expect_same(text + "\"" + name(0, long_names) + "x\":1}")) << members;
    }
  }
}

// Digits are read several at a time: runs of every length up to past two
// such steps, ended by each byte next to the digits in ASCII and by the
// bytes that may follow a number.
TEST(JsonQuickReader, AgreesOnDigitRunsOfEveryLength) {
  const std::string ends[] = {"]", ",0]", ".5]", "e3]", "E-3]", "/]", ":]", "\x7f]", "\xb0]", " ]", ""};
  for (std::size_t length = 1; length <= 20; ++length) {
    std::string digits;
    for (std::size_t i = 0; i < length; ++i) digits.push_back(static_cast<char>('1' + i % 9));
    for (const std::string& end : ends) {
      expect_same("[" + digits + end);
      expect_same("[-" + digits + end);
      expect_same("[0." + digits + end);
      expect_same("[1e" + digits + end);
    }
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

// The kept fuzz corpora are binary records with text inside, JSON-like in
// places; each input is read as it is and with its bytes cut at a few
// places, which turns some into well-formed values.
TEST(JsonQuickReader, AgreesWithTheStrictReaderOnTheFuzzCorpora) {
  const std::filesystem::path corpora = std::filesystem::path(QURO_SOURCE_ROOT) / "fuzz" / "corpus";
  ASSERT_TRUE(std::filesystem::is_directory(corpora)) << corpora;
  std::size_t inputs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpora)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ++inputs;
    ASSERT_NO_FATAL_FAILURE(expect_same(bytes)) << entry.path();
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes[at] != '{' && bytes[at] != '[' && bytes[at] != '"') continue;
      const std::string_view from = std::string_view(bytes).substr(at);
      const std::size_t close = from.find_last_of("}]\"");
      if (close == std::string_view::npos) continue;
      ASSERT_NO_FATAL_FAILURE(expect_same(from.substr(0, close + 1))) << entry.path() << " at " << at;
    }
  }
  EXPECT_GT(inputs, 0u);
}

// Texts whose only fault (or none) sits deep inside a large held member, and
// numbers at the edge of what a checking read lets through without reading.
TEST(JsonQuickReader, HoldingReadFindsFaultsInsideTheHeldMember) {
  const std::string points = [] {
    std::string text = "[";
    for (int i = 0; i < 400; ++i) text += R"({"x":)" + std::to_string(i) + R"(.25,"y":-1e2},)";
    return text;
  }();
  const std::string digits308(308, '9');
  const std::string digits309(309, '9');
  const std::string faults[] = {
      "{\"ok\":true}",
      "{\"x\":1,\"x\":2}",
      "{\"x\":1,\"\\u0078\":2}",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"\\ud800\"}",
      "{\"a\":1e400}",
      "{\"a\":-1e400}",
      "{\"a\":1e-400}",
      "{\"a\":" + digits308 + "}",
      "{\"a\":" + digits309 + "}",
      "{\"a\":" + digits308 + ".5}",
      "{\"a\":" + digits309 + ".5}",
      "{\"a\":-" + digits309 + "}",
      "{\"a\":0." + digits309 + "e-5}",
      "{\"a\":[1,]}",
      "{\"a\":\"\x01\"}",
  };
  for (const std::string& fault : faults) {
    const std::string document = R"({"points":)" + points + fault + "]}";
    const std::string message = R"({"type":"snapshot","target":"peer","document":)" + document +
                                R"(,"connections":{},"room":"r","epoch":"e","term":1})";
    ASSERT_NO_FATAL_FAILURE(expect_same(message)) << fault;
    ASSERT_NO_FATAL_FAILURE(expect_same(document)) << fault;
  }
  // Nesting exactly at the limit inside the held member, and one more.
  for (const std::size_t depth : {128u, 129u}) {
    const std::string nested = std::string(depth - 1, '[') + std::string(depth - 1, ']');
    ASSERT_NO_FATAL_FAILURE(expect_same(R"({"document":)" + nested + "}")) << depth;
  }
}

// A text that arrives `slice` bytes further each time its reader asks for
// more, so that the reader meets the end of what arrived at every point the
// slices fall on, then ends as whole or not.
class Dripping final : public quro_core::kit::ArrivingText {
 public:
  Dripping(std::string_view text, std::size_t slice, bool whole)
      : ArrivingText(text.data()), size_(text.size()), slice_(slice), whole_(whole) {}
  std::size_t wait_beyond(std::size_t seen) const override {
    auto& self = const_cast<Dripping&>(*this);
    const std::size_t next = std::min(size_, seen + slice_);
    if (next > seen) self.arrived(next);
    if (next == size_) self.ended(whole_);
    return ArrivingText::wait_beyond(seen);
  }

 private:
  std::size_t size_;
  std::size_t slice_;
  bool whole_;
};

// `text` read as it arrives, `slice` bytes at a time: as its reader asks
// for more, or (`threaded`) from another thread as fast as it can write.
template <class Read>
auto read_arriving(std::string_view text, std::size_t slice, bool whole, const Read& read, bool threaded = false) {
  if (!threaded) {
    const Dripping dripping(text, slice, whole);
    return read(dripping);
  }
  quro_core::kit::ArrivingText arriving(text.data());
  const std::jthread writer([&] {
    for (std::size_t size = 0; size < text.size();) {
      size = std::min(text.size(), size + slice);
      arriving.arrived(size);
    }
    arriving.ended(whole);
  });
  return read(arriving);
}

void expect_same_arriving(std::string_view text, std::size_t slice, ParseLimits limits = {}, bool threaded = false) {
  const auto whole = read_strict_ordered(text, limits);
  const auto arrived = read_arriving(text, slice, true, [&](const quro_core::kit::ArrivingText& arriving) {
    return read_strict_ordered(arriving, limits);
  }, threaded);
  ASSERT_EQ(arrived.has_value(), whole.has_value()) << "text: " << text << " slice " << slice;
  if (whole) {
    EXPECT_EQ(signature(*arrived), signature(*whole)) << "text: " << text;
  }
  const quro_core::kit::Hold hold{.name = "document", .min_bytes = 0, .unless_name = {}, .unless_value = nullptr};
  const auto held = read_arriving(text, slice, true, [&](const quro_core::kit::ArrivingText& arriving) {
    return quro_core::kit::read_strict_holding(arriving, hold, limits);
  }, threaded);
  const auto held_whole = quro_core::kit::read_strict_holding(text, hold, limits);
  ASSERT_EQ(held.has_value(), held_whole.has_value()) << "text: " << text << " slice " << slice;
  if (held) {
    EXPECT_EQ(signature(held->value), signature(held_whole->value)) << "text: " << text;
    EXPECT_EQ(held->held, held_whole->held) << "text: " << text;
  }
}

// Only strings and numbers can be longer than the stretch a value finds
// ahead of it, so they meet the end of what arrived inside themselves:
// escapes, UTF-8 sequences and digits on each side of that point, and
// every rule's edge arriving a byte at a time.
TEST(JsonQuickReader, ReadsATextAsItArrivesAsItReadsItWhole) {
  for (const char* text : kEdgeTexts) {
    for (const std::size_t slice : {1u, 3u, 64u}) ASSERT_NO_FATAL_FAILURE(expect_same_arriving(text, slice)) << slice;
  }
  ASSERT_NO_FATAL_FAILURE(expect_same_arriving("[[[[]]]]", 1, ParseLimits{.max_depth = 3}));
  ASSERT_NO_FATAL_FAILURE(expect_same_arriving("[[[]]]", 1, ParseLimits{.max_depth = 3}));
  const std::string pieces[] = {"\\ud83d\\ude00", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\\n", "\xff", "\\ud83d"};
  for (const std::size_t run : {4080u, 4095u, 4096u, 9000u}) {
    for (const std::string& piece : pieces) {
      const std::string long_text = "\"" + std::string(run, 'a') + piece + "b\"";
      for (const std::size_t slice : {1u, 5u, 4096u}) {
        ASSERT_NO_FATAL_FAILURE(expect_same_arriving("[" + long_text + "]", slice)) << run;
        ASSERT_NO_FATAL_FAILURE(expect_same_arriving("{" + long_text + ":1,\"document\":[" + long_text + "]}", slice))
            << run;
      }
    }
    const std::string zeros(run, '0');
    for (const std::string& number :
         {"0." + zeros + "1", "1" + zeros, "0." + zeros + "1e-5", "0." + zeros, "-" + zeros, "1" + zeros + "e"}) {
      for (const std::size_t slice : {1u, 7u, 4096u}) {
        ASSERT_NO_FATAL_FAILURE(expect_same_arriving("[" + number + "]", slice)) << run;
        ASSERT_NO_FATAL_FAILURE(expect_same_arriving(number, slice)) << run;
      }
    }
    const std::string spaces(run, ' ');
    ASSERT_NO_FATAL_FAILURE(expect_same_arriving("[" + spaces + "1" + spaces + "," + spaces + "true]" + spaces, 5));
    ASSERT_NO_FATAL_FAILURE(expect_same_arriving("[" + spaces + "1" + spaces + "x", 5));
  }
}

// Numbers of up to 19 digits are read as one integer, and floats among them
// whose digits and power of ten are exact doubles are made with one
// multiplication or division: every edge of that, and the numbers just past
// it that take the general conversion, give the same values and types.
TEST(JsonQuickReader, NumbersReadDirectlyAgreeAtEveryEdge) {
  const char* const numbers[] = {
      // Integers: 19 digits, 20, the ends of int64 and uint64.
      "0", "-0", "7", "9999999999999999999", "10000000000000000000", "99999999999999999999",
      "18446744073709551615", "18446744073709551616", "-9223372036854775807", "-9223372036854775808",
      "-9223372036854775809", "-9999999999999999999", "-10000000000000000000",
      // Digits at 2^53 and one past it, with 16 and 17 digits.
      "9007199254740992.0", "900719925474099.2", "900719925474099.3", "9007199254740993.0",
      "0.9007199254740993", "0.0000000000000001", "0.00000000000000001", "1234567890123456.5",
      // Powers of ten up to 10^22 either way, and one further.
      "1e22", "1e23", "1E+22", "1e-22", "1e-23", "15e-23", "1234567890123456e-22",
      "1234567890123456e-23", "0.5e1", "5e-1", "1.5e-3", "-2.5E2", "-0.0", "-0e5", "0e-400",
      // Exponents with many digits, leading zeros and overflowing ones.
      "1e000000", "1e0000001", "1.0e-0000001", "1e999999", "1e-999999", "1e99999999999999999999",
      // The ends of the doubles: subnormal, smallest normal, largest, and past it.
      "4.9e-324", "2.4e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
      "1.7976931348623159e308", "-1.7976931348623159e308", "0.1", "0.3", "3.14159", "120.5", "80.25",
  };
  for (const char* number : numbers) {
    const std::string text = number;
    ASSERT_NO_FATAL_FAILURE(expect_same(text)) << number;
    ASSERT_NO_FATAL_FAILURE(expect_same("[" + text + "," + text + "]")) << number;
    ASSERT_NO_FATAL_FAILURE(expect_same(R"({"x":)" + text + R"(,"y":[-1,)" + text + "]}")) << number;
    for (const std::size_t slice : {1u, 4u}) {
      ASSERT_NO_FATAL_FAILURE(expect_same_arriving("[" + text + "]", slice)) << number;
    }
  }
}

// Floats of up to 19 digits with a power of ten within 19 either way are
// made exactly in 128-bit integers: their edges (17 to 19 digits, the
// largest digits, the powers at the ends), exact halves between two
// doubles and numbers a hair beside them (which the quick way hands to the
// general conversion), and the first numbers past it give the same values
// as the strict reader.
TEST(JsonQuickReader, LongFloatsReadExactlyAgreeAtEveryEdge) {
  const char* const numbers[] = {
      "1511.561065909078", "1278.0627877093948", "0.12345678901234567", "12345678901234567.0",
      "1234567890123456789e-19", "9999999999999999999e-19", "9999999999999999999e19", "1e-19", "1e19",
      "9999999999999999999.0", "0.9999999999999999999", "999999999999999999.9e-18", "1.8446744073709551615",
      // 2^53 + 1 (halfway between two doubles) with one to four fives more
      // and as many places, and one unit on either side of them.
      "9007199254740993", "4503599627370496.5", "4503599627370496.6", "4503599627370496.4",
      "2251799813685248.25", "2251799813685248.26", "1125899906842624.125", "1125899906842624.124",
      "562949953421312.0625", "562949953421312.0626", "9007199254740995", "9007199254740994.9999",
      "0.5", "2.5e-1", "0.25", "0.0000000000000000005", "0.00000000000000000000",
      // Just past the exact way: 20 digits, a power of 20 or -20 in all.
      "12345678901234567890e-10", "1234567890123456789e-20", "1234567890123456789e1", "1e20", "1e-20",
      "0.1234567890123456789e-1", "123456789012345678.9e2",
  };
  for (const char* number : numbers) {
    const std::string text = number;
    ASSERT_NO_FATAL_FAILURE(expect_same(text)) << number;
    ASSERT_NO_FATAL_FAILURE(expect_same("[-" + text + "," + text + "]")) << number;
  }
  // Random digits, point and power: every rounding the exact way makes is
  // the strict reader's.
  std::mt19937_64 random(17);
  for (int i = 0; i < 8000; ++i) {
    const auto length = static_cast<std::size_t>(1 + random() % 19);
    std::string digits;
    for (std::size_t d = 0; d < length; ++d) digits.push_back(static_cast<char>('0' + random() % 10));
    if (digits.size() > 1 && digits[0] == '0') digits[0] = '1';
    const std::size_t point = random() % (digits.size() + 1);
    std::string number = point == digits.size() ? digits + ".0" : digits.substr(0, point) + "." + digits.substr(point);
    if (point == 0) number = "0" + number;
    if (random() % 2 == 0) number += "e" + std::to_string(static_cast<int>(random() % 41) - 20);
    if (random() % 2 == 0) number = "-" + number;
    ASSERT_NO_FATAL_FAILURE(expect_same(number)) << number;
  }
}

// A text whose writer says it did not come whole (cut short, too long) is
// refused, whatever arrived; one that ends before its value does is refused
// as it would be read whole.
TEST(JsonQuickReader, AnArrivingTextThatEndsRefusedGivesNothing) {
  const std::string text = R"({"type":"snapshot","document":{"ink":[1,2,3]},"connections":{}})";
  const quro_core::kit::Hold hold{.name = "document", .min_bytes = 0, .unless_name = {}, .unless_value = nullptr};
  for (const std::size_t slice : {1u, 1000u}) {
    EXPECT_FALSE(read_arriving(text, slice, false, [](const quro_core::kit::ArrivingText& arriving) {
      return read_strict_ordered(arriving);
    }));
    EXPECT_FALSE(read_arriving(text, slice, false, [&](const quro_core::kit::ArrivingText& arriving) {
      return quro_core::kit::read_strict_holding(arriving, hold);
    }));
    EXPECT_TRUE(read_arriving(text, slice, true, [](const quro_core::kit::ArrivingText& arriving) {
      return read_strict_ordered(arriving);
    }));
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, text.size() / 2, text.size() - 1}) {
      ASSERT_NO_FATAL_FAILURE(expect_same_arriving(std::string_view(text).substr(0, cut), slice)) << cut;
    }
  }
}

// Random broken texts, each arriving a byte at a time, also from a thread
// that writes as its reader reads.
TEST(JsonQuickReader, ReadsMutatedTextsAsTheyArriveAsWhole) {
  std::mt19937_64 random(11);
  const std::string seed =
      R"({"type":"commit","document":{"points":[{"x":1.5,"y":-2e3}],"k":"\u00e9\ud83d\ude00中"},"n":18446744073709551616})";
  static const std::string kAlphabet[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "u", "0", "-", ".", "e",
                                          " ", "\x01", "\xff", "\xc3", "\\ud800", "1e999"};
  for (int round = 0; round < 400; ++round) {
    std::string text = seed;
    const std::size_t at = random() % text.size();
    if (random() % 2 == 0) {
      text.insert(at, kAlphabet[random() % std::size(kAlphabet)]);
    } else {
      text.erase(at, 1 + random() % 3);
    }
    ASSERT_NO_FATAL_FAILURE(expect_same_arriving(text, 1)) << round;
    ASSERT_NO_FATAL_FAILURE(expect_same_arriving(text, 1 + round % 5, {}, /*threaded=*/true)) << round;
  }
}

}  // namespace json_reader_test
