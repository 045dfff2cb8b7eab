// A class that outlasts its access token: the development sign-in of the
// local test service answers a refresh token, and `Client::access` renews
// the development session through "dev/refresh" before its token expires,
// as it does for the other kinds of session. Against the service with its
// default token life on the client's virtual clock (renewals without any
// wait), and against one started with "--token-lifetime=2", whose tokens
// really expire on the service while a class runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "control/auth.h"
#include "control/client.h"
#include "control/dev_login.h"
#include "control/media/grant.h"
#include "control/scene/access.h"
#include "kit/clock.h"
#include "realtime/engine.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/media_control.h"
#include "testkit/results.h"
#include "testkit/service_control.h"
#include "testkit/service_fixture.h"
#include "testkit/test_service.h"

namespace {
// Its own namespace: the unity build puts this file beside others.
namespace dev_refresh {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::control::Client;
using quro_core::control::ClientOptions;
using quro_core::control::auth::Session;
using quro_core::kit::VirtualClock;
using quro_test::Fault;
using quro_test::message_of;

constexpr std::string_view kExpired = "登录已过期，请重新登录";
constexpr std::string_view kDevelopmentTenant = "7d1c1d6e-5c1a-4c55-9a6c-0d5e1f0a2b01";

std::size_t count(const std::vector<quro_test::LoggedRequest>& requests, std::string_view target) {
  std::size_t found = 0;
  for (const auto& request : requests) found += request.target == target ? 1 : 0;
  return found;
}

Session installed(const Client& client) {
  auto session = client.session();
  if (!session || !*session) throw std::runtime_error("no session installed");
  return **session;
}

// ---- The default token life, on the client's virtual clock -------------------

class DevelopmentRenewal : public quro_test::ServiceFixture {
 protected:
  Client teacher() {
    ClientOptions options;
    options.clock = &clock_;
    Client made = client(options);
    auto signed_in = made.development_login("teacher");
    if (!signed_in) throw std::runtime_error("development sign-in: " + signed_in.error());
    return made;
  }

  std::size_t renewals() { return count(control().requests("/dev/refresh"), "/dev/refresh"); }

