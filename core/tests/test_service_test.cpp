// The local test service and its launcher: start-up contract, the sign-in
// configuration it answers, its JSON refusals, the state it keeps across a
// clean stop, and clean shutdown (test_service_store_test.cpp has the kinds
// of kept state and a kill).
#include "testkit/test_service.h"

#include "testkit/environment.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using quro_test::StopBy;
using quro_test::TestService;

struct Answer {
  int status = 0;
  std::string content_type;
  std::string allow;
  std::string body;
};

// One exchange on a fresh connection; no answer at all is nullopt.
std::optional<Answer> send(int port, const std::string& method, const std::string& path,
                           const std::string& host = "127.0.0.1") {
  httplib::Client client(host, port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  httplib::Request request;
  request.method = method;
  request.path = path;
  if (method == "POST" || method == "PUT" || method == "PATCH") {
    request.body = "{}";
    request.set_header("Content-Type", "application/json");
  }
  httplib::Result result = client.send(request);
  if (!result) return std::nullopt;
  return Answer{result->status, result->get_header_value("Content-Type"), result->get_header_value("Allow"),
                result->body};
}

Answer must_send(const TestService& service, const std::string& method, const std::string& path) {
  std::optional<Answer> answer = send(service.port(), method, path);
  if (!answer) {
    ADD_FAILURE() << method << " " << path << " got no answer";
    return {};
  }
  return *answer;
}

// The message of a failed start, or "started" when it did start.
std::string start_failure(TestService::Options options) {
  try {
    TestService service(std::move(options));
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "started";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TestService, AnnouncesLoopbackAddressAndAnswersHealth) {
  TestService service;
  ASSERT_GT(service.port(), 0);
  EXPECT_EQ(service.url(), "http://127.0.0.1:" + std::to_string(service.port()) + "/");
  Answer health = must_send(service, "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok");
}

// A service for programs in other network namespaces listens, and runs its
// event relay, on the address it is given, and only there; the links it
// hands out name 127.0.0.1, where those programs reach it.
TEST(TestService, ListensAndRelaysOnTheAddressItIsGiven) {
  TestService service({"--listen", "127.0.0.3"});
  const std::string port = std::to_string(service.port());
  EXPECT_EQ(service.url(), "http://127.0.0.3:" + port + "/");
  const std::optional<Answer> health = send(service.port(), "GET", "/healthz", "127.0.0.3");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->body, "ok");
  EXPECT_FALSE(send(service.port(), "GET", "/healthz").has_value()) << "it listens on 127.0.0.1 as well";
  const std::optional<Answer> relay = send(service.port(), "GET", "/_test/relay", "127.0.0.3");
  ASSERT_TRUE(relay.has_value());
  EXPECT_TRUE(json::parse(relay->body)["address"].get<std::string>().starts_with("127.0.0.3:")) << relay->body;
  const std::optional<Answer> config = send(service.port(), "GET", "/v1/auth/config", "127.0.0.3");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(json::parse(config->body)["issuer"], "http://127.0.0.1:" + port + "/oidc") << config->body;
}

TEST(TestService, AnswersAuthConfigFromFlags) {
  struct Case {
    std::vector<std::string> arguments;
    const char* expected;  // "{url}" stands for the service's own address
  };
  const Case cases[] = {
      {{},
       R"({"method":"oidc","issuer":"{url}oidc","clientId":"quroclass-desktop","audience":"quroclass-api",
           "developmentOnly":true})"},
      {{"--method", "email", "--development-only=false"},
       R"({"method":"email","issuer":"{url}oidc","clientId":"quroclass-desktop","audience":"quroclass-api",
           "developmentOnly":false})"},
      {{"--method=", "--issuer", "https://id.example.test/realms/q/", "--client-id", "desk", "--audience", "api"},
       R"({"method":"","issuer":"https://id.example.test/realms/q/","clientId":"desk","audience":"api",
           "developmentOnly":true})"},
      {{"--client-id", "同一", "--audience=同一"},
       R"({"method":"oidc","issuer":"{url}oidc","clientId":"同一","audience":"同一","developmentOnly":true})"},
      {{"--audience=--dashes"},
       R"({"method":"oidc","issuer":"{url}oidc","clientId":"quroclass-desktop","audience":"--dashes",
           "developmentOnly":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    TestService service(c.arguments);
    std::string expected = c.expected;
    if (std::size_t at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, service.url());

    Answer answer = must_send(service, "GET", "/v1/auth/config");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    // Type-strict: "developmentOnly" must be a boolean, the rest strings.
    EXPECT_EQ(json::parse(answer.body), json::parse(expected)) << answer.body;
  }
}

