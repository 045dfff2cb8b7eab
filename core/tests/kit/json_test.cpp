/*
 * Pins down strict JSON parsing, typed member access and JSON equality with tables of inputs and
 * expected outcomes. The parsing tests mostly run the same text through parse_strict and
 * parse_strict_ordered, which must agree; nlohmann's own parser serves as the reference for valid
 * text. The access tests are typed, so they run once with json and once with ordered_json over the
 * same record. A reader for a small record then shows the getters chained together, with a failing
 * member's message passed on unchanged. Messages and their positions are compared as text, so
 * rewording one in the library means changing rows here.
 */
#include "kit/json.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::kit::json_equal;
using quro_core::kit::parse_strict;
using quro_core::kit::parse_strict_ordered;
using quro_core::kit::ParseLimits;

// A plain substring search, so an empty part matches any text; a row that expects a refusal needs
// a real message part.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Both entry points must give the same verdict and the same message.
void expect_refused(std::string_view text, std::string_view message_part, ParseLimits limits = {}) {
  const auto plain = parse_strict(text, limits);
  const auto ordered = parse_strict_ordered(text, limits);
  // These two checks must come before error() is read, which has a meaning only for a refused
  // text. ASSERT leaves just this helper, so the calling test goes on with its next row.
  ASSERT_FALSE(plain.has_value());
  ASSERT_FALSE(ordered.has_value());
  EXPECT_TRUE(contains(plain.error(), message_part)) << plain.error();
  // The part is looked for in the plain message alone; full equality here carries the check over
  // to the ordered one.
  EXPECT_EQ(ordered.error(), plain.error());
}

// A depth of 3 gives [[[]]], so the deepest bracket opens at position 3. That makes the position
// in a depth message equal to the count of brackets opened.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A depth of 2 gives {"a":{"a":1}}. The innermost value is a number, so it adds no level of its
// own and the depth equals the count of braces.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t level = 0; level < depth; ++level) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

// An object with members k0..k{count-1}, optionally followed by a second
// member named k{repeat}.
std::string members_text(std::size_t count, std::optional<std::size_t> repeat) {
  // With count 3 and repeat 1 the text is {"k0":0,"k1":1,"k2":2,"k1":true}. The repeat has to be
  // below count to be a duplicate, and count must be at least 1 when it is given, since the added
  // member starts with a comma.
  std::string text = "{";
  for (std::size_t at = 0; at < count; ++at) {
    if (at > 0) text += ',';
    text += fmt::format("\"k{}\":{}", at, at);
  }
  if (repeat) text += fmt::format(",\"k{}\":true", *repeat);
  text += '}';
  return text;
}

TEST(JsonParseStrict, ReadsValidDocumentsWithNlohmannTypes) {
  struct Row {
    std::string_view text;
    // The type is written by hand as well as taken from the reference parser, because json_equal
    // lets signed and unsigned integers match and would not notice a swap between them.
    json::value_t type;
  };
  // The integer rows sit on the edges of the 64-bit types. 18446744073709551615 is 2^64-1 and
  // still unsigned, while one more no longer fits and becomes a float. A minus sign gives the
  // signed type even for -0. The tiny 1e-400 is accepted, unlike the huge 1e400 among the refused
  // rows.
  const Row rows[] = {
      {"null", json::value_t::null},
      {" true ", json::value_t::boolean},
      {"\n\t\r false", json::value_t::boolean},
      {"0", json::value_t::number_unsigned},
      {"-0", json::value_t::number_integer},
      {"5", json::value_t::number_unsigned},
      {"-5", json::value_t::number_integer},
      {"18446744073709551615", json::value_t::number_unsigned},
      {"-9223372036854775808", json::value_t::number_integer},
      {"18446744073709551616", json::value_t::number_float},
      {"5.0", json::value_t::number_float},
      {"1e2", json::value_t::number_float},
      {"-1.5E-3", json::value_t::number_float},
      {"1e-400", json::value_t::number_float},
      {"\"\"", json::value_t::string},
      {"\"课程：高等数学 ✓ 𝄞\"", json::value_t::string},
      {"\"\\u0041\\n\\\"\\\\\\/\\ud834\\udd1e\"", json::value_t::string},
      {"[]", json::value_t::array},
      {"[1,\"a\",null,[{}]]", json::value_t::array},
      {"{}", json::value_t::object},
      {"{\"a\":{\"a\":{\"a\":[]}},\"b\":[{\"a\":1},{\"a\":2}]}", json::value_t::object},
      {"{\"\":1,\"A\":2,\"a\":3}", json::value_t::object},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The reference parser throws on bad text, so a row added here has to be valid for nlohmann
    // too.
    const json expected = json::parse(row.text);
    const auto plain = parse_strict(row.text);
    // An ASSERT in this loop ends the whole test, so the rows after a refused one are not run.
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(plain->type(), row.type);
    EXPECT_TRUE(json_equal(*plain, expected));
    const auto ordered = parse_strict_ordered(row.text);
    ASSERT_TRUE(ordered.has_value()) << ordered.error();
    EXPECT_EQ(ordered->type(), row.type);
    // The dumped text is compared because it shows member order, which json_equal ignores.
    EXPECT_EQ(ordered->dump(), ordered_json::parse(row.text).dump());
  }
}

