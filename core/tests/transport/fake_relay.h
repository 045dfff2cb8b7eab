// A scripted relay peer for the relay transport's tests: a UDP socket on
// loopback that records what the client sends and sends it any bytes, so
// every byte-level rule can be driven without the test service.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testkit/eventually.h"
#include "transport/relay_grant.h"
#include "transport/relay_wire.h"
#include "transport/socket_address.h"

namespace quro_test {

class FakeRelay {
 public:
  FakeRelay() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(local);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      throw std::runtime_error("fake relay: cannot bind");
    }
    port_ = ntohs(local.sin_port);
  }
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;
  ~FakeRelay() { ::close(fd_); }

  quro_core::transport::SocketAddress address() const {
    return quro_core::transport::SocketAddress::ipv4({127, 0, 0, 1}, port_);
  }

  // The next datagram from a client, waiting up to `wait`; remembers its
  // sender as the client to answer.
  std::optional<std::string> next(std::chrono::milliseconds wait = std::chrono::milliseconds(1000)) {
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    std::string buffer(4096, '\0');
    socklen_t length = sizeof(client_);
    ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&client_), &length);
    if (got < 0) return std::nullopt;
    has_client_ = true;
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
  }

  // Every datagram waiting now (after a short settling wait).
  std::vector<std::string> drain() {
    std::vector<std::string> all;
    while (auto datagram = next(std::chrono::milliseconds(20))) all.push_back(*datagram);
    return all;
  }

  // How many Register datagrams wait now.
  int registrations() {
    int count = 0;
    for (const std::string& datagram : drain()) {
      if (datagram.size() >= 5 && datagram[4] == 1) ++count;
    }
    return count;
  }

  // Sends raw bytes to the last client heard from.
  void send(const std::string& datagram) {
    if (!has_client_) throw std::runtime_error("fake relay: no client yet");
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&client_), sizeof(client_));
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  sockaddr_in client_{};
  bool has_client_ = false;
};

// A grant for `address` with a fixed 80-byte ticket and key.
inline quro_core::transport::relay::RelayGrant test_grant(const quro_core::transport::SocketAddress& address,
                                                          char ticket_fill = 'T') {
  quro_core::transport::relay::RelayGrant grant;
  grant.address = address;
  grant.ticket = std::string(16, ticket_fill) + std::string(64, 'x');
  for (std::size_t index = 0; index < grant.key.size(); ++index) {
    grant.key[index] = static_cast<std::uint8_t>(index * 7 + 1);
  }
  return grant;
}


}  // namespace quro_test
