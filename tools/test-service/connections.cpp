#include "connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quro_test_service {
// The connection records sit in a named namespace: the hub, declared in the
// header, holds them.
namespace connection_parts {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadAhead = 4096;
// The most of an answer's head that is looked at for "Connection: close".
constexpr std::size_t kMaxHead = 64 * 1024;

int wait_for(int fd, short events, std::chrono::milliseconds limit) {
  pollfd watched{fd, events, 0};
  while (true) {
    const int ready = ::poll(&watched, 1, static_cast<int>(limit.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready;
    return (watched.revents & (events | POLLHUP | POLLERR)) != 0 ? 1 : 0;
  }
}

void address_of(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
    port = ntohs(in.sin6_port);
  }
  ip = text;
}

// One accepted connection, with the bytes read ahead of the request being
// parsed (a client may send its next request before the answer).
struct Connection {
  int fd = -1;
  std::string pending;
  std::size_t offset = 0;  // into pending
  std::size_t served = 0;
  std::string peer_ip;
  int peer_port = 0;
  std::string local_ip;
  int local_port = 0;

  explicit Connection(int socket) : fd(socket) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) address_of(address, peer_ip, peer_port);
    size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) address_of(address, local_ip, local_port);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  bool has_pending() const { return offset < pending.size(); }
};

