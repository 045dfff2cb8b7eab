// The HTTP server of the test service: cpp-httplib's request handling, with
// its connections held apart from the threads that answer them.
//
// cpp-httplib gives every accepted connection a worker thread for as long
// as it is open, so a few hundred connections that send nothing (or kept
// connections between requests) hold every worker and a real request waits
// behind them for tens of seconds. Here a connection holds a worker only
// while a request of it is being read or answered: between requests, and
// before its first one, it waits in one epoll set, and a connection that
// sends nothing for `idle` is closed. A request's head is gathered there
// too, byte by byte if the client sends it so, and handed to a worker only
// when it is whole: a client that takes longer than `head` from the head's
// first byte is closed, and one that sends slowly never holds a worker.
//
// At most `max_connections` are held at once. At the cap, a connection that
// has sent nothing for a second (a kept one between requests, or a new one
// that never spoke) is closed to make room; when there is none, no more are
// accepted until one ends, and new ones wait in the listen backlog. A
// connection whose request has begun to arrive is never closed for room.
//
// An answer that says "Connection: close" ends its connection after it is
// written, as the protocol means: a route that refuses a body without
// reading it says so, and the unread bytes are never taken for a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <httplib.h>

namespace quro_test_service {

struct ConnectionLimits {
  // Threads that read and answer requests; a request a test holds (a held
  // fault) keeps one until it is let go.
  std::size_t workers = 128;
  std::size_t max_connections = 4096;
  // How long a connection may wait for its first or next request. At 1 s, a
  // request whose first segment was lost once on a poor link (sent again
  // one to three seconds later) found its connection closed.
  std::chrono::milliseconds idle{5000};
  // How long a request's head may take to arrive, from its first byte.
  std::chrono::milliseconds head{10000};
  // How long one read or write inside a request may wait.
  std::chrono::milliseconds read{5000};
  std::chrono::milliseconds write{5000};
  // Requests one connection may carry, as common web servers allow.
  std::size_t max_requests = 1000;
};

// The most connections the process's descriptor limit leaves room for, at
// most `wanted`; raises the soft limit to the hard one first.
std::size_t connections_the_system_allows(std::size_t wanted);

class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;
  ~ConnectionServer() override;

  // Closes every waiting connection and joins the workers; call it once the
  // listener has ended and the kept connections were shut down. Later calls
  // do nothing.
  void end_connections();

  struct Hub;

 private:
  // Takes each accepted connection from the library's accept loop.
  bool process_and_close_socket(socket_t sock) override;

  std::unique_ptr<Hub> hub_;
};

}  // namespace quro_test_service