TEST(JsonParseStrict, RefusesMalformedDocuments) {
  struct Row {
    std::string_view name;
    // An owning string with an explicit length where needed: std::string("{}\0", 3) keeps the zero
    // byte, while building it from the bare literal would stop in front of that byte and test a
    // valid document.
    std::string text;
    // A part of the message is enough; expect_refused looks for it anywhere in the text.
    std::string_view message;
  };
  const Row rows[] = {
      {"empty", "", "empty input"},
      {"only white space", " \n\t\r ", "empty input"},
      {"byte order mark", "\xEF\xBB\xBF{}", "byte order mark before the value at 1"},
      {"truncated object", "{\"a\":", "unexpected end of input"},
      {"truncated array", "[1,2", "unexpected end of input"},
      {"truncated string", "\"abc", "missing closing quote"},
      {"truncated literal", "tru", "invalid literal"},
      {"truncated escape", "\"\\u12\"", "'\\u' must be followed by 4 hex digits"},
      {"trailing value", "1 2", "trailing content after the value at 3"},
      {"trailing object", "{\"a\":1}{\"b\":2}", "trailing content after the value at 8"},
      {"trailing garbage", "{} x", "trailing content after the value at 4"},
      {"trailing bracket", "[]]", "trailing content after the value at 3"},
      {"trailing zero byte", std::string("{}\0", 3), "trailing content after the value at 3"},
      {"zero byte then more", std::string("[1] \0[2]", 8), "trailing content after the value at 5"},
      {"zero byte inside", std::string("[1,\0]", 5), "unexpected end of input"},
      {"zero byte in string", std::string("\"a\0\"", 4), "control character U+0000"},
      {"leading zero", "01", "trailing content after the value at 2"},
      {"duplicate at top", "{\"a\":1,\"a\":2}", "duplicate member \"a\" at 10"},
      {"duplicate after others", "{\"a\":1,\"b\":2,\"a\":1}", "duplicate member \"a\" at 16"},
      {"duplicate nested", "{\"x\":{\"b\":1,\"b\":2}}", "duplicate member \"b\" at 15"},
      {"duplicate in array element", "[{\"k\":1},{\"k\":1,\"k\":2}]", "duplicate member \"k\""},
      {"duplicate through escape", "{\"a\":1,\"\\u0061\":2}", "duplicate member \"a\" at 15"},
      {"duplicate empty name", "{\"\":1,\"\":2}", "duplicate member \"\" at 8"},
      {"duplicate with null values", "{\"a\":null,\"a\":null}", "duplicate member \"a\""},
      {"stray byte FF", "\"\xff\"", "ill-formed UTF-8 byte at 2"},
      {"overlong slash", "\"\xc0\xaf\"", "ill-formed UTF-8 byte"},
      {"encoded surrogate", "\"\xed\xa0\x80\"", "ill-formed UTF-8 byte"},
      {"above U+10FFFF", "\"\xf4\x90\x80\x80\"", "ill-formed UTF-8 byte"},
      {"cut sequence", "\"\xe4\xb8\"", "ill-formed UTF-8 byte"},
      {"bad byte in name", "{\"\xff\":1}", "ill-formed UTF-8 byte"},
      {"lone high surrogate", "\"\\ud800\"", "surrogate U+D800..U+DBFF must be followed by U+DC00"},
      {"high surrogate then letter", "\"\\ud800\\u0041\"", "surrogate U+D800..U+DBFF"},
      {"lone low surrogate", "\"\\udc00\"", "surrogate U+DC00..U+DFFF must follow U+D800"},
      {"raw control character", "\"a\tb\"", "control character U+0009"},
      {"single quotes", "'a'", "invalid literal"},
      {"comment", "// note\n1", "invalid literal"},
      {"trailing comma in array", "[1,]", "unexpected ']'"},
      {"trailing comma in object", "{\"a\":1,}", "unexpected '}'"},
      {"bare name", "{a:1}", "invalid literal"},
      {"NaN", "NaN", "invalid literal"},
      {"plus sign", "+1", "invalid literal"},
      {"number overflow", "1e400", "number overflow parsing '1e400'"},
      {"negative overflow", "[-1e400]", "number overflow"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_refused(row.text, row.message);
  }
}

// A message may end up in logs or in other text, so it has to be plain ASCII whatever bytes the
// input held, and bounded in length whatever names it held.
TEST(JsonParseStrict, MessagesStayShortAndFreeOfRefusedBytes) {
  // The bad bytes stand in a lone string, in an array element and in a member name, three places
  // from which a message could pick them up.
  for (const std::string text : {"\"\xff\"", "[1, \"\xc0\xaf\"]", "{\"\xed\xa0\x80\":1}"}) {
    const auto result = parse_strict(text);
    ASSERT_FALSE(result.has_value());
    // The cast matters where char is signed: a byte such as 0xFF would be negative there and pass
    // the comparison.
    for (const char c : result.error()) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // nlohmann puts its exception name in front of its messages and quotes the last token it read,
    // which would bring the refused bytes back. Neither part may come through.
    EXPECT_FALSE(contains(result.error(), "json.exception")) << result.error();
    EXPECT_FALSE(contains(result.error(), "last read")) << result.error();
  }
  // The name alone is 300 bytes, so staying below 120 proves that the message cuts it, and the
  // dots show that the cut is marked.
  const std::string long_name(300, 'n');
  const auto result = parse_strict("{\"" + long_name + "\":1,\"" + long_name + "\":2}");
  ASSERT_FALSE(result.has_value());
  EXPECT_LT(result.error().size(), 120u) << result.error();
  EXPECT_TRUE(contains(result.error(), "...")) << result.error();
  const auto escaped = parse_strict("{\"a\\\"\\n\":1,\"a\\\"\\n\":2}");
  ASSERT_FALSE(escaped.has_value());
  EXPECT_TRUE(contains(escaped.error(), "duplicate member \"a\\\"\\u000a\"")) << escaped.error();
}

TEST(JsonParseStrict, RefusesEveryCutOfAValidDocument) {
  // Both documents are containers, so no shorter prefix is complete. A bare number would not do
  // here: 12 cut after one byte is the valid document 1.
  const std::string documents[] = {
      "{\"id\":\"a1\",\"lessons\":[{\"n\":1},{\"n\":2.5e3}],\"ok\":true,\"x\":null}",
      "[\"课程\",-12,{\"\":[]},\"\\ud834\\udd1e\",false]",
  };
  for (const std::string& document : documents) {
    // The whole text has to pass first; otherwise its cuts could be refused for a fault that has
    // nothing to do with cutting.
    ASSERT_TRUE(parse_strict(document).has_value());
    ASSERT_TRUE(parse_strict_ordered(document).has_value());
    // Starts at the empty text and stops one byte short of the whole. Cuts fall on bytes, so some
    // land inside a multi-byte character, an escape, a literal or a number.
    for (std::size_t cut = 0; cut < document.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_FALSE(parse_strict(document.substr(0, cut)).has_value());
      EXPECT_FALSE(parse_strict_ordered(document.substr(0, cut)).has_value());
    }
  }
}

TEST(JsonParseStrict, DepthCountsOpenContainers) {
  struct Row {
    std::string text;
    std::size_t max_depth;
    bool accepted;
  };
  // Depth is the number of containers open at once. [{"a":[{"b":[]}]}] opens five inside one
  // another, so a limit of 5 takes it and 4 does not. Siblings do not add up: [[1],[2],[3]] needs
  // 2. A scalar opens nothing and passes with a limit of 0, where even [] is refused.
  const Row rows[] = {
      {nested_arrays(128), 128, true},
      {nested_arrays(129), 128, false},
      {nested_objects(128), 128, true},
      {nested_objects(129), 128, false},
      {"[{\"a\":[{\"b\":[]}]}]", 5, true},
      {"[{\"a\":[{\"b\":[]}]}]", 4, false},
      {"\"deep\"", 0, true},
      {"[]", 0, false},
      {"[[1],[2],[3]]", 2, true},
      {"[[1],[2],[[3]]]", 2, false},
  };
  for (const Row& row : rows) {
    // Cut to 40 characters so that a failure in a deep row does not print hundreds of brackets.
    SCOPED_TRACE(row.text.substr(0, 40));
    SCOPED_TRACE(row.max_depth);
    const ParseLimits limits{.max_depth = row.max_depth};
    EXPECT_EQ(parse_strict(row.text, limits).has_value(), row.accepted);
    EXPECT_EQ(parse_strict_ordered(row.text, limits).has_value(), row.accepted);
  }
  // The default is 128, and the message names the bracket that went too far.
  expect_refused(nested_arrays(129), "nesting deeper than 128 at 129");
  // The third bracket is byte 6 because the spaces count as well. The text is also unfinished, so
  // this row shows that the depth is checked when a bracket opens, before the missing end is
  // noticed.
  expect_refused(" [ [ [", "nesting deeper than 2 at 6", {.max_depth = 2});
  // A hostile nesting stops at the limit, long before the end of the text.
  expect_refused(std::string(1'000'000, '['), "nesting deeper than 128 at 129");
}

TEST(JsonParseStrict, FindsDuplicatesInObjectsOfEverySize) {
  // Sizes around the switch from scanning to the hash index of ordered
  // objects, and a big one; the repeated name is the first, a middle and the
  // last earlier member.
  for (const std::size_t count : {1u, 2u, 7u, 8u, 9u, 16u, 17u, 100u, 20'000u}) {
    SCOPED_TRACE(count);
    // The same members without a repeat have to be accepted first, which rules out a false clash
    // between names such as k1 and k10.
    const std::string unique = members_text(count, std::nullopt);
    const auto plain = parse_strict(unique);
    const auto ordered = parse_strict_ordered(unique);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    ASSERT_TRUE(ordered.has_value()) << ordered.error();
    EXPECT_EQ(plain->size(), count);
    // The ordered size is asserted because the lines below read the first and the last member,
    // which an empty object does not have.
    ASSERT_EQ(ordered->size(), count);
    // Checked on the ordered value alone: the plain one sorts its names, so there k10 comes before
    // k2 and the last member need not be the last one written.
    EXPECT_EQ(ordered->begin().key(), "k0");
    EXPECT_EQ((--ordered->end()).key(), fmt::format("k{}", count - 1));
    // For 100 members this repeats k0, k50 and k99. For 1 and 2 members some of the three
    // positions coincide, which merely runs a case again.
    for (const std::size_t repeat : {std::size_t{0}, count / 2, count - 1}) {
      SCOPED_TRACE(repeat);
      // The closing quote in the expected part keeps k1 from matching a message about k10.
      expect_refused(members_text(count, repeat), fmt::format("duplicate member \"k{}\"", repeat));
    }
  }
}

TEST(JsonParseStrict, OrderedObjectsKeepTextOrderAndFreshIndexes) {
  // The names b, a, B are in no sorted order, and neither are z and y inside, so getting the input
  // back unchanged proves that text order is kept on both levels.
  const auto ordered = parse_strict_ordered("{\"b\":1,\"a\":{\"z\":1,\"y\":2},\"B\":3}");
  ASSERT_TRUE(ordered.has_value()) << ordered.error();
  EXPECT_EQ(ordered->dump(), "{\"b\":1,\"a\":{\"z\":1,\"y\":2},\"B\":3}");
  // Sibling objects at one depth reuse the level's index storage: the names
  // of a big first object must not count as taken in the next one.
  const std::string siblings = "[" + members_text(40, std::nullopt) + "," +
                               members_text(40, std::nullopt) + "," +
                               members_text(3, std::nullopt) + "]";
  EXPECT_TRUE(parse_strict_ordered(siblings).has_value());
  // The outer k0 and k1 also occur inside both inner objects. Names have to be kept apart between
  // a parent and its child as well as between the two children.
  const std::string nested = "{\"k0\":" + members_text(20, std::nullopt) +
                             ",\"k1\":" + members_text(20, std::nullopt) + "}";
  EXPECT_TRUE(parse_strict_ordered(nested).has_value());
}

// ---- typed access ----

template <class Json>
class JsonTypedAccess : public testing::Test {
 protected:
  // One member for each kind of value and for the edges of the integer types: umax is 2^64-1 and
  // imin is -2^63. The member digits holds a number in quotes, which must not be converted. It is
  // const, so the tests cannot disturb it and looking up a name cannot insert one.
  const Json record = Json::parse(R"({
    "s": "课程", "empty": "", "digits": "1",
    "i": -5, "u": 5, "zero": 0, "umax": 18446744073709551615,
    "imin": -9223372036854775808,
    "f": 1.5, "whole": 2.0,
    "t": true, "no": false, "n": null,
    "o": {"x": 1}, "a": [1, 2]
  })");
};
using JsonTypes = testing::Types<json, ordered_json>;
TYPED_TEST_SUITE(JsonTypedAccess, JsonTypes);

// Each getter as one signature, with its value written as text.
template <class Json>
using Getter = std::function<Result<std::string>(const Json&, std::string_view)>;

// The getters return different types, so a table cannot hold them directly. text_of wraps a getter
// in a function that passes an error on and turns a value into text, choosing the conversion at
// compile time from the value type.
template <class Json>
Getter<Json> getter_named(std::string_view name) {
  using namespace quro_core::kit;
  const auto text_of = [](auto read) -> Getter<Json> {
    return [read](const Json& object, std::string_view key) -> Result<std::string> {
      auto value = read(object, key);
      // The error is passed on untouched, so the rows see the exact message of the getter.
      if (!value) return quro_core::fail(value.error());
      if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) {
        return *value;
      } else if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>) {
        return std::string(*value ? "true" : "false");
      } else if constexpr (std::is_arithmetic_v<std::decay_t<decltype(*value)>>) {
        return fmt::format("{}", *value);
      } else {
        // Objects and arrays arrive in a wrapper, and get() leads to the JSON value inside. The
        // dump is compact, so the rows spell it without spaces, as in {"x":1}.
        return value->get().dump();
      }
    };
  };
  if (name == "string") return text_of(get_string<Json>);
  if (name == "int64") return text_of(get_int64<Json>);
  if (name == "uint64") return text_of(get_uint64<Json>);
  if (name == "double") return text_of(get_double<Json>);
  if (name == "bool") return text_of(get_bool<Json>);
  if (name == "object") return text_of(get_object<Json>);
  // The fallback serves "array", the one remaining name that the rows use.
  return text_of(get_array<Json>);
}

