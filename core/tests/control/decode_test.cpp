// Turning answers into records or finished messages: the status and body
// table, the 200-character cut, and the body caps as they play out over a
// real connection.
#include "control/decode.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kit/json.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

using nlohmann::json;
using quro_core::Result;
using quro_core::control::decode;
using quro_core::control::HttpAnswer;

constexpr const char* kExpired = "登录已过期，请重新登录";
constexpr const char* kForbidden = "没有此操作权限";
constexpr const char* kChanged = "数据已改变，请刷新后重试";
constexpr const char* kUnavailable = "服务暂时无法完成请求";

// A record type with one required member, as the service's records have.
struct Named {
  std::string name;
  static Result<Named> from_json(const json& value) {
    Named named;
    QURO_TRY(named.name, quro_core::kit::get_string(value, "name"));
    return named;
  }
};

HttpAnswer answer(long status, std::string body, bool over_cap = false) {
  HttpAnswer made;
  made.status = status;
  made.body = std::move(body);
  made.over_cap = over_cap;
  return made;
}

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The JSON value of a success, or the message, as one comparable text.
std::string outcome(const Result<json>& decoded) {
  return decoded ? "json " + decoded->dump() : "message " + decoded.error();
}

TEST(Decode, StatusAndBodyGiveRecordOrMessage) {
  struct Case {
    long status;
    std::string body;
    bool over_cap;
    std::string expected;  // "json ..." or "message ..."
  };
  const Case cases[] = {
      // Successes: exactly one strict JSON document.
      {200, R"({"a":1})", false, R"(json {"a":1})"},
      {201, "[]", false, "json []"},
      {299, " 1 ", false, "json 1"},
      {200, "null", false, "json null"},
      {200, R"({"message":"not an error"})", false, R"(json {"message":"not an error"})"},
      {200, "", false, std::string("message ") + quro_test::kBadFormat},
      {204, "", false, std::string("message ") + quro_test::kBadFormat},
      {200, "   ", false, std::string("message ") + quro_test::kBadFormat},
      {200, "not json", false, std::string("message ") + quro_test::kBadFormat},
      {200, R"({"a":1} x)", false, std::string("message ") + quro_test::kBadFormat},
      {200, R"({"a":1,"a":2})", false, std::string("message ") + quro_test::kBadFormat},
      {200, "\xef\xbb\xbf{}", false, std::string("message ") + quro_test::kBadFormat},
      {200, R"({"a":1})", true, std::string("message ") + quro_test::kBadFormat},
      // Errors: the service's string "message" whatever the status.
      {401, "<html><body>Unauthorized</body></html>", false, std::string("message ") + kExpired},
      {401, R"({"message":"令牌已吊销"})", false, "message 令牌已吊销"},
      {403, R"({"message":5})", false, std::string("message ") + kForbidden},
      {403, R"({"message":{"text":"x"}})", false, std::string("message ") + kForbidden},
      {403, R"(["message"])", false, std::string("message ") + kForbidden},
      {403, R"({"message":null})", false, std::string("message ") + kForbidden},
      {400, R"({"message":" 请求无效 "})", false, "message  请求无效 "},
      {400, R"({"Message":"case matters"})", false, std::string("message ") + kUnavailable},
      {400, R"({"error":{"message":"nested"}})", false, std::string("message ") + kUnavailable},
      {500, R"({"message":"a","message":"b"})", false, std::string("message ") + kUnavailable},
      {500, R"({"message":"cut short")", false, std::string("message ") + kUnavailable},
      {500, R"({"message":"over the cap"})", true, std::string("message ") + kUnavailable},
      {418, " {\"message\":\"茶壶\"}\n", false, "message 茶壶"},
      {302, R"({"message":"moved"})", false, "message moved"},
      // Errors without a usable message: the status decides.
      {400, R"({"message":""})", false, std::string("message ") + kUnavailable},
      {409, R"({"message":"   "})", false, std::string("message ") + kChanged},
      {403, "{\"message\":\" \\t\\n\\r\"}", false, std::string("message ") + kForbidden},
      {401, R"({"message":"\u3000\u00a0"})", false, std::string("message ") + kExpired},
      {409, "", false, std::string("message ") + kChanged},
      {401, "", false, std::string("message ") + kExpired},
      {403, "", false, std::string("message ") + kForbidden},
      {404, "", false, std::string("message ") + kUnavailable},
      {302, "", false, std::string("message ") + kUnavailable},
      {503, "", false, std::string("message ") + kUnavailable},
      {100, "", false, std::string("message ") + kUnavailable},
      {199, "{}", false, std::string("message ") + kUnavailable},
      {300, "", false, std::string("message ") + kUnavailable},
      {402, "", false, std::string("message ") + kUnavailable},
      {405, "", false, std::string("message ") + kUnavailable},
      {408, "", false, std::string("message ") + kUnavailable},
      {429, "", false, std::string("message ") + kUnavailable},
      {500, "Internal Server Error", false, std::string("message ") + kUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.body << (c.over_cap ? " (over cap)" : ""));
    EXPECT_EQ(outcome(decode<json>(answer(c.status, c.body, c.over_cap))), c.expected);
  }
}

