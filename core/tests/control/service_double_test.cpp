// The local test service behaves as the real classroom service would where
// the client's tests rely on it: bearer tokens, the token endpoint with
// rotating refresh tokens, idempotency keys, and the fault switches and
// request log the tests steer it with.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/http.h"
#include "testkit/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::control::HttpAgent;
using quro_core::control::HttpAnswer;
using quro_core::control::HttpRequest;
using quro_test::Fault;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Requests go out as plain HTTP through agent_ instead of through a Client, so a test can leave a
// header out, send a malformed one or post a body that is not JSON. Sessions, faults and the
// request log come from control(), which talks to the same service.
class ServiceDouble : public quro_test::ServiceFixture {
 protected:
  // The path has no leading slash because service().url() already ends in one: "v1/records"
  // arrives as "/v1/records".
  HttpAnswer send(std::string method, std::string path, Headers headers = {},
                  std::optional<std::string> body = std::nullopt) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = service().url() + path;
    request.headers = std::move(headers);
    request.body = std::move(body);
    auto answer = agent_->send(request);
    // A transport failure is recorded here without ending the test, since an ASSERT cannot be used
    // in a function that returns a value. The caller then gets a default HttpAnswer.
    EXPECT_TRUE(answer.has_value()) << path;
    return answer.value_or(HttpAnswer{});
  }

  // Parsing runs without exceptions, so a body that is not JSON yields a discarded value, which is
  // no object. The raw body then comes back in parentheses, and a failed comparison shows what the
  // service really sent.
  static std::string message(const HttpAnswer& answer) {
    json body = json::parse(answer.body, nullptr, false);
    return body.is_object() && body.contains("message") ? body["message"].get<std::string>() : "(" + answer.body + ")";
  }

  // The form is sent as given, so a caller has to encode reserved characters itself.
  HttpAnswer renew(const std::string& form) {
    return send("POST", "oidc/token", {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
  }

  std::shared_ptr<HttpAgent> agent_ = HttpAgent::create();
};

TEST_F(ServiceDouble, ChecksBearerTokensOnTheApi) {
  quro_test::MintOptions expired;
  // With no lifetime the token is already expired when the service first sees it, which tells
  // "expired" from "unknown" without waiting.
  expired.lifetime = 0s;
  const std::string valid = control().mint_session().access_token;
  const std::string stale = control().mint_session(expired).access_token;
  struct Case {
    std::optional<std::string> authorization;
    int status;
    const char* message;
    const char* challenge;
  };
  // A missing header gets a challenge without an error code, a malformed one gets invalid_request,
  // and an unknown or expired token gets invalid_token, those two differing only in the message.
  // The last row shows that the scheme's case does not matter.
  const Case cases[] = {
      {std::nullopt, 401, "缺少访问令牌，请先登录", "Bearer realm=\"quroclass\""},
      {"Basic dXNlcjpwdw==", 401, "访问令牌格式无效", "Bearer realm=\"quroclass\", error=\"invalid_request\""},
      {"Bearer", 401, "访问令牌格式无效", "Bearer realm=\"quroclass\", error=\"invalid_request\""},
      {"Bearer at-unknown", 401, "访问令牌无效", "Bearer realm=\"quroclass\", error=\"invalid_token\""},
      {"Bearer " + stale, 401, "访问令牌已过期", "Bearer realm=\"quroclass\", error=\"invalid_token\""},
      {"Bearer " + valid, 200, "", ""},
      {"bearer " + valid, 200, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authorization.value_or("none"));
    Headers headers;
    // The row without a value sends no Authorization header at all, which is a different case from
    // an empty one.
    if (c.authorization) headers.emplace_back("Authorization", *c.authorization);
    HttpAnswer answer = send("GET", "v1/records", headers);
    EXPECT_EQ(answer.status, c.status);
    // Rows that expect 200 leave message and challenge empty, and these are not compared.
    if (c.status == 401) {
      EXPECT_EQ(message(answer), c.message);
      EXPECT_EQ(answer.header("www-authenticate"), c.challenge);
    }
  }
  // Open routes need no token.
  EXPECT_EQ(send("GET", "v1/auth/config").status, 200);
}

TEST_F(ServiceDouble, RenewsWithRotatingRefreshTokens) {
  quro_test::MintOptions mint;
  // This value must come back as expires_in in the renewal answer below.
  mint.renewed_lifetime = 900s;
  const quro_test::MintedSession minted = control().mint_session(mint);
  EXPECT_EQ(minted.token_endpoint, service().url() + "oidc/token");
  EXPECT_EQ(minted.issuer, service().url() + "oidc");
  // The prefix ends right after "refresh_token=", so each use only appends a token.
  const std::string form = "grant_type=refresh_token&client_id=quroclass-desktop&refresh_token=";

  // This uses up the minted refresh token. The first refusal row below sends the same token again
  // and relies on that.
  HttpAnswer renewed = renew(form + *minted.refresh_token);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_EQ(renewed.header("cache-control"), "no-store");
  const json token = json::parse(renewed.body);
  EXPECT_EQ(token.at("token_type"), "Bearer");
  EXPECT_EQ(token.at("expires_in"), 900);
  const std::string access = token.at("access_token");
  const std::string next = token.at("refresh_token");
  EXPECT_NE(next, *minted.refresh_token);
  EXPECT_EQ(send("GET", "v1/records", {{"Authorization", "Bearer " + access}}).status, 200);
  // The old access token stays good until it expires.
  EXPECT_EQ(send("GET", "v1/records", {{"Authorization", "Bearer " + minted.access_token}}).status, 200);

  struct Case {
    const char* name;
    HttpAnswer answer;
    const char* error;
  };
  // The requests are sent while this array is being initialised, in row order, so the service has
  // handled them before the loop checks the first answer. The "another client" row sends the still
  // valid token under a foreign client_id, so the client is what gets it refused.
  const Case cases[] = {
      {"used refresh token", renew(form + *minted.refresh_token), "invalid_grant"},
      {"unknown refresh token", renew(form + "rt-unknown"), "invalid_grant"},
      {"another client", renew("grant_type=refresh_token&client_id=other&refresh_token=" + next), "invalid_grant"},
      {"another grant", renew("grant_type=password&username=x"), "unsupported_grant_type"},
      {"code without verifier", renew("grant_type=authorization_code&code=x"), "invalid_request"},
      {"no refresh token", renew("grant_type=refresh_token&client_id=quroclass-desktop"), "invalid_request"},
      {"not a form",
       send("POST", "oidc/token", {{"Content-Type", "application/json"}},
            json{{"grant_type", "refresh_token"}, {"refresh_token", next}}.dump()),
       "invalid_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer.status, 400);
    EXPECT_EQ(json::parse(c.answer.body).at("error"), c.error);
  }
  // Refusals cost nothing: the current refresh token still works.
  EXPECT_EQ(renew(form + next).status, 200);
}

TEST_F(ServiceDouble, HonoursIdempotencyKeys) {
  const Headers auth{{"Authorization", "Bearer " + control().mint_session().access_token},
                     {"Content-Type", "application/json"}};
  // Each call copies auth and adds one key, so the requests share a user and differ only in key,
  // path and body.
  const auto with_key = [&](std::string key) {
    Headers headers = auth;
    headers.emplace_back("Idempotency-Key", std::move(key));
    return headers;
  };
  // This answer is the reference: the replay below must return its body byte for byte.
  HttpAnswer first = send("POST", "v1/records", with_key("k-1"), R"({"title":"a"})");
  ASSERT_EQ(first.status, 201) << first.body;

  struct Case {
    const char* name;
    HttpAnswer answer;
    int status;
    std::string body;  // the exact body, or the message when it starts with "message "
  };
  // Key k-1 is bound to the first request, so another body or another method and path under it
  // gives 422. The other refusals are 400 and concern the request itself: no key, a key with a
  // space, or a body that is an array.
  const Case cases[] = {
      {"the same request again", send("POST", "v1/records", with_key("k-1"), R"({"title":"a"})"), 201, first.body},
      {"another body", send("POST", "v1/records", with_key("k-1"), R"({"title":"b"})"), 422,
       "message 该幂等键已用于另一个请求"},
      {"another path", send("PUT", "v1/records/x", with_key("k-1"), R"({"title":"a"})"), 422,
       "message 该幂等键已用于另一个请求"},
      {"no key", send("POST", "v1/records", auth, R"({"title":"a"})"), 400, "message 写入请求缺少 Idempotency-Key"},
      {"a key with a blank", send("POST", "v1/records", with_key("k 2"), R"({"title":"a"})"), 400,
       "message Idempotency-Key 格式无效"},
      {"not a JSON object", send("POST", "v1/records", with_key("k-3"), "[1]"), 400,
       "message 请求内容必须是 JSON 对象"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer.status, c.status);
    // The prefix chooses the comparison. "message X" compares only the message of a refusal; any
    // other text is the whole body, which must also carry the replay header.
    if (c.body.starts_with("message ")) {
      EXPECT_EQ("message " + message(c.answer), c.body);
    } else {
      EXPECT_EQ(c.answer.body, c.body);
      EXPECT_EQ(c.answer.header("idempotent-replayed"), "true");
    }
  }
  // The replay created nothing, and keys belong to their user.
  HttpAnswer all = send("GET", "v1/records", auth);
  // Of the POST requests so far only the first created a record, so one item is listed.
  EXPECT_EQ(json::parse(all.body).at("items").size(), 1u);
  Headers someone_else{{"Authorization", "Bearer " + control().mint_session().access_token},
                       {"Idempotency-Key", "k-1"}};
  // The same key k-1 with a different title gives 201 here, where the first user got 422.
  EXPECT_EQ(send("POST", "v1/records", someone_else, R"({"title":"z"})").status, 201);

  // A refused revision is an answer like any other: stored and replayed.
  EXPECT_EQ(send("PUT", "v1/records/rec-1", with_key("k-4"), R"({"revision":7})").status, 409);
  // Revision 7 does not match the record, and the same key returns the same 409.
  EXPECT_EQ(send("PUT", "v1/records/rec-1", with_key("k-4"), R"({"revision":7})").status, 409);
  // The refused writes left the record at revision 1, so naming 1 is accepted and the answer
  // carries revision 2. A new key is needed because k-4 is bound to its refusal.
  HttpAnswer updated = send("PUT", "v1/records/rec-1", with_key("k-5"), R"({"revision":1,"title":"c"})");
  EXPECT_EQ(updated.status, 200);
  EXPECT_EQ(json::parse(updated.body).at("revision"), 2);
}

TEST_F(ServiceDouble, FaultSwitchesAnswerInPlaceOfTheApi) {
  const Headers auth{{"Authorization", "Bearer " + control().mint_session().access_token}};
  // The count matters for the order below: the next two GET requests use this fault up, and the
  // third reaches the API.
  control().add_fault(Fault("/v1/records").method("GET").times(2).status(503).message("维护中"));
  control().add_fault(Fault("/v1/lists").status(418).body("tea").content_type("text/plain").header("X-Why", "test"));
  // The body is built as head, repeated filler and tail: "[" and 5000 times "0," and "0]", which
  // is still a valid JSON array.
  control().add_fault(Fault("/v1/nowhere").times(1).status(299).padded_body("[", "0,", 5000, "0]"));

  HttpAnswer first = send("GET", "v1/records", auth);
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(message(first), "维护中");
  EXPECT_EQ(send("GET", "v1/records").status, 503) << "a fault stands in front of the token check";
  EXPECT_EQ(send("GET", "v1/records", auth).status, 200) << "used up after two";
  EXPECT_EQ(send("POST", "v1/records", auth, "{}").status, 400) << "only GET was faulted";

  HttpAnswer tea = send("GET", "v1/lists/any");
  EXPECT_EQ(tea.status, 418);
  EXPECT_EQ(tea.body, "tea");
  EXPECT_EQ(tea.header("content-type"), "text/plain");
  EXPECT_EQ(tea.header("x-why"), "test");
  EXPECT_EQ(send("GET", "v1/lists/any").status, 418) << "no count: until cleared";

  HttpAnswer padded = send("GET", "v1/nowhere");
  EXPECT_EQ(padded.status, 299) << "a fault answers even where no route is";
  // 1 byte of head, 5000 fillers of 2 bytes and 2 bytes of tail make 10003.
  EXPECT_EQ(padded.body.size(), 1 + 2 * 5000 + 2u);

  EXPECT_EQ(send("GET", "healthz").status, 200) << "the probe is never faulted";
  control().clear_faults();
  // With the faults gone the request reaches the token check, and 401 is the API's own answer to a
  // missing token.
  EXPECT_EQ(send("GET", "v1/lists/any").status, 401);

  // A suffix narrows the prefix to paths with an id in the middle.
  control().add_fault(Fault("/v1/lists/").suffix("/items").status(409).message("冲突"));
  EXPECT_EQ(send("GET", "v1/lists/a/items").status, 409);
  // The path has the prefix and contains "items" but does not end in "/items", so the fault passes
  // it by.
  EXPECT_EQ(send("GET", "v1/lists/items-a").status, 401) << "only paths that end so";
  control().clear_faults();

  // A delay alone slows the answer without changing it.
  control().add_fault(Fault("/v1/auth").times(1).delay(400ms));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(send("GET", "v1/auth/config").status, 200);
  // Only a lower bound is checked, since an upper one would depend on how busy the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
}

TEST_F(ServiceDouble, LogsRequestsAsTheyArrived) {
  send("PUT", "v1/records/a%20b?x=1+2&y=%2F", {{"Authorization", "Bearer t"}, {"Idempotency-Key", "k"},
                                               {"Content-Type", "application/json"}},
       R"({"a":"课"})");
  send("GET", "nothing/here");
  send("GET", "healthz");
  control().mint_session();

  const auto logged = control().requests();
  // Four calls were made, but the healthz probe and the minting leave no entry. The unknown route
  // does, even though nothing serves it.
  ASSERT_EQ(logged.size(), 2u) << "probes and test control are not logged";
  EXPECT_EQ(logged[0].method, "PUT");
  // The target is kept undecoded: %20, + and %2F stand as they were sent.
  EXPECT_EQ(logged[0].target, "/v1/records/a%20b?x=1+2&y=%2F");
  EXPECT_EQ(logged[0].authorization, "Bearer t");
  EXPECT_EQ(logged[0].idempotency_key, "k");
  EXPECT_EQ(logged[0].content_type, "application/json");
  // The length counts bytes: 8 ASCII characters plus 3 bytes of UTF-8 for the one Chinese
  // character.
  EXPECT_EQ(logged[0].content_length, "11");
  EXPECT_EQ(logged[0].body, R"({"a":"课"})");
  EXPECT_EQ(logged[1].target, "/nothing/here");
  // The argument is a path prefix, so "/nothing" finds "/nothing/here".
  EXPECT_EQ(control().requests("/nothing").size(), 1u);
  control().clear_requests();
  EXPECT_TRUE(control().requests().empty());
}

TEST_F(ServiceDouble, RefusesMalformedControlRequests) {
  const Headers json_type{{"Content-Type", "application/json"}};
  struct Case {
    const char* method;
    const char* path;
    const char* body;
  };
  // Each row breaks one control request, for instance by a missing pathPrefix, a prefix without
  // its slash, status 600, a count of 0, or message and body together. A mistyped fault therefore
  // shows up as a 400 instead of quietly changing nothing.
  const Case cases[] = {
      {"POST", "_test/faults", "{}"},
      {"POST", "_test/faults", R"({"pathPrefix":"v1"})"},
      {"POST", "_test/faults", R"({"pathPrefix":"/v1","status":600})"},
      {"POST", "_test/faults", R"({"pathPrefix":"/v1","times":0})"},
      {"POST", "_test/faults", R"({"pathPrefix":"/v1","message":"a","body":"b"})"},
      {"POST", "_test/faults", R"({"pathPrefix":"/v1","fill":"x","fillCount":3})"},
      {"POST", "_test/faults", R"({"pathPrefix":"/v1","headers":{"A":1}})"},
      {"POST", "_test/session", R"({"lifetime":"long"})"},
      {"POST", "_test/session", "[]"},
      {"PUT", "_test/lists/L", R"({"generated":{"pages":0}})"},
      {"PUT", "_test/lists/L", R"({"byCursor":[]})"},
      {"PUT", "_test/lists/L", "not json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    EXPECT_EQ(send(c.method, c.path, json_type, c.body).status, 400);
  }
}

}  // namespace
