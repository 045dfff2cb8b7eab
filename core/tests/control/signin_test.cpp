// Signing in against the local service: the sign-in configuration, the
// browser sign-in with its loopback callback (driven by a test opener that
// plays the browser), restoring the saved login in a new client, and the
// development sign-in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "control/client.h"
#include "control/dev_login.h"
#include "credentials.h"
#include "kit/clock.h"
#include "kit/url.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::Result;
using quro_core::control::Client;
using quro_core::control::ClientOptions;
using quro_core::control::HttpAgent;
using quro_core::control::HttpRequest;
using quro_test::Fault;
using quro_test::message_of;

// One HTTP exchange over a fresh TCP connection to 127.0.0.1:port: sends
// `bytes` (then half-closes unless `keep_open`), returns all it reads.
std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  // An empty result stands for several outcomes alike: no socket, no connection, or a peer that
  // closed without a word. Tests that must tell them apart compare the text they expect.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // MSG_NOSIGNAL turns a peer that has already closed into a failed send instead of a SIGPIPE
    // that would end the test process. The send result is dropped because the answer read below is
    // what counts. Empty `bytes` connect and stay silent, which is how a test plays a peer that
    // says nothing.
    if (!bytes.empty()) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      // Zero means the peer closed and a negative value means an error; both end the loop and keep
      // what was read so far. No receive timeout is set, so a peer that neither sends nor closes
      // would block here.
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return answer;
}

// The target goes in unescaped, so a test can put any query it likes on the request line.
std::string get_request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The body of a raw answer.
std::string body_of(const std::string& answer) {
  // Without a blank line after the headers the body counts as empty. In "HTTP/1.1 200
  // OK\r\n\r\nhi" the separator is found at 15 and the body starts at 19, past its four bytes.
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// What the authorization address told the browser.
struct Authorization {
  quro_core::kit::Url url;
  std::string redirect;
  std::string state;
  // Stays 0 when the redirect address does not parse or names no port.
  std::uint16_t port = 0;
};

// The address must parse, since the result is dereferenced unchecked. Missing query values become
// empty strings, so a test sees them as a failed comparison and not as a crash.
Authorization read_authorization(const std::string& address) {
  Authorization read{*quro_core::kit::parse(address), "", "", 0};
  read.redirect = quro_core::kit::first_query_value(read.url, "redirect_uri").value_or("");
  read.state = quro_core::kit::first_query_value(read.url, "state").value_or("");
  auto redirect = quro_core::kit::parse(read.redirect);
  if (redirect && redirect->port) read.port = *redirect->port;
  return read;
}

// Plays the browser on its own thread, as the system browser would: the
// opener returns at once, the script then talks to the callback.
class Browser {
 public:
  using Script = std::function<void(const Authorization&, Browser&)>;

  explicit Browser(Script script) : script_(std::move(script)) {}
  // Destroying a joinable std::thread ends the process, so a test that leaves early through an
  // ASSERT still has to join here. Locals that a script captures by reference must be declared
  // before the Browser, so that they outlive this join.
  ~Browser() { join(); }

  // Waits for the script to end; its answers are then safe to read.
  void join() {
    // Not joinable when the opener never ran or the thread was joined before, so tests may call
    // this and leave the destructor to call it again.
    if (thread_.joinable()) thread_.join();
  }

  // The opener holds `this`, so the Browser must stay in place until the sign-in has returned. One
  // Browser serves one sign-in: assigning a new thread over one that is still joinable would end
  // the process.
  quro_core::control::auth::Opener opener() {
    return [this](const std::string& address) -> Result<void> {
      address_ = address;
      // The address is copied into the thread because the reference may be gone once the opener
      // has returned.
      thread_ = std::thread([this, address] { script_(read_authorization(address), *this); });
      return {};
    };
  }

  // Asks the provider's authorization page; returns the redirect it gives.
  std::string authorize(const Authorization& authorization) {
    // The redirect is read here and not followed, so that the script decides what reaches the
    // callback. A failed request, a status other than 302 and a missing location header all give
    // an empty string.
    auto agent = HttpAgent::create();
    HttpRequest request{"GET", authorization.url.serialize(), {}, std::nullopt, {}};
    auto answer = agent->send(request);
    if (!answer || answer->status != 302) return "";
    return answer->header("location").value_or("");
  }

  // Sends a raw request to the callback and keeps the body of the answer.
  void send(const Authorization& authorization, const std::string& bytes) {
    // One entry is added per call, even when the connection fails, so the index of an answer
    // matches the order of the requests. This runs on the script's thread; the test reads the list
    // after join().
    answers.push_back(body_of(raw_exchange(authorization.port, bytes)));
  }

  // The provider's redirect delivered to the callback.
  void complete(const Authorization& authorization) {
    auto location = quro_core::kit::parse(authorize(authorization));
    if (!location) return;
    std::string target = "/callback?" + location->query.value_or("");
    send(authorization, get_request(target));
  }

  std::string address_;
  std::vector<std::string> answers;

 private:
  Script script_;
  std::thread thread_;
};

// One text for the different kinds of refused request. A sign-in that answers this goes on
// waiting.
constexpr const char* kInvalid = "Invalid login callback.";
// Says that the callback was accepted, not that the sign-in succeeded: the code still has to be
// exchanged, and that can fail after the browser has this answer.
constexpr const char* kReceived = "Login received. You can return to Kelu.";

// Base of the sign-in tests. The service's configuration is shared state outside the client, so a
// test that changes it in a loop puts it back by calling SetUp() again.
class SignIn : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // With a null issuer the service names its own provider, its base address followed by "oidc".
    // The client ID and the audience differ on purpose, as discovery refuses a configuration where
    // they are equal.
    set_config({{"method", "oidc"}, {"issuer", nullptr}, {"clientId", "quroclass-desktop"},
                {"audience", "quroclass-api"}, {"developmentOnly", false}});
  }

  // Tests pass just the keys they change and rely on the others keeping the values from SetUp().
  static void set_config(const json& changes) { control().set_auth_config(changes); }

  // Counts by prefix, so "/" covers the requests to every path.
  std::size_t requests_to(std::string_view prefix) { return control().requests(prefix).size(); }
};

