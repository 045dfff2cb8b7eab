// The session of a client against the local service: handing out access
// tokens, refreshing them 30 s before they expire (once, however many
// threads ask), what a failed refresh leaves, the saved login a refresh
// rewrites, and signing out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/client.h"
#include "kit/clock.h"
#include "testkit/closed_port.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::control::Client;
using quro_core::control::ClientOptions;
using quro_core::control::auth::Session;
using quro_test::Fault;
using quro_test::message_of;
using quro_test::MintedSession;
using quro_test::MintOptions;
using quro_test::Persistence;

// Expected for any status other than 200 tried below, a 503 or a redirect included, and not just
// for a refused token.
constexpr const char* kRevoked = "登录已失效或被撤销，请重新登录";
// Expected when the status is 200 but the answer cannot be read as a token answer: not JSON, a
// member missing or repeated, bytes after the object, or too long.
constexpr const char* kBadTokenAnswer = "登录服务响应无效";
// Expected when the answer reads well but its values are not acceptable: a type other than bearer,
// an empty access token, or a lifetime outside 1 to 86400 s. A negative lifetime counts as
// unreadable instead and gives kBadTokenAnswer.
constexpr const char* kBadToken = "登录凭证格式无效";
constexpr const char* kBadRefreshToken = "刷新凭证格式无效";

// Clients here run on a virtual clock while the service keeps its own time. Expiry as the client
// sees it is therefore set by the test, independently of how long the service honours the token.
class SessionTest : public quro_test::ServiceFixture {
 protected:
  // The client gets a pointer to clock_, not a copy, so it must not outlive the fixture. Clients
  // are locals of the test bodies, which end first.
  ClientOptions options() {
    ClientOptions made;
    made.clock = &clock_;
    return made;
  }

  // A client whose freshly minted session expires `left` from now on the
  // virtual clock; renewals hand out tokens for 600 s.
  Client expiring_in(std::chrono::seconds left, Persistence persistence = Persistence::InMemory,
                     MintOptions mint = renewing_for_600s()) {
    // The session is kept in minted_ so that a test can compare the tokens before and after a
    // refresh. Each call replaces it.
    minted_ = control().mint_session(mint);
    Client made = client(options());
    EXPECT_TRUE(made.install(quro_test::session_from(minted_, clock_.wall() + left, persistence)));
    return made;
  }

  // 600 s differs from the 300 s a client assumes when an answer names no lifetime, so a test can
  // tell which of the two was applied.
  static MintOptions renewing_for_600s() {
    MintOptions mint;
    mint.renewed_lifetime = 600s;
    return mint;
  }

  // session() can fail, and it can succeed with no session. Both end in an empty Session, so a
  // test sees a mismatch in its comparison instead of an exception.
  static Session installed(const Client& client) { return client.session().value_or(std::nullopt).value_or(Session{}); }

  // Counts since the log was last cleared, so a test with several cases clears it before each one.
  std::size_t token_requests() { return control().requests("/oidc/token").size(); }

  // The path depends on the client's base address. The dereference needs a store with a login
  // folder.
  fs::path saved_file(const Client& client) { return *client.login_store().path(client.base_text()); }

  quro_core::kit::VirtualClock clock_;
  MintedSession minted_;
};

TEST_F(SessionTest, AskingWithoutASessionSendsNothing) {
  Client signed_out = client(options());
  EXPECT_EQ(message_of(signed_out.access()), "请先登录");
  EXPECT_EQ(message_of(signed_out.access_token()), "请先登录");
  EXPECT_EQ(message_of(signed_out.request<json>("GET", "v1/records")), "请先登录");
  // The three calls must fail before anything is sent, so the log stays empty.
  EXPECT_TRUE(control().requests().empty());
}