TYPED_TEST(JsonTypedAccess, RequiredMembersHaveExactTypes) {
  struct Row {
    std::string_view getter;
    std::string_view key;
    std::string_view value;  // empty: refused with `error`
    std::string_view error;
  };
  // Types are not converted, with one exception: get_double also takes integers. 2.0 is refused as
  // an integer although it is whole. Signed and unsigned storage does not matter as long as the
  // value fits: 5 reads as int64, while umax exceeds 2^63-1 and gets a message about the range. A
  // null is a wrong type here and not a missing member.
  const Row rows[] = {
      {"string", "s", "课程", ""},
      {"string", "empty", "", ""},
      {"string", "i", "", "member \"i\" must be a string"},
      {"string", "n", "", "member \"n\" must be a string"},
      {"string", "missing", "", "member \"missing\" is missing"},
      {"int64", "i", "-5", ""},
      {"int64", "u", "5", ""},
      {"int64", "imin", "-9223372036854775808", ""},
      {"int64", "umax", "", "member \"umax\" must be an integer in the signed 64-bit range"},
      {"int64", "f", "", "member \"f\" must be an integer"},
      {"int64", "whole", "", "member \"whole\" must be an integer"},
      {"int64", "digits", "", "member \"digits\" must be an integer"},
      {"int64", "t", "", "member \"t\" must be an integer"},
      {"int64", "n", "", "member \"n\" must be an integer"},
      {"uint64", "u", "5", ""},
      {"uint64", "zero", "0", ""},
      {"uint64", "umax", "18446744073709551615", ""},
      {"uint64", "i", "", "member \"i\" must be a non-negative integer"},
      {"uint64", "f", "", "member \"f\" must be a non-negative integer"},
      {"double", "f", "1.5", ""},
      {"double", "whole", "2", ""},
      {"double", "i", "-5", ""},
      {"double", "u", "5", ""},
      {"double", "t", "", "member \"t\" must be a number"},
      {"double", "digits", "", "member \"digits\" must be a number"},
      {"bool", "t", "true", ""},
      {"bool", "no", "false", ""},
      {"bool", "zero", "", "member \"zero\" must be a boolean"},
      {"bool", "n", "", "member \"n\" must be a boolean"},
      {"object", "o", "{\"x\":1}", ""},
      {"object", "a", "", "member \"a\" must be an object"},
      {"object", "n", "", "member \"n\" must be an object"},
      {"array", "a", "[1,2]", ""},
      {"array", "o", "", "member \"o\" must be an array"},
      {"array", "missing", "", "member \"missing\" is missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", row.getter, row.key));
    const auto result = getter_named<TypeParam>(row.getter)(this->record, row.key);
    // The branch depends on error and not on value, because the row for the member "empty" expects
    // success with an empty string.
    if (row.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, row.value);
    } else {
      ASSERT_FALSE(result.has_value()) << *result;
      EXPECT_EQ(result.error(), row.error);
    }
  }
}

