// The request pipeline against the local service: which paths and methods
// go out, what a request looks like on the wire, and the life of each
// write's idempotency key through every kind of outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control/client.h"
#include "kit/json.h"
#include "testkit/closed_port.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::control::Client;
using quro_core::control::ClientOptions;
using quro_test::Fault;
using quro_test::LoggedRequest;
using quro_test::message_of;

// These texts are shown to people and compared exactly. kNoAnswer covers a request that may have
// reached the service, kUnreachable one whose connection was never made.
constexpr const char* kBadPath = "请求路径无效";
constexpr const char* kNoAnswer = "网络请求未完成，请刷新后核对结果";
constexpr const char* kUnreachable = "无法连接课堂服务，请检查网络后重试";
// Stands in when the service's failure carries no message of its own, as the bare 404, 408 and 500
// rows below show.
constexpr const char* kUnavailable = "服务暂时无法完成请求";
constexpr const char* kTooMany = "待核对请求过多，请重新登录后核对操作结果";

// The record the service's record store answers.
struct StoredRecord {
  std::string id;
  std::int64_t revision = 0;
  // QURO_TRY leaves at the first field that cannot be read. A body like {"id":"x"} gets past the
  // id and fails on the revision, which the client then reports as badly formed data.
  static Result<StoredRecord> from_json(const json& value) {
    StoredRecord record;
    QURO_TRY(record.id, quro_core::kit::get_string(value, "id"));
    QURO_TRY(record.revision, quro_core::kit::get_int64(value, "revision"));
    return record;
  }
};

// The whole text must match: lower-case hex, with 4 as the version digit and 8, 9, a or b as the
// variant digit. A missing key is simply not valid.
bool is_v4_key(const std::optional<std::string>& key) {
  static const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return key && std::regex_match(*key, v4);
}

class Pipeline : public quro_test::ServiceFixture {
 protected:
  // The requests that reached the service's API, oldest first.
  std::vector<LoggedRequest> sent(std::string_view prefix = "/") { return control().requests(prefix); }
  // Gives the key of the newest matching request. The result is empty both when nothing was sent
  // and when the newest request was a read, so take the key before sending any reads.
  std::optional<std::string> last_key(std::string_view prefix) {
    auto requests = sent(prefix);
    if (requests.empty()) return std::nullopt;
    return requests.back().idempotency_key;
  }
};

// A path must start with exactly "v1/" or "asset-api/v1/", in that case and without a leading
// slash. Two dots in a row are refused anywhere in the path, percent-encoded or not, so even
// "records..json" fails.
TEST_F(Pipeline, ConfinesPathsToTheApi) {
  struct Case {
    const char* path;
    const char* target;  // what reaches the service, or the message
  };
  // A target starting with "/" means the request goes out; the loop relies on the messages never
  // starting that way.
  const Case cases[] = {
      {"v1/records", "/v1/records"},
      {"asset-api/v1/records", "/asset-api/v1/records"},
      {"v1/records/a b", "/v1/records/a%20b"},
      {"v1/records/课", "/v1/records/%E8%AF%BE"},
      {"v1/records#part", "/v1/records"},
      {"v1//elsewhere.example/x", "/v1//elsewhere.example/x"},
      {"v1/records/./a", "/v1/records/a"},
      // ".." counts in the path only: a query may carry it (a list cursor can).
      {"v1/records?q=..", "/v1/records?q=.."},
      {"v1/records?next=../../x", "/v1/records?next=../../x"},
      {"v1/x?a=1#..", "/v1/x?a=1"},
      {"/v1/records", kBadPath},
      {"V1/records", kBadPath},
      {"v2/records", kBadPath},
      {"v1", kBadPath},
      {"", kBadPath},
      {"asset-api/v2/records", kBadPath},
      {"Asset-api/v1/records", kBadPath},
      {"https://elsewhere.example/v1/records", kBadPath},
      {"//elsewhere.example/v1/records", kBadPath},
      {"v1/../healthz", kBadPath},
      {"v1/records/..", kBadPath},
      {"v1/records..json", kBadPath},
      {"v1/%2e%2e/healthz", kBadPath},
      {"v1/%2E%2E/healthz", kBadPath},
      {"v1/.%2e/healthz", kBadPath},
      {"v1/%2e./healthz", kBadPath},
      {"v1\\..\\healthz", kBadPath},
  };
  Client client = signed_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Empties the log so that the count below belongs to this row alone.
    control().clear_requests();
    auto answer = client.request<json>("GET", c.path);
    const auto requests = sent();
    if (std::string_view(c.target).starts_with("/")) {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].target, c.target);
    } else {
      EXPECT_EQ(message_of(answer), c.target);
      // The refusal must come before anything is sent.
      EXPECT_TRUE(requests.empty());
    }
  }
}