// ---- Configuration ----------------------------------------------------------

TEST_F(SignIn, ConfigurationReadsTheRecordOrTheServiceMessage) {
  // A null `expected` marks the row with the long message, which is compared with its shortened
  // form. A row with status 200 may go either way: if the read fails, the last branch compares
  // `expected` with the error message.
  struct Case {
    int status;
    const char* body;
    const char* expected;  // the method read, or the message
  };
  // The service's message is cut to 200 characters: 250 go in, and the last 50 must be gone.
  const std::string long_message(250, 'x');
  const std::string long_body = R"({"message":")" + long_message + R"("})";
  // The rows fix how strictly the record is read. A missing method reads as empty and an unknown
  // key is ignored, but a null method, a repeated key, a missing developmentOnly or one given as a
  // string spoils the whole record. The method keeps its letter case.
  const Case cases[] = {
      {200, R"({"issuer":"i","clientId":"c","audience":"a","developmentOnly":false})", ""},
      {200, R"({"method":"EMAIL","issuer":"i","clientId":"c","audience":"a","developmentOnly":true,"x":1})", "EMAIL"},
      {200, R"({"method":"email","issuer":"i","clientId":"c","audience":"a","developmentOnly":false})", "email"},
      {200, R"({"issuer":"i","clientId":"c","audience":"a"})", "服务返回的数据格式不正确"},
      {200, R"({"issuer":"i","clientId":"c","audience":"a","developmentOnly":"true"})", "服务返回的数据格式不正确"},
      {200, R"({"method":null,"issuer":"i","clientId":"c","audience":"a","developmentOnly":true})", "服务返回的数据格式不正确"},
      {200, R"({"issuer":"i","issuer":"j","clientId":"c","audience":"a","developmentOnly":true})", "服务返回的数据格式不正确"},
      {401, R"({"message":"请联系管理员"})", "请联系管理员"},
      {401, "<html>no</html>", "登录已过期，请重新登录"},
      {401, R"({"message":5})", "登录已过期，请重新登录"},
      {404, "{}", "服务暂时无法完成请求"},
      {302, "", "服务暂时无法完成请求"},
      {500, long_body.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Drops the answer set up for the previous row, so that it cannot serve this one.
    control().clear_faults();
    control().add_fault(Fault("/v1/auth/config").status(c.status).body(c.body));
    // The local variable hides the fixture's method of the same name, hence `this->`.
    Client client = this->client();
    auto read = client.configuration();
    if (c.expected == nullptr) {
      EXPECT_EQ(message_of(read), std::string(200, 'x'));
    } else if (c.status == 200 && read) {
      EXPECT_EQ(read->method, c.expected);
    } else {
      EXPECT_EQ(message_of(read), c.expected);
    }
  }
}

TEST_F(SignIn, ConfigurationFollowsTheServiceAndSendsNoToken) {
  Client client = signed_in();
  set_config({{"method", "email"}, {"developmentOnly", true}});
  auto read = client.configuration();
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->is_email());
  EXPECT_TRUE(read->development_only);
  EXPECT_EQ(read->issuer, service().url() + "oidc");
  auto logged = control().requests("/v1/auth/config");
  // Exactly one request, so the entry checked next is the one made by the read above. The client
  // is signed in and has a token, which makes the missing authorization header meaningful.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_FALSE(logged[0].authorization);
}