TEST(Decode, ReadsTypedRecordsStrictly) {
  struct Case {
    long status;
    const char* body;
    std::optional<std::string> name;  // none: quro_test::kBadFormat
  };
  const Case cases[] = {
      {200, R"({"name":"甲"})", "甲"},
      {200, R"({"name":"甲","unknown":[1,2]})", "甲"},
      {200, R"({})", std::nullopt},
      {200, R"({"name":1})", std::nullopt},
      {200, R"({"name":null})", std::nullopt},
      {200, R"([{"name":"甲"}])", std::nullopt},
      {200, "null", std::nullopt},
      {204, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Result<Named> decoded = decode<Named>(answer(c.status, c.body));
    if (c.name) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error();
      EXPECT_EQ(decoded->name, *c.name);
    } else {
      EXPECT_EQ(quro_test::message_of(decoded), quro_test::kBadFormat);
    }
  }
  // An error answer keeps its own message whatever the record type.
  EXPECT_EQ(quro_test::message_of(decode<Named>(answer(409, R"({"message":"已被修改"})"))), "已被修改");
}

TEST(Decode, OrderedValuesKeepTheServicesMemberOrder) {
  const auto value = decode<nlohmann::ordered_json>(answer(200, R"({"z":1,"a":{"y":2,"b":3}})"));
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value->dump(), R"({"z":1,"a":{"y":2,"b":3}})");
  EXPECT_EQ(decode<nlohmann::ordered_json>(answer(200, R"({"a":1,"a":2})")).error(), quro_core::control::kBadAnswerFormat);
  EXPECT_EQ(decode<nlohmann::ordered_json>(answer(404, R"({"message":"没有"})")).error(), "没有");
}

TEST(Decode, CutsMessagesToTwoHundredCharacters) {
  struct Case {
    std::string message;
    std::string expected;
  };
  const Case cases[] = {
      {repeat("错", 250), repeat("错", 200)},
      {repeat("错", 200), repeat("错", 200)},
      {repeat("错", 201), repeat("错", 200)},
      {repeat("e", 250), repeat("e", 200)},
      {repeat("e", 199) + "错误", repeat("e", 199) + "错"},
      {repeat("e", 199) + "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", repeat("e", 199) + "\xf0\x9f\x98\x80"},
      {repeat("\xc3\xa9", 300), repeat("\xc3\xa9", 200)},
      {"短", "短"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    const std::string body = json{{"message", c.message}}.dump();
    EXPECT_EQ(quro_test::message_of(decode<json>(answer(500, body))), c.expected);
  }
}

// The caps as the client's agent applies them to what really arrives. The
// service gzips large answers on the way, so this also shows that the caps
// count the bytes after decoding.
class DecodeOverTheWire : public quro_test::ServiceFixture {};

// A fault answering a JSON document of exactly `bytes` bytes: ["xxx..."]
// or, with a message, {"message":"...","pad":"xxx..."}.
quro_test::Fault sized_answer(int status, std::size_t bytes, std::optional<std::string> message = std::nullopt) {
  quro_test::Fault fault("/v1/records");
  fault.times(1).status(status);
  if (!message) return fault.padded_body("[\"", "x", bytes - 4, "\"]");
  const std::string head = "{\"message\":\"" + *message + "\",\"pad\":\"";
  return fault.padded_body(head, "x", bytes - head.size() - 2, "\"}");
}

TEST_F(DecodeOverTheWire, CapsSuccessAtNineAndErrorsAtSixteenKibibytes) {
  constexpr std::size_t kSuccessCap = 9 * 1024 * 1024;
  constexpr std::size_t kErrorCap = 16 * 1024;
  struct Case {
    const char* name;
    quro_test::Fault fault;
    std::string expected;
  };
  const Case cases[] = {
      {"success at the cap", sized_answer(200, kSuccessCap), "json"},
      {"success one byte over", sized_answer(200, kSuccessCap + 1), std::string("message ") + quro_test::kBadFormat},
      {"success far over", sized_answer(201, kSuccessCap + 1024 * 1024), std::string("message ") + quro_test::kBadFormat},
      {"error at the cap", sized_answer(500, kErrorCap, "看得到"), "message 看得到"},
      {"error one byte over is not looked into", sized_answer(500, kErrorCap + 1, "看不到"),
       std::string("message ") + kUnavailable},
      {"large error that is not JSON",
       quro_test::Fault("/v1/records").times(1).status(409).padded_body("", "<", 20'000, ""),
       std::string("message ") + kChanged},
  };
  auto client = signed_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control().add_fault(c.fault);
    Result<json> decoded = client.request<json>("GET", "v1/records");
    std::string got = decoded ? "json" : "message " + decoded.error();
    EXPECT_EQ(got, c.expected);
    if (decoded) {
      EXPECT_EQ(decoded->at(0).get_ref<const std::string&>().size(), kSuccessCap - 4);
    }
  }
}

}  // namespace
