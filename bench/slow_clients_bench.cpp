// A normal request to the local test service beside slow clients: each
// iteration opens a connection, asks for /healthz and reads the answer to
// its end, while `range(0)` other connections (none: the baseline; 1,000)
// each send one more byte of a request head that never ends every 2 s, as
// a slowloris does. The service closes such a head 10 s after its first
// byte; the slow clients connect again at once, so their number holds.
// Reports the request's p50, p99 and slowest time in milliseconds.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testkit/test_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kSlowHead = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
constexpr std::string_view kRequest = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// A connected loopback socket, or -1.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Whether the service closed `fd` (or wrote to it, which it never does for
// a head that has not ended).
bool ended(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, 0) != 0;
}

// `count` slow clients, a byte each every 2 s, spread over the two seconds.
class SlowClients {
 public:
  SlowClients(int port, std::size_t count) : port_(port), fds_(count, -1) {
    for (int& fd : fds_) fd = open();
    if (count > 0) sender_ = std::thread([this] { trickle(); });
  }
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;
  ~SlowClients() {
    stop_ = true;
    if (sender_.joinable()) sender_.join();
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }

  std::size_t reconnected() const { return reconnected_; }

 private:
  int open() const {
    const int fd = connect_to(port_);
    if (fd >= 0 && !send_all(fd, kSlowHead)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void trickle() {
    constexpr int kSlices = 20;  // of the two seconds
    for (std::size_t slice = 0; !stop_; slice = (slice + 1) % kSlices) {
      for (std::size_t index = slice; index < fds_.size(); index += kSlices) {
        int& fd = fds_[index];
        if (fd >= 0 && (ended(fd) || !send_all(fd, "a"))) {
          ::close(fd);
          fd = -1;
        }
        if (fd < 0) {
          fd = open();
          ++reconnected_;
        }
      }
      std::this_thread::sleep_for(2000ms / kSlices);
    }
  }

  const int port_;
  std::vector<int> fds_;  // the sender's once it runs
  std::atomic<bool> stop_ = false;
  std::atomic<std::size_t> reconnected_ = 0;
  std::thread sender_;
};

// One request on a fresh connection, read to the end; false unless it was
// answered 200.
bool one_request(int port) {
  const int fd = connect_to(port);
  if (fd < 0) return false;
  bool sent = true;
  for (std::string_view left = kRequest; sent && !left.empty();) {
    const ssize_t count = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
    sent = count > 0;
    if (sent) left.remove_prefix(static_cast<std::size_t>(count));
  }
  std::string answer;
  char buffer[4096];
  while (sent) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer.starts_with("HTTP/1.1 200 ");
}

double percentile_ms(std::vector<double> times, double share) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(times.size() - 1));
  return times[at];
}

void BM_RequestBesideSlowClients(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < count + 256) {
    state.SkipWithError("the descriptor limit leaves no room for the slow clients");
    return;
  }
  quro_test::TestService service;
  SlowClients slow(service.port(), count);
  // Every slow client has begun its head before the first request.
  if (!one_request(service.port())) {
    state.SkipWithError("the service did not answer");
    return;
  }
  std::vector<double> times;
  std::size_t failures = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    failures += one_request(service.port()) ? 0 : 1;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    // Requests come a few a second, as a program's do, across the slow
    // clients' two seconds and their deadlines.
    std::this_thread::sleep_for(50ms);
  }
  state.counters["p50_ms"] = percentile_ms(times, 0.5);
  state.counters["p99_ms"] = percentile_ms(times, 0.99);
  state.counters["max_ms"] = percentile_ms(times, 1.0);
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["slow_reconnects"] = static_cast<double>(slow.reconnected());
  state.SetLabel(count == 0 ? "no slow clients (baseline)" : std::to_string(count) + " slow clients");
}
// 300 requests over about 15 s: past the slow heads' 10 s deadline, so their
// closing and reconnecting falls inside the run.
BENCHMARK(BM_RequestBesideSlowClients)->Arg(0)->Arg(1000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
