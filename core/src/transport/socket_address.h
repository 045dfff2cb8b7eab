// An IP socket address (IPv4 or IPv6 address with a port), as the relay
// grant names the relay. Kept free of the system's socket headers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::transport {

enum class AddressFamily : std::uint8_t { IPv4, IPv6 };

class SocketAddress {
 public:
  // 0.0.0.0:0.
  SocketAddress() = default;

  // Reads "a.b.c.d:port" or "[v6]:port" (numeric addresses only, no names,
  // no zone ids); the port is 0 to 65535 in decimal without sign or spaces.
  static Result<SocketAddress> parse(std::string_view text);
  // From raw network-order address bytes (4 for IPv4, 16 for IPv6).
  static SocketAddress ipv4(std::array<std::uint8_t, 4> address, std::uint16_t port);
  static SocketAddress ipv6(std::array<std::uint8_t, 16> address, std::uint16_t port);

  AddressFamily family() const { return family_; }
  std::uint16_t port() const { return port_; }
  // The address bytes; only the first 4 count for IPv4.
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  // "a.b.c.d:port" or "[v6]:port", readable by `parse`.
  std::string to_text() const;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;

 private:
  AddressFamily family_ = AddressFamily::IPv4;
  std::array<std::uint8_t, 16> bytes_{};
  std::uint16_t port_ = 0;
};

}  // namespace quro_core::transport