TEST(TestService, RefusesWithJsonMessages) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* allow;
    const char* message;
  };
  const Case cases[] = {
      {"GET", "/nothing-here", 404, "", "no route for GET /nothing-here"},
      {"GET", "/v1/auth/config/", 404, "", "no route for GET /v1/auth/config/"},
      {"GET", "/v1/auth", 404, "", "no route for GET /v1/auth"},
      {"PUT", "/v1/tenants/x/nothing-here", 404, "", "no route for PUT /v1/tenants/x/nothing-here"},
      {"PUT", "/v1/tenants/x/courses", 405, "GET, POST", "PUT is not allowed on /v1/tenants/x/courses"},
      {"DELETE", "/", 404, "", "no route for DELETE /"},
      {"POST", "/v1/auth/config", 405, "GET", "POST is not allowed on /v1/auth/config"},
      {"PATCH", "/healthz", 405, "GET", "PATCH is not allowed on /healthz"},
  };
  TestService service;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Answer answer = must_send(service, c.method, c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.allow, c.allow);
    EXPECT_EQ(answer.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(json::parse(answer.body), (json{{"message", c.message}})) << answer.body;
  }
}

// The stand-in for the public example page: open, HTML, titled as the
// page it stands for, and untouched by a fault on its own path.
TEST(TestService, ServesTheExamplePageWhateverTheFaults) {
  TestService service;
  httplib::Client client("127.0.0.1", service.port());
  auto fault = client.Post("/_test/faults", R"({"pathPrefix":"/_test/example","status":500,"message":"故障"})",
                           "application/json");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->status, 204);
  Answer page = must_send(service, "GET", "/_test/example");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_TRUE(contains(page.body, "<title>Example Domain</title>")) << page.body;
  EXPECT_EQ(must_send(service, "POST", "/_test/example").status, 405);
}

// The stand-in site's pages for what the demo links to each say what they
// are, the homework's carries its example video, and the demo's video and
// recordings are served as MP4.
TEST(TestService, TheDemoSitePagesAndVideosAreServed) {
  TestService service({"--demo"});
  struct Case {
    const char* path;
    const char* heading;
  };
  for (const Case& page : {Case{"/site/report/00000000-0000-4000-8000-00000000d002", "<h1>学习报告</h1>"},
                           Case{"/site/study/homework/?id=hw-1", "<h1>作业</h1>"},
                           Case{"/site/study/student/?student=s&assign=1", "<h1>学生学习</h1>"},
                           Case{"/site/study/bank/?student=s", "<h1>字库</h1>"},
                           Case{"/site/study/learn/?student=s&bank=b", "<h1>识字练习</h1>"}}) {
    Answer answer = must_send(service, "GET", page.path);
    EXPECT_EQ(answer.status, 200) << page.path;
    EXPECT_EQ(answer.content_type, "text/html; charset=utf-8") << page.path;
    EXPECT_TRUE(contains(answer.body, page.heading)) << page.path << "\n" << answer.body;
  }
  EXPECT_TRUE(contains(must_send(service, "GET", "/site/study/homework/?id=hw-1").body, "src=\"/site/media/example.mp4\""));
  for (const char* video : {"/site/media/example.mp4", "/demo/recordings/00000000-0000-4000-8000-00000000f201.mp4"}) {
    Answer answer = must_send(service, "GET", video);
    EXPECT_EQ(answer.status, 200) << video;
    EXPECT_EQ(answer.content_type, "video/mp4") << video;
    EXPECT_EQ(answer.body.substr(4, 4), "ftyp") << video;
  }
}

// The report of a student is the student's own, a teacher's the class's;
// the homework page, which the program's homework page opens,
// does not send the student back there to hand in.
TEST(TestService, TheDemoSiteSpeaksToWhoeverItsPageIsFor) {
  TestService service({"--demo"});
  struct Case {
    const char* path;
    const char* says;
    const char* never;
  };
  for (const Case& page : {Case{"/site/report/00000000-0000-4000-8000-00000000d002", "小明本周上课 2 节", "出勤"},
                           Case{"/site/report/00000000-0000-4000-8000-00000000d001", "出勤 7 人次", "小明"},
                           Case{"/site/study/homework/?id=hw-1", "不能在这里交作业", "回到程序的作业页"}}) {
    const std::string body = must_send(service, "GET", page.path).body;
    EXPECT_TRUE(contains(body, page.says)) << page.path << "\n" << body;
    EXPECT_FALSE(contains(body, page.never)) << page.path << "\n" << body;
  }
}

