// E-mail sign-in against the local service: code and password sign-in,
// the token bounds, refreshing and restoring an e-mail login, setting a
// password and revoking at sign-out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "control/catalog.h"
#include "control/client.h"
#include "kit/clock.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::Result;
using quro_core::control::Client;
using quro_core::control::ClientOptions;
using quro_core::control::auth::Saved;
using quro_core::control::email_auth::Persistence;
using quro_test::Fault;
using quro_test::message_of;

// The part before the @ is the display name a new account is expected to get.
constexpr const char* kAddress = "ada@example.com";
constexpr const char* kCode = "246810";

// Points the local service at e-mail sign-in and hands out clients that share one virtual clock
// and one login store. Because of the shared store, a second client can restore what a first one
// saved, which is how the restore tests imitate a restart.
class EmailSignIn : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    options_.clock = &clock_;
    set_config({{"method", "email"}, {"issuer", nullptr}, {"developmentOnly", false}});
  }

  static void set_config(const json& changes) { control().set_auth_config(changes); }

  Client email_client() { return client(options_); }

  // Signs in by code; the client then holds an e-mail session.
  Client code_signed_in() {
    Client client = email_client();
    auto challenge = client.request_email_code(kAddress);
    EXPECT_TRUE(challenge) << message_of(challenge);
    // After a failed challenge an empty one is sent, so the error is reported by the checks and
    // not dereferenced.
    auto signed_in = client.email_login(kAddress, challenge ? challenge->challenge : "", kCode, std::nullopt);
    EXPECT_TRUE(signed_in) << message_of(signed_in);
    return client;
  }

  // Reads the login as stored on disk, not the client's session. A failed load and an absent login
  // both give nullopt; a stored text that is not JSON or lacks a field throws and fails the test.
  std::optional<Saved> saved(const Client& client) {
    auto bytes = client.login_store().load(client.base_text());
    if (!bytes || !*bytes) return std::nullopt;
    auto value = json::parse(**bytes);
    return Saved{value["issuer"], value["client"], value["refresh"]};
  }

  quro_core::kit::VirtualClock clock_;
  // Holds a pointer to clock_, which is declared first and therefore destroyed last.
  ClientOptions options_;
};

TEST_F(EmailSignIn, CodeSignInInstallsSavesAndEmptiesPendingKeys) {
  // Starts from a session that did not come from e-mail, so the sign-in below has to replace it.
  Client client = signed_in(options_);
  // An unsettled write leaves a key behind.
  control().add_fault(Fault("/v1/records").method("POST").status(503).times(1));
  (void)client.request<json>("POST", "v1/records", json{{"a", 1}});
  ASSERT_EQ(client.pending_keys().value(), 1u);

  auto challenge = client.request_email_code(kAddress);
  ASSERT_TRUE(challenge) << challenge.error();
  EXPECT_EQ(challenge->retry_after, 60u);
  ASSERT_TRUE(client.email_login(kAddress, challenge->challenge, kCode, std::nullopt));
  // A fresh e-mail sign-in drops the pending key, from 1 to 0, whereas restore_email keeps it, as
  // a later test shows.
  EXPECT_EQ(client.pending_keys().value(), 0u);
  auto session = client.session().value();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->is_email());
  EXPECT_EQ(session->expires_at, clock_.wall() + 900s);
  auto file = saved(client);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->issuer, "urn:quendix:email");
  EXPECT_EQ(file->client, "");
  // The store must hold the same refresh token as the session, or a restart could not renew it.
  EXPECT_EQ(file->refresh, *session->refresh_token);
  EXPECT_TRUE(client.access());
  // The client held a session when it asked for the code, yet its requests to the sign-in paths
  // carry neither that token nor an idempotency key.
  for (const auto& logged : control().requests("/v1/auth/email")) {
    EXPECT_FALSE(logged.idempotency_key);
    EXPECT_FALSE(logged.authorization);
  }
}

// A new e-mail account is named by its address, never by an internal id.
TEST_F(EmailSignIn, ANewAccountIsNamedAfterItsAddress) {
  Client client = code_signed_in();
  auto catalog = client.catalog(std::nullopt);
  ASSERT_TRUE(catalog) << message_of(catalog);
  EXPECT_EQ(catalog->account.user.display_name, "ada");
}