// ---- Discovery ----------------------------------------------------------------

TEST_F(SignIn, DiscoveryChecksTheConfigurationAndTheDocument) {
  // Ends with a slash, so paths are appended without one.
  const std::string base = service().url();
  const std::string good_document = R"({"issuer":")" + base + R"(oidc","authorization_endpoint":")" + base +
                                    R"(oidc/authorize","token_endpoint":")" + base + R"(oidc/token"})";
  auto other_port = [&](std::string path) {
    std::string moved = base;
    moved.replace(moved.rfind(':'), std::string::npos, ":1/" + path);
    return moved;
  };
  struct Case {
    const char* name;
    json config;
    std::string document;  // empty: the service's own
    const char* expected;  // nullptr: success
  };
  // The issuer is compared as exact text. With the trailing slash it passes when the service's own
  // document names it the same way, and fails against `good_document`, whose issuer has no slash.
  const Case cases[] = {
      {"own provider", json::object(), "", nullptr},
      {"issuer with a slash", {{"issuer", base + "oidc/"}}, "", nullptr},
      {"development only", {{"developmentOnly", true}}, "", "身份服务配置无效"},
      {"no client", {{"clientId", ""}}, "", "身份服务配置无效"},
      {"client is the audience", {{"clientId", "quroclass-api"}}, "", "身份服务配置无效"},
      {"issuer with a query", {{"issuer", base + "oidc?x=1"}}, "", "服务地址格式无效"},
      {"remote plain issuer", {{"issuer", "http://id.example/"}}, "", "远程服务必须使用 HTTPS"},
      {"other issuer in document", {{"issuer", base + "oidc/"}}, good_document, "登录服务的身份不匹配"},
      {"token endpoint on another port",
       json::object(),
       R"({"issuer":")" + base + R"(oidc","authorization_endpoint":")" + base + R"(oidc/authorize","token_endpoint":")" +
           other_port("oidc/token") + R"("})",
       "登录服务端点来源不匹配"},
      {"not a document", json::object(), R"({"issuer":"x"})", "服务返回的数据格式不正确"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the configuration back before each row changes it. `base` and the documents built from
    // it are reused, so the service has to keep its address across this call.
    SetUp();
    set_config(c.config);
    if (!c.document.empty()) {
      control().add_fault(Fault("/oidc/.well-known/openid-configuration").status(200).body(c.document));
    }
    Client client = this->client();
    auto config = client.configuration();
    // Reading succeeds in each row, even with an empty client ID; the refusals under test come
    // from discover().
    ASSERT_TRUE(config) << config.error();
    auto found = client.discover(*config);
    if (c.expected == nullptr) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->token_endpoint, base + "oidc/token");
      EXPECT_EQ(found->issuer, config->issuer);
    } else {
      EXPECT_EQ(message_of(found), c.expected);
    }
  }
}

TEST_F(SignIn, DiscoveryRefusesAPlainIssuerForARemoteService) {
  set_config({{"issuer", "http://127.0.0.1:9/oidc"}});
  auto config = client().configuration();
  ASSERT_TRUE(config);
  // The configuration comes from the local service and is then handed to a client of a remote one.
  // A plain loopback issuer is accepted beside a local service but not beside a remote one. The
  // message differs from that for a plain issuer on a remote host.
  auto remote = Client::create("https://service.example/", {});
  ASSERT_TRUE(remote);
  EXPECT_EQ(message_of(remote->discover(*config)), "远程身份服务必须使用 HTTPS");
}