TEST_F(SessionTest, RefreshesWhenTheTokenExpiresWithinThirtySeconds) {
  struct Case {
    std::chrono::seconds left;
    bool refreshed;
  };
  // The limit itself belongs to the refresh side: 31 s left keeps the token, 30 s renews it. Times
  // already past renew as well.
  const Case cases[] = {
      {3600s, false}, {31s, false}, {30s, true}, {29s, true}, {1s, true}, {0s, true}, {-3600s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left.count());
    // The cases share one service and its log, and the counts below are per case.
    control().clear_requests();
    Client client = expiring_in(c.left);
    auto token = client.access();
    ASSERT_TRUE(token.has_value()) << token.error();
    const Session session = installed(client);
    EXPECT_EQ(*token, session.access_token);
    if (!c.refreshed) {
      EXPECT_EQ(*token, minted_.access_token);
      EXPECT_EQ(token_requests(), 0u);
      continue;
    }
    EXPECT_NE(*token, minted_.access_token);
    // The virtual clock moves only when a test advances it, so exact equality holds. The new
    // lifetime counts from now, not from the old expiry.
    EXPECT_EQ(session.expires_at, clock_.wall() + 600s);
    ASSERT_TRUE(session.refresh_token.has_value());
    EXPECT_NE(*session.refresh_token, *minted_.refresh_token) << "refresh tokens rotate";
    const auto sent = control().requests("/oidc/token");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].content_type, "application/x-www-form-urlencoded");
    // The body is compared as text, so the order of the three pairs is fixed too.
    EXPECT_EQ(sent[0].body, "grant_type=refresh_token&client_id=quroclass-desktop&refresh_token=" +
                                *minted_.refresh_token);
    // A refresh carries neither the old access token nor an idempotency key, unlike the API
    // requests of a client.
    EXPECT_EQ(sent[0].authorization, std::nullopt);
    EXPECT_EQ(sent[0].idempotency_key, std::nullopt);
    // The new token is what the next request carries, and the service takes it.
    EXPECT_TRUE(client.request<json>("GET", "v1/records").has_value());
    EXPECT_EQ(control().requests("/v1/records").back().authorization, "Bearer " + *token);
    EXPECT_EQ(client.access().value_or(""), *token);
    // Two more uses followed the refresh. With 600 s left, far above the limit of 30 s, neither
    // asked for another token.
    EXPECT_EQ(token_requests(), 1u) << "a renewed token is good for a while";
  }
}

TEST_F(SessionTest, FormEncodesTheRefreshPairs) {
  MintOptions mint = renewing_for_600s();
  // The id mixes characters that form encoding treats differently: a space, the separators & and
  // =, non-ASCII text, and punctuation that is partly left alone.
  mint.client_id = "desk top&id=课堂*-._~";
  Client client = expiring_in(0s, Persistence::InMemory, mint);
  ASSERT_TRUE(client.access().has_value());
  // The space becomes +, & and = become %26 and %3D, and the Chinese characters become their UTF-8
  // bytes in upper-case hex. Of the punctuation only ~ is escaped, as %7E.
  EXPECT_EQ(control().requests("/oidc/token").at(0).body,
            "grant_type=refresh_token&client_id=desk+top%26id%3D%E8%AF%BE%E5%A0%82*-._%7E&refresh_token=" +
                *minted_.refresh_token);
}

TEST_F(SessionTest, ConcurrentCallersWaitForOneRefresh) {
  constexpr int kThreads = 8;
  Client client = expiring_in(-1s);
  // A slow token endpoint keeps the first refresh on the wire while the
  // others arrive.
  control().add_fault(Fault("/oidc/token").delay(300ms));
  // The latch holds each thread until all eight have arrived, so their calls overlap instead of
  // running one after another.
  std::latch start(kThreads);
  // Sized before the threads start: each thread writes only its own element and nothing
  // reallocates, so no lock is needed.
  std::vector<std::string> tokens(kThreads);
  {
    // The jthreads join when this block ends, so tokens is complete before it is read below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Each thread owns a clone, made here on the starting thread. The clones share one session,
      // which is why a single refresh can serve them.
      threads.emplace_back([&, i, clone = client.clone()]() mutable {
        start.arrive_and_wait();
        tokens[static_cast<std::size_t>(i)] = clone.access().value_or("failed");
      });
    }
  }
  EXPECT_EQ(token_requests(), 1u);
  const std::string renewed = installed(client).access_token;
  EXPECT_NE(renewed, minted_.access_token);
  // A thread whose call failed would have left "failed" in its place, so this also shows that each
  // call succeeded.
  EXPECT_EQ(tokens, std::vector<std::string>(kThreads, renewed));
}

