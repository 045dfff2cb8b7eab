// A non-blocking UDP socket connected to one peer, closed with its owner.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "kit/files.h"
#include "kit/result.h"
#include "transport/socket_address.h"

namespace quro_core::transport {

class UdpSocket {
 public:
  // Binds to the any-address of `peer`'s family with port 0, makes the
  // socket non-blocking and connects it to `peer`. Fails with the system's
  // reason; nothing is left open then.
  static Result<UdpSocket> connect_to(const SocketAddress& peer);

  // Connects to another peer of the same family; the local address stays.
  Result<void> reconnect(const SocketAddress& peer);

  // Sends one datagram without waiting. Fails when the system did not take
  // the whole datagram (a full send buffer included).
  Result<void> send(std::string_view datagram);

  // Reads one waiting datagram into `buffer`; a longer one is cut to the
  // buffer's size and its length then equals the buffer's. None when nothing
  // waits or the read failed.
  std::optional<std::size_t> receive(std::span<std::uint8_t> buffer);

  // Reads up to `lengths.size()` waiting datagrams (at most kBatchLimit) in
  // one system call, the n-th into bytes n * slot to (n + 1) * slot of
  // `storage`, cut to `slot` bytes as `receive` cuts them, and its length
  // into lengths[n]. The number read: 0 when nothing waits or the read
  // failed, fewer than asked when no more waited.
  static constexpr std::size_t kBatchLimit = 64;
  std::size_t receive_batch(std::span<std::uint8_t> storage, std::size_t slot, std::span<std::size_t> lengths);

  // The address the socket is bound to (for tests and logs).
  Result<SocketAddress> local_address() const;

  // The descriptor, for waiting on readability only (the same for the
  // socket's life: reconnecting keeps it).
  int descriptor() const { return fd_.get(); }

 private:
  explicit UdpSocket(kit::UniqueFd fd) : fd_(std::move(fd)) {}
  kit::UniqueFd fd_;
};

}  // namespace quro_core::transport