// The library's view of one request on a connection.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Connection& connection, const ConnectionLimits& limits)
      : connection_(connection), limits_(limits) {}

  bool is_readable() const override {
    return connection_.has_pending() || wait_for(connection_.fd, POLLIN, limits_.read) > 0;
  }
  bool is_writable() const override { return wait_for(connection_.fd, POLLOUT, limits_.write) > 0; }

  ssize_t read(char* data, std::size_t size) override {
    if (connection_.has_pending()) {
      const std::size_t count = std::min(size, connection_.pending.size() - connection_.offset);
      std::memcpy(data, connection_.pending.data() + connection_.offset, count);
      connection_.offset += count;
      return static_cast<ssize_t>(count);
    }
    if (!is_readable()) return -1;
    if (size >= kReadAhead) return receive(data, size);
    connection_.pending.resize(kReadAhead);
    connection_.offset = 0;
    const ssize_t got = receive(connection_.pending.data(), kReadAhead);
    connection_.pending.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (got <= 0) return got;
    return read(data, size);
  }

  ssize_t write(const char* data, std::size_t size) override {
    if (!is_writable()) return -1;
    if (in_head_) note_head(std::string_view(data, size));
    while (true) {
      const ssize_t sent = ::send(connection_.fd, data, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.peer_ip;
    port = connection_.peer_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.local_ip;
    port = connection_.local_port;
  }
  socket_t socket() const override { return connection_.fd; }

  // Whether the answer written said "Connection: close".
  bool answer_closes() const { return closes_; }

 private:
  ssize_t receive(char* data, std::size_t size) {
    while (true) {
      const ssize_t got = ::recv(connection_.fd, data, size, 0);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  void note_head(std::string_view bytes) {
    head_.append(bytes.substr(0, kMaxHead - std::min(kMaxHead, head_.size())));
    const std::size_t end = head_.find("\r\n\r\n");
    if (end == std::string::npos && head_.size() < kMaxHead) return;
    closes_ = head_.substr(0, end).find("\r\nConnection: close\r\n") != std::string::npos ||
              head_.substr(0, end).ends_with("\r\nConnection: close");
    in_head_ = false;
    head_.clear();
  }

  Connection& connection_;
  const ConnectionLimits& limits_;
  bool in_head_ = true;
  bool closes_ = false;
  std::string head_;
};

}  // namespace connection_parts

using connection_parts::Clock;
using connection_parts::Connection;
using connection_parts::ConnectionStream;
using connection_parts::wait_for;

std::size_t connections_the_system_allows(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::min<std::size_t>(wanted, 512);
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // Room for the service's own files, its media server's pipes and the
  // relay, and connections the accept loop took before it learns of them.
  constexpr rlim_t kReserved = 256;
  const rlim_t usable = limit.rlim_cur > 2 * kReserved ? limit.rlim_cur - kReserved : limit.rlim_cur / 2;
  return std::min<std::size_t>(wanted, static_cast<std::size_t>(usable));
}

// Waiting connections in one epoll set, ready ones in a queue for the
// workers.
struct ConnectionServer::Hub {
  using Process = std::function<bool(httplib::Stream&, bool last, bool& closed)>;

  Hub(ConnectionLimits given, Process process_request)
      : limits(given), process(std::move(process_request)), epoll(::epoll_create1(EPOLL_CLOEXEC)),
        wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
    watcher = std::thread([this] { watch(); });
    for (std::size_t index = 0; index < limits.workers; ++index) workers.emplace_back([this] { work(); });
  }

  ~Hub() {
    end();
    ::close(epoll);
    ::close(wake);
  }

  void end() {
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      ended = true;
    }
    ready_changed.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake, &one, sizeof one);
    if (watcher.joinable()) watcher.join();
    for (std::thread& worker : workers) worker.join();
    std::lock_guard lock(mutex);
    waiting.clear();
    deadlines.clear();
    ready.clear();
  }

  // A new connection from the accept loop.
  void take(int fd) {
    auto connection = std::make_unique<Connection>(fd);
    std::unique_ptr<Connection> evicted;
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      if (held >= limits.max_connections) {
        if (deadlines.empty()) return;  // every one is busy: this one goes
        evicted = unpark(deadlines.begin()->second);
        --held;
      }
      ++held;
      park(std::move(connection));
    }
  }

  // Under the lock.
  void park(std::unique_ptr<Connection> connection) {
    const int fd = connection->fd;
    const Clock::time_point deadline = Clock::now() + limits.idle;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.fd = fd;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
      --held;
      return;
    }
    deadlines.emplace(deadline, fd);
    waiting.emplace(fd, Waiting{std::move(connection), deadline});
  }

  // Under the lock; the connection leaves the epoll set.
  std::unique_ptr<Connection> unpark(int fd) {
    auto found = waiting.find(fd);
    if (found == waiting.end()) return nullptr;
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    deadlines.erase({found->second.deadline, fd});
    std::unique_ptr<Connection> connection = std::move(found->second.connection);
    waiting.erase(found);
    return connection;
  }

  void watch() {
    std::vector<epoll_event> events(256);
    while (true) {
      int timeout = 1000;
      {
        std::lock_guard lock(mutex);
        if (ended) return;
        if (!deadlines.empty()) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadlines.begin()->first - Clock::now());
          timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1000));
        }
      }
      const int count = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeout);
      if (count < 0 && errno != EINTR) return;
      std::vector<std::unique_ptr<Connection>> expired;
      {
        std::lock_guard lock(mutex);
        if (ended) return;
        for (int index = 0; index < count; ++index) {
          if (events[index].data.fd == wake) continue;
          std::unique_ptr<Connection> connection = unpark(events[index].data.fd);
          if (connection) ready.push_back(std::move(connection));
        }
        const Clock::time_point now = Clock::now();
        while (!deadlines.empty() && deadlines.begin()->first <= now) {
          expired.push_back(unpark(deadlines.begin()->second));
          --held;
        }
      }
      if (count > 0) ready_changed.notify_all();
      // `expired` closes its connections here, outside the lock.
    }
  }

  void work() {
    while (true) {
      std::unique_ptr<Connection> connection;
      {
        std::unique_lock lock(mutex);
        ready_changed.wait(lock, [&] { return ended || !ready.empty(); });
        if (ended) return;
        connection = std::move(ready.front());
        ready.pop_front();
      }
      serve(std::move(connection));
    }
  }

  // Answers the connection's requests while it has one ready, then waits
  // for its next.
  void serve(std::unique_ptr<Connection> connection) {
    while (true) {
      if (!connection->has_pending() && wait_for(connection->fd, POLLIN, std::chrono::milliseconds(0)) <= 0) {
        std::lock_guard lock(mutex);
        if (!ended) {
          park(std::move(connection));
          return;
        }
        --held;
        return;
      }
      ConnectionStream stream(*connection, limits);
      const bool last = ++connection->served >= limits.max_requests;
      bool closed = false;
      const bool answered = process(stream, last, closed);
      if (!answered || closed || last || stream.answer_closes()) break;
    }
    std::lock_guard lock(mutex);
    --held;
  }

  struct Waiting {
    std::unique_ptr<Connection> connection;
    Clock::time_point deadline;
  };

  const ConnectionLimits limits;
  const Process process;
  const int epoll;
  const int wake;
  std::mutex mutex;
  std::condition_variable ready_changed;
  bool ended = false;                                 // under mutex
  std::size_t held = 0;                               // under mutex: waiting, ready and being served
  std::map<int, Waiting> waiting;                     // under mutex: by descriptor
  std::set<std::pair<Clock::time_point, int>> deadlines;  // under mutex
  std::deque<std::unique_ptr<Connection>> ready;     // under mutex
  std::thread watcher;
  std::vector<std::thread> workers;
};

namespace {

// The accept loop hands each connection over at once.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override {}
};

}  // namespace

ConnectionServer::ConnectionServer(ConnectionLimits limits)
    : hub_(std::make_unique<Hub>(limits, [this](httplib::Stream& stream, bool last, bool& closed) {
        return process_request(stream, last, closed, nullptr);
      })) {
  new_task_queue = [] { return new HandOver; };
}

ConnectionServer::~ConnectionServer() { end_connections(); }

void ConnectionServer::end_connections() { hub_->end(); }

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  hub_->take(sock);
  return true;
}

}  // namespace quro_test_service
