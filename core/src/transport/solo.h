// The transport of a one-person class: always connected, takes every send
// and drops it, never delivers anything. It lets the realtime engine and the
// preview followers run unchanged when there is no peer.
#pragma once

#include "transport/event_transport.h"

namespace quro_core::transport {

class Solo final : public EventTransport {
 public:
  // Always Connected.
  ConnectionState state() override;
  // 1024 for every channel and either order.
  std::optional<std::size_t> max_payload(Channel channel, Order order) override;
  // Always succeeds; the message goes nowhere.
  SendResult send(Channel channel, Order order, std::string_view payload) override;
  // Always none.
  std::optional<EventMessage> receive(Channel channel) override;
  // Does nothing: there is nobody to stop talking to.
  void set_enabled(bool enabled) override;
};

}  // namespace quro_core::transport