TEST_F(SessionTest, AFailedRefreshKeepsTheSessionAndIsTriedAgain) {
  const quro_test::ClosedPort closed;
  // An unfinished object whose last string is filled up to a chosen length. Head, filler and the
  // closing two bytes come to 65537, one more than a client reads; the test of accepted answers
  // uses 65536.
  const std::string token_head = R"({"access_token":"a","token_type":"bearer","pad":")";
  struct Case {
    const char* name;
    std::optional<Fault> fault;                 // on the token endpoint, until cleared
    std::function<void(Session&)> tweak;        // on the session before installing
    const char* message;
    bool reaches_endpoint;
  };
  const auto on_endpoint = [](int status) { return Fault("/oidc/token").status(status); };
  // A row either replaces the endpoint's answer or changes the session before it is installed. The
  // faults have no count, so they answer both attempts made below.
  const Case cases[] = {
      {"refused with a message", on_endpoint(400).message("invalid_grant"), nullptr, kRevoked, true},
      {"unauthorised", on_endpoint(401), nullptr, kRevoked, true},
      {"redirected", on_endpoint(302).header("Location", "/oidc/token2"), nullptr, kRevoked, true},
      {"server error", on_endpoint(503).body("{}"), nullptr, kRevoked, true},
      {"not JSON", on_endpoint(200).body("<html></html>"), nullptr, kBadTokenAnswer, true},
      {"no body", on_endpoint(200), nullptr, kBadTokenAnswer, true},
      {"no access token", on_endpoint(200).body(R"({"token_type":"bearer"})"), nullptr, kBadTokenAnswer, true},
      {"negative lifetime", on_endpoint(200).body(R"({"access_token":"a","token_type":"bearer","expires_in":-5})"),
       nullptr, kBadTokenAnswer, true},
      {"member twice", on_endpoint(200).body(R"({"access_token":"a","token_type":"bearer","access_token":"b"})"),
       nullptr, kBadTokenAnswer, true},
      {"bytes after the object", on_endpoint(200).body(R"({"access_token":"a","token_type":"bearer"} x)"), nullptr,
       kBadTokenAnswer, true},
      {"answer over 65536 bytes", on_endpoint(200).padded_body(token_head, "x", 65537 - token_head.size() - 2, "\"}"),
       nullptr, kBadTokenAnswer, true},
      {"other token type", on_endpoint(200).body(R"({"access_token":"a","token_type":"mac"})"), nullptr, kBadToken,
       true},
      {"lifetime 0", on_endpoint(200).body(R"({"access_token":"a","token_type":"bearer","expires_in":0})"), nullptr,
       kBadToken, true},
      {"lifetime 86401", on_endpoint(200).body(R"({"access_token":"a","token_type":"bearer","expires_in":86401})"),
       nullptr, kBadToken, true},
      {"empty access token", on_endpoint(200).body(R"({"access_token":"","token_type":"bearer"})"), nullptr,
       kBadToken, true},
      {"empty refresh token", on_endpoint(200).body(R"({"access_token":"a","token_type":"bearer","refresh_token":""})"),
       nullptr, kBadRefreshToken, true},
      {"token endpoint unreachable", std::nullopt,
       [&](Session& session) { session.token_endpoint = closed.url() + "oidc/token"; }, "登录服务暂时无法连接", false},
      {"unknown refresh token", std::nullopt, [](Session& session) { session.refresh_token = "rt-unknown"; },
       kRevoked, true},
      {"refresh token of another client", std::nullopt, [](Session& session) { session.client_id = "other"; },
       kRevoked, true},
      {"no refresh token", std::nullopt, [](Session& session) { session.refresh_token.reset(); },
       "登录已过期，请重新登录", false},
      {"e-mail session without refresh token", std::nullopt,
       [](Session& session) {
         // Without a refresh token the issuer decides the message: this one gives "请重新登录", where
         // the row before gives "登录已过期，请重新登录". Neither sends a request.
         session.issuer = "urn:quendix:email";
         session.refresh_token.reset();
       },
       "请重新登录", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault of the row before has no count and would otherwise answer this row too.
    control().clear_faults();
    control().clear_requests();
    minted_ = control().mint_session();
    // 10 s left is inside the 30 s window, so the first use has to refresh.
    Session session = quro_test::session_from(minted_, clock_.wall() + 10s);
    if (c.tweak) c.tweak(session);
    // this-> is needed because the new variable already hides the fixture's client() in its own
    // initialiser.
    Client client = this->client(options());
    ASSERT_TRUE(client.install(session));
    if (c.fault) control().add_fault(*c.fault);

    EXPECT_EQ(message_of(client.access()), c.message);
    const Session kept = installed(client);
    // A refused or unreadable answer must change nothing, not even in part: tokens and expiry are
    // those that were installed.
    EXPECT_EQ(kept.access_token, session.access_token);
    EXPECT_EQ(kept.refresh_token, session.refresh_token);
    EXPECT_EQ(kept.expires_at, session.expires_at);
    // Every later use tries again and fails the same way, sending nothing else.
    EXPECT_EQ(message_of(client.request<json>("GET", "v1/records")), c.message);
    // One attempt came from access() and one from request(). Rows that fail before reaching the
    // endpoint log none.
    EXPECT_EQ(token_requests(), c.reaches_endpoint ? 2u : 0u);
    EXPECT_TRUE(control().requests("/v1/").empty());
  }
}