// ---- Browser sign-in ----------------------------------------------------------

TEST_F(SignIn, BrowserSignInInstallsAndRemembersTheSession) {
  Client client = this->client();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Browser browser([&](const Authorization& authorization, Browser& self) { self.complete(authorization); });
  auto signed_in = client.login_with(cancel, browser.opener());
  // login_with() can return while the script is still reading its answer, so the join has to come
  // before `answers` is read.
  browser.join();
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(browser.answers, std::vector<std::string>{kReceived});
  auto authorization = read_authorization(browser.address_);
  EXPECT_TRUE(authorization.redirect.starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(authorization.redirect.ends_with("/callback"));
  EXPECT_EQ(authorization.state.size(), 43u);
  EXPECT_EQ(quro_core::kit::first_query_value(authorization.url, "scope"), "openid profile offline_access");
  EXPECT_EQ(quro_core::kit::first_query_value(authorization.url, "code_challenge_method"), "S256");

  auto session = client.session();
  ASSERT_TRUE(session && *session);
  EXPECT_EQ((*session)->issuer, service().url() + "oidc");
  EXPECT_EQ((*session)->token_endpoint, service().url() + "oidc/token");
  EXPECT_TRUE((*session)->refresh_token);
  EXPECT_TRUE(client.login_store().load(client.base_text()).value().has_value());
  EXPECT_EQ(requests_to("/v1/account"), 1u);
  // The signed-in client reaches the API.
  EXPECT_TRUE(client.access());
}

TEST_F(SignIn, BrowserSignInServesHostileCallbacksAndKeepsWaiting) {
  Client client = this->client();
  // Declared before the Browser because its script writes to it.
  std::vector<std::string> answers;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Browser browser([&](const Authorization& a, Browser& self) {
    const std::string state = "state=" + a.state;
    self.send(a, get_request("/callback"));                                   // no query
    self.send(a, get_request("/callback?state=wrong&code=abc"));              // wrong state
    // The value is right both times; the repetition alone gets the request refused.
    self.send(a, get_request("/callback?" + state + "&" + state + "&code=x"));  // state twice
    // One byte more than the longest code accepted, 4095 bytes.
    self.send(a, get_request("/callback?" + state + "&code=" + std::string(4096, 'c')));
    self.send(a, get_request("/callback?" + state + "&iss=other&code=abc"));  // other issuer
    // An error report counts only with the right state. Otherwise any local page could end the
    // sign-in by calling the port.
    self.send(a, get_request("/callback?state=wrong&error=access_denied"));   // error, wrong state
    self.send(a, "POST /callback?" + state + "&code=abc HTTP/1.1\r\n\r\n");
    self.send(a, get_request("/other?" + state + "&code=abc"));
    self.send(a, "GET /callback?" + state + "&code=\xff HTTP/1.1\r\n\r\n");    // not UTF-8
    // Nothing is sent, so the callback has to give up on this connection by itself, answer it and
    // close it. The next request depends on that.
    self.send(a, "");                                                          // silent peer, 2 s
    self.complete(a);
    answers = self.answers;
  });
  auto signed_in = client.login_with(cancel, browser.opener());
  browser.join();
  ASSERT_TRUE(signed_in) << signed_in.error();
  // Ten refused requests and the one that completes the sign-in.
  ASSERT_EQ(answers.size(), 11u);
  for (std::size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_EQ(answers[i], kInvalid) << i;
  EXPECT_EQ(answers.back(), kReceived);
}

TEST_F(SignIn, BrowserSignInTakesACodeOf4095Bytes) {
  Client client = this->client();
  std::string answer;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Browser browser([&](const Authorization& a, Browser& self) {
    self.send(a, get_request("/callback?state=" + a.state + "&code=" + std::string(4095, 'c')));
    answer = self.answers.back();
  });
  // The code reaches the token endpoint, which does not know it.
  EXPECT_EQ(message_of(client.login_with(cancel, browser.opener())), "登录已失效或被撤销，请重新登录");
  browser.join();
  EXPECT_EQ(answer, kReceived);
  auto exchanged = control().requests("/oidc/token");
  ASSERT_EQ(exchanged.size(), 1u);
  // The code must arrive whole. It consists of letters, which form encoding leaves as they are, so
  // it can be searched for directly.
  EXPECT_NE(exchanged[0].body.find(std::string(4095, 'c')), std::string::npos);
}

TEST_F(SignIn, ProviderErrorEndsTheSignInAndKeepsTheOldSession) {
  Client client = signed_in();
  // A copy of the token, to compare with the session after the failed sign-in.
  const auto before = client.session().value()->access_token;
  std::string answer;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Browser browser([&](const Authorization& a, Browser& self) {
    // With the right state the error ends the sign-in at once, unlike the same error with a wrong
    // state, which is refused and waited past.
    self.send(a, get_request("/callback?error=access_denied&state=" + a.state));
    answer = self.answers.back();
  });
  EXPECT_EQ(message_of(client.login_with(cancel, browser.opener())), "登录未完成，请重试");
  browser.join();
  EXPECT_EQ(answer, "Login cancelled.");
  EXPECT_EQ(client.session().value()->access_token, before);
}

TEST_F(SignIn, TheTokenEndpointHoldsTheCodeToItsVerifierRedirectAndOneUse) {
  Client client = this->client();
  std::string location;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Browser browser([&](const Authorization& a, Browser& self) {
    // Does the steps of complete() by hand to keep the redirect, whose code is needed again after
    // the sign-in has used it.
    location = self.authorize(a);
    auto url = quro_core::kit::parse(location);
    self.send(a, get_request("/callback?" + url->query.value_or("")));
  });
  auto signed_in = client.login_with(cancel, browser.opener());
  browser.join();
  ASSERT_TRUE(signed_in) << signed_in.error();
  auto url = quro_core::kit::parse(location);
  const std::string code = quro_core::kit::first_query_value(*url, "code").value_or("");
  // Everything before the query is the redirect address that the code was issued for.
  const std::string redirect = location.substr(0, location.find('?'));
  // The code was used: a second exchange, even a correct one, fails.
  EXPECT_EQ(message_of(client.exchange(service().url() + "oidc/token", {{"grant_type", "authorization_code"},
                                                                      {"client_id", "quroclass-desktop"},
                                                                      {"code", code},
                                                                      {"redirect_uri", redirect},
                                                                      {"code_verifier", "x"}})),
            "登录已失效或被撤销，请重新登录");
}

TEST_F(SignIn, BrowserSignInEndsOnCancelOrAfter180Seconds) {
  // In this mode a sleep moves the clock forward itself, so the 180 seconds pass without real
  // waiting.
  quro_core::kit::VirtualClock clock(quro_core::kit::SleepMode::Advance);
  ClientOptions options;
  options.clock = &clock;
  Client client = signed_in(options);
  const auto before = client.session().value()->access_token;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const auto start = clock.now();
  // The opener reports success but nobody calls the callback, which leaves the time limit as the
  // only way out.
  EXPECT_EQ(message_of(client.login_with(cancel, [](const std::string&) -> Result<void> { return {}; })),
            "登录超时，请重新登录");
  EXPECT_GE(clock.now() - start, 180s);
  EXPECT_LE(clock.now() - start, 181s);

  // Cancelled from another thread while "the browser is open": the wait
  // looks at the flag between its polls, so the cancel ends it one poll
  // later, not at the end of the 180 s.
  quro_core::kit::VirtualClock stepped(quro_core::kit::SleepMode::Wait);
  ClientOptions stepped_options;
  stepped_options.clock = &stepped;
  Client waiting = signed_in(stepped_options);
  const auto waiting_before = waiting.session().value()->access_token;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> returned{false};
  const auto began = stepped.now();
  // login_with() blocks the test's thread, so the cancel has to come from another. What the thread
  // captures by reference is declared above it and outlives it.
  std::jthread canceller([&] {
    // Minutes: only a wait that never starts polling reaches this.
    if (!quro_test::eventually([&] { return stepped.sleepers() == 1; }, 5min)) return;
    // The flag is set before the clock moves; in the other order the woken wait could miss it and
    // sleep for another poll.
    cancelled->store(true);
    stepped.advance(50ms);
    // Minutes: only a wait that missed the cancel reaches this; its own
    // time limit then ends it.
    if (!quro_test::eventually([&] { return returned.load(); }, 5min)) stepped.advance(181s);
  });
  EXPECT_EQ(message_of(waiting.login_with(cancelled, [](const std::string&) -> Result<void> { return {}; })),
            "已取消登录");
  // Set before the join. Otherwise the canceller would wait out its five minutes and then advance
  // the clock by 181 s, and the check of the elapsed time would fail.
  returned = true;
  canceller.join();
  EXPECT_EQ(stepped.now() - began, 50ms);  // the one poll the cancel came in
  EXPECT_EQ(waiting.session().value()->access_token, waiting_before);
  EXPECT_EQ(client.session().value()->access_token, before);
}

TEST_F(SignIn, OpenerFailureIsReturnedUnchanged) {
  Client client = this->client();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(message_of(client.login_with(
                cancel, [](const std::string&) -> Result<void> { return quro_core::fail("无法打开系统浏览器"); })),
            "无法打开系统浏览器");
  // The opener would succeed this time; the sign-in fails because browser sign-in is refused on a
  // development service.
  set_config({{"developmentOnly", true}});
  EXPECT_EQ(message_of(client.login_with(cancel, [](const std::string&) -> Result<void> { return {}; })),
            "身份服务配置无效");
}

// ---- The system browser ------------------------------------------------------

TEST(OpenBrowser, PassesTheAddressAsOneArgumentWithoutAShell) {
  quro_test::TempDir folder;
  quro_test::ScopedEnvironment environment;
  const fs::path script = folder / "xdg-open";
  const fs::path record = folder / "argument";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record.string() << "'\n"
        << "[ \"$1\" = fail ] && exit 3\nexit 0\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  // The folder is the whole search path, so the name xdg-open can only resolve to the script. The
  // script names its shell by full path and so still runs.
  environment.set("PATH", folder.path().string());
  // The ampersand, semicolon, quotes, $() and backticks would each change the text or run
  // something if a shell read the address.
  const std::string address = "https://id.example/authorize?a=1&b=$(touch x);echo 'y' `z`";
  ASSERT_TRUE(quro_core::credentials::open_browser(address));
  // Read straight after the call, so open_browser() has to wait for the program to end. It needs
  // that for the exit status too.
  std::ifstream in(record);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1|" + address);
  EXPECT_EQ(quro_core::credentials::open_browser("fail").error(), "无法打开系统浏览器");
  // This folder is never created, so the program is not found. That gives the same message as a
  // program that exits with an error.
  environment.set("PATH", (folder / "empty").string());
  EXPECT_EQ(quro_core::credentials::open_browser(address).error(), "无法打开系统浏览器");
}

// ---- Restoring ------------------------------------------------------------------

class Restore : public SignIn {
 protected:
  // Signs in through the browser flow and returns the client.
  Client browser_signed_in() {
    Client client = this->client();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
      // The inner block ends the Browser, and with it the thread, before the client is returned.
      Browser browser([](const Authorization& a, Browser& self) { self.complete(a); });
      auto result = client.login_with(cancel, browser.opener());
      // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand
      // in a function that returns one.
      EXPECT_TRUE(result) << message_of(result);
    }
    return client;
  }

  // The path follows from the service address, so clients of the same service and login folder
  // share one file.
  fs::path saved_file(const Client& client) { return client.login_store().path(client.base_text()).value(); }

  std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Restore, ASavedBrowserLoginSignsInANewClient) {
  Client first = browser_signed_in();
  const std::string saved = read_file(saved_file(first));
  Client restarted = client();  // same login folder: a restart
  auto restored = restarted.restore();
  ASSERT_TRUE(restored) << restored.error();
  // Two separate checks: the call succeeded, and the value in it says that a login was restored.
  EXPECT_TRUE(*restored);
  auto session = restarted.session().value();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->client_id, "quroclass-desktop");
  EXPECT_NE(read_file(saved_file(first)), saved);  // rotated refresh token written back
  EXPECT_TRUE(restarted.access());
}

