#include "transport/trtc.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace quro_core::transport::trtc {

std::optional<std::uint64_t> phase_of(const nlohmann::json& status) {
  if (!status.is_object()) return std::nullopt;
  auto found = status.find("phase");
  if (found == status.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer()) {
    auto value = found->get<std::int64_t>();
    if (value >= 0) return static_cast<std::uint64_t>(value);
  }
  return std::nullopt;
}

TrtcEvents::TrtcEvents(std::shared_ptr<CustomMessages> backend, kit::Clock& clock)
    : backend_(std::move(backend)), clock_(clock) {}

bool TrtcEvents::in_room() { return phase_of(backend_->status()) == std::uint64_t{2}; }

ConnectionState TrtcEvents::state() {
  if (!enabled_) return ConnectionState::Disconnected;
  std::optional<std::uint64_t> phase = phase_of(backend_->status());
  if (!phase) return ConnectionState::Failed;
  return static_cast<ConnectionState>(std::min<std::uint64_t>(*phase, 4));
}

std::optional<std::size_t> TrtcEvents::max_payload(Channel channel, Order order) {
  return channel_max_payload(channel, order);
}

SendResult TrtcEvents::send(Channel channel, Order order, std::string_view payload) {
  auto command = validate(channel, order, payload.size());
  if (!command) return std::unexpected(command.error());
  if (!enabled_ || !in_room()) return std::unexpected(SendError::NotReady);

  kit::MonotonicTime now = clock_.now();
  while (!send_log_.empty() && now - send_log_.front().at >= std::chrono::seconds(1)) send_log_.pop_front();
  if (send_log_.size() >= kMaxSendsPerSecond) return std::unexpected(SendError::Failed);
  std::size_t logged = 0;
  for (const LoggedSend& entry : send_log_) logged += entry.length;
  std::size_t limit = channel == Channel::Frames ? kMaxBytesPerSecondWithFrames : kMaxBytesPerSecond;
  if (logged + payload.size() > limit) return std::unexpected(SendError::Failed);

  if (!backend_->send(*command, payload)) return std::unexpected(SendError::Failed);
  send_log_.push_back(LoggedSend{now, payload.size()});
  return {};
}

std::optional<EventMessage> TrtcEvents::receive(Channel channel) {
  if (!enabled_ || !in_room()) return std::nullopt;
  std::optional<EventMessage> message = backend_->read(kind_of(channel));
  if (!message) return std::nullopt;
  if (!validate(channel, order_of(channel), message->payload.size())) return std::nullopt;
  return message;
}

std::optional<std::string> TrtcEvents::departed() {
  if (!enabled_ || !in_room()) return std::nullopt;
  return backend_->departed();
}

void TrtcEvents::set_enabled(bool enabled) { enabled_ = enabled; }

void TrtcEvents::on_arrival(std::function<void()> arrived) { backend_->on_arrival(std::move(arrived)); }

}  // namespace quro_core::transport::trtc