TEST_F(SessionTest, AppliesEveryWellFormedTokenAnswer) {
  const std::string head = R"({"access_token":"n5","token_type":"bearer","pad":")";
  struct Case {
    Fault answer;
    const char* access_token;
    std::chrono::seconds lifetime;
    std::optional<std::string> refresh_token;  // none: the old one stays
  };
  // One answer per fault, so a row leaves nothing behind for the next.
  const auto answer = [](std::string body) { return Fault("/oidc/token").times(1).status(200).body(std::move(body)); };
  // The token type is accepted in any case. A missing or null expires_in means 300 s, 1 and 86400
  // are the accepted ends of the range, and extra members such as id_token do not matter. The last
  // row is exactly 65536 bytes long, the longest answer accepted.
  const Case cases[] = {
      {answer(R"({"access_token":"n1","token_type":"Bearer"})"), "n1", 300s, std::nullopt},
      {answer(R"({"access_token":"n2","token_type":"BEARER","expires_in":null,"refresh_token":null})"), "n2", 300s,
       std::nullopt},
      {answer(R"({"access_token":"n3","token_type":"bearer","expires_in":1,"refresh_token":"r3"})"), "n3", 1s, "r3"},
      {answer(R"({"access_token":"n4","token_type":"bearer","expires_in":86400,"id_token":"x","scope":"a b"})"), "n4",
       86400s, std::nullopt},
      {Fault("/oidc/token").times(1).status(200).padded_body(head, "x", 65536 - head.size() - 2, "\"}"), "n5", 300s,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access_token);
    Client client = expiring_in(0s);
    control().add_fault(c.answer);
    EXPECT_EQ(client.access().value_or("failed"), c.access_token);
    const Session session = installed(client);
    EXPECT_EQ(session.expires_at, clock_.wall() + c.lifetime);
    // A missing or null refresh_token keeps the old one; otherwise the session could not be
    // renewed again.
    EXPECT_EQ(session.refresh_token, c.refresh_token ? c.refresh_token : minted_.refresh_token);
  }
}

TEST_F(SessionTest, RotatedRefreshTokensAreRefused) {
  Client client = expiring_in(0s);
  ASSERT_TRUE(client.access().has_value());
  // Another device still holding the first refresh token is turned away.
  Client stale = this->client(options());
  // minted_ still holds the refresh token that the first client has just used up. An expiry of now
  // makes the second client try it at once.
  ASSERT_TRUE(stale.install(quro_test::session_from(minted_, clock_.wall())));
  EXPECT_EQ(message_of(stale.access()), kRevoked);
}

