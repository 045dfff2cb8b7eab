#include "kit/json_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace {

namespace access = quro_core::kit::json_access;

// Status and room records come from other processes: only JSON true is a
// flag, and only a whole number of at least 0 a count, whatever else a
// sender wrote in their place.
// A reader that tells "unsaid" from false takes a JSON bool alone too.
TEST(JsonAccess, FlagIsJsonTrueAlone) {
  const auto record = nlohmann::ordered_json::parse(
      R"({"on": true, "off": false, "one": 1, "text": "true", "null": null, "list": [true]})");
  struct Case {
    const char* key;
    bool wanted;
    std::optional<bool> said;
  };
  for (const Case& c : {Case{"on", true, true}, Case{"off", false, false}, Case{"one", false, std::nullopt},
                        Case{"text", false, std::nullopt}, Case{"null", false, std::nullopt},
                        Case{"list", false, std::nullopt}, Case{"missing", false, std::nullopt}}) {
    EXPECT_EQ(access::flag(record, c.key), c.wanted) << c.key;
    EXPECT_EQ(access::flag(nlohmann::json(record), c.key), c.wanted) << c.key;
    EXPECT_EQ(access::boolean_member(record, c.key), c.said) << c.key;
    EXPECT_EQ(access::boolean_member(nlohmann::json(record), c.key), c.said) << c.key;
  }
  EXPECT_FALSE(access::flag(nlohmann::json::array({true}), "on"));
  EXPECT_FALSE(access::flag(nlohmann::json(true), "on"));
  EXPECT_EQ(access::boolean_member(nlohmann::json(true), "on"), std::nullopt);
}

TEST(JsonAccess, WholeMemberTakesWholeNumbersOfAtLeastZero) {
  const auto record = nlohmann::json::parse(
      R"({"zero": 0, "signed": 7, "big": 18446744073709551615, "negative": -1, "float": 2.0, "text": "2", "flag": true})");
  struct Case {
    const char* key;
    std::optional<std::uint64_t> wanted;
  };
  for (const Case& c : {Case{"zero", 0}, Case{"signed", 7}, Case{"big", UINT64_MAX}, Case{"negative", std::nullopt},
                        Case{"float", std::nullopt}, Case{"text", std::nullopt}, Case{"flag", std::nullopt},
                        Case{"missing", std::nullopt}}) {
    EXPECT_EQ(access::whole_member(record, c.key), c.wanted) << c.key;
  }
  EXPECT_EQ(access::whole_member(nlohmann::json::array({1}), "zero"), std::nullopt);
}

}  // namespace