TEST_F(Restore, RestoresNothingWithoutAMatchingFile) {
  Client nothing = client();
  // Having nothing to restore is a successful result holding false, not an error. The next check
  // shows that the service is not even asked.
  EXPECT_EQ(nothing.restore(), Result<bool>(false));
  EXPECT_EQ(requests_to("/"), 0u);

  Client first = browser_signed_in();
  const std::string saved = read_file(saved_file(first));
  struct Case {
    const char* name;
    json config;
  };
  // Each row changes one thing that no longer fits the saved login. The first differs by a
  // trailing slash alone.
  const Case cases[] = {
      {"other issuer", {{"issuer", service().url() + "oidc/"}}},
      {"other client", {{"clientId", "other-desktop"}}},
      {"development service", {{"developmentOnly", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_config(c.config);
    Client restarted = client();
    EXPECT_EQ(restarted.restore(), Result<bool>(false));
    EXPECT_FALSE(restarted.session().value());
    // The file is unchanged byte for byte, so the saved refresh token was not replaced and the
    // login stays usable once the configuration fits again.
    EXPECT_EQ(read_file(saved_file(first)), saved);
    // Restores the configuration for the next row. It must leave the login folder alone, because
    // that row compares the same file again.
    SignIn::SetUp();
  }
}

TEST_F(Restore, UnreadableOrRefusedFilesStayInPlace) {
  Client first = browser_signed_in();
  const fs::path file = saved_file(first);
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // restore() reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "not json";
  }
  EXPECT_EQ(message_of(client().restore()), "保存的登录数据无效，请重新登录");
  EXPECT_TRUE(fs::exists(file));
  {
    // Too large for the store. Unlike the broken text above, this counts as having no saved login,
    // so the result is false and not an error.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(32769, ' ');
  }
  EXPECT_EQ(client().restore(), Result<bool>(false));  // the store refuses to read it
  EXPECT_TRUE(fs::exists(file));

  // Writes a valid login over the oversized file, at the same path.
  Client again = browser_signed_in();
  control().reset();  // the service forgets every refresh token
  // Sets the configuration again after the reset so that it matches the saved login. With a
  // mismatch restore() would return false and never present the refresh token.
  SignIn::SetUp();
  Client restarted = client();
  EXPECT_EQ(message_of(restarted.restore()), "登录已失效或被撤销，请重新登录");
  EXPECT_FALSE(restarted.session().value());
  EXPECT_TRUE(fs::exists(file));
}

// ---- Development sign-in ------------------------------------------------------

TEST_F(SignIn, DevelopmentSignInOnlyOnALoopbackDevelopmentService) {
  // Nothing moves this clock, so the expiry can be compared exactly, as wall time plus one hour.
  quro_core::kit::VirtualClock clock;
  ClientOptions options;
  options.clock = &clock;
  set_config({{"developmentOnly", true}});
  for (const char* role : {"teacher", "student"}) {
    Client client = this->client(options);
    ASSERT_TRUE(client.development_login(role)) << role;
    auto session = client.session().value();
    ASSERT_TRUE(session);
    // The test service answers a refresh token and the token's life (see
    // dev_refresh_test.cpp for renewals and for services that do not).
    EXPECT_EQ(session->expires_at, clock.wall() + 1h);
    EXPECT_TRUE(session->refresh_token);
    // A development login lives in the client alone: it is marked as not persistent, and the store
    // stays empty.
    EXPECT_FALSE(session->persistent);
    EXPECT_TRUE(client.access());
    EXPECT_FALSE(client.login_store().load(client.base_text()).value().has_value());
  }
  // Clears the log so that the counts below cover the refused roles alone.
  control().clear_requests();
  // Role names are matched exactly, letter case included, so "Teacher" is refused although
  // "teacher" is accepted.
  for (const char* role : {"admin", "owner", "Teacher"}) {
    EXPECT_EQ(message_of(client().development_login(role)), "此服务不允许本机测试身份") << role;
  }
  EXPECT_EQ(requests_to("/dev/login"), 0u);
  // One configuration read for each of the three refused roles, and no login request for any of
  // them.
  EXPECT_EQ(requests_to("/v1/auth/config"), 3u);

  // An empty token counts as a missing one, even in an answer with status 200.
  control().add_fault(Fault("/dev/login").status(200).body(R"({"accessToken":""})"));
  EXPECT_EQ(message_of(client().development_login("teacher")), "登录响应缺少凭证");

  set_config({{"developmentOnly", false}});
  EXPECT_EQ(message_of(client().development_login("teacher")), "此服务不允许本机测试身份");

  auto remote = Client::create("https://service.example/", {});
  ASSERT_TRUE(remote);
  // The role is valid here; the service address, which is not loopback, is what gets it refused.
  EXPECT_EQ(message_of(remote->development_login("teacher")), "此服务不允许本机测试身份");
}

}  // namespace
