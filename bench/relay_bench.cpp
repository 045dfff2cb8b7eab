// Relay round trips on loopback: two relay transports exchanging
// channel-2-sized payloads (910 bytes) through the test service's UDP relay.
//
// The service binary is named by the environment variable
// QURO_TEST_SERVICE_BINARY, else by the build (QURO_TEST_SERVICE_PATH), else
// found beside this build (../tools/test-service/quro-test-service from this
// program's folder). The benchmark starts it, asks it for two
// tickets of one class, and stops it at exit.
//
//   BM_RelayPingPong  one frame there and one back per iteration; reports
//                     the median round trip in microseconds
//   BM_RelayBurst     64 frames one way per iteration; items are datagrams

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "control/http.h"
#include "kit/base64.h"
#include "transport/relay.h"

extern char** environ;

namespace {

namespace relay = quro_core::transport::relay;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::Order;

std::filesystem::path service_binary() {
  if (const char* named = std::getenv("QURO_TEST_SERVICE_BINARY")) return named;
#ifdef QURO_TEST_SERVICE_PATH
  return QURO_TEST_SERVICE_PATH;
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "test-service" /
         "quro-test-service";
#endif
}

// The test service as a child process, stopped when the benchmark ends.
class Service {
 public:
  Service() {
    int output[2];
    if (::pipe(output) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string path = service_binary().string();
    char* arguments[] = {path.data(), nullptr};
    int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + path);
    std::string line;
    char symbol = 0;
    while (::read(output[0], &symbol, 1) == 1 && symbol != '\n') line.push_back(symbol);
    ::close(output[0]);
    std::size_t space = line.find(' ');
    if (space == std::string::npos) throw std::runtime_error("the service did not announce itself");
    url_ = line.substr(space + 1);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  relay::RelayGrant grant(const std::string& user) {
    quro_core::control::HttpRequest request;
    request.method = "POST";
    request.url = url_ + "_test/relay/tickets";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = nlohmann::json{{"session", "bench"}, {"user", user}}.dump();
    auto answer = agent_->send(request);
    if (!answer || answer->status != 201) throw std::runtime_error("no ticket");
    auto issued = nlohmann::json::parse(answer->body);
    relay::RelayGrant grant;
    grant.address = *quro_core::transport::SocketAddress::parse(issued["address"].get<std::string>());
    grant.ticket = *quro_core::kit::base64_decode(issued["ticket"].get<std::string>());
    std::string key = *quro_core::kit::base64_decode(issued["key"].get<std::string>());
    std::copy(key.begin(), key.end(), grant.key.begin());
    return grant;
  }

 private:
  pid_t pid_ = -1;
  std::string url_;
  std::shared_ptr<quro_core::control::HttpAgent> agent_ = quro_core::control::HttpAgent::create();
};

// Two registered clients of one class, made once for all benchmarks.
struct Pair {
  Service service;
  std::shared_ptr<relay::RelayEvents> alice = connect("alice");
  std::shared_ptr<relay::RelayEvents> bob = connect("bob");

  std::shared_ptr<relay::RelayEvents> connect(const std::string& user) {
    auto created = relay::RelayEvents::create(service.grant(user));
    if (!created) throw std::runtime_error(created.error());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((*created)->state() != ConnectionState::Connected) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("not registered");
    }
    return *created;
  }
};

Pair& pair() {
  static Pair instance;
  return instance;
}

// Spins until a frame arrives (the transports never block); none after a
// second, when a datagram was lost.
std::optional<std::string> await_frame(relay::RelayEvents& events) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto message = events.receive(Channel::Frames)) return std::move(message->payload);
  }
  return std::nullopt;
}

const std::string kFrame(910, 'f');

void BM_RelayPingPong(benchmark::State& state) {
  Pair& both = pair();
  std::vector<double> round_trips;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!both.alice->send(Channel::Frames, Order::Ordered, kFrame)) state.SkipWithError("send failed");
    std::optional<std::string> frame = await_frame(*both.bob);
    if (!frame || !both.bob->send(Channel::Frames, Order::Ordered, *frame)) {
      state.SkipWithError("lost or refused on the way there");
      break;
    }
    if (!await_frame(*both.alice)) {
      state.SkipWithError("lost on the way back");
      break;
    }
    round_trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(round_trips.begin(), round_trips.end());
  if (!round_trips.empty()) state.counters["median_us"] = round_trips[round_trips.size() / 2];
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RelayPingPong)->UseRealTime();

void BM_RelayBurst(benchmark::State& state) {
  Pair& both = pair();
  const int burst = 64;
  for (auto _ : state) {
    for (int index = 0; index < burst; ++index) {
      if (!both.alice->send(Channel::Frames, Order::Ordered, kFrame)) state.SkipWithError("send failed");
    }
    for (int index = 0; index < burst; ++index) {
      if (!await_frame(*both.bob)) {
        state.SkipWithError("a frame was lost");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * burst);
  state.SetBytesProcessed(state.iterations() * burst * static_cast<std::int64_t>(kFrame.size()));
}
BENCHMARK(BM_RelayBurst)->UseRealTime();

}  // namespace