// Checks run in a fixed order: path, then sign-in, then method. A signed-out caller with a bad
// method is therefore told to sign in, and a bad path wins over both.
TEST_F(Pipeline, ChecksTheMethodOnlyOnceSignedIn) {
  // Method names are case-sensitive, so "get" and "Post" are as invalid as "DELETE" or the empty
  // text.
  const char* methods[] = {"DELETE", "PATCH", "get", "Post", "HEAD", ""};
  Client signed_out = client();
  Client signed_in_client = signed_in();
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    EXPECT_EQ(message_of(signed_out.request<json>(method, "v1/records")), "请先登录");
    EXPECT_EQ(message_of(signed_in_client.request<json>(method, "v1/records")), "请求方法无效");
    // The path is checked before either.
    EXPECT_EQ(message_of(signed_out.request<json>(method, "v2/records")), kBadPath);
  }
  EXPECT_TRUE(sent().empty());
  // The fallback for pending_keys() is chosen to differ from the expected count, here and in the
  // tests below, so a failed call cannot pass as a match.
  EXPECT_EQ(signed_in_client.pending_keys().value_or(99), 0u);
}

TEST_F(Pipeline, SendsReadsBareAndWritesWithKeyAndBody) {
  Client client = signed_in();
  const std::string bearer = "Bearer " + client.access().value_or("");

  // A read carries the token and nothing else, even when given a body.
  ASSERT_TRUE(client.request<json>("GET", "v1/records", ordered_json{{"ignored", true}}).has_value());
  LoggedRequest read = sent().back();
  EXPECT_EQ(read.method, "GET");
  EXPECT_EQ(read.authorization, bearer);
  EXPECT_EQ(read.idempotency_key, std::nullopt);
  // A read has no Content-Length header at all, not one that says 0.
  EXPECT_EQ(read.content_length, std::nullopt);
  EXPECT_EQ(read.body_bytes, 0u);

  // A write without a body sends the empty object.
  ASSERT_TRUE(client.request<StoredRecord>("POST", "v1/records").has_value());
  LoggedRequest post = sent().back();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.authorization, bearer);
  EXPECT_TRUE(is_v4_key(post.idempotency_key)) << post.idempotency_key.value_or("none");
  EXPECT_EQ(post.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(post.body, "{}");

  // A body goes out compact, members in the order they were put in, text as UTF-8.
  ordered_json body;
  // "zeta" goes in before "alpha" to tell insertion order from sorted order. A plain json object
  // would sort its members and swap them.
  body["zeta"] = "课堂 \"引号\"";
  body["alpha"] = ordered_json::array({1, 2.5, nullptr, false});
  body["mid"] = ordered_json::object();
  ASSERT_TRUE(client.request<StoredRecord>("PUT", "v1/records/r1", body).has_value());
  LoggedRequest put = sent().back();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.body, R"({"zeta":"课堂 \"引号\"","alpha":[1,2.5,null,false],"mid":{}})");
  EXPECT_TRUE(is_v4_key(put.idempotency_key));
  // The POST has settled and the PUT is another change, so the two must not share a key.
  EXPECT_NE(put.idempotency_key, post.idempotency_key);
  EXPECT_EQ(client.pending_keys().value_or(99), 0u);
}

