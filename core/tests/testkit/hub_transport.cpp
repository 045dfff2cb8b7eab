/*
 * Passes messages between members in one process by pushing them straight into the receivers'
 * inboxes during send, with no thread in between. The hub's one mutex guards the changing state of
 * all its members, so deliver can touch other members under the lock that send took. Members own
 * the hub while the hub holds them weakly, so dropping a transport ends its membership.
 */
#include "testkit/hub_transport.h"

#include <utility>

#include "transport/channels.h"

namespace quro_test {

using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::EventMessage;
using quro_core::transport::Order;
using quro_core::transport::SendError;
using quro_core::transport::SendResult;

namespace {

std::size_t index_of(Channel channel) { return quro_core::transport::number_of(channel); }

}  // namespace

HubTransport::HubTransport(std::shared_ptr<Hub> hub, std::string sender)
    : hub_(std::move(hub)), sender_(std::move(sender)) {}

ConnectionState HubTransport::state() {
  const std::lock_guard lock(hub_->mutex_);
  // Disabling hides the stored state without changing it, so enabling again brings back what
  // set_state last stored.
  return enabled_ ? state_ : ConnectionState::Disconnected;
}

bool HubTransport::lost() {
  const std::lock_guard lock(hub_->mutex_);
  return enabled_ && lost_;
}

void HubTransport::set_lost(bool lost) {
  const std::lock_guard lock(hub_->mutex_);
  lost_ = lost;
}

bool HubTransport::path_opened() {
  const std::lock_guard lock(hub_->mutex_);
  // Reading clears the flag, so several open_path calls before one read yield a single true.
  return std::exchange(opened_, false);
}

void HubTransport::open_path() {
  const std::lock_guard lock(hub_->mutex_);
  opened_ = true;
}

std::optional<std::size_t> HubTransport::max_payload(Channel channel, Order order) {
  return quro_core::transport::channel_max_payload(channel, order);
}

SendResult HubTransport::send(Channel channel, Order order, std::string_view payload) {
  const std::optional<quro_core::transport::ChannelRule> rule = quro_core::transport::rule_of(channel);
  // A channel without a rule ends here, before its number could index the per-channel arrays.
  if (!rule) return std::unexpected(SendError::Failed);
  const std::lock_guard lock(hub_->mutex_);
  // State is checked before order and size, so a disconnected member gets NotReady even for an
  // oversized payload.
  if (!enabled_ || state_ != ConnectionState::Connected) return std::unexpected(SendError::NotReady);
  if (rule->order != order) return std::unexpected(SendError::Ordering);
  if (payload.size() < rule->min_payload || payload.size() > rule->max_payload) {
    return std::unexpected(SendError::Size);
  }
  // Comes after the other checks, so a send refused by them does not use up a planned failure.
  if (failing_sends_ > 0) {
    --failing_sends_;
    return std::unexpected(SendError::Failed);
  }
  // Recorded before delivery, so sent lists a payload even when each delivery of it is dropped.
  sent_[index_of(channel)].emplace_back(payload);
  hub_->deliver(*this, index_of(channel), payload);
  return {};
}

std::optional<EventMessage> HubTransport::receive(Channel channel) {
  const std::lock_guard lock(hub_->mutex_);
  // Only enabled_ matters here: messages queued earlier stay readable when the state is no longer
  // Connected, and a disabled member keeps its inbox for later.
  if (!enabled_ || index_of(channel) >= kChannelCount) return std::nullopt;
  auto& inbox = inbox_[index_of(channel)];
  if (inbox.empty()) return std::nullopt;
  EventMessage message = std::move(inbox.front());
  inbox.pop_front();
  return message;
}

void HubTransport::set_enabled(bool enabled) {
  const std::lock_guard lock(hub_->mutex_);
  enabled_ = enabled;
}

void HubTransport::set_state(ConnectionState state) {
  const std::lock_guard lock(hub_->mutex_);
  state_ = state;
}

std::optional<std::string> HubTransport::departed() {
  const std::lock_guard lock(hub_->mutex_);
  // Unlike receive, this ignores enabled_, so a disabled member still reports hang-ups.
  if (departures_.empty()) return std::nullopt;
  std::string sender = std::move(departures_.front());
  departures_.pop_front();
  return sender;
}

void HubTransport::inject_departure(std::string sender) {
  const std::lock_guard lock(hub_->mutex_);
  departures_.push_back(std::move(sender));
}

void HubTransport::inject(Channel channel, EventMessage message) {
  const std::lock_guard lock(hub_->mutex_);
  inbox_[index_of(channel)].push_back(std::move(message));
}

void HubTransport::fail_next_sends(int count) {
  const std::lock_guard lock(hub_->mutex_);
  // Replaces the failures still pending rather than adding to them; zero cancels them.
  failing_sends_ = count;
}

std::vector<std::string> HubTransport::sent(Channel channel) const {
  const std::lock_guard lock(hub_->mutex_);
  return sent_[index_of(channel)];
}

std::size_t HubTransport::waiting(Channel channel) const {
  const std::lock_guard lock(hub_->mutex_);
  return inbox_[index_of(channel)].size();
}

std::shared_ptr<Hub> Hub::create(std::uint64_t seed) { return std::make_shared<Hub>(seed); }

std::shared_ptr<HubTransport> Hub::join(std::string sender) {
  // shared_from_this needs a hub owned by a shared_ptr, which create provides.
  auto member = std::make_shared<HubTransport>(shared_from_this(), std::move(sender));
  const std::lock_guard lock(mutex_);
  members_.push_back(member);
  return member;
}

void Hub::set_drop(int percent) {
  const std::lock_guard lock(mutex_);
  drop_ = percent;
}

// Called with `mutex_` held.
void Hub::deliver(const HubTransport& from, std::size_t channel, std::string_view payload) {
  for (const std::weak_ptr<HubTransport>& weak : members_) {
    const std::shared_ptr<HubTransport> member = weak.lock();
    // Expired members stay in the list and are skipped. Comparing addresses rather than names lets
    // two members share a sender name.
    if (!member || member.get() == &from) continue;
    if (!member->enabled_ || member->state_ != ConnectionState::Connected) continue;
    // Each receiver gets its own draw from 0 to 99, so one send can reach some members and miss
    // others: with drop_ at 30, draws 0 to 29 lose the message. At 0 nothing is drawn and the
    // seeded sequence does not advance.
    if (drop_ > 0 && static_cast<int>(chance_.next_u64() % 100) < drop_) continue;
    member->inbox_[channel].push_back(EventMessage{from.sender_, std::string(payload)});
  }
}

}  // namespace quro_test
