#include "transport/relay.h"

#include <algorithm>
#include <span>
#include <utility>

#include "kit/crypto.h"
#include "kit/text.h"

namespace quro_core::transport::relay {

Result<std::shared_ptr<RelayEvents>> RelayEvents::create(RelayGrant grant, kit::Clock& clock) {
  QURO_TRY(UdpSocket socket, UdpSocket::connect_to(grant.address));
  std::shared_ptr<RelayEvents> events(new RelayEvents(std::move(grant), std::move(socket), clock));
  events->register_ticket();
  return events;
}

RelayEvents::RelayEvents(RelayGrant grant, UdpSocket socket, kit::Clock& clock)
    : grant_(std::move(grant)), mac_(keyed_mac(grant_.key)), socket_(std::move(socket)), clock_(clock) {}

void RelayEvents::register_ticket() {
  // A lost registration is repeated by the timing rules, so a failed send
  // needs no handling here.
  (void)socket_.send(encode_register(grant_.ticket));
  last_registration_ = clock_.now();
}

bool RelayEvents::registered(kit::MonotonicTime now) const {
  return confirmed_at_ && now - *confirmed_at_ < kConfirmationLifetime;
}

bool RelayEvents::unanswered(kit::MonotonicTime now) const {
  return last_registration_ && (!confirmed_at_ || *confirmed_at_ < *last_registration_) &&
         now - *last_registration_ >= kAnswerWait;
}

void RelayEvents::keep_registration(kit::MonotonicTime now) {
  if (offered_ && unanswered(now)) {
    // The renewal registers the offered ticket at once.
    const RelayGrant offered = *std::exchange(offered_, std::nullopt);
    renew(offered);
    return;
  }
  auto interval = registered(now) ? kKeepAliveInterval : kRetryInterval;
  if (!last_registration_ || now - *last_registration_ >= interval) register_ticket();
}

void RelayEvents::poll() {
  // A datagram that has just arrived comes with the call that tells the
  // socket is empty, not one call for it and another to find nothing more.
  std::size_t read = 0;
  while (read < static_cast<std::size_t>(kReadsPerPoll)) {
    const std::size_t wanted = std::min(kReceiveBatch, static_cast<std::size_t>(kReadsPerPoll) - read);
    const std::size_t got = socket_.receive_batch(buffer_, kReceiveBufferLength, std::span(lengths_).first(wanted));
    for (std::size_t index = 0; index < got; ++index) {
      const auto* start = reinterpret_cast<const char*>(buffer_.data()) + index * kReceiveBufferLength;
      handle_datagram(std::string_view(start, lengths_[index]));
    }
    read += got;
    if (got < wanted) break;
  }
  // After the reads, so a confirmation that waits counts as an answer.
  keep_registration(clock_.now());
  // What is left past the read limit is told again at once.
  if (watch_) watch_->rearm();
}

void RelayEvents::on_arrival(std::function<void()> arrived) {
  watch_.reset();
  if (!arrived) return;
  auto started = ReadableWatch::start(socket_.descriptor(), std::move(arrived));
  if (started) watch_ = std::move(*started);
}

void RelayEvents::handle_datagram(std::string_view datagram) {
  if (datagram.size() < 5 || datagram.size() > kMaxDatagramLength) return;
  if (!datagram.starts_with(kMagic)) return;
  auto type = static_cast<DatagramType>(static_cast<std::uint8_t>(datagram[4]));
  if (type == DatagramType::Registered) {
    handle_registered(datagram);
  } else if (type == DatagramType::Delivery) {
    handle_delivery(datagram);
  }
}

void RelayEvents::handle_registered(std::string_view datagram) {
  if (grant_.ticket.size() < kTicketIdLength || datagram.size() != kRegisteredLength) return;
  if (datagram.substr(5, kTicketIdLength) != grant_.ticket_id()) return;
  // The relay sends under the new ticket from its registration on, which
  // came before this answer.
  previous_mac_.reset();
  if (heard_at_ && !registered(clock_.now())) ++returns_;
  confirmed_at_ = clock_.now();
  heard_at_ = confirmed_at_;
}

void RelayEvents::handle_delivery(std::string_view datagram) {
  if (datagram.size() < kMinDeliveryLength) return;
  ++counters_.received;
  std::string_view got = datagram.substr(5, 16);
  const auto signed_by = [&](kit::HmacSha256& mac) {
    Mac16 expected = mac16(mac, {datagram.substr(0, 5), datagram.substr(21)});
    return kit::equal_in_constant_time(std::string_view(reinterpret_cast<const char*>(expected.data()), 16), got);
  };
  ReplayWindow* window = &window_;
  if (!signed_by(mac_)) {
    if (!previous_mac_ || !signed_by(*previous_mac_)) {
      ++counters_.bad_mac;
      return;
    }
    // Sent under the replaced ticket before the relay heard the new one.
    window = &previous_window_;
  }
  auto sender_length = static_cast<std::uint8_t>(datagram[29]);
  if (sender_length == 0 || datagram.size() < kMinDeliveryLength + sender_length) return;
  std::string_view sender = datagram.substr(30, sender_length);
  if (!kit::is_valid_utf8(sender)) return;
  // The window is updated before the kind is looked at, so an accepted
  // delivery of a kind nobody stores still uses up its sequence number.
  if (window->check(read_u64(datagram.substr(21, 8))) == Verdict::Replay) {
    ++counters_.replayed;
    return;
  }
  auto kind = static_cast<std::uint8_t>(datagram[30 + sender_length]);
  std::string_view payload = datagram.substr(31 + sender_length);
  store(kind, EventMessage{std::string(sender), std::string(payload)});
}

void RelayEvents::store(std::uint8_t kind, EventMessage message) {
  std::optional<Channel> channel = channel_of_kind(kind);
  if (!channel) return;
  // Peers hold to the channel rules when they send; a message that breaks
  // them did not come from a well-behaved client and is not handed on.
  if (!trtc::validate(*channel, order_of(*channel), message.payload.size())) return;
  if (*channel == Channel::Frames) {
    if (ordered_.size() >= kOrderedCapacity) {
      ++counters_.overflow;
      return;
    }
    ordered_.push_back(std::move(message));
    return;
  }
  std::vector<EventMessage>& waiting = unordered_[kind];
  for (EventMessage& entry : waiting) {
    if (entry.sender == message.sender) {
      entry = std::move(message);
      return;
    }
  }
  if (waiting.size() >= kUnorderedCapacity) return;
  waiting.push_back(std::move(message));
}

ConnectionState RelayEvents::state() {
  if (!enabled_) return ConnectionState::Disconnected;
  poll();
  return registered(clock_.now()) ? ConnectionState::Connected : ConnectionState::Connecting;
}

bool RelayEvents::lost() {
  if (!enabled_) return false;
  poll();
  return heard_at_ && clock_.now() - *heard_at_ >= kConfirmationLifetime;
}

bool RelayEvents::between_tickets() {
  if (!enabled_) return false;
  poll();
  const kit::MonotonicTime now = clock_.now();
  return !registered(now) && heard_at_ && now - *heard_at_ < kConfirmationLifetime;
}

std::optional<std::size_t> RelayEvents::max_payload(Channel channel, Order order) {
  return channel_max_payload(channel, order);
}

SendResult RelayEvents::send(Channel channel, Order, std::string_view payload) {
  if (payload.empty() || payload.size() > kMaxDataPayload) return std::unexpected(SendError::Size);
  if (!enabled_) return std::unexpected(SendError::NotReady);
  poll();
  if (!registered(clock_.now())) return std::unexpected(SendError::NotReady);
  if (grant_.ticket.size() < kTicketIdLength) return std::unexpected(SendError::Failed);
  ++send_counter_;
  encode_data_into(outgoing_, mac_, grant_.ticket_id(), send_counter_, kind_of(channel), payload);
  if (!socket_.send(outgoing_)) return std::unexpected(SendError::Failed);
  ++counters_.sent;
  return {};
}

std::optional<EventMessage> RelayEvents::receive(Channel channel) {
  if (!enabled_) return std::nullopt;
  poll();
  if (channel == Channel::Frames) {
    if (ordered_.empty()) return std::nullopt;
    EventMessage message = std::move(ordered_.front());
    ordered_.pop_front();
    return message;
  }
  auto found = unordered_.find(kind_of(channel));
  if (found == unordered_.end() || found->second.empty()) return std::nullopt;
  EventMessage message = std::move(found->second.back());
  found->second.pop_back();
  return message;
}

void RelayEvents::set_enabled(bool enabled) { enabled_ = enabled; }

void RelayEvents::offer(const RelayGrant& grant) {
  if (!registered(clock_.now())) {
    renew(grant);
    return;
  }
  offered_ = grant;
  register_ticket();
}

void RelayEvents::renew(const RelayGrant& grant) {
  offered_.reset();
  if (grant.address != grant_.address) {
    // The socket keeps its local address and family; a relay of the other
    // family cannot be reached and the registration simply stays unconfirmed.
    (void)socket_.reconnect(grant.address);
  }
  grant_ = grant;
  // What the relay still sends under the replaced ticket is taken until it
  // confirms the new one (the key stays only for that).
  previous_mac_ = std::exchange(mac_, keyed_mac(grant_.key));
  previous_window_ = window_;
  window_.reset();
  confirmed_at_.reset();
  register_ticket();
}

}  // namespace quro_core::transport::relay