// A key is dropped once the service has clearly decided, and kept while the write may still have
// run or is worth repeating. Reusing a kept key lets the service recognise the repeat; reusing a
// settled one would make a new change look like the old one.
TEST_F(Pipeline, KeyLivesUntilTheWriteSettles) {
  const quro_test::ClosedPort unused;
  struct Case {
    const char* name;
    std::optional<Fault> first_attempt;  // the service's misbehaviour for the first try
    const char* message;                 // of the first try; "(succeeded)" for none
    bool kept;
  };
  // Fires once only, so the second try in the loop reaches the working record store.
  const auto fail_once = [](int status) { return Fault("/v1/records").times(1).status(status); };
  // Among the refusals, only 408 and 429 keep the key. Server errors, a redirect and an unreadable
  // 2xx keep it too, because none of them tells whether the record was written. A message sent by
  // the service is shown, while the 401, 403 and 409 rows get fixed texts.
  const Case cases[] = {
      {"success", std::nullopt, "(succeeded)", false},
      {"400 refusal", fail_once(400).message("标题不能为空"), "标题不能为空", false},
      {"401", fail_once(401), "登录已过期，请重新登录", false},
      {"403", fail_once(403), "没有此操作权限", false},
      {"404", fail_once(404), kUnavailable, false},
      {"409 conflict", fail_once(409), "数据已改变，请刷新后重试", false},
      {"422", fail_once(422).message("无法处理"), "无法处理", false},
      {"408 time-out", fail_once(408), kUnavailable, true},
      {"429 rate limit", fail_once(429).message("请求过于频繁"), "请求过于频繁", true},
      {"500", fail_once(500), kUnavailable, true},
      {"503", fail_once(503).message("维护中"), "维护中", true},
      {"302 redirect", fail_once(302).header("Location", "/v1/records/elsewhere"), kUnavailable, true},
      {"2xx that is not JSON", fail_once(200).body("<html>ok</html>"), "服务返回的数据格式不正确", true},
      {"2xx that is not the record", fail_once(201).body(R"({"id":"x"})"), "服务返回的数据格式不正确", true},
  };
  Client client = signed_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the row's name in the path, which makes each row a write of its own.
    const std::string path = std::string("v1/records/") + c.name;
    const ordered_json body{{"title", c.name}};
    if (c.first_attempt) control().add_fault(*c.first_attempt);
    EXPECT_EQ(message_of(client.request<StoredRecord>("PUT", path, body)), c.message);
    const auto first_key = last_key("/v1/records/");
    ASSERT_TRUE(is_v4_key(first_key));
    EXPECT_EQ(client.pending_keys().value_or(99), c.kept ? 1u : 0u);

    // The same change again: the same key while it was kept, else a new one.
    ASSERT_TRUE(client.request<StoredRecord>("PUT", path, body).has_value());
    // Checks both directions: a kept key must be reused, and a settled one must be replaced.
    EXPECT_EQ(last_key("/v1/records/") == first_key, c.kept);
    // The repeat succeeds, so the table is empty again before the next row counts its keys.
    EXPECT_EQ(client.pending_keys().value_or(99), 0u);
  }
}

