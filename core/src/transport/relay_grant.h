// The credentials of the relay path: where the relay listens, the ticket the
// client presents, and the key of the message authentication codes. Made
// from a media grant; taken by the relay and dual transports and by `renew`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/socket_address.h"

namespace quro_core::transport::relay {

// The 32-byte key of the relay's message authentication codes.
using RelayKey = std::array<std::uint8_t, 32>;

// The first 16 bytes of a ticket name it on the wire.
inline constexpr std::size_t kTicketIdLength = 16;

struct RelayGrant {
  SocketAddress address;
  std::string ticket;  // bytes; 74 to 512 of them when made from a media grant
  RelayKey key{};

  // The ticket id: its first 16 bytes, or the whole ticket when shorter.
  std::string_view ticket_id() const {
    return std::string_view(ticket).substr(0, kTicketIdLength);
  }
};

}  // namespace quro_core::transport::relay
