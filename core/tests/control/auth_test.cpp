// Token answers and the saved-login record: reading, checking and applying.
#include "control/auth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kit/json.h"
#include "testkit/results.h"

namespace {

using quro_core::control::auth::apply_token;
using quro_core::control::auth::Saved;
using quro_core::control::auth::Session;
using quro_core::control::auth::Token;
using WallTime = quro_core::kit::WallTime;

// A fixed moment stands in for the clock, so the expiry expectations below are exact sums and no
// test depends on when it runs.
const WallTime kNow{std::chrono::seconds(1'800'000'000)};

// The session before a token arrives. It expired five seconds before kNow, so even the shortest
// accepted lifetime, one second, moves expires_at visibly, and its token strings differ from those
// in the case tables, so an overwritten field shows.
Session old_session() {
  Session session;
  session.access_token = "old-access";
  session.issuer = "https://id.example/";
  session.client_id = "desk";
  session.token_endpoint = "https://id.example/token";
  session.refresh_token = "old-refresh";
  session.expires_at = kNow - std::chrono::seconds(5);
  session.persistent = true;
  return session;
}

// from_json judges presence and JSON type, not meaning. access_token and token_type must be
// strings. expires_in may be missing or null, but otherwise must be a non-negative integer, so -1,
// 1.5 and "300" are refused. Unknown members are ignored whatever their type, as the numeric scope
// shows.
TEST(TokenAnswer, ReadsOnlyTheShapeOfAToken) {
  struct Case {
    const char* json;
    bool readable;
  };
  const Case cases[] = {
      {R"({"access_token":"a","token_type":"bearer"})", true},
      {R"({"access_token":"a","token_type":"bearer","expires_in":null,"refresh_token":null})", true},
      {R"({"access_token":"a","token_type":"bearer","expires_in":0,"id_token":"x","scope":1})", true},
      {R"({"access_token":"","token_type":""})", true},  // emptiness is apply_token's to judge
      {R"({"token_type":"bearer"})", false},
      {R"({"access_token":"a"})", false},
      {R"({"access_token":1,"token_type":"bearer"})", false},
      {R"({"access_token":"a","token_type":"bearer","expires_in":-1})", false},
      {R"({"access_token":"a","token_type":"bearer","expires_in":1.5})", false},
      {R"({"access_token":"a","token_type":"bearer","expires_in":"300"})", false},
      {R"({"access_token":"a","token_type":"bearer","refresh_token":5})", false},
      {R"(["access_token"])", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = quro_core::kit::parse_strict(c.json);
    // The rejected rows are valid JSON too, so a false result comes from from_json and not from a
    // syntax error. The assertion also has to precede the dereference of value.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(Token::from_json(*value).has_value(), c.readable);
  }
}

// A token is applied whole or not at all. The rows fix the accepted ranges: a lifetime of 1 to
// 86400 seconds, tokens of 1 to 16384 bytes, and a type equal to "bearer" apart from letter case,
// with no trimming of blanks.
TEST(TokenAnswer, AppliesOrRefusesBeforeChangingAnything) {
  const std::string longest(16384, 't');
  const std::string too_long(16385, 't');
  struct Case {
    const char* name;
    Token token;
    std::optional<std::string> message;  // none: applied
    long lifetime;                       // seconds, when applied
    // The refresh token expected after success: an answer without one keeps "old-refresh", an
    // answer with "r2" replaces it. Refused rows leave this empty because their branch doesn't
    // read it.
    std::string refresh_after;
  };
  // A zero lifetime is readable to from_json yet refused here. UINT64_MAX doesn't fit a signed
  // 64-bit count of seconds, so the range has to be checked before any time arithmetic. The last
  // row is wrong in both type and refresh token, and its message shows which check runs first.
  const Case cases[] = {
      {"lifetime defaults to 300", {"new", "bearer", std::nullopt, std::nullopt}, {}, 300, "old-refresh"},
      {"type in any case", {"new", "Bearer", 60, std::nullopt}, {}, 60, "old-refresh"},
      {"type in capitals", {"new", "BEARER", 60, "r2"}, {}, 60, "r2"},
      {"shortest lifetime", {"new", "bearer", 1, std::nullopt}, {}, 1, "old-refresh"},
      {"longest lifetime", {"new", "bearer", 86400, std::nullopt}, {}, 86400, "old-refresh"},
      {"longest tokens", {longest, "bearer", 10, longest}, {}, 10, longest},
      {"zero lifetime", {"new", "bearer", 0, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"lifetime over a day", {"new", "bearer", 86401, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"huge lifetime", {"new", "bearer", UINT64_MAX, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"other type", {"new", "mac", 60, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"type with a blank", {"new", "bearer ", 60, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"type with a no-break space", {"new", "bearer\xc2\xa0", 60, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"empty type", {"new", "", 60, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"empty access token", {"", "bearer", 60, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"access token too long", {too_long, "bearer", 60, std::nullopt}, "登录凭证格式无效", 0, ""},
      {"empty refresh token", {"new", "bearer", 60, ""}, "刷新凭证格式无效", 0, ""},
      {"refresh token too long", {"new", "bearer", 60, too_long}, "刷新凭证格式无效", 0, ""},
      {"access checks come first", {"new", "mac", 60, ""}, "登录凭证格式无效", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each row keeps an applied token from leaking into the next one.
    Session session = old_session();
    auto applied = apply_token(session, c.token, kNow);
    if (c.message) {
      EXPECT_EQ(quro_test::message_of(applied), *c.message);
      // The rows with a bad refresh token carry a valid access token, so these checks fail if
      // apply_token stores the access part before it has judged the refresh part.
      EXPECT_EQ(session.access_token, "old-access");
      EXPECT_EQ(session.refresh_token, std::optional<std::string>("old-refresh"));
      EXPECT_EQ(session.expires_at, old_session().expires_at);
    } else {
      ASSERT_TRUE(applied.has_value()) << applied.error();
      EXPECT_EQ(session.access_token, c.token.access_token);
      // The lifetime counts from the time passed in, not from the old expiry: 300 gives kNow +
      // 300, where extending the old value would give kNow + 295.
      EXPECT_EQ(session.expires_at, kNow + std::chrono::seconds(c.lifetime));
      EXPECT_EQ(session.refresh_token, std::optional<std::string>(c.refresh_after));
      // Who the session belongs to never changes with a token.
      EXPECT_EQ(session.issuer, "https://id.example/");
      EXPECT_EQ(session.client_id, "desk");
      EXPECT_TRUE(session.persistent);
    }
  }
}

TEST(SavedLogin, WritesCompactJsonInFixedOrder) {
  struct Case {
    Saved saved;
    const char* expected;
  };
  const Case cases[] = {
      {{"https://id.example/", "desk", "r1"}, R"({"issuer":"https://id.example/","client":"desk","refresh":"r1"})"},
      {{"", "", ""}, R"({"issuer":"","client":"","refresh":""})"},
      {{"urn:quendix:email", "客户端", "a\"b\\c\n\x01"},
       "{\"issuer\":\"urn:quendix:email\",\"client\":\"客户端\",\"refresh\":\"a\\\"b\\\\c\\n\\u0001\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto text = c.saved.to_json();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.expected);
    // And it reads back as the same record.
    auto read = Saved::from_json(*quro_core::kit::parse_strict(*text));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->issuer, c.saved.issuer);
    EXPECT_EQ(read->client, c.saved.client);
    EXPECT_EQ(read->refresh, c.saved.refresh);
  }
  // The byte 0xff can't occur in UTF-8, so the record can't be written as JSON and the caller gets
  // an error result. The blank after \xff matters: a hex digit there would be read as part of the
  // escape.
  EXPECT_EQ(quro_test::message_of((Saved{"x", "y", "bad \xff byte"}).to_json()), "无法保存登录");
}

// Members are found by name, so their order is free and extra ones are ignored. Unlike the refresh
// token in a Token, a null refresh is refused here, since a saved login needs all three strings.
TEST(SavedLogin, ReadsAllThreeMembers) {
  struct Case {
    const char* json;
    bool readable;
  };
  const Case cases[] = {
      {R"({"issuer":"i","client":"c","refresh":"r"})", true},
      {R"({"refresh":"r","client":"c","issuer":"i","access":"never kept"})", true},
      {R"({"issuer":"i","client":"c"})", false},
      {R"({"issuer":"i","refresh":"r"})", false},
      {R"({"client":"c","refresh":"r"})", false},
      {R"({"issuer":"i","client":"c","refresh":null})", false},
      {R"({"issuer":1,"client":"c","refresh":"r"})", false},
      {R"(["i","c","r"])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Saved::from_json(*quro_core::kit::parse_strict(c.json)).has_value(), c.readable);
  }
}

}  // namespace