TEST_F(Pipeline, KeyOutlivesAnExchangeThatGotNoAnswer) {
  // The first try reaches the service but its answer comes after the
  // client's time limit; the repeat carries the same key, and the service,
  // having run the first, answers the repeat with the same record.
  ClientOptions options;
  // The 300 ms limit is far below the 1500 ms delay, so the client gives up while the service
  // still holds the request.
  options.agent = quro_core::control::HttpAgent::create({.timeout = 300ms});
  Client client = signed_in(options);
  control().add_fault(Fault("/v1/records").method("POST").times(1).delay(1500ms));
  EXPECT_EQ(message_of(client.request<StoredRecord>("POST", "v1/records", ordered_json{{"title", "slow"}})),
            kNoAnswer);
  EXPECT_EQ(client.pending_keys().value_or(99), 1u);
  // Read before the polling below, since those reads carry no key and would become the newest
  // request.
  const auto first_key = last_key("/v1/records");
  // Wait until the first try has run on the service; a repeat while it still
  // runs would be refused as a conflict.
  const auto deadline = std::chrono::steady_clock::now() + 5min;  // for a first try that never runs
  // The delay is set for POST only, so these reads are not held back. A failed read counts as an
  // empty list and is tried again.
  while (client.request<json>("GET", "v1/records").value_or(json{{"items", json::array()}})["items"].empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first try never ran";
    std::this_thread::sleep_for(50ms);
  }

  auto repeat = client.request<StoredRecord>("POST", "v1/records", ordered_json{{"title", "slow"}});
  ASSERT_TRUE(repeat.has_value()) << repeat.error();
  EXPECT_EQ(last_key("/v1/records"), first_key);
  EXPECT_EQ(client.pending_keys().value_or(99), 0u);
  auto all = client.request<json>("GET", "v1/records");
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->at("items").size(), 1u) << "the change ran once";
  // The one stored record is the one the repeat was given, so the service answered from the first
  // run.
  EXPECT_EQ(all->at("items")[0].at("id"), repeat->id);
}

// The reasons the client leaves in the diagnostics log, as a recorder sees
// them: failures, and answers that were slow to come.
struct Reasons {
  // Holds the failures; answers that were merely slow are kept apart in the next list.
  std::vector<ordered_json> records;
  std::vector<ordered_json> slow;
  // The callback captures this object's address, so a Reasons must outlive the client that uses it
  // and must not be moved. Each test declares it first.
  ClientOptions options() {
    ClientOptions options;
    options.login_folder = std::optional<std::filesystem::path>();
    options.diagnostics = [this](std::string_view name, ordered_json data) {
      if (name == "request-slow") {
        slow.push_back(std::move(data));
        return;
      }
      // Any event name other than the two known ones fails the test.
      EXPECT_EQ(name, "request-failed");
      records.push_back(std::move(data));
    };
    return options;
  }
};

TEST_F(Pipeline, AServiceThatIsGoneIsToldApartFromASlowOne) {
  // A service of its own, because the test stops it partway through.
  quro_test::TestService gone;
  quro_test::ServiceControl gone_control(gone.url());
  // The session has to be minted and installed while the service still runs. Only then is it
  // stopped, which leaves a signed-in client with nothing to connect to.
  const quro_test::MintedSession minted = gone_control.mint_session();
  Reasons reasons;
  auto client = Client::create(gone.url(), reasons.options());
  ASSERT_TRUE(client.has_value());
  ASSERT_TRUE(client->install(quro_test::session_from(minted, client->clock().wall() + 1h)));
  gone.stop();

  // Refused at once: nothing reached the service, though the write's key
  // stays for a repeat all the same.
  EXPECT_EQ(message_of(client->request<json>("PUT", "v1/records/a?cursor=secret", ordered_json{{"n", 1}})),
            kUnreachable);
  EXPECT_EQ(message_of(client->request<json>("PUT", "v1/records/a?cursor=secret", ordered_json{{"n", 1}})),
            kUnreachable);
  // The two PUTs are the same change and share one entry, so the count is 1 rather than 2.
  EXPECT_EQ(client->pending_keys().value_or(99), 1u);
  EXPECT_EQ(message_of(client->request<json>("GET", "v1/records")), kUnreachable);
  EXPECT_EQ(message_of(client->public_get<json>("v1/auth/config")), "无法连接课堂服务，请检查服务地址和网络");

  // Two PUTs, one GET and one public read: each failed call is reported, including the one that
  // needs no sign-in.
  ASSERT_EQ(reasons.records.size(), 4u);
  const ordered_json& first = reasons.records.front();
  EXPECT_EQ(first.at("method"), "PUT");
  EXPECT_EQ(first.at("endpoint"), "/v1/records/a") << "the query is the user's";
  // The text after the prefix comes from the network layer and is not pinned.
  EXPECT_TRUE(first.at("reason").get<std::string>().starts_with("unreachable: ")) << first.dump();
  EXPECT_EQ(first.at("message"), kUnreachable);
  EXPECT_GE(first.at("waitedMs").get<std::int64_t>(), 0);
  // No answer arrived, so there is no status to report.
  EXPECT_FALSE(first.contains("status"));
  // Each whole record is searched, so the query value or the token would be found in whichever
  // member it turned up.
  for (const auto& record : reasons.records) {
    const std::string text = record.dump();
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find(minted.access_token), std::string::npos) << "no token in the log";
  }
}

