// The test service's media server kept running: a Janus that ends however
// it ends is reaped (no zombie is left) and started again on the same
// address and port, said in one line on the service's standard error, and
// the checks' faults put it out of order for their span only. Janus runs on
// loopback here: grants need only its HTTP API, not ICE candidates.
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/test_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <utility>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A service with its media server, its standard error kept in a file to
// read its lines (and shown when a test fails).
class ServiceWithJanus {
 public:
  ServiceWithJanus()
      : log_(folder_ / "service.err"),
        service_(quro_test::TestService::Options{
            .arguments = {"--media-address", "127.0.0.1", "--media-interface", "lo"},
            .wrapper = {"sh", "-c", "exec \"$0\" \"$@\" 2>>'" + log_.string() + "'"},
            // Janus takes a moment to end when asked; a stopped one too.
            .stop_grace = 60s,
        }) {}
  ~ServiceWithJanus() {
    if (testing::Test::HasFailure()) std::cerr << "the service's standard error:\n" << log() << "\n";
  }

  quro_test::TestService& service() { return service_; }
  pid_t janus() const { return quro_test::child_named(service_.pid(), "janus"); }
  std::string log() const { return quro_test::read_file(log_).value_or(""); }

  // POST `path` with `body`: the status (0 without an answer) and the body.
  std::pair<int, json> post(const std::string& path, const json& body) {
    httplib::Client client("127.0.0.1", service_.port());
    client.set_connection_timeout(10);
    client.set_read_timeout(60);
    auto answer = client.Post(path, body.dump(), "application/json");
    if (!answer) return {0, json()};
    return {answer->status, json::parse(answer->body, nullptr, false)};
  }
  std::pair<int, json> grant() { return post("/_test/media-server/grant", {{"room", "live"}}); }
  int fault(const std::string& kind, int seconds) {
    return post("/_test/media-server/fault", {{"fault", kind}, {"seconds", seconds}}).first;
  }

 private:
  quro_test::TempDir folder_;
  std::filesystem::path log_;
  quro_test::TestService service_;
};

// Watches a process that is no child of ours.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;
  ~ProcessWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool valid() const { return fd_ >= 0; }
  // It has ended (a zombie has too).
  bool ended() const {
    pollfd watched{fd_, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
  }
  // Its parent has reaped it: even a zombie takes a signal, a reaped process
  // is gone (whatever the system gives its pid to next).
  bool reaped() const { return ::syscall(SYS_pidfd_send_signal, fd_, 0, nullptr, 0) != 0 && errno == ESRCH; }

 private:
  int fd_;
};

// Whether `granted` (an answer of the grant route) lets its holder into its
// room on the media server it names: its token opens a session there, and
// the room it was granted is there to join.
bool lets_in(const json& granted, const std::string& room) {
  const std::string server = granted.value("mediaServer", "");
  const std::string prefix = "http://";
  const auto slash = server.find('/', prefix.size());
  if (!server.starts_with(prefix) || slash == std::string::npos) return false;
  httplib::Client client(server.substr(0, slash));
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  const std::string path = server.substr(slash);
  const std::string token = granted.value("token", "");
  auto post = [&](const std::string& where, json body) {
    body["transaction"] = "t";
    body["token"] = token;
    auto answer = client.Post(where, body.dump(), "application/json");
    json parsed = answer ? json::parse(answer->body, nullptr, false) : json();
    return parsed.is_object() ? parsed : json::object();
  };
  const json session = post(path, {{"janus", "create"}});
  if (session.value("janus", "") != "success") return false;
  const std::string session_path = path + "/" + std::to_string(session["data"].value("id", std::uint64_t{0}));
  const json attached = post(session_path, {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}});
  const json exists =
      attached.value("janus", "") != "success"
          ? json::object()
          : post(session_path + "/" + std::to_string(attached["data"].value("id", std::uint64_t{0})),
                 {{"janus", "message"}, {"body", {{"request", "exists"}, {"room", room}}}});
  (void)post(session_path, {{"janus", "destroy"}});
  const json data = exists.value("plugindata", json::object()).value("data", json::object());
  return data.is_object() && data.value("exists", false);
}

// The state letter of a process in /proc ('T' while stopped); ' ' when gone.
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto end = text.rfind(") ");
  return end == std::string::npos || end + 2 >= text.size() ? ' ' : text[end + 2];
}

}  // namespace