TEST_F(EmailSignIn, AFailedSignInKeepsTheSessionBefore) {
  Client client = code_signed_in();
  // A copy of the token, so the comparison at the end is with the value from before the attempts.
  const auto before = client.session().value()->access_token;
  EXPECT_EQ(message_of(client.email_login(kAddress, "no-such-challenge", kCode, std::nullopt)), "验证码错误或已过期");
  // The fourth argument selects the password way; challenge and code stay empty.
  EXPECT_EQ(message_of(client.email_login(kAddress, "", "", "wrong")), "邮箱或密码错误");
  EXPECT_EQ(client.session().value()->access_token, before);
}

TEST_F(EmailSignIn, PasswordSetWhileSignedInSignsInLater) {
  // Without a session the client refuses by itself: the log checked next shows no request.
  EXPECT_EQ(message_of(email_client().set_email_password("secret")), "请先登录");
  EXPECT_EQ(control().requests("/v1/auth/email/password/set").size(), 0u);

  Client client = code_signed_in();
  // The service holds the account block's rule: ten characters at least,
  // counted as characters, not bytes.
  EXPECT_EQ(message_of(client.set_email_password("abc")), "密码至少需要 10 个字符");
  // Nine characters but 27 bytes in UTF-8, so a count of bytes would let it through.
  EXPECT_EQ(message_of(client.set_email_password("一二三四五六七八九")), "密码至少需要 10 个字符");
  ASSERT_TRUE(client.set_email_password("correct horse"));
  auto set = control().requests("/v1/auth/email/password/set");
  // Both short passwords reached the service along with the accepted one, so the length rule is
  // not applied in the client.
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(set[2].authorization, "Bearer " + client.session().value()->access_token);

  Client other = email_client();
  // With a password given, the challenge and code are not sent; the body checked below has just
  // the address and the password.
  ASSERT_TRUE(other.email_login_with(kAddress, "ignored", "ignored", "correct horse", Persistence::InMemory));
  auto posted = control().requests("/v1/auth/email/password");
  // The last entry is the one examined, since the password/set requests made earlier share the
  // start of this path.
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(json::parse(posted.back().body), (json{{"email", kAddress}, {"password", "correct horse"}}));
  EXPECT_FALSE(other.session().value()->persistent);
}