TEST_F(Pipeline, EveryFailureLeavesItsReason) {
  Reasons reasons;
  ClientOptions options = reasons.options();
  // The short limit makes the 1500 ms delay below end as a time-out.
  options.agent = quro_core::control::HttpAgent::create({.timeout = 300ms});
  Client client = signed_in(options);

  control().add_fault(Fault("/v1/records").method("GET").times(1).delay(1500ms));
  EXPECT_EQ(message_of(client.request<json>("GET", "v1/records")), kNoAnswer);
  control().add_fault(Fault("/v1/records").method("GET").times(1).status(500));
  EXPECT_EQ(message_of(client.request<json>("GET", "v1/records")), kUnavailable);
  ASSERT_TRUE(client.request<json>("GET", "v1/records").has_value());

  ASSERT_EQ(reasons.records.size(), 2u) << "a success leaves no record";
  // Records come in the order of the calls: the time-out first, then the 500.
  const ordered_json& slow = reasons.records[0];
  EXPECT_TRUE(slow.at("reason").get<std::string>().starts_with("timed out: ")) << slow.dump();
  // The agent gave up at its 300 ms limit, by its own clock: ours may read
  // a millisecond less, never the request's whole wait missing.
  EXPECT_GE(slow.at("waitedMs").get<std::int64_t>(), 250);
  EXPECT_EQ(slow.at("message"), kNoAnswer);
  const ordered_json& refused = reasons.records[1];
  // An answer did arrive here, so the record has a status and no "reason". A request that got no
  // answer has it the other way round.
  EXPECT_EQ(refused.at("status"), 500);
  EXPECT_EQ(refused.at("endpoint"), "/v1/records");
  EXPECT_EQ(refused.at("message"), kUnavailable);
  EXPECT_FALSE(refused.contains("reason"));
}

TEST_F(Pipeline, ASlowAnswerSaysWhatItWaitedFor) {
  Reasons reasons;
  Client client = signed_in(reasons.options());
  ASSERT_TRUE(client.request<json>("GET", "v1/records").has_value());
  // Shows that a normal answer is not reported, so the single record below must come from the
  // delayed one.
  EXPECT_TRUE(reasons.slow.empty()) << "a quick answer leaves no record";

  control().add_fault(Fault("/v1/records").method("GET").times(1).delay(1200ms));
  ASSERT_TRUE(client.request<json>("GET", "v1/records?cursor=secret").has_value());
  // The delayed request succeeds, so it must go to the slow list and not be counted as a failure.
  EXPECT_TRUE(reasons.records.empty()) << "a slow answer is no failure";
  ASSERT_EQ(reasons.slow.size(), 1u);
  const ordered_json& slow = reasons.slow.front();
  EXPECT_EQ(slow.at("method"), "GET");
  EXPECT_EQ(slow.at("endpoint"), "/v1/records") << "the query is the user's";
  EXPECT_EQ(slow.at("status"), 200);
  EXPECT_GE(slow.at("waitedMs").get<std::int64_t>(), 1000);
  // The service held its answer back: the time went after the connect,
  // before the first byte.
  EXPECT_GE(slow.at("firstByteMs").get<std::int64_t>(), 1000) << slow.dump();
  EXPECT_LT(slow.at("connectMs").get<std::int64_t>(), 1000) << slow.dump();
  // The total includes the wait for the first byte, so it can never be the smaller of the two.
  EXPECT_GE(slow.at("totalMs").get<std::int64_t>(), slow.at("firstByteMs").get<std::int64_t>());
  // Only the member's presence and sign are checked, since the request may reuse an open
  // connection or make a new one.
  EXPECT_GE(slow.at("newConnections").get<long>(), 0);
  EXPECT_EQ(slow.dump().find("secret"), std::string::npos);
}

