// Service addresses, the client's construction, tenant paths and what
// clones share.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control/client.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

using quro_core::control::Client;
using quro_core::control::ClientOptions;
using quro_core::control::is_loopback;
using quro_core::control::transport_url;

constexpr const char* kEnterAddress = "请输入有效服务地址";
constexpr const char* kBadForm = "服务地址格式无效";
constexpr const char* kNeedHttps = "远程服务必须使用 HTTPS";
constexpr const char* kHasPath = "服务地址不能包含路径";

ClientOptions no_login_folder() {
  ClientOptions options;
  options.login_folder = std::optional<std::filesystem::path>();
  return options;
}

// The base text of a new client, or its message.
std::string created(const std::string& address) {
  auto client = Client::create(address, no_login_folder());
  return client ? client->base_text() : client.error();
}

TEST(ServiceAddress, NormalisesOrRefusesEachAddress) {
  struct Case {
    const char* address;
    const char* expected;  // the base text or the message
  };
  const Case cases[] = {
      {"https://example.com", "https://example.com/"},
      {"https://example.com/", "https://example.com/"},
      {"HTTPS://EXAMPLE.COM:443", "https://example.com/"},
      {"  https://Example.com:443/ \t", "https://example.com/"},
      {"\u3000https://example.com\u00a0", "https://example.com/"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"https://例子.测试", "https://xn--fsqu00a.xn--0zwm56d/"},
      {"https://192.168.1.10", "https://192.168.1.10/"},
      {"http://localhost", "http://localhost/"},
      {"http://LOCALHOST:8080", "http://localhost:8080/"},
      {"http://localhost:80/", "http://localhost/"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000/"},
      {"http://[::1]", "http://[::1]/"},
      {"http://[0:0::1]:8080/", "http://[::1]:8080/"},
      {"http://0x7f.0.0.1", "http://127.0.0.1/"},  // the parser's dotted decimal decides
      {"http://127.1", "http://127.0.0.1/"},
      // Plain HTTP only on the three loopback spellings.
      {"http://127.0.0.2", kNeedHttps},
      {"http://localhost.", kNeedHttps},
      {"http://localhost.localdomain", kNeedHttps},
      {"http://[::2]", kNeedHttps},
      {"http://192.168.1.10", kNeedHttps},
      {"http://10.0.0.1:8080", kNeedHttps},
      {"http://example.com", kNeedHttps},
      {"ftp://example.com", kNeedHttps},
      {"ws://localhost", kNeedHttps},
      {"wss://example.com", kNeedHttps},
      {"quroclass://join/abc", kNeedHttps},
      // Form: no user, password, query or fragment, before the scheme is looked at.
      {"https://user@example.com", kBadForm},
      {"https://:secret@example.com", kBadForm},
      {"http://user@example.com", kBadForm},
      {"https://example.com?", kBadForm},
      {"https://example.com/?a=1", kBadForm},
      {"https://example.com#", kBadForm},
      {"https://example.com/#top", kBadForm},
      {"mailto:someone@example.com", kBadForm},
      // No path of its own.
      {"https://example.com/api", kHasPath},
      {"https://example.com/api/", kHasPath},
      {"https://example.com//", kHasPath},
      {"http://localhost/v1/", kHasPath},
      // Not an absolute URL at all.
      {"", kEnterAddress},
      {" \t\u3000", kEnterAddress},
      {"example.com", kEnterAddress},
      {"//example.com", kEnterAddress},
      {"/v1/", kEnterAddress},
      {"https://", kEnterAddress},
      {"https://exa mple.com", kEnterAddress},
      {"https://example.com:99999", kEnterAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(created(c.address), c.expected);
  }
}

TEST(ServiceAddress, TransportUrlKeepsThePath) {
  auto url = transport_url(" https://id.example/realms/q/ ");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->serialize(), "https://id.example/realms/q/");
  EXPECT_EQ(transport_url("http://127.0.0.1:4000/oidc")->serialize(), "http://127.0.0.1:4000/oidc");
  EXPECT_EQ(quro_test::message_of(transport_url("http://id.example/oidc")), kNeedHttps);
}

TEST(ServiceAddress, LoopbackIsExactlyThreeHosts) {
  struct Case {
    const char* url;
    bool loopback;
  };
  const Case cases[] = {
      {"http://localhost/", true},         {"https://localhost:8443/x", true},
      {"http://127.0.0.1/", true},         {"http://[::1]:9/", true},
      {"http://127.0.0.2/", false},        {"http://localhost./", false},
      {"http://[::2]/", false},            {"http://example.com/", false},
      {"quroclass://localhost/x", true},   {"mailto:x@localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = quro_core::kit::parse(c.url);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(is_loopback(*url), c.loopback);
  }
  quro_core::kit::Url bare;
  bare.scheme = "http";
  bare.host = "::1";  // a host written without brackets counts too
  EXPECT_TRUE(is_loopback(bare));
}

TEST(ServiceAddress, TenantPathTakesHyphenatedUuids) {
  constexpr const char* kTenant = "123e4567-e89b-12d3-a456-426614174000";
  struct Case {
    std::string tenant;
    const char* suffix;
    const char* expected;  // path or message
  };
  const Case cases[] = {
      {kTenant, "courses", "v1/tenants/123e4567-e89b-12d3-a456-426614174000/courses"},
      {"123E4567-E89B-12D3-A456-426614174000", "x", "v1/tenants/123E4567-E89B-12D3-A456-426614174000/x"},
      {kTenant, "", "v1/tenants/123e4567-e89b-12d3-a456-426614174000/"},
      {kTenant, "../anything?q", "v1/tenants/123e4567-e89b-12d3-a456-426614174000/../anything?q"},
      {std::string(" ") + kTenant, "x", "机构编号无效"},
      {std::string(kTenant) + " ", "x", "机构编号无效"},
      {"123e4567e89b12d3a456426614174000", "x", "机构编号无效"},
      {std::string("{") + kTenant + "}", "x", "机构编号无效"},
      {std::string("urn:uuid:") + kTenant, "x", "机构编号无效"},
      {"123e4567-e89b-12d3-a456-42661417400g", "x", "机构编号无效"},
      {"123e4567-e89b-12d3-a456-4266141740", "x", "机构编号无效"},
      {"", "x", "机构编号无效"},
  };
  auto client = Client::create("https://example.com", no_login_folder());
  ASSERT_TRUE(client.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tenant);
    auto path = client->tenant_path(c.tenant, c.suffix);
    EXPECT_EQ(path ? *path : path.error(), c.expected);
  }
}

TEST(ServiceAddress, CreatingSendsNothing) {
  // An address nobody serves: creation must not need it.
  auto client = Client::create("https://unreachable.invalid", no_login_folder());
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(client->pending_keys().value_or(99), 0u);
  EXPECT_EQ(client->session().value_or(std::nullopt).has_value(), false);
  EXPECT_EQ(quro_test::message_of(client->access()), "请先登录");

  // Nor does it reach out to one that listens: a connection attempt would
  // wait in the listener's queue (the kernel completes it without accept).
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  auto listened = Client::create(url, no_login_folder());
  ASSERT_TRUE(listened.has_value());
  EXPECT_EQ(quro_test::message_of(listened->access()), "请先登录");
  pollfd waiting{.fd = listener, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "creating or asking for access connected";
  ::close(listener);
}

class ClientClones : public quro_test::ServiceFixture {
 protected:
  // How many connections the logged requests came over.
  std::size_t connections() {
    std::set<int> ports;
    for (const quro_test::LoggedRequest& request : control().requests()) ports.insert(request.remote_port);
    return ports.size();
  }
};

TEST_F(ClientClones, ShareSessionKeysAndConnections) {
  Client first = client();
  Client second = first.clone();
  EXPECT_EQ(second.base_text(), first.base_text());
  EXPECT_EQ(&second.agent(), &first.agent());
  EXPECT_EQ(second.login_folder(), first.login_folder());

  // Signing in through one clone is seen by the other at once.
  const quro_test::MintedSession minted = control().mint_session();
  ASSERT_TRUE(second.install(quro_test::session_from(minted, first.clock().wall() + std::chrono::hours(1))));
  EXPECT_EQ(first.access().value_or(""), minted.access_token);

  // One key table: a write left unsettled through one clone is counted by all.
  control().add_fault(quro_test::Fault("/v1/records").times(1).status(503));
  EXPECT_FALSE(first.request<nlohmann::json>("POST", "v1/records").has_value());
  EXPECT_EQ(second.pending_keys().value_or(0), 1u);
  Client third = second.clone();
  EXPECT_EQ(third.pending_keys().value_or(0), 1u);

  // One connection pool: clones take turns on kept-alive connections, and
  // threads at once get one connection each, kept for the next round.
  control().clear_requests();
  for (int round = 0; round < 6; ++round) {
    Client turn = (round % 2 == 0 ? first : second).clone();
    ASSERT_TRUE(turn.request<nlohmann::json>("GET", "v1/records").has_value());
  }
  EXPECT_EQ(connections(), 1u);
  constexpr int kThreads = 8;
  for (int round = 0; round < 3; ++round) {
    std::latch start(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, clone = first.clone()]() mutable {
        start.arrive_and_wait();
        for (int request = 0; request < 5; ++request) (void)clone.request<nlohmann::json>("GET", "v1/records");
      });
    }
  }
  // Each thread needs one connection at a time. A few more may be opened
  // when the service closes idle ones (after a second), but a pool smaller
  // than the number of threads would reconnect on almost every request.
  EXPECT_LE(connections(), 2u * kThreads);

  // Signing out through a clone signs out all of them.
  ASSERT_TRUE(third.logout());
  EXPECT_EQ(quro_test::message_of(first.access()), "请先登录");
  EXPECT_EQ(second.pending_keys().value_or(99), 0u);
}

}  // namespace