TEST_F(EmailSignIn, TokenBoundsAndRecordShapes) {
  // 43 characters is the length the client accepts; the cases below try 42 for the access token
  // and 44 for the refresh token.
  const std::string token(43, 'a');
  auto tokens = [&](std::string access, std::string refresh, long expires) {
    return json{{"accessToken", access}, {"refreshToken", refresh}, {"expiresIn", expires}}.dump();
  };
  struct Case {
    std::string body;
    const char* expected;  // nullptr: signed in
  };
  // Lifetimes from 1 to 900 s pass, so 900 is accepted while 901 and 0 are refused. The last two
  // bodies also have tokens of a wrong length, but their message is the one for a malformed
  // answer: shape is checked before bounds.
  const Case cases[] = {
      {tokens(token, token, 900), nullptr},
      {tokens(token, token, 901), "登录凭证格式无效"},
      {tokens(token, token, 0), "登录凭证格式无效"},
      {tokens(std::string(42, 'a'), token, 60), "登录凭证格式无效"},
      {tokens(token, std::string(44, 'a'), 60), "登录凭证格式无效"},
      {R"({"accessToken":"x","refreshToken":"y","expiresIn":-1})", "服务返回的数据格式不正确"},
      {R"({"accessToken":"x","refreshToken":"y"})", "服务返回的数据格式不正确"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The fault has no limit on its uses, so the previous case's answer must be cleared before the
    // next is added.
    control().clear_faults();
    control().add_fault(Fault("/v1/auth/email/verify").status(200).body(c.body));
    // A new client per case, so a session from the accepted case cannot hide a refused one.
    Client client = email_client();
    auto result = client.email_login(kAddress, "c", kCode, std::nullopt);
    if (c.expected) {
      EXPECT_EQ(message_of(result), c.expected);
      EXPECT_FALSE(client.session().value());
    } else {
      EXPECT_TRUE(result) << message_of(result);
    }
  }
  // Here retryAfter is missing, which is an error; the answer after it has the field, and its
  // unknown "x" is tolerated.
  control().add_fault(Fault("/v1/auth/email/code").times(1).status(200).body(R"({"challenge":"c","expiresIn":1,"x":2})"));
  EXPECT_EQ(message_of(email_client().request_email_code(kAddress)), "服务返回的数据格式不正确");
  control().add_fault(
      Fault("/v1/auth/email/code").status(200).body(R"({"challenge":"c","expiresIn":1,"retryAfter":2,"x":2})"));
  EXPECT_TRUE(email_client().request_email_code(kAddress));
}

TEST_F(EmailSignIn, AnExpiringSessionRefreshesByEmailAndSavesTheNewToken) {
  Client client = code_signed_in();
  const auto first = *client.session().value();
  // Leaves 20 s of the 900, and access() already renews instead of handing out the old token.
  clock_.advance(880s);
  auto token = client.access();
  ASSERT_TRUE(token) << token.error();
  EXPECT_NE(*token, first.access_token);
  auto renewed = client.session().value();
  EXPECT_NE(*renewed->refresh_token, *first.refresh_token);
  EXPECT_EQ(saved(client)->refresh, *renewed->refresh_token);

  // A refused refresh leaves the tokens as they were.
  control().add_fault(Fault("/v1/auth/email/refresh").status(401).message("登录已过期，请重新登录"));
  // Brings the clock to the exact end of the renewed session (880 + 900 = 1780 s), so a refresh is
  // due and meets the 401.
  clock_.advance(900s);
  EXPECT_EQ(message_of(client.access()), "登录已过期，请重新登录");
  // A refusal during use leaves the session in place, unlike restore(), which deletes the stored
  // login on a 401.
  EXPECT_EQ(client.session().value()->access_token, renewed->access_token);
}

TEST_F(EmailSignIn, RestoreAcrossANewClient) {
  Client first = code_signed_in();
  Client restarted = email_client();
  // Drops the first client's traffic, so the count of one refresh below belongs to the restore.
  control().clear_requests();
  auto restored = restarted.restore();
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(*restored);
  EXPECT_TRUE(restarted.session().value()->is_email());
  // Restoring renews the token, so the new one must be written back for the next restart.
  EXPECT_EQ(saved(restarted)->refresh, *restarted.session().value()->refresh_token);
  EXPECT_EQ(control().requests("/v1/auth/email/refresh").size(), 1u);
}

TEST_F(EmailSignIn, RestoreDropsA401AndKeepsA403) {
  Client first = code_signed_in();
  const fs::path file = first.login_store().path(first.base_text()).value();

  // The 403 comes first because the 401 below deletes the file both parts need. A 403 is returned
  // as an error and the login stays for a later try.
  control().add_fault(Fault("/v1/auth/email/refresh").status(403).times(1));
  EXPECT_EQ(message_of(email_client().restore()), "没有此操作权限");
  EXPECT_TRUE(fs::exists(file));

  control().add_fault(Fault("/v1/auth/email/refresh").status(401).times(1));
  // A 401 is not an error but the answer false: there is no login left to restore.
  EXPECT_EQ(email_client().restore(), Result<bool>(false));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(EmailSignIn, RestoreEmailLeavesOtherLoginsAndPendingKeysAlone) {
  Client client = email_client();
  control().clear_requests();
  // A login from another issuer is turned down before a request is made, as the empty log shows.
  EXPECT_EQ(client.restore_email(Saved{"https://id.example/", "desk", "r"}), Result<bool>(false));
  EXPECT_TRUE(control().requests("/").empty());

  Client mailed = code_signed_in();
  Client other = signed_in(options_);
  control().add_fault(Fault("/v1/records").method("POST").status(503).times(1));
  (void)other.request<json>("POST", "v1/records", json{{"a", 1}});
  ASSERT_EQ(other.pending_keys().value(), 1u);
  // The e-mail login takes over a client that has a write pending, and its key must survive.
  auto restored = other.restore_email(*saved(mailed));
  ASSERT_TRUE(restored && *restored) << message_of(restored);
  EXPECT_EQ(other.pending_keys().value(), 1u);
}

TEST_F(EmailSignIn, LogoutRevokesTheRefreshToken) {
  Client client = code_signed_in();
  // Taken before logout, since the token is needed afterwards to show that it was revoked.
  const std::string refresh = *client.session().value()->refresh_token;
  ASSERT_TRUE(client.logout());
  EXPECT_FALSE(saved(client));
  auto revoked = control().requests("/v1/auth/email/logout");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(json::parse(revoked[0].body), (json{{"refreshToken", refresh}}));
  // The revoked token no longer renews anything.
  EXPECT_EQ(email_client().restore_email(Saved{"urn:quendix:email", "", refresh}), Result<bool>(false));
}

}  // namespace