TEST_F(SessionTest, RefreshRewritesTheSavedLogin) {
  struct Case {
    const char* name;
    Persistence persistence;
    std::optional<Fault> answer;  // none: the service's own, with a new refresh token
    bool new_refresh_token;
    bool written;
  };
  const Case cases[] = {
      {"new refresh token", Persistence::Persistent, std::nullopt, true, true},
      {"same refresh token",
       Persistence::Persistent,
       Fault("/oidc/token").times(1).status(200).body(R"({"access_token":"n","token_type":"bearer"})"),
       false,
       true},
      {"session not kept", Persistence::InMemory, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the row before saved, so the file examined below comes from this row.
    fs::remove_all(login_folder());
    Client client = expiring_in(0s, c.persistence);
    // Whatever was there before is replaced.
    fs::create_directories(login_folder());
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the refresh runs.
    std::ofstream(saved_file(client)) << "stale";
    if (c.answer) control().add_fault(*c.answer);
    ASSERT_TRUE(client.access().has_value());

    const std::string refresh = installed(client).refresh_token.value_or("");
    EXPECT_EQ(refresh != *minted_.refresh_token, c.new_refresh_token);
    // The record holds issuer, client and refresh token in this order, and no access token. It is
    // written even when the refresh token stayed the same; a session that is not persistent leaves
    // the old file alone.
    const std::string expected = c.written ? R"({"issuer":")" + minted_.issuer +
                                                 R"(","client":"quroclass-desktop","refresh":")" + refresh + "\"}"
                                           : "stale";
    EXPECT_EQ(quro_test::read_file(saved_file(client)).value_or(""), expected);
    struct stat info {};
    ASSERT_EQ(::stat(saved_file(client).c_str(), &info), 0);
    if (c.written) {
      // The mask keeps the permission bits. The file must be readable and writable by its owner
      // only, even though the plain stream above created one in its place with default
      // permissions.
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(SessionTest, RemembersOnlyPersistentLoginsWithARefreshToken) {
  struct Case {
    const char* name;
    bool persistent;
    std::optional<std::string> refresh_token;
    const char* file;  // afterwards; an earlier file held "earlier"
  };
  // Saving needs both the persistent flag and a refresh token. When either is missing the earlier
  // file stays as it was; it is neither rewritten nor deleted.
  const Case cases[] = {
      {"browser or e-mail login", true, "r-1", R"({"issuer":"https://id.example/","client":"desk","refresh":"r-1"})"},
      {"development login", false, std::nullopt, "earlier"},
      {"not to be kept", false, "r-1", "earlier"},
      {"nothing to renew with", true, std::nullopt, "earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client = this->client(options());
    fs::create_directories(login_folder());
    std::ofstream(saved_file(client)) << "earlier";
    Session session;
    session.issuer = "https://id.example/";
    session.client_id = "desk";
    session.refresh_token = c.refresh_token;
    session.persistent = c.persistent;
    // Having nothing to save counts as success, so the caller need not check the session first.
    EXPECT_TRUE(client.remember(session).has_value());
    EXPECT_EQ(quro_test::read_file(saved_file(client)).value_or(""), c.file);
  }
  // A record that cannot be written as JSON is the one failure of its own.
  Session broken;
  // The byte 0xFF cannot occur in UTF-8, so the token has no valid JSON form.
  broken.refresh_token = "bad \xff byte";
  broken.persistent = true;
  EXPECT_EQ(message_of(client(options()).remember(broken)), "无法保存登录");
}

TEST_F(SessionTest, AStoreThatCannotSaveOnlyWarns) {
  // The login folder is a link: nothing is written through it.
  quro_test::TempDir elsewhere;
  // The link points to an existing, empty folder, so a save that followed it would leave a file
  // there to be found below.
  fs::create_symlink(elsewhere.path(), login_folder());
  Client client = expiring_in(0s, Persistence::Persistent);
  testing::internal::CaptureStderr();
  auto token = client.access();
  const std::string warnings = testing::internal::GetCapturedStderr();
  // The refresh itself must still succeed: the new token is used in memory and only the saving is
  // given up.
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_NE(*token, minted_.access_token);
  EXPECT_EQ(warnings, "WARN: Login persistence unavailable (Other); using in-memory session\n");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(SessionTest, DevelopmentSessionsEndAfterSevenHours) {
  MintOptions mint;
  // The service honours the token for longer than the client does, so the end seen below is the
  // client's own.
  mint.lifetime = 8h;
  mint.refresh_token = false;
  const MintedSession minted = control().mint_session(mint);
  Session development;
  development.access_token = minted.access_token;
  // 25200 s is 7 h. The session has no refresh token, so it cannot be extended.
  development.expires_at = clock_.wall() + 25200s;
  Client client = this->client(options());
  ASSERT_TRUE(client.install(development));
  EXPECT_EQ(client.access().value_or(""), minted.access_token);
  // This leaves exactly 30 s. The token counts as expiring from that point, and with nothing to
  // renew it the call fails although the service would still take it.
  clock_.advance(25200s - 30s);
  EXPECT_EQ(message_of(client.access()), "登录已过期，请重新登录");
  EXPECT_EQ(installed(client).access_token, minted.access_token) << "the session stays installed";
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(SessionTest, AnAnswerOf401DoesNotSignOut) {
  MintOptions mint;
  mint.lifetime = 0s;  // expired on the service while the client thinks it good
  Client client = signed_in(options(), mint);
  // The message is the service's own. The client thought the token good and sent it.
  EXPECT_EQ(message_of(client.request<json>("GET", "v1/records")), "访问令牌已过期");
  EXPECT_TRUE(client.session().value_or(std::nullopt).has_value());
  // The 401 also starts no refresh; only the expiry known to the client does that.
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(SessionTest, SignsOutWhateverElseFails) {
  // Folder puts a directory where the file belongs, which makes deleting the saved login fail.
  enum class Saved { None, File, Folder };
  struct Case {
    const char* name;
    std::optional<std::string> issuer;  // none: signed out
    bool refresh_token;
    Saved saved;
    const char* result;
    const char* warnings;
  };
  const Case cases[] = {
      {"signed out, nothing saved", std::nullopt, false, Saved::None, "(succeeded)", ""},
      {"signed out, saved login", std::nullopt, false, Saved::File, "(succeeded)", ""},
      {"signed in, saved login", "https://id.example/", true, Saved::File, "(succeeded)", ""},
      {"saved login cannot be deleted", "https://id.example/", true, Saved::Folder, "无法清除本机登录信息，请重试", ""},
      // The service forgets the refresh token; nothing to warn about.
      {"e-mail session", "urn:quendix:email", true, Saved::File, "(succeeded)", ""},
      {"e-mail session without refresh token", "urn:quendix:email", false, Saved::None, "(succeeded)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(login_folder());
    Client client = this->client(options());
    // The clone shares session and pending keys with client. Signing out through one and checking
    // the other shows that the state is common to both.
    Client other = client.clone();
    if (c.issuer) {
      Session session = quro_test::session_from(control().mint_session(), clock_.wall() + 1h);
      session.issuer = *c.issuer;
      if (!c.refresh_token) session.refresh_token.reset();
      ASSERT_TRUE(client.install(session));
      // A write answered with 500 leaves its idempotency key pending, which gives signing out
      // something to clear.
      control().add_fault(Fault("/v1/records").times(1).status(500));
      ASSERT_FALSE(client.request<json>("PUT", "v1/records/a", json{{"n", 1}}).has_value());
      ASSERT_EQ(other.pending_keys().value_or(0), 1u);
    }
    fs::create_directories(login_folder());
    if (c.saved == Saved::File) std::ofstream(saved_file(client)) << "{}";
    // The inner folder keeps the directory from being empty, so removing it as a single entry
    // fails.
    if (c.saved == Saved::Folder) fs::create_directories(saved_file(client) / "occupied");

    testing::internal::CaptureStderr();
    auto signed_out = other.logout();
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message_of(signed_out), c.result);
    EXPECT_EQ(warnings, c.warnings);
    // The session is gone even in the row where the file could not be deleted and logout()
    // reported an error.
    EXPECT_EQ(message_of(client.access()), "请先登录");
    // The fallback 99 keeps a failed read from passing as zero pending keys.
    EXPECT_EQ(client.pending_keys().value_or(99), 0u);
    EXPECT_EQ(fs::exists(saved_file(client)), c.saved == Saved::Folder);
  }
}

// Without a login folder nothing can have been saved, so there is nothing to
// clear and signing out succeeds.
TEST_F(SessionTest, SigningOutWithoutALoginFolderSucceeds) {
  ClientOptions without_folder = options();
  // An empty path given explicitly, so the client runs without a login folder instead of using the
  // fixture's.
  without_folder.login_folder = std::optional<fs::path>();
  Client client = signed_in(without_folder);
  EXPECT_EQ(message_of(client.logout()), "(succeeded)");
  EXPECT_EQ(message_of(client.access()), "请先登录");
}

}  // namespace