TEST_F(Pipeline, FingerprintTellsChangesApart) {
  // Every attempt fails, so every key stays and can be compared.
  control().add_fault(Fault("/v1/records").status(500));
  Client client = signed_in();
  // Sends a write that has to fail and returns the key it carried. Equal keys mean that the client
  // took two calls for the same change.
  const auto key_of = [&](std::string_view method, std::string_view path, std::optional<ordered_json> body,
                          std::string_view about) {
    EXPECT_EQ(message_of(client.request_about<json>(method, path, std::move(body), about)), kUnavailable);
    return last_key("/v1/records").value_or("none");
  };
  // The baseline that every row is compared with. Its key stays in the table because a 500 does
  // not settle the write.
  const std::string plain = key_of("PUT", "v1/records/a", ordered_json{{"n", 1}}, "");
  EXPECT_EQ(client.pending_keys().value_or(0), 1u);

  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::optional<ordered_json> body;
    const char* about;
    bool same_key;
  };
  // The path is compared as the caller wrote it: "v1/records/./a" reaches the same address as
  // "v1/records/a" yet gets its own key. Member order counts as well. Callers must therefore
  // repeat a write in exactly the same form to find its key.
  const Case cases[] = {
      {"the same change", "PUT", "v1/records/a", ordered_json{{"n", 1}}, "", true},
      {"through request", "PUT", "v1/records/a", ordered_json{{"n", 1}}, "", true},
      {"with an about text", "PUT", "v1/records/a", ordered_json{{"n", 1}}, "5f2b", false},
      {"another method", "POST", "v1/records/a", ordered_json{{"n", 1}}, "", false},
      {"another path", "PUT", "v1/records/b", ordered_json{{"n", 1}}, "", false},
      {"the path written otherwise", "PUT", "v1/records/./a", ordered_json{{"n", 1}}, "", false},
      {"another body", "PUT", "v1/records/a", ordered_json{{"n", 2}}, "", false},
      {"members in another order", "PUT", "v1/records/a", ordered_json::parse(R"({"m":0,"n":1})"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_of(c.method, c.path, c.body, c.about) == plain, c.same_key);
  }
  // The plain `request` is `request_about` with the empty text.
  EXPECT_EQ(message_of(client.request<json>("PUT", "v1/records/a", ordered_json{{"n", 1}})), kUnavailable);
  EXPECT_EQ(last_key("/v1/records"), plain);
  // The about text is remembered as given: the same one finds its key again.
  const std::string about_key = key_of("PUT", "v1/records/a", ordered_json{{"n", 1}}, "5f2b");
  EXPECT_NE(about_key, plain);
  EXPECT_EQ(key_of("PUT", "v1/records/a", ordered_json{{"n", 1}}, "5f2b"), about_key);
}