// A media server grant names a UserSig's app id and user id both or
// neither, each in its range; what passes the check reaches the media server
// (none runs here: 404), what fails it is refused first (400).
TEST(TestService, MediaServerGrantChecksTheUserSigSubject) {
  const std::string longest_user = "Az09-_" + std::string(26, 'x');
  struct Case {
    const char* name;
    json fields;
    int status;
  };
  const Case cases[] = {
      {"neither", json::object(), 404},
      {"both", {{"sdkAppId", 1400000001}, {"userId", "alice"}}, 404},
      {"smallest app id", {{"sdkAppId", 1}, {"userId", "a"}}, 404},
      {"largest app id, longest user", {{"sdkAppId", 4294967295u}, {"userId", longest_user}}, 404},
      {"app id alone", {{"sdkAppId", 1400000001}}, 400},
      {"user alone", {{"userId", "alice"}}, 400},
      {"app id 0", {{"sdkAppId", 0}, {"userId", "alice"}}, 400},
      {"app id past 32 bits", {{"sdkAppId", 4294967296u}, {"userId", "alice"}}, 400},
      {"negative app id", {{"sdkAppId", -1}, {"userId", "alice"}}, 400},
      {"app id as text", {{"sdkAppId", "1400000001"}, {"userId", "alice"}}, 400},
      {"fractional app id", {{"sdkAppId", 1.5}, {"userId", "alice"}}, 400},
      {"both null", {{"sdkAppId", nullptr}, {"userId", nullptr}}, 400},
      {"empty user", {{"sdkAppId", 1400000001}, {"userId", ""}}, 400},
      {"user of 33", {{"sdkAppId", 1400000001}, {"userId", longest_user + "x"}}, 400},
      {"user with a dot", {{"sdkAppId", 1400000001}, {"userId", "a.b"}}, 400},
      {"user with a space", {{"sdkAppId", 1400000001}, {"userId", "a b"}}, 400},
      {"user beyond ASCII", {{"sdkAppId", 1400000001}, {"userId", "é"}}, 400},
      {"user as number", {{"sdkAppId", 1400000001}, {"userId", 5}}, 400},
  };
  TestService service;
  httplib::Client client("127.0.0.1", service.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json body = c.fields;
    body["room"] = "live";
    httplib::Result answer = client.Post("/_test/media-server/grant", body.dump(), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
  }
}

TEST(TestService, AnswersConcurrentClients) {
  TestService service;
  constexpr int kThreads = 4;
  constexpr int kRequests = 25;
  std::vector<int> successes(kThreads, 0);
  {
    std::vector<std::jthread> workers;
    for (int worker = 0; worker < kThreads; ++worker) {
      workers.emplace_back([&, worker] {
        for (int request = 0; request < kRequests; ++request) {
          std::optional<Answer> answer = send(service.port(), "GET", "/v1/auth/config");
          if (answer && answer->status == 200 && json::parse(answer->body).at("developmentOnly") == true) {
            ++successes[static_cast<std::size_t>(worker)];
          }
        }
      });
    }
  }
  EXPECT_EQ(successes, std::vector<int>(kThreads, kRequests));
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Both programs of a class open their pooled connections at once, and on a
// busy machine the service's accept loop runs late: every connect beyond
// the listen backlog is dropped and costs a second or more of the client's
// retransmissions. The kernel completes the handshakes of a stopped
// service for as many connections as its backlog holds.
TEST(TestService, HoldsABurstOfConnectsItIsTooBusyToAccept) {
  TestService service;
  constexpr int kConnects = 48;
  std::vector<int> sockets;
  ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
  const sockaddr_in target = loopback(service.port());
  for (int made = 0; made < kConnects; ++made) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockets.push_back(fd);
    const int started = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    ASSERT_TRUE(started == 0 || errno == EINPROGRESS) << std::strerror(errno);
  }
  // A dropped connect is retried after 1, 3, 7 s: the wait ends long before
  // its second try could land.
  int connected = 0;
  std::vector<pollfd> waiting;
  for (const int fd : sockets) waiting.push_back({fd, POLLOUT, 0});
  while (connected < kConnects) {
    if (::poll(waiting.data(), waiting.size(), 2500) <= 0) break;
    for (auto& entry : waiting) {
      if (entry.fd < 0 || (entry.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error == 0) ++connected;
      entry.fd = -1;
    }
  }
  ASSERT_EQ(::kill(service.pid(), SIGCONT), 0);
  for (const int fd : sockets) ::close(fd);
  EXPECT_EQ(connected, kConnects);
  EXPECT_TRUE(send(service.port(), "GET", "/healthz").has_value());
}

// A client's first request can come well after its connect: a lost segment
// is sent again after a second or three on a poor link, and a busy client
// may write late. The service must still be listening on that connection.
TEST(TestService, AnswersARequestThatComesLateOnItsConnection) {
  TestService service;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const sockaddr_in target = loopback(service.port());
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0) << std::strerror(errno);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string answer;
  char buffer[512];
  for (ssize_t got; sent && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << "answer: " << answer;
}

// A service killed outright (a crashed test, a CTest timeout's SIGKILL)
// takes its media server with it, rather than leave it holding its ports.
TEST(TestService, AServiceKilledOutrightTakesItsMediaServerAlong) {
  TestService service({"--media-address", "127.0.0.1", "--media-interface", "lo"});
  const pid_t janus = quro_test::child_named(service.pid(), "janus");
  ASSERT_GT(janus, 0) << "the service started no media server";
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, janus, 0));
  ASSERT_GE(watch, 0);
  ::kill(service.pid(), SIGKILL);
  pollfd gone{watch, POLLIN, 0};
  const bool ended = ::poll(&gone, 1, 60'000) == 1;
  ::close(watch);
  EXPECT_TRUE(ended) << "janus " << janus << " outlived its service";
  if (!ended) ::kill(janus, SIGKILL);
}

TEST(TestService, StopsCleanlyAndReleasesItsPort) {
  for (StopBy how : {StopBy::TerminateSignal, StopBy::InterruptSignal, StopBy::ClosedInput}) {
    SCOPED_TRACE(static_cast<int>(how));
    TestService service;
    ASSERT_EQ(must_send(service, "GET", "/healthz").status, 200);
    EXPECT_EQ(service.stop(how), 0);
    EXPECT_EQ(service.stop(), 0) << "a second stop reports the same exit";
    EXPECT_FALSE(send(service.port(), "GET", "/healthz").has_value());
  }
}

// A client's kept connection waiting for its next request does not hold the
// stop back until its keep-alive runs out.
TEST(TestService, AKeptConnectionDoesNotHoldTheStop) {
  TestService::Options options;
  options.stop_grace = std::chrono::milliseconds(3000);
  TestService service(options);
  httplib::Client client("127.0.0.1", service.port());
  client.set_keep_alive(true);
  auto answer = client.Get("/healthz");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  EXPECT_EQ(service.stop(), 0) << "stopped cleanly within the grace, not killed";
}

TEST(TestService, FixedPortIsExclusiveAndReusable) {
  auto first = std::make_optional<TestService>();
  const std::string port = std::to_string(first->port());

  std::string failure = start_failure({.arguments = {"--port", port}});
  EXPECT_TRUE(contains(failure, "exited with status 1")) << failure;

  // Once the first one is gone, the same port can be taken at once.
  ASSERT_EQ(must_send(*first, "GET", "/healthz").status, 200);
  first.reset();
  TestService second({"--port=" + port});
  EXPECT_EQ(std::to_string(second.port()), port);
  EXPECT_EQ(must_send(second, "GET", "/healthz").status, 200);
}

TEST(TestService, RefusesBadFlags) {
  const std::vector<std::string> cases[] = {
      {"--bogus"},
      {"--bogus=1"},
      {"stray"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port=8o"},
      {"--development-only", "yes"},
      {"--development-only", "True"},
      {"--method"},
      {"--issuer", "--development-only", "false"},
      {"--listen"},
      {"--listen", "localhost"},
      {"--listen", "::1"},
      {"--listen", "10.0.0"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    std::string failure = start_failure({.arguments = arguments});
    EXPECT_TRUE(contains(failure, "exited with status 2")) << failure;
  }
}

// A wrapper that execs the service (as nsenter into a host's namespace
// does) leaves the launcher holding the service itself.
TEST(TestServiceLauncher, RunsTheServiceUnderAWrapper) {
  TestService service({.arguments = {"--listen", "127.0.0.4"}, .wrapper = {"env", "QURO_WRAPPED=1"}});
  EXPECT_EQ(service.url(), "http://127.0.0.4:" + std::to_string(service.port()) + "/");
  EXPECT_TRUE(send(service.port(), "GET", "/healthz", "127.0.0.4").has_value());
  const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(service.pid()) + "/exe");
  EXPECT_EQ(running.filename(), "quro-test-service");
  EXPECT_EQ(service.stop(), 0);
}

TEST(TestServiceLauncher, ReportsWhyAServiceDidNotStart) {
  struct Case {
    const char* script;  // run by /bin/sh -c in place of the service
    const char* expected;
  };
  const Case cases[] = {
      {"exit 3", "closed its output before announcing its address; it exited with status 3"},
      {"echo hello; exec sleep 30", "unexpected first line \"hello\"; it was ended by signal 15"},
      {"echo QURO_TEST_SERVICE http://127.0.0.1:0/; exec sleep 30", "unexpected first line"},
      {"echo QURO_TEST_SERVICE http://localhost:80/; exec sleep 30", "unexpected first line"},
      {"echo QURO_TEST_SERVICE http://127.0.0.1:80; exec sleep 30", "unexpected first line"},
      {"exec sleep 30", "did not announce its address within 300 ms; it was ended by signal 15"},
      {"printf QURO_TEST_SERVICE; exec sleep 30", "did not announce its address within 300 ms"},
      {"exec 1>&-; exec sleep 30", "closed its output before announcing its address; it was ended by signal 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string failure = start_failure(
        {.arguments = {"-c", c.script}, .binary = "/bin/sh", .start_timeout = std::chrono::milliseconds(300)});
    EXPECT_TRUE(contains(failure, c.expected)) << failure;
  }

  std::string missing = start_failure({.arguments = {}, .binary = "/nonexistent/quro-test-service"});
  EXPECT_TRUE(contains(missing, "cannot start /nonexistent/quro-test-service")) << missing;
}

TEST(TestServiceLauncher, KillsAServiceThatIgnoresTheStopSignal) {
  TestService stubborn({.arguments = {"-c", "trap '' TERM; echo QURO_TEST_SERVICE http://127.0.0.1:1/; exec sleep 30"},
                        .binary = "/bin/sh",
                        .stop_grace = std::chrono::milliseconds(300)});
  EXPECT_EQ(stubborn.port(), 1);
  EXPECT_EQ(stubborn.stop(), 128 + SIGKILL);
}

TEST(TestServiceLauncher, PassesNoStrayDescriptorsToTheService) {
  // A descriptor the test process opened without O_CLOEXEC.
  int stray[2];
  ASSERT_EQ(::pipe(stray), 0);
  const std::filesystem::path stray_target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(stray[0]));

  TestService service;
  std::vector<int> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(service.pid()) + "/fd")) {
    std::error_code ignored;
    EXPECT_NE(std::filesystem::read_symlink(entry.path(), ignored), stray_target) << entry.path();
    descriptors.push_back(std::stoi(entry.path().filename().string()));
  }
  for (int standard : {0, 1, 2}) {
    EXPECT_NE(std::find(descriptors.begin(), descriptors.end(), standard), descriptors.end()) << standard;
  }
  ::close(stray[0]);
  ::close(stray[1]);
}

}  // namespace