  VirtualClock clock_;
};

TEST_F(DevelopmentRenewal, ASessionIsRenewedBeforeEachExpiryAndNeverSaved) {
  Client client = teacher();
  const Session first = installed(client);
  ASSERT_TRUE(first.refresh_token);
  EXPECT_TRUE(quro_core::control::auth::is_development(first));
  EXPECT_FALSE(first.persistent);
  EXPECT_EQ(first.expires_at, clock_.wall() + 3600s);

  // Well inside its life the token is used as it is.
  clock_.advance(3569s);
  EXPECT_EQ(client.access(), quro_core::Result<std::string>(first.access_token));
  EXPECT_EQ(renewals(), 0u);

  std::optional<std::string> used = first.refresh_token;
  for (int expiry = 1; expiry <= 2; ++expiry) {
    SCOPED_TRACE(expiry);
    const Session before = installed(client);
    // Within 30 s of its end the session is renewed once, with a rotated
    // refresh token, and requests go on.
    clock_.advance(before.expires_at - clock_.wall() - 30s);
    auto account = client.request<json>("GET", "v1/account");
    ASSERT_TRUE(account) << account.error();
    EXPECT_EQ(account->at("user").at("id"), "dev-teacher");
    const Session after = installed(client);
    EXPECT_NE(after.access_token, before.access_token);
    ASSERT_TRUE(after.refresh_token);
    EXPECT_NE(*after.refresh_token, *before.refresh_token);
    EXPECT_EQ(after.expires_at, clock_.wall() + 3600s);
    EXPECT_TRUE(quro_core::control::auth::is_development(after));
    EXPECT_FALSE(after.persistent);
    EXPECT_EQ(renewals(), static_cast<std::size_t>(expiry));
    used = before.refresh_token;
  }
  EXPECT_FALSE(client.login_store().load(client.base_text()).value().has_value());

  // A used refresh token is refused: another client holding it cannot renew,
  // says so, and keeps its session installed.
  ClientOptions options;
  options.clock = &clock_;
  Client stale = this->client(options);
  Session copy = installed(client);
  copy.refresh_token = used;
  copy.expires_at = clock_.wall();
  ASSERT_TRUE(stale.install(copy));
  EXPECT_EQ(message_of(stale.access()), kExpired);
  EXPECT_EQ(installed(stale).access_token, copy.access_token);
  EXPECT_EQ(installed(stale).refresh_token, used);
  // The holder of the current one is unaffected.
  EXPECT_TRUE(client.request<json>("GET", "v1/account"));
}

TEST_F(DevelopmentRenewal, ARefusedOrFailedRenewalIsReportedAndLeavesTheSession) {
  Client client = teacher();
  const Session first = installed(client);
  clock_.advance(3600s);

  // The service is out of reach, then answers nonsense: the session stays,
  // and a later call tries again.
  control().add_fault(Fault("/dev/refresh").times(1).status(503).message("维护中"));
  EXPECT_EQ(message_of(client.access()), "登录服务暂时无法连接");
  control().add_fault(Fault("/dev/refresh").times(1).status(200).body(R"({"accessToken":1})"));
  EXPECT_EQ(message_of(client.access()), "登录服务响应无效");
  control().add_fault(
      Fault("/dev/refresh").times(1).status(200).body(R"({"accessToken":"a","refreshToken":"b","expiresIn":0})"));
  EXPECT_EQ(message_of(client.access()), "登录凭证格式无效");
  EXPECT_EQ(installed(client).access_token, first.access_token);
  EXPECT_EQ(installed(client).refresh_token, first.refresh_token);
  // None of these says the sign-in is over: a class keeps asking.
  EXPECT_FALSE(client.session_refused());

  // The service forgot every refresh token (as a restart without its state
  // does): only signing in again helps, and every request says so in words.
  control().reset();
  EXPECT_EQ(message_of(client.access()), kExpired);
  EXPECT_EQ(message_of(client.request<json>("GET", "v1/account")), kExpired);
  EXPECT_EQ(installed(client).access_token, first.access_token);
  EXPECT_EQ(renewals(), 2u);  // each tried again (the reset emptied the log)
  EXPECT_TRUE(client.session_refused());

  // Signing in again replaces it.
  ASSERT_TRUE(client.development_login("teacher"));
  EXPECT_FALSE(client.session_refused());
  EXPECT_TRUE(client.request<json>("GET", "v1/account"));
}

TEST_F(DevelopmentRenewal, AServiceWithoutRefreshTokensKeepsTheSevenHourSession) {
  control().add_fault(Fault("/dev/login").times(1).status(200).body(R"({"accessToken":"at-old","other":1})"));
  Client client = teacher();
  const Session session = installed(client);
  EXPECT_FALSE(session.refresh_token);
  EXPECT_EQ(session.expires_at, clock_.wall() + 7h);
  clock_.advance(7h);
  EXPECT_EQ(message_of(client.access()), kExpired);
  EXPECT_TRUE(client.session_refused());  // nothing to renew with
  EXPECT_EQ(renewals(), 0u);
  EXPECT_TRUE(installed(client).access_token == "at-old");

  // New keys of a wrong kind are refused at sign-in; the old session stays.
  control().add_fault(Fault("/dev/login").times(1).status(200).body(R"({"accessToken":"a","refreshToken":7})"));
  EXPECT_EQ(message_of(client.development_login("teacher")), "刷新凭证格式无效");
  control().add_fault(
      Fault("/dev/login").times(1).status(200).body(R"({"accessToken":"a","refreshToken":"r","expiresIn":-1})"));
  EXPECT_EQ(message_of(client.development_login("teacher")), "登录凭证格式无效");
  EXPECT_EQ(installed(client).access_token, "at-old");

  // Without "expiresIn" a renewable session lives 300 s, as a token answer.
  control().add_fault(Fault("/dev/login").times(1).status(200).body(R"({"accessToken":"a","refreshToken":"r"})"));
  ASSERT_TRUE(client.development_login("teacher"));
  EXPECT_EQ(installed(client).expires_at, clock_.wall() + 300s);
}

// ---- A service whose tokens live 2 s, in real time ---------------------------

struct ShortLived {
  quro_test::TestService service{std::vector<std::string>{"--token-lifetime=2"}};
  quro_test::ServiceControl control{service.url()};
};

class ShortTokenLife : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { running() = std::make_unique<ShortLived>(); }
  static void TearDownTestSuite() { running().reset(); }
  void SetUp() override { running()->control.reset(); }