TEST_F(Pipeline, AMissingBodyIsTheEmptyObject) {
  // With every write failing, the keys are kept and can be compared from call to call.
  control().add_fault(Fault("/v1/records").status(500));
  Client client = signed_in();
  ASSERT_FALSE(client.request<json>("POST", "v1/records").has_value());
  const auto without_body = last_key("/v1/records");
  ASSERT_FALSE(client.request<json>("POST", "v1/records", ordered_json::object()).has_value());
  EXPECT_EQ(last_key("/v1/records"), without_body);
  ASSERT_FALSE(client.request<json>("POST", "v1/records", ordered_json(nullptr)).has_value());
  EXPECT_NE(last_key("/v1/records"), without_body) << "null is a body of its own";
  EXPECT_EQ(sent().back().body, "null");
  // The first two writes share the entry for "{}" and the null body has the other, which makes
  // two.
  EXPECT_EQ(client.pending_keys().value_or(0), 2u);
}

// The table of unsettled writes has a fixed size. When it is full, a new write is refused instead
// of pushing out an old key, because losing that key could make a later repeat run twice.
TEST_F(Pipeline, HoldsAtMost128UnsettledWrites) {
  // Has no limit on its uses, so it answers 503 until the faults are cleared.
  control().add_fault(Fault("/v1/records").status(503));
  Client client = signed_in();
  // Same method and path each time; the bodies 0 to 127 alone make the writes distinct.
  for (int n = 0; n < 128; ++n) {
    ASSERT_EQ(message_of(client.request<json>("PUT", "v1/records/r", ordered_json{{"n", n}})), kUnavailable);
  }
  EXPECT_EQ(client.pending_keys().value_or(0), 128u);
  // The log is oldest first and the writes went out one by one, so keys[n] is the key of body n.
  // The check on keys[7] below depends on this.
  std::vector<std::string> keys;
  for (const LoggedRequest& request : sent()) keys.push_back(request.idempotency_key.value_or(""));
  ASSERT_EQ(keys.size(), 128u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 128u);

  // The 129th distinct write is the first refused, and it is not sent.
  EXPECT_EQ(message_of(client.request<json>("PUT", "v1/records/r", ordered_json{{"n", 128}})), kTooMany);
  EXPECT_EQ(message_of(client.request<json>("POST", "v1/records")), kTooMany);
  // Still 128, so neither refused write was sent.
  EXPECT_EQ(sent().size(), 128u);
  // A repeat of a held write still goes out, with its key.
  EXPECT_EQ(message_of(client.request<json>("PUT", "v1/records/r", ordered_json{{"n", 7}})), kUnavailable);
  EXPECT_EQ(last_key("/v1/records"), keys[7]);
  // The repeat adds a request to the log but no entry to the table.
  EXPECT_EQ(sent().size(), 129u);
  // Reads do not touch the table.
  control().clear_faults();
  EXPECT_TRUE(client.request<json>("GET", "v1/records").has_value());
  // A repeat that settles makes room for one more.
  ASSERT_TRUE(client.request<json>("PUT", "v1/records/r", ordered_json{{"n", 7}}).has_value());
  // Body 7 has settled, so 128 entries become 127.
  EXPECT_EQ(client.pending_keys().value_or(0), 127u);
  // Body 128, refused while the table was full, now gets in. It succeeds, so its entry goes again
  // and the count stays at 127.
  ASSERT_TRUE(client.request<json>("PUT", "v1/records/r", ordered_json{{"n", 128}}).has_value());

  // Signing out empties the table; so does a new sign-in.
  control().add_fault(Fault("/v1/records").status(503));
  // This write fails and is kept, which brings 127 back to 128 before signing out.
  ASSERT_FALSE(client.request<json>("PUT", "v1/records/r", ordered_json{{"n", 500}}).has_value());
  EXPECT_EQ(client.pending_keys().value_or(0), 128u);
  ASSERT_TRUE(client.logout());
  EXPECT_EQ(client.pending_keys().value_or(99), 0u);
  ASSERT_TRUE(client.install(quro_test::session_from(control().mint_session(), client.clock().wall() + 1h)));
  // Leaves one entry behind, so that the next sign-in has something to clear without a sign-out in
  // between.
  ASSERT_FALSE(client.request<json>("PUT", "v1/records/r", ordered_json{{"n", 1}}).has_value());
  EXPECT_EQ(client.pending_keys().value_or(0), 1u);
  ASSERT_TRUE(client.install(quro_test::session_from(control().mint_session(), client.clock().wall() + 1h)));
  EXPECT_EQ(client.pending_keys().value_or(99), 0u);
}

