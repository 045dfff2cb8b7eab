// The Janus client keeps its connections: a session's requests, one after
// another, go over one connection, and the long poll keeps one of its own.
// A kept connection that the server dropped is replaced without a request
// failing, whether it was dropped while idle or under the next request,
// except that a request the server may have acted on is never sent twice.
// A small HTTP/1.1 server on loopback counts the connections it accepts.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/media/janus.h"

namespace {

using nlohmann::json;

// What the server does with a connection after a request.
enum class Drop {
  Never,           // keeps it open, as Janus does
  AfterAnswer,     // closes it once the answer is out, without saying so
  SecondRequest,   // reads the connection's second request, then closes it unanswered
};

class CountingServer {
 public:
  explicit CountingServer(Drop drop) : drop_(drop) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listening socket";
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  // The client's connections must be closed first: each connection's
  // thread ends when its client closes it.
  ~CountingServer() {
    shutdown(listener_, SHUT_RDWR);  // wakes the acceptor
    if (acceptor_.joinable()) acceptor_.join();
    close(listener_);
    std::lock_guard guard(mutex_);
    for (auto& thread : connections_) thread.join();
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/janus"; }
  int accepted() const { return accepted_.load(); }
  int requests() const { return requests_.load(); }

 private:
  void accept_all() {
    while (true) {
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      accepted_ += 1;
      std::lock_guard guard(mutex_);
      connections_.emplace_back([this, connection] { serve(connection); });
    }
  }

  // Reads one request: its head and as many body bytes as it announces.
  static bool read_request(int connection, std::string& buffer) {
    std::size_t head_end = std::string::npos;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(connection, buffer)) return false;
    }
    std::size_t length = 0;
    const std::string head = buffer.substr(0, head_end);
    for (const char* name : {"Content-Length:", "content-length:"}) {
      if (auto at = head.find(name); at != std::string::npos) length = std::stoul(head.substr(at + 15));
    }
    while (buffer.size() < head_end + 4 + length) {
      if (!read_more(connection, buffer)) return false;
    }
    buffer.erase(0, head_end + 4 + length);
    return true;
  }
  static bool read_more(int connection, std::string& buffer) {
    char chunk[4096];
    const ssize_t got = read(connection, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  void serve(int connection) {
    std::string buffer;
    for (int on_connection = 1; read_request(connection, buffer); ++on_connection) {
      requests_ += 1;
      if (drop_ == Drop::SecondRequest && on_connection == 2) break;
      const std::string body = json{{"janus", "success"}, {"data", {{"id", requests_.load()}}}}.dump();
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
      if (write(connection, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
      if (drop_ == Drop::AfterAnswer) break;
    }
    close(connection);
  }

  const Drop drop_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

bool answered(const sdk::janus::Answer& answer) {
  return answer.status == 200 && answer.body && sdk::janus::read_text(*answer.body, "janus") == "success";
}

TEST(JanusHttp, OneConnectionCarriesTheSessionsRequests) {
  CountingServer server(Drop::Never);
  {
    sdk::janus::Http http(server.address(), "token");
    for (int request = 0; request < 12; ++request) {
      ASSERT_TRUE(answered(http.post("/1", {{"janus", "keepalive"}}))) << "request " << request;
    }
    EXPECT_EQ(server.accepted(), 1) << "every request after the first reuses the first one's connection";
  }
  EXPECT_EQ(server.requests(), 12);
}

TEST(JanusHttp, TheLongPollKeepsAConnectionOfItsOwn) {
  CountingServer server(Drop::Never);
  {
    sdk::janus::Http http(server.address(), "token");
    const std::atomic<bool> stop{false};
    for (int round = 0; round < 5; ++round) {
      ASSERT_TRUE(answered(http.poll(1, stop))) << "poll " << round;
      ASSERT_TRUE(answered(http.post("/1", {{"janus", "keepalive"}}))) << "post " << round;
    }
    EXPECT_EQ(server.accepted(), 2) << "one connection for the polls, one for the posts";
  }
  EXPECT_EQ(server.requests(), 10);
}

// The create's connection carries the call's next request even when a
// request sent beside it meanwhile found no other idle one; given back, it
// serves the rest. The first poll takes an idle connection rather than
// opening one: over a slow link a new one costs a round trip before the
// poll reaches the server.
TEST(JanusHttp, AHeldConnectionStaysTheHoldersAndThePollTakesAnIdleOne) {
  CountingServer server(Drop::Never);
  {
    sdk::janus::Http http(server.address(), "token");
    ASSERT_TRUE(answered(http.post("", {{"janus", "create"}})));
    sdk::janus::Http::Held held = http.hold();
    ASSERT_TRUE(answered(http.post("/1", {{"janus", "keepalive"}})));
    EXPECT_EQ(server.accepted(), 2) << "the held connection is nobody else's";
    ASSERT_TRUE(answered(http.post(held, "/1", {{"janus", "attach"}})));
    EXPECT_EQ(server.accepted(), 2) << "the holder's request went on the held connection";
    held.give_back();
    const std::atomic<bool> stop{false};
    ASSERT_TRUE(answered(http.poll(1, stop)));
    ASSERT_TRUE(answered(http.post("/1", {{"janus", "keepalive"}})));
    EXPECT_EQ(server.accepted(), 2) << "the poll and the next post took the two idle connections";
  }
  EXPECT_EQ(server.requests(), 5);
}


// Connections opened ahead, each a new one even while another is idle,
// carry the requests that then go side by side, the long poll among them,
// without one more being opened.
TEST(JanusHttp, ConnectionsOpenedAheadCarryTheRequestsSentSideBySide) {
  CountingServer server(Drop::Never);
  {
    sdk::janus::Http http(server.address(), "token");
    http.open_ahead(2);
    http.open_ahead(2);
    EXPECT_EQ(server.accepted(), 2) << "each opened a connection of its own";
    sdk::janus::Http::Held first = http.hold();
    sdk::janus::Http::Held second = http.hold();
    ASSERT_TRUE(answered(http.post(first, "/1", {{"janus", "attach"}})));
    ASSERT_TRUE(answered(http.post(second, "/1", {{"janus", "attach"}})));
    first.give_back();
    const std::atomic<bool> stop{false};
    ASSERT_TRUE(answered(http.poll(1, stop)));
    EXPECT_EQ(server.accepted(), 2) << "the requests and the poll found them open";
  }
  EXPECT_EQ(server.requests(), 5);
}
TEST(JanusHttp, ADroppedConnectionIsReplacedWithoutAFailedRequest) {
  struct Case {
    const char* name;
    Drop drop;
    int accepted;  // for 6 requests
    int requests;  // as the server saw them
  };
  for (const Case& c : {Case{"dropped once idle", Drop::AfterAnswer, 6, 6},
                        // Each connection's second request dies unanswered and is
                        // sent again on a new connection, whose first it is.
                        Case{"dropped under the next request", Drop::SecondRequest, 6, 11}}) {
    SCOPED_TRACE(c.name);
    CountingServer server(c.drop);
    {
      sdk::janus::Http http(server.address(), "token");
      for (int request = 0; request < 6; ++request) {
        ASSERT_TRUE(answered(http.post("/1", {{"janus", "keepalive"}}))) << "request " << request;
      }
    }
    EXPECT_EQ(server.accepted(), c.accepted);
    EXPECT_EQ(server.requests(), c.requests);
  }
}

// A request that dies unanswered under a kept connection may have reached
// the server; one that does something new each time it arrives (an attach
// makes a handle, a join joins) is not sent again behind the caller's back
// and gets no answer, while a keepalive is.
TEST(JanusHttp, ARequestThatActsIsNeverSentTwice) {
  struct Case {
    const char* name;
    json body;
  };
  for (const Case& c : {Case{"attach", {{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}}},
                        Case{"join", {{"janus", "message"}, {"body", {{"request", "join"}, {"ptype", "subscriber"}}}}},
                        Case{"configure", {{"janus", "message"}, {"body", {{"request", "configure"}}}}},
                        Case{"create", {{"janus", "create"}}}}) {
    SCOPED_TRACE(c.name);
    CountingServer server(Drop::SecondRequest);
    {
      sdk::janus::Http http(server.address(), "token");
      ASSERT_TRUE(answered(http.post("/1", {{"janus", "keepalive"}})));
      EXPECT_FALSE(http.post("/1/2", c.body).body) << "the request died unanswered";
      EXPECT_EQ(server.requests(), 2) << "and was not sent again";
      // The next request finds a connection of its own.
      ASSERT_TRUE(answered(http.post("/1", {{"janus", "keepalive"}})));
    }
    EXPECT_EQ(server.requests(), 3);
  }
}

}  // namespace