TYPED_TEST(JsonTypedAccess, OptionalMembersTreatAbsentAndNullAlike) {
  using namespace quro_core::kit;
  // The fixture's base class depends on the type parameter, so its member needs this-> to be
  // found; the reference saves repeating that. Being a reference also keeps the addresses compared
  // below those of the fixture's own members.
  const TypeParam& record = this->record;
  EXPECT_EQ(get_optional_string(record, "s").value(), std::optional<std::string>("课程"));
  EXPECT_EQ(get_optional_string(record, "missing").value(), std::nullopt);
  EXPECT_EQ(get_optional_string(record, "n").value(), std::nullopt);
  // Optional covers a member that is absent or null. One that is present with another type is
  // still an error, so bad data does not pass for missing data.
  EXPECT_EQ(get_optional_string(record, "i").error(), "member \"i\" must be a string");
  EXPECT_EQ(get_optional_int64(record, "i").value(), std::optional<std::int64_t>(-5));
  EXPECT_EQ(get_optional_int64(record, "n").value(), std::nullopt);
  EXPECT_EQ(get_optional_int64(record, "f").error(), "member \"f\" must be an integer");
  EXPECT_EQ(get_optional_uint64(record, "u").value(), std::optional<std::uint64_t>(5));
  EXPECT_EQ(get_optional_uint64(record, "i").error(),
            "member \"i\" must be a non-negative integer");
  EXPECT_EQ(get_optional_double(record, "u").value(), std::optional<double>(5.0));
  EXPECT_EQ(get_optional_double(record, "missing").value(), std::nullopt);
  EXPECT_EQ(get_optional_bool(record, "no").value(), std::optional<bool>(false));
  EXPECT_EQ(get_optional_bool(record, "s").error(), "member \"s\" must be a boolean");
  // Objects and arrays come back as pointers, and comparing addresses proves that they lead into
  // the record itself and not to a copy. Such a pointer is good only while the record lives.
  EXPECT_EQ(get_optional_object(record, "o").value(), &record["o"]);
  // A null pointer plays the part that an empty optional has for the scalar getters.
  EXPECT_EQ(get_optional_object(record, "n").value(), nullptr);
  EXPECT_EQ(get_optional_object(record, "a").error(), "member \"a\" must be an object");
  EXPECT_EQ(get_optional_array(record, "a").value(), &record["a"]);
  EXPECT_EQ(get_optional_array(record, "missing").value(), nullptr);
  EXPECT_EQ(get_optional_array(record, "o").error(), "member \"o\" must be an array");
}

