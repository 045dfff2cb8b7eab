// Relay round trips on loopback: two relay transports exchanging
// channel-2-sized payloads (910 bytes) through the test service's UDP relay.
//
// The benchmark starts the local test service, asks it for two tickets of
// one class, and stops it at exit.
//
//   BM_RelayPingPong  one frame there and one back per iteration; reports
//                     the median round trip in microseconds
//   BM_RelayBurst     64 frames one way per iteration; items are datagrams
//   BM_RelayAgainstRawEcho  per iteration one relay round trip and one
//                     through a plain UDP forwarder in this process (same
//                     payload, same four datagrams, the same spinning
//                     non-blocking reads at the clients; both forwarders
//                     sleep in a blocking read until a datagram comes, so
//                     both pay the same wake-ups): raw_us and relay_us are
//                     the medians, ratio = raw_us / relay_us


#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "control/http.h"
#include "kit/base64.h"
#include "kit/files.h"
#include "testkit/test_service.h"
#include "transport/relay.h"
#include "transport/udp_socket.h"

namespace {

namespace relay = quro_core::transport::relay;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::Order;
using quro_core::transport::SocketAddress;
using quro_core::transport::UdpSocket;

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

// The floor under the relay: a forwarder thread that passes every datagram
// from one of two loopback peers to the other, untouched and unchecked.
class RawForwarder {
 public:
  RawForwarder() {
    fd_ = quro_core::kit::UniqueFd(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof any;
    // A read times out now and then so the thread sees the stop flag.
    timeval wait{0, 100'000};
    if (!fd_.valid() || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&any), &length) != 0 ||
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
      throw std::runtime_error("no forwarder socket");
    }
    auto address = SocketAddress::ipv4({127, 0, 0, 1}, ntohs(any.sin_port));
    alice_.emplace(open(address));
    bob_.emplace(open(address));
    alice_port_ = htons(alice_->local_address()->port());
    bob_port_ = htons(bob_->local_address()->port());
    thread_ = std::thread([this] { run(); });
  }
  ~RawForwarder() {
    stop_ = true;
    thread_.join();
  }

  UdpSocket& alice() { return *alice_; }
  UdpSocket& bob() { return *bob_; }

 private:
  static UdpSocket open(const SocketAddress& address) {
    auto socket = UdpSocket::connect_to(address);
    if (!socket) throw std::runtime_error(socket.error());
    return std::move(*socket);
  }

  void run() {
    std::array<char, 1500> buffer{};
    while (!stop_) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t got = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) continue;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = from.sin_port == alice_port_ ? bob_port_ : alice_port_;
      (void)::sendto(fd_.get(), buffer.data(), static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }

  quro_core::kit::UniqueFd fd_;
  std::optional<UdpSocket> alice_;
  std::optional<UdpSocket> bob_;
  in_port_t alice_port_ = 0;
  in_port_t bob_port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

bool await_raw(UdpSocket& socket, std::array<std::uint8_t, 1201>& buffer, std::size_t& length) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto got = socket.receive(buffer)) {
      length = *got;
      return true;
    }
  }
  return false;
}

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_RelayAgainstRawEcho(benchmark::State& state) {
  Pair& both = pair();
  RawForwarder raw;
  std::array<std::uint8_t, 1201> buffer{};
  std::vector<double> relay_us;
  std::vector<double> raw_us;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!both.alice->send(Channel::Frames, Order::Ordered, kFrame)) state.SkipWithError("send failed");
    std::optional<std::string> frame = await_frame(*both.bob);
    if (!frame || !both.bob->send(Channel::Frames, Order::Ordered, *frame) || !await_frame(*both.alice)) {
      state.SkipWithError("a relay frame was lost");
      break;
    }
    relay_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());

    start = std::chrono::steady_clock::now();
    std::size_t length = 0;
    if (!raw.alice().send(kFrame) || !await_raw(raw.bob(), buffer, length) ||
        !raw.bob().send(std::string_view(reinterpret_cast<const char*>(buffer.data()), length)) ||
        !await_raw(raw.alice(), buffer, length)) {
      state.SkipWithError("a raw datagram was lost");
      break;
    }
    raw_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["relay_us"] = median_of(relay_us);
  state.counters["raw_us"] = median_of(raw_us);
  if (!relay_us.empty()) state.counters["ratio"] = median_of(raw_us) / median_of(relay_us);
}
BENCHMARK(BM_RelayAgainstRawEcho)->UseRealTime();

}  // namespace
