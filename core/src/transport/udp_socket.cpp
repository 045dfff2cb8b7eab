#include "transport/udp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace quro_core::transport {
namespace {

std::unexpected<std::string> system_failure(const char* what) {
  return fail(std::string(what) + ": " + std::strerror(errno));
}

// The system's form of `address`, and its length.
socklen_t to_system(const SocketAddress& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof(storage));
  if (address.family() == AddressFamily::IPv4) {
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(address.port());
    std::memcpy(&ipv4->sin_addr, address.bytes().data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
  ipv6->sin6_family = AF_INET6;
  ipv6->sin6_port = htons(address.port());
  std::memcpy(&ipv6->sin6_addr, address.bytes().data(), 16);
  return sizeof(sockaddr_in6);
}

}  // namespace

Result<UdpSocket> UdpSocket::connect_to(const SocketAddress& peer) {
  bool is_ipv4 = peer.family() == AddressFamily::IPv4;
  kit::UniqueFd fd(::socket(is_ipv4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return system_failure("socket");
  SocketAddress any = is_ipv4 ? SocketAddress::ipv4({}, 0) : SocketAddress::ipv6({}, 0);
  sockaddr_storage local{};
  socklen_t local_length = to_system(any, local);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), local_length) != 0) {
    return system_failure("bind");
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return system_failure("fcntl");
  UdpSocket socket(std::move(fd));
  QURO_TRY_VOID(socket.reconnect(peer));
  return socket;
}

Result<void> UdpSocket::reconnect(const SocketAddress& peer) {
  sockaddr_storage remote{};
  socklen_t length = to_system(peer, remote);
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&remote), length) != 0) {
    return system_failure("connect");
  }
  return ok();
}

Result<void> UdpSocket::send(std::string_view datagram) {
  ssize_t sent = ::send(fd_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) return system_failure("send");
  if (static_cast<std::size_t>(sent) != datagram.size()) return fail("send: datagram cut short");
  return ok();
}

std::optional<std::size_t> UdpSocket::receive(std::span<std::uint8_t> buffer) {
  ssize_t length = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (length < 0) return std::nullopt;
  return static_cast<std::size_t>(length);
}

std::size_t UdpSocket::receive_batch(std::span<std::uint8_t> storage, std::size_t slot,
                                     std::span<std::size_t> lengths) {
  if (slot == 0) return 0;
  const std::size_t count = std::min({lengths.size(), storage.size() / slot, kBatchLimit});
  if (count == 0) return 0;
  // Only the headers in use are filled: a poll that finds nothing should not
  // pay for clearing the whole limit's worth.
  std::array<iovec, kBatchLimit> parts;
  std::array<mmsghdr, kBatchLimit> messages;
  for (std::size_t index = 0; index < count; ++index) {
    parts[index] = {storage.data() + index * slot, slot};
    messages[index] = {};
    messages[index].msg_hdr.msg_iov = &parts[index];
    messages[index].msg_hdr.msg_iovlen = 1;
  }
  const int got = ::recvmmsg(fd_.get(), messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  if (got <= 0) return 0;
  for (std::size_t index = 0; index < static_cast<std::size_t>(got); ++index) lengths[index] = messages[index].msg_len;
  return static_cast<std::size_t>(got);
}

Result<SocketAddress> UdpSocket::local_address() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return system_failure("getsockname");
  }
  if (storage.ss_family == AF_INET) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&storage);
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &ipv4->sin_addr, 4);
    return SocketAddress::ipv4(bytes, ntohs(ipv4->sin_port));
  }
  const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(&storage);
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), &ipv6->sin6_addr, 16);
  return SocketAddress::ipv6(bytes, ntohs(ipv6->sin6_port));
}

}  // namespace quro_core::transport