TYPED_TEST(JsonTypedAccess, RefusesLookupsInValuesThatAreNotObjects) {
  using namespace quro_core::kit;
  // Reading from something other than an object is an error for the optional getters too. Taking
  // it as absent would hide that the surrounding value has the wrong shape, and this includes a
  // surrounding null.
  const std::string message = "member \"id\" read from a value that is not an object";
  for (const char* text : {"null", "[]", "\"id\"", "1"}) {
    SCOPED_TRACE(text);
    const TypeParam value = TypeParam::parse(text);
    EXPECT_EQ(get_string(value, "id").error(), message);
    EXPECT_EQ(get_optional_string(value, "id").error(), message);
    EXPECT_EQ(get_optional_object(value, "id").error(), message);
  }
}

struct Lesson {
  std::string id;
  std::int64_t minutes = 0;
  // Empty both when the member is absent and when it is null; the two cannot be told apart
  // afterwards.
  std::optional<std::string> note;
  // The number of entries in the array, not the entries.
  std::size_t materials = 0;
};

// A record reader as the service client writes them: one line per member.
Result<Lesson> read_lesson(const json& record) {
  using namespace quro_core::kit;
  Lesson lesson;
  // A failed getter ends the function with its error, so the members after it are not read. When
  // several members are bad, the first one in this order decides the message.
  QURO_TRY(lesson.id, get_string(record, "id"));
  QURO_TRY(lesson.minutes, get_int64(record, "minutes"));
  QURO_TRY(lesson.note, get_optional_string(record, "note"));
  // Bound by reference because just the size is needed. The finished Lesson keeps nothing that
  // points into the record, so it may outlive it.
  QURO_TRY(const json& materials, get_array(record, "materials"));
  lesson.materials = materials.size();
  return lesson;
}

