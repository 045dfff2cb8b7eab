#include "connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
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
#include <optional>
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
// The most of a request's head that is gathered; a longer one is refused.
// (The library itself takes no line over 8 KiB.)
constexpr std::size_t kMaxRequestHead = 64 * 1024;
// How long a connection must have sent nothing before it is closed to make
// room at the cap: a client that connects sends its request at once, and a
// request on its way is not cut off.
constexpr std::chrono::seconds kQuietBeforeEviction{1};
// How often the accept loop, held at the cap, looks again for room.
constexpr std::chrono::milliseconds kRoomCheck{50};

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
  // Into pending: no blank line that ends a head starts before this.
  std::size_t scanned = 0;
  std::size_t served = 0;
  // While it waits: when it is closed unless its next head is whole.
  Clock::time_point deadline;
  // When the first byte of the head being gathered arrived.
  std::optional<Clock::time_point> head_since;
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

  // Past the blank line that ends the head at the front of what is
  // pending, or npos while that head is not whole.
  std::size_t head_end() {
    const std::size_t from = std::max(offset, scanned);
    const std::size_t end = pending.find("\r\n\r\n", from);
    if (end != std::string::npos) return end + 4;
    scanned = std::max(from, pending.size() >= 3 ? pending.size() - 3 : 0);
    return std::string::npos;
  }

  // Drops what the requests already read.
  void compact() {
    if (offset == 0) return;
    pending.erase(0, offset);
    scanned = scanned > offset ? scanned - offset : 0;
    offset = 0;
  }
};

// What a connection has sent when it is looked at.
enum class Arrival {
  Whole,     // a whole request head (its body may follow)
  Partial,   // the start of one
  Nothing,   // nothing new
  TooLong,   // more than kMaxRequestHead without the head's end
  Ended,     // the client closed it, or it failed, before a whole head
};