namespace {

// One JSON exchange with an optional bearer token; API writes carry a fresh
// idempotency key.
Answer exchange(int port, const std::string& method, const std::string& path, const json& body = nullptr,
                const std::string& token = {}) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  httplib::Request request;
  request.method = method;
  request.path = path;
  if (!body.is_null()) {
    request.body = body.dump();
    request.set_header("Content-Type", "application/json");
  }
  if (!token.empty()) request.set_header("Authorization", "Bearer " + token);
  if (method != "GET" && path.starts_with("/v1/") && !path.starts_with("/v1/auth/")) {
    request.set_header("Idempotency-Key", "keep-" + std::to_string(std::hash<std::string>{}(method + path + request.body)));
  }
  httplib::Result result = client.send(request);
  if (!result) {
    ADD_FAILURE() << method << " " << path << " got no answer";
    return {};
  }
  return Answer{result->status, result->get_header_value("Content-Type"), {}, result->body};
}

json body_of(const Answer& answer) { return json::parse(answer.body, nullptr, false); }

// Whether some process other than a stopped service holds the port.
bool port_taken(int port) {
  httplib::Server probe;
  return !probe.bind_to_port("127.0.0.1", port);
}

}  // namespace

TEST(TestService, KeepsSignInsAccountsAndTheCatalogInItsStateDatabase) {
  quro_test::TempDir folder;
  const std::filesystem::path file = folder / "state.sqlite";
  const std::vector<std::string> flags{"--method=email", "--development-only=false", "--state", file.string()};
  int port = 0;
  std::string access;
  std::string refresh;
  std::string tenant;
  {
    TestService first(flags);
    port = first.port();
    const json challenge = body_of(exchange(port, "POST", "/v1/auth/email/code", {{"email", "keep@example.test"}}));
    ASSERT_TRUE(challenge.contains("challenge")) << challenge;
    const json tokens = body_of(exchange(port, "POST", "/v1/auth/email/verify",
                                         {{"email", "keep@example.test"}, {"challenge", challenge["challenge"]}, {"code", "246810"}}));
    ASSERT_TRUE(tokens.contains("accessToken")) << tokens;
    access = tokens["accessToken"];
    refresh = tokens["refreshToken"];
    ASSERT_EQ(exchange(port, "POST", "/v1/auth/email/password/set", {{"password", "一个够长的密码abc"}}, access).status, 200);
    const Answer studio = exchange(port, "POST", "/v1/account/bootstrap", {{"name", "保存的工作室"}, {"homeRegion", "cn"}}, access);
    ASSERT_EQ(studio.status, 201) << studio.body;
    tenant = body_of(studio)["id"];
    // The studio's owner gets the pages the home page points to.
    const json menu = body_of(exchange(port, "GET", "/v1/tenants/" + tenant + "/menu?client=desktop", nullptr, access));
    ASSERT_TRUE(menu.contains("items")) << menu;
    EXPECT_TRUE(std::ranges::any_of(menu["items"], [](const json& item) { return item["id"] == "courses"; })) << menu;
    const std::string owner = body_of(exchange(port, "GET", "/v1/account", nullptr, access))["user"].value("id", "");
    const Answer course = exchange(port, "POST", "/v1/tenants/" + tenant + "/courses",
                                   {{"title", "留下的课程"}, {"teacherIds", json::array({owner})}}, access);
    ASSERT_EQ(course.status, 201) << course.body;
    // It holds live tokens: for the user alone.
    EXPECT_EQ(quro_test::mode_of(file), 0600u);
    ASSERT_EQ(first.stop(), 0);
  }

  TestService second(flags);
  // The saved login lives under the service's address: the same port
  // again, unless something else took it meanwhile.
  if (second.port() != port) {
    EXPECT_TRUE(port_taken(port)) << "the saved port " << port << " was free";
  }
  const int again = second.port();
  const Answer account = exchange(again, "GET", "/v1/account", nullptr, access);
  ASSERT_EQ(account.status, 200) << "the access token from before the restart: " << account.body;
  EXPECT_EQ(body_of(account)["memberships"], json::array({{{"tenantId", tenant}, {"role", "owner"}}}));
  const json menu = body_of(exchange(again, "GET", "/v1/tenants/" + tenant + "/menu?client=desktop", nullptr, access));
  ASSERT_TRUE(menu.contains("items")) << menu;
  EXPECT_TRUE(std::ranges::any_of(menu["items"], [](const json& item) { return item["id"] == "courses"; })) << menu;
  const json courses = body_of(exchange(again, "GET", "/v1/tenants/" + tenant + "/courses", nullptr, access));
  ASSERT_EQ(courses["items"].size(), 1u) << courses;
  EXPECT_EQ(courses["items"][0]["title"], "留下的课程");
  EXPECT_EQ(exchange(again, "POST", "/v1/auth/email/refresh", {{"refreshToken", refresh}}).status, 200);
  EXPECT_EQ(exchange(again, "POST", "/v1/auth/email/password", {{"email", "keep@example.test"}, {"password", "一个够长的密码abc"}}).status,
            200);
  // What was never issued is still refused.
  EXPECT_EQ(exchange(again, "GET", "/v1/account", nullptr, "at-never-issued").status, 401);
  EXPECT_EQ(exchange(again, "POST", "/v1/auth/email/refresh", {{"refreshToken", refresh}}).status, 401)
      << "a used refresh token stays used";
}