// Clones of a client share one key table, so two equal writes sent at the same moment still count
// as one change.
TEST_F(Pipeline, TheSameWriteInFlightTwiceCarriesOneKey) {
  // A slow service keeps both on the wire at once.
  control().add_fault(Fault("/v1/records").method("PUT").times(2).delay(300ms));
  Client client = signed_in();
  // Both threads wait here until the other has arrived, so the writes start together.
  std::latch start(2);
  {
    // Leaving this block joins both threads, so the log and the table are read only after both
    // writes have finished.
    std::vector<std::jthread> writers;
    for (int i = 0; i < 2; ++i) {
      // The clone is made on the main thread while the capture is set up, so each writer has its
      // own client object.
      writers.emplace_back([&, clone = client.clone()]() mutable {
        start.arrive_and_wait();
        (void)clone.request<json>("PUT", "v1/records/same", ordered_json{{"n", 1}});
      });
    }
  }
  const auto requests = sent("/v1/records");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].idempotency_key, requests[1].idempotency_key);
  // Two answers settle the one shared entry, and nothing may be left over from the second.
  EXPECT_EQ(client.pending_keys().value_or(99), 0u);
}

TEST_F(Pipeline, DoesNotFollowRedirects) {
  Client client = signed_in();
  // The redirect's target really exists. A client that followed the redirect would succeed, and
  // the checks below would notice.
  ASSERT_TRUE(client.request<StoredRecord>("PUT", "v1/records/target", ordered_json{{"n", 1}}).has_value());
  control().clear_requests();
  control().add_fault(
      Fault("/v1/records/moved").status(302).header("Location", service().url() + "v1/records/target"));
  EXPECT_EQ(message_of(client.request<json>("GET", "v1/records/moved")), kUnavailable);
  // One request only: the redirect itself was answered and the target was never asked for.
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].target, "/v1/records/moved");
}

// Public reads accept forms that a signed-in request refuses: a leading slash and a full URL. They
// carry neither a token nor a key, even when the client is signed in.
TEST_F(Pipeline, PublicReadsGoWithoutToken) {
  struct Case {
    std::string path;
    std::string result;  // "json" or the message
    const char* target;
  };
  // The unknown route shows that the service's own message is passed on. The address with a space
  // in its host cannot be parsed, so nothing is sent and its target is null.
  const Case cases[] = {
      {"v1/auth/config", "json", "/v1/auth/config"},
      {"/v1/auth/config", "json", "/v1/auth/config"},
      {service().url() + "v1/auth/config?x=..", "json", "/v1/auth/config?x=.."},
      {"v1/nothing", "no route for GET /v1/nothing", "/v1/nothing"},
      {"https://exa mple.com/", "地址无效", nullptr},
  };
  // Signed in on purpose: with no session, a missing token would prove nothing.
  Client client = signed_in();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    control().clear_requests();
    auto answer = client.public_get<json>(c.path);
    EXPECT_EQ(answer ? "json" : answer.error(), c.result);
    if (c.target == nullptr) {
      EXPECT_TRUE(sent().empty());
      continue;
    }
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].target, c.target);
    EXPECT_EQ(sent()[0].authorization, std::nullopt);
    EXPECT_EQ(sent()[0].idempotency_key, std::nullopt);
  }
  // Signed out works the same.
  EXPECT_TRUE(this->client().public_get<json>("v1/auth/config").has_value());
  // Nothing listens on this port, so the connection fails and the public read gives its own
  // advice, to check the address and the network.
  const quro_test::ClosedPort closed;
  EXPECT_EQ(message_of(client.public_get<json>(closed.url() + "v1/auth/config")),
            "无法连接课堂服务，请检查服务地址和网络");
}

}  // namespace