// Reads what the client has sent, without waiting, until a whole head is
// pending: a body behind it is left for the request to read.
Arrival gather(Connection& connection) {
  connection.compact();
  bool ended = false;
  while (connection.head_end() == std::string::npos && connection.pending.size() < kMaxRequestHead) {
    const std::size_t before = connection.pending.size();
    connection.pending.resize(before + kReadAhead);
    ssize_t got = -1;
    do {
      got = ::recv(connection.fd, connection.pending.data() + before, kReadAhead, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    const int failure = errno;
    connection.pending.resize(before + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && (failure == EAGAIN || failure == EWOULDBLOCK)) break;
    if (got <= 0) {
      ended = true;
      break;
    }
  }
  if (connection.has_pending() && !connection.head_since) connection.head_since = Clock::now();
  if (connection.head_end() != std::string::npos) return Arrival::Whole;
  if (ended) return Arrival::Ended;
  if (connection.pending.size() >= kMaxRequestHead) return Arrival::TooLong;
  return connection.has_pending() ? Arrival::Partial : Arrival::Nothing;
}

// The answer to a head longer than kMaxRequestHead; the connection ends after it.
void refuse_long_head(Connection& connection, std::chrono::milliseconds limit) {
  const std::string body = "{\"message\":\"请求头超过上限 " + std::to_string(kMaxRequestHead / 1024) + " KiB（" +
                           std::to_string(kMaxRequestHead) + " 字节）\"}";
  const std::string answer =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json; charset=utf-8\r\n"
      "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  std::string_view left = answer;
  while (!left.empty() && wait_for(connection.fd, POLLOUT, limit) > 0) {
    const ssize_t sent = ::send(connection.fd, left.data(), left.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    left.remove_prefix(static_cast<std::size_t>(sent));
  }
}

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
    connection_.scanned = 0;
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

using connection_parts::Arrival;
using connection_parts::Clock;
using connection_parts::Connection;
using connection_parts::ConnectionStream;
using connection_parts::gather;
using connection_parts::kQuietBeforeEviction;
using connection_parts::kRoomCheck;
using connection_parts::refuse_long_head;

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

  Hub(ConnectionLimits given, Process process_request, std::function<bool()> is_listening)
      : limits(given), process(std::move(process_request)), listening(std::move(is_listening)),
        epoll(::epoll_create1(EPOLL_CLOEXEC)), wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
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
      for (Idle* worker : idle) worker->wake.notify_one();
      idle.clear();
    }
    room.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake, &one, sizeof one);
    if (watcher.joinable()) watcher.join();
    for (std::thread& worker : workers) worker.join();
    std::lock_guard lock(mutex);
    waiting.clear();
    deadlines.clear();
    ready.clear();
  }

  // A new connection from the accept loop. At the cap it waits here, and so
  // the accept loop with it, until a connection ends or one has been quiet
  // long enough to be closed for room.
  void take(int fd) {
    auto connection = std::make_unique<Connection>(fd);
    std::vector<std::unique_ptr<Connection>> evicted;  // closed outside the lock
    std::unique_lock lock(mutex);
    while (!ended && held >= limits.max_connections) {
      if (std::unique_ptr<Connection> quiet = quietest(Clock::now())) {
        evicted.push_back(std::move(quiet));
        release();
        continue;
      }
      if (!listening()) return;
      room.wait_for(lock, kRoomCheck);
    }
    if (ended) return;
    ++held;
    connection->deadline = Clock::now() + limits.idle;
    park(std::move(connection));
  }

  // Under the lock: the waiting connection that has sent nothing for the
  // longest, at least kQuietBeforeEviction, taken out of the set; none when
  // every waiting one has begun a request or spoke just now.
  std::unique_ptr<Connection> quietest(Clock::time_point now) {
    for (const auto& [deadline, fd] : deadlines) {
      const Connection& connection = *waiting.at(fd);
      if (connection.has_pending()) continue;  // its head is on its way
      // The quiet ones wait in the order they fell quiet.
      if (deadline - limits.idle + kQuietBeforeEviction > now) break;
      int unread = 0;
      if (::ioctl(fd, FIONREAD, &unread) != 0 || unread > 0) continue;
      return unpark(fd);
    }
    return nullptr;
  }

  // Under the lock: one connection fewer is held.
  void release() {
    --held;
    room.notify_one();
  }

  // Under the lock; it waits until its deadline.
  void park(std::unique_ptr<Connection> connection) {
    const int fd = connection->fd;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.fd = fd;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
      release();
      return;
    }
    deadlines.emplace(connection->deadline, fd);
    waiting.emplace(fd, std::move(connection));
  }

  // Under the lock; the connection leaves the epoll set.
  std::unique_ptr<Connection> unpark(int fd) {
    auto found = waiting.find(fd);
    if (found == waiting.end()) return nullptr;
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    std::unique_ptr<Connection> connection = std::move(found->second);
    deadlines.erase({connection->deadline, fd});
    waiting.erase(found);
    return connection;
  }

  // Under the lock: where a connection goes once what it sent was read: to
  // the workers with a whole head, back to wait (until its head's deadline
  // once one began), or to `gone` when the client left.
  void route(std::unique_ptr<Connection> connection, Arrival arrival, std::vector<std::unique_ptr<Connection>>& gone) {
    switch (arrival) {
      case Arrival::Whole:
      case Arrival::TooLong: ready.push_back(std::move(connection)); return;
      case Arrival::Partial:
        connection->deadline = *connection->head_since + limits.head;
        park(std::move(connection));
        return;
      case Arrival::Nothing: park(std::move(connection)); return;
      case Arrival::Ended:
        gone.push_back(std::move(connection));
        release();
        return;
    }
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
      std::vector<std::unique_ptr<Connection>> arrived;
      std::vector<std::unique_ptr<Connection>> gone;  // closed outside the lock
      {
        std::lock_guard lock(mutex);
        if (ended) return;
        for (int index = 0; index < count; ++index) {
          if (events[index].data.fd == wake) continue;
          std::unique_ptr<Connection> connection = unpark(events[index].data.fd);
          if (connection) arrived.push_back(std::move(connection));
        }
        // A head not whole by its deadline, or no head at all, ends it.
        const Clock::time_point now = Clock::now();
        while (!deadlines.empty() && deadlines.begin()->first <= now) {
          gone.push_back(unpark(deadlines.begin()->second));
          release();
        }
      }
      if (arrived.empty()) continue;
      // Read outside the lock: a slow client's byte costs no worker.
      std::vector<Arrival> arrivals;
      arrivals.reserve(arrived.size());
      for (const std::unique_ptr<Connection>& connection : arrived) arrivals.push_back(gather(*connection));
      bool handed = false;
      {
        std::lock_guard lock(mutex);
        if (ended) return;
        for (std::size_t index = 0; index < arrived.size(); ++index) {
          handed = handed || arrivals[index] == Arrival::Whole || arrivals[index] == Arrival::TooLong;
          route(std::move(arrived[index]), arrivals[index], gone);
        }
      }
      if (handed) wake_idle();
    }
  }

  // Wakes as many idle workers as there are connections ready, the ones
  // that went idle last first. A class's steady trickle of requests stays on
  // a few threads that are warm: handed to whichever of the 128 woke first,
  // each request warmed another thread's stack and allocator cache, and the
  // service grew with every request until all were warm. A worker woken for
  // a connection another took goes back to wait.
  void wake_idle() {
    std::lock_guard lock(mutex);
    for (std::size_t count = ready.size(); count > 0 && !idle.empty(); --count) {
      Idle* worker = idle.back();
      idle.pop_back();
      worker->woken = true;
      worker->wake.notify_one();
    }
  }

  void work() {
    Idle self;
    while (true) {
      std::unique_ptr<Connection> connection;
      {
        std::unique_lock lock(mutex);
        while (!ended && ready.empty()) {
          self.woken = false;
          idle.push_back(&self);
          self.wake.wait(lock, [&] { return ended || self.woken; });
          if (!self.woken) std::erase(idle, &self);
        }
        if (ended) return;
        connection = std::move(ready.front());
        ready.pop_front();
      }
      serve(std::move(connection));
    }
  }

  // Answers the connection's requests while a whole head of it is pending,
  // then lets it wait for its next.
  void serve(std::unique_ptr<Connection> connection) {
    while (true) {
      if (connection->head_end() == std::string::npos) {
        refuse_long_head(*connection, limits.write);
        break;
      }
      connection->head_since.reset();
      ConnectionStream stream(*connection, limits);
      const bool last = ++connection->served >= limits.max_requests;
      bool closed = false;
      const bool answered = process(stream, last, closed);
      if (!answered || closed || last || stream.answer_closes()) break;
      const Arrival next = gather(*connection);
      if (next == Arrival::Ended) break;
      if (next == Arrival::Whole || next == Arrival::TooLong) continue;
      std::lock_guard lock(mutex);
      if (ended) {
        release();
        return;
      }
      connection->deadline =
          next == Arrival::Partial ? *connection->head_since + limits.head : Clock::now() + limits.idle;
      park(std::move(connection));
      return;
    }
    std::lock_guard lock(mutex);
    release();
  }

  const ConnectionLimits limits;
  const Process process;
  const std::function<bool()> listening;
  const int epoll;
  const int wake;
  std::mutex mutex;
  // A worker waiting for a connection; `woken` under mutex.
  struct Idle {
    std::condition_variable wake;
    bool woken = false;
  };
  std::vector<Idle*> idle;  // under mutex: the workers waiting, the last to wait last
  std::condition_variable room;  // a held connection ended
  bool ended = false;                                     // under mutex
  std::size_t held = 0;                                   // under mutex: waiting, looked at, ready and being served
  std::map<int, std::unique_ptr<Connection>> waiting;     // under mutex: by descriptor
  std::set<std::pair<Clock::time_point, int>> deadlines;  // under mutex
  std::deque<std::unique_ptr<Connection>> ready;          // under mutex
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
    : hub_(std::make_unique<Hub>(
          limits,
          [this](httplib::Stream& stream, bool last, bool& closed) {
            return process_request(stream, last, closed, nullptr);
          },
          [this] { return svr_sock_ != INVALID_SOCKET; })) {
  new_task_queue = [] { return new HandOver; };
  // What the library says of kept connections is what the hub does.
  set_keep_alive_max_count(limits.max_requests);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
  // An answer that ends its connection says only that: the library adds its
  // Keep-Alive line unless it closes the connection itself.
  set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    const auto [first, last] = response.headers.equal_range("Connection");
    const bool closes = std::any_of(first, last, [](const auto& header) { return header.second == "close"; });
    if (!closes) return;
    response.headers.erase("Keep-Alive");
    response.headers.erase("Connection");
    response.headers.emplace("Connection", "close");
  });
}

ConnectionServer::~ConnectionServer() { end_connections(); }

void ConnectionServer::end_connections() { hub_->end(); }

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  hub_->take(sock);
  return true;
}

}  // namespace quro_test_service
