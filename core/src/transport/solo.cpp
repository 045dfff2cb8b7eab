#include "transport/solo.h"

namespace quro_core::transport {

ConnectionState Solo::state() { return ConnectionState::Connected; }

std::optional<std::size_t> Solo::max_payload(Channel, Order) { return 1024; }

SendResult Solo::send(Channel, Order, std::string_view) { return {}; }

std::optional<EventMessage> Solo::receive(Channel) { return std::nullopt; }

void Solo::set_enabled(bool) {}

}  // namespace quro_core::transport