  static std::unique_ptr<ShortLived>& running() {
    static std::unique_ptr<ShortLived> instance;
    return instance;
  }
  static const std::string& url() { return running()->service.url(); }

  Client client() {
    ClientOptions options;
    options.login_folder = std::optional(folder_.path() / "login");
    auto made = Client::create(url(), std::move(options));
    if (!made) throw std::runtime_error("cannot create a client: " + made.error());
    return std::move(*made);
  }

  // Whether the service refuses `token` as expired now.
  bool refused(const std::string& token) {
    Client stale = client();
    Session session;
    session.access_token = token;
    session.expires_at = stale.clock().wall() + 1h;
    if (!stale.install(session)) return false;
    auto answer = stale.request<json>("GET", "v1/account");
    return !answer && answer.error() == "访问令牌已过期" && stale.session_refused();
  }

  quro_test::TempDir folder_;
};

TEST_F(ShortTokenLife, AClassHoldsItsRequestsAndMediaAcrossTwoExpiries) {
  Client teacher = client();
  ASSERT_TRUE(teacher.development_login("teacher"));
  ASSERT_TRUE(installed(teacher).refresh_token);
  EXPECT_LE(installed(teacher).expires_at, teacher.clock().wall() + 2s);

  quro_test::ClassroomControl classroom(url());
  const std::string session =
      classroom.create_session({.tenant = std::string(kDevelopmentTenant), .teacher = "dev-teacher"})
          .at("id")
          .get<std::string>();
  const quro_test::JoinedParticipant joined = quro_test::join_class(teacher, kDevelopmentTenant, session);
  const quro_core::control::scene::Access access{quro_core::realtime::Handle(nullptr), teacher.clone(),
                                                 std::string(kDevelopmentTenant), joined.session_id,
                                                 joined.connection_id, joined.lease_term};
  ASSERT_TRUE(access.media_grant(joined.plan, joined.participant_id));

  for (int expiry = 1; expiry <= 2; ++expiry) {
    SCOPED_TRACE(expiry);
    const std::string held = installed(teacher).access_token;
    // Only the token's own life is waited for: until the service refuses it.
    ASSERT_TRUE(quro_test::eventually([&] { return refused(held); }, 30s));
    auto grant = access.media_grant(joined.plan, joined.participant_id);
    ASSERT_TRUE(grant) << grant.error();
    auto account = teacher.request<json>("GET", "v1/account");
    ASSERT_TRUE(account) << account.error();
    EXPECT_NE(installed(teacher).access_token, held);
    EXPECT_FALSE(teacher.session_refused());
  }
  const auto log = running()->control.requests("/dev/refresh");
  EXPECT_GE(count(log, "/dev/refresh"), 2u);
}

TEST_F(ShortTokenLife, ARefusedRenewalEndsInWordsNotTheServicesText) {
  Client teacher = client();
  ASSERT_TRUE(teacher.development_login("teacher"));
  // Another sign-in holding the same tokens, whose refresh token the first
  // one then uses: once its access token expires it cannot renew.
  const Session copy = installed(teacher);
  ASSERT_TRUE(teacher.access());  // renewed at once: its 2 s are inside the margin
  Client other = client();
  ASSERT_TRUE(other.install(copy));
  ASSERT_TRUE(quro_test::eventually([&] { return refused(copy.access_token); }, 30s));
  EXPECT_EQ(message_of(other.request<json>("GET", "v1/account")), kExpired);
  EXPECT_EQ(installed(other).access_token, copy.access_token);
  // That sign-in is over: a class on it offers a new one.
  EXPECT_TRUE(other.session_refused());
  EXPECT_FALSE(teacher.session_refused());
  EXPECT_TRUE(teacher.request<json>("GET", "v1/account"));
}

TEST_F(ShortTokenLife, TheFlagTakesOneToADayOfSeconds) {
  for (const char* flag : {"--token-lifetime=0", "--token-lifetime=86401", "--token-lifetime=2s"}) {
    EXPECT_THROW(quro_test::TestService(std::vector<std::string>{flag}), std::runtime_error) << flag;
  }
}

}  // namespace dev_refresh
}  // namespace