// Killed outright or asked to end by someone else, Janus is reaped and a new
// one answers grants on the same address and port, for the room of before
// too (the new Janus has none of the old one's rooms); the service says so.
// The service's stop then ends the Janus it started again.
TEST(TestServiceMediaServer, AJanusThatEndsIsReapedAndStartedAgain) {
  struct Case {
    const char* name;
    int signal;
    const char* how;
  };
  const Case cases[] = {
      {"killed", SIGKILL, "killed by SIGKILL"},
      {"asked to end", SIGTERM, "exited with status"},
  };
  ServiceWithJanus run;
  const auto [status, first] = run.grant();
  ASSERT_EQ(status, 200) << first.dump();
  pid_t fresh = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t old = run.janus();
    ASSERT_GT(old, 0) << "no janus runs";
    ProcessWatch watch(old);
    ASSERT_TRUE(watch.valid());
    ASSERT_EQ(::kill(old, c.signal), 0);
    EXPECT_TRUE(quro_test::eventually([&] { return watch.reaped(); })) << "janus " << old << " left a zombie";
    json granted;
    EXPECT_TRUE(quro_test::eventually([&] {
      fresh = run.janus();
      if (fresh <= 0 || fresh == old) return false;
      int answered = 0;
      std::tie(answered, granted) = run.grant();
      return answered == 200 && lets_in(granted, "live");
    })) << "no new janus let a grant in: " << granted.dump();
    EXPECT_EQ(granted.value("mediaServer", ""), first.value("mediaServer", "")) << "not on the same address and port";
    const std::string line = "media server: janus " + std::to_string(old) + " ended (" + c.how;
    const std::string again = "started again as pid " + std::to_string(fresh) + " after ";
    EXPECT_TRUE(quro_test::eventually([&] {
      const std::string log = run.log();
      const auto at = log.find(line);
      return at != std::string::npos && log.find(again, at) < log.find('\n', at);
    })) << "no line on the restart";
  }
  ProcessWatch last(fresh);
  EXPECT_EQ(run.service().stop(), 0);
  EXPECT_TRUE(last.ended()) << "the janus started again outlived the service";
}

// A kill fault keeps Janus dead for its span, then a new one answers; a stop
// fault holds the same Janus stopped for its span, then lets it go on. One
// fault at a time; the service's stop ends a stopped Janus too.
TEST(TestServiceMediaServer, TheChecksFaultsHoldForTheirSpan) {
  constexpr int kSeconds = 5;
  constexpr auto kSpan = std::chrono::seconds(kSeconds);
  ServiceWithJanus run;
  ASSERT_EQ(run.grant().first, 200);

  const pid_t killed = run.janus();
  ASSERT_GT(killed, 0);
  ProcessWatch watch(killed);
  auto before = Clock::now();
  ASSERT_EQ(run.fault("kill", kSeconds), 204);
  EXPECT_EQ(run.fault("stop", kSeconds), 409) << "a second fault while the first is under way";
  // A grant asked while Janus is dead is given at once and held: the Janus
  // started again lets it in before anyone may use it, so the first join
  // after the fault needs no new grant.
  const auto [held_status, held] = run.grant();
  ASSERT_EQ(held_status, 200) << held.dump();
  EXPECT_TRUE(quro_test::eventually([&] { return watch.reaped(); })) << "the killed janus left a zombie";
  pid_t fresh = -1;
  EXPECT_TRUE(quro_test::eventually([&] {
    fresh = run.janus();
    return fresh > 0 && fresh != killed && lets_in(held, "live");
  })) << "the grant asked during the fault does not let its holder in: " << held.dump();
  EXPECT_GE(Clock::now() - before, kSpan) << "started again before the fault's span was over";
  // The keeper writes its line once the new Janus is ready, which may come
  // just after the held grant already works there.
  EXPECT_TRUE(quro_test::eventually([&] {
    return run.log().find("janus " + std::to_string(killed) + " ended (killed by SIGKILL, by the checks' fault)") !=
           std::string::npos;
  })) << "no line on the restart";

  before = Clock::now();
  ASSERT_EQ(run.fault("stop", kSeconds), 204);
  EXPECT_TRUE(quro_test::eventually([&] { return state_of(fresh) == 'T'; })) << "janus was never stopped";
  EXPECT_EQ(run.fault("kill", kSeconds), 409) << "a second fault while the first is under way";
  EXPECT_TRUE(quro_test::eventually([&] { return state_of(fresh) != 'T'; })) << "janus was never let go on";
  EXPECT_GE(Clock::now() - before, kSpan) << "let go on before the fault's span was over";
  EXPECT_EQ(run.janus(), fresh) << "a stopped janus is the same one after";
  EXPECT_EQ(run.grant().first, 200);

  ASSERT_EQ(run.fault("stop", 600), 204) << "a fault after one that is over";
  ProcessWatch last(fresh);
  EXPECT_EQ(run.service().stop(), 0);
  EXPECT_TRUE(last.ended()) << "a stopped janus outlived the service";
}
