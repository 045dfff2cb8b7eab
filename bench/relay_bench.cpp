// Relay round trips on loopback: two relay transports exchanging
// channel-2-sized payloads (910 bytes) through the test service's UDP relay.
//
// The benchmark starts the local test service, asks it for two tickets of
// one class, and stops it at exit.
//
//   BM_RelayPingPong  one frame there and one back per iteration; reports
//                     the median round trip in microseconds
//   BM_RelayBurst     64 frames one way per iteration; items are datagrams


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
#include "testkit/test_service.h"
#include "transport/relay.h"

namespace {

namespace relay = quro_core::transport::relay;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::Order;

// The test service as a child process, stopped when the benchmark ends.
class Service {
 public:
  relay::RelayGrant grant(const std::string& user) {
    quro_core::control::HttpRequest request;
    request.method = "POST";
    request.url = service_.url() + "_test/relay/tickets";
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
  quro_test::TestService service_;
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