TEST(JsonTypedAccessReader, ComposesIntoRecordReaders) {
  struct Row {
    std::string_view text;
    std::string_view error;  // empty: read
  };
  // Members the reader does not ask for, such as extra, are ignored. Both 45.5 and the quoted "45"
  // are refused, with the same message, so nothing is rounded or converted on the way.
  const Row rows[] = {
      {R"({"id":"l1","minutes":45,"materials":[1,2],"extra":{"ignored":true}})", ""},
      {R"({"id":"l1","minutes":45,"note":null,"materials":[]})", ""},
      {R"({"id":"l1","minutes":45.5,"materials":[]})", "member \"minutes\" must be an integer"},
      {R"({"id":"l1","minutes":"45","materials":[]})", "member \"minutes\" must be an integer"},
      {R"({"minutes":45,"materials":[]})", "member \"id\" is missing"},
      {R"({"id":"l1","minutes":45,"note":1,"materials":[]})", "member \"note\" must be a string"},
      {R"({"id":"l1","minutes":45})", "member \"materials\" is missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto record = parse_strict(row.text);
    // The text has to parse before the reader is tried; a refusal at this stage would say nothing
    // about the reader.
    ASSERT_TRUE(record.has_value()) << record.error();
    const auto lesson = read_lesson(*record);
    if (row.error.empty()) {
      ASSERT_TRUE(lesson.has_value()) << lesson.error();
      EXPECT_EQ(lesson->id, "l1");
      EXPECT_EQ(lesson->minutes, 45);
    } else {
      ASSERT_FALSE(lesson.has_value());
      EXPECT_EQ(lesson.error(), row.error);
    }
  }
}

// ---- equality ----

TEST(JsonEqual, ComparesByTypeAndValueWithoutMemberOrder) {
  struct Row {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const std::string big_forward = members_text(30, std::nullopt);
  // The same thirty members written from k29 down to k0. The last one written closes the object
  // where the others add a comma.
  std::string big_backward = "{";
  for (int at = 29; at >= 0; --at) {
    big_backward += fmt::format("\"k{}\":{}{}", at, at, at > 0 ? "," : "}");
  }
  std::string big_changed = big_backward;
  // The pattern "k7":7 is six characters long, and its opening quote keeps it from matching inside
  // k17 or k27. One value out of thirty then differs, which a comparison of sizes or names alone
  // would miss.
  big_changed.replace(big_changed.find("\"k7\":7"), 6, "\"k7\":8");
  // The rows hold views, so the three big strings have to be declared before them and stay
  // unchanged. An integer never equals a float here, even for 1 and 1.0, while -0.0 equals 0.0.
  // Array order counts and member order does not.
  const Row rows[] = {
      {"null", "null", true},
      {"null", "false", false},
      {"true", "true", true},
      {"true", "1", false},
      {"1", "1", true},
      {"1", "1.0", false},
      {"1.0", "1.0", true},
      {"1.0", "1", false},
      {"1", "\"1\"", false},
      {"-0.0", "0.0", true},
      {"0.1", "0.1", true},
      {"0.1", "0.2", false},
      {"-5", "-5", true},
      {"-1", "18446744073709551615", false},
      {"\"a\"", "\"a\"", true},
      {"\"a\"", "\"A\"", false},
      {"\"\\u00e9\"", "\"é\"", true},
      {"[1,2]", "[1,2]", true},
      {"[1,2]", "[2,1]", false},
      {"[1,2]", "[1,2,3]", false},
      {"[]", "{}", false},
      {"{\"a\":1,\"b\":[true]}", "{\"b\":[true],\"a\":1}", true},
      {"{\"a\":1}", "{\"a\":1.0}", false},
      {"{\"a\":1}", "{\"a\":1,\"b\":null}", false},
      {"{\"a\":1}", "{\"b\":1}", false},
      {"{\"a\":{\"x\":[1,{\"y\":2,\"z\":3}]}}", "{\"a\":{\"x\":[1,{\"z\":3,\"y\":2}]}}", true},
      {big_forward, big_backward, true},
      {big_forward, big_changed, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} vs {}", row.a.substr(0, 40), row.b.substr(0, 40)));
    // Parsed by nlohmann directly, so a fault in the strict parser cannot show up as a fault in
    // equality.
    const json a = json::parse(row.a);
    const json b = json::parse(row.b);
    EXPECT_EQ(json_equal(a, b), row.equal);
    // Both directions are tried because a comparison that walks only the members of its first
    // argument would accept {"a":1} against {"a":1,"b":null} one way round.
    EXPECT_EQ(json_equal(b, a), row.equal);
    const ordered_json ordered_a = ordered_json::parse(row.a);
    const ordered_json ordered_b = ordered_json::parse(row.b);
    EXPECT_EQ(json_equal(ordered_a, ordered_b), row.equal);
    EXPECT_EQ(json_equal(ordered_b, ordered_a), row.equal);
  }
}

TEST(JsonEqual, SignedAndUnsignedIntegersMeetOnTheirValue) {
  // Text gives unsigned 5; a program writing 5 gives signed 5.
  const json from_text = json::parse("5");
  ASSERT_TRUE(from_text.is_number_unsigned());
  EXPECT_TRUE(json_equal(from_text, json(5)));
  EXPECT_TRUE(json_equal(json(5), from_text));
  EXPECT_TRUE(json_equal(json(std::int64_t{0}), json(std::uint64_t{0})));
  // Converted to unsigned 64-bit, -1 becomes exactly this maximum, so a comparison by plain
  // conversion would call the two equal. The sign has to be looked at first.
  EXPECT_FALSE(json_equal(json(std::int64_t{-1}), json(std::numeric_limits<std::uint64_t>::max())));
  EXPECT_FALSE(json_equal(json(std::numeric_limits<std::uint64_t>::max()), json(std::int64_t{-1})));
  EXPECT_FALSE(json_equal(json(5), json(5.0)));
  // The 7 from text is unsigned and the one from the program is signed, so the rule has to hold
  // inside arrays and objects too.
  EXPECT_TRUE(json_equal(json::parse("{\"n\":[7]}"), json{{"n", {7}}}));
  // NaN, which no JSON text holds, equals nothing, not even itself.
  const json nan = std::numeric_limits<double>::quiet_NaN();
  // The same object stands on both sides, so a shortcut that treats equal addresses as equal
  // values would fail here.
  EXPECT_FALSE(json_equal(nan, nan));
}

}  // namespace
