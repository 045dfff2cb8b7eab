/*
 * Holds the per-channel rules in one switch, `rule_of`, which the payload limit and the send check
 * both consult. Numbers from outside become a `Channel` through `channel_numbered`, directly or
 * after `channel_of_kind` removes the offset of 3.
 */
#include "transport/channels.h"

#include "transport/event_transport.h"  // SendError

namespace quro_core::transport {

std::optional<ChannelRule> rule_of(Channel channel) {
  switch (channel) {
    case Channel::Ink: return ChannelRule{Order::Unordered, 118, 910};
    // An equal minimum and maximum fix the length exactly.
    case Channel::Pdf: return ChannelRule{Order::Unordered, 136, 136};
    case Channel::Frames: return ChannelRule{Order::Ordered, 1, 910};
    case Channel::Text: return ChannelRule{Order::Unordered, 135, 910};
    case Channel::Pen: return ChannelRule{Order::Unordered, 57, 57};
  }
  // A value made by a cast from a number beyond 4.
  return std::nullopt;
}

std::optional<Channel> channel_numbered(std::uint32_t number) {
  // Must match the last enumerator, since the cast itself checks nothing.
  if (number > 4) return std::nullopt;
  return static_cast<Channel>(number);
}

std::optional<Channel> channel_of_kind(std::uint32_t kind) {
  // Tested before the subtraction, which would wrap for unsigned values: 2 - 3 gives 4294967295.
  if (kind < 3) return std::nullopt;
  return channel_numbered(kind - 3);
}

std::optional<std::size_t> channel_max_payload(Channel channel, Order order) {
  std::optional<ChannelRule> rule = rule_of(channel);
  if (!rule || rule->order != order) return std::nullopt;
  return rule->max_payload;
}

namespace trtc {

Result<std::uint32_t, SendError> validate(Channel channel, Order order, std::size_t length) {
  std::optional<ChannelRule> rule = rule_of(channel);
  if (!rule) return std::unexpected(SendError::Size);
  // An empty unordered message on Frames breaks both rules and reports Ordering.
  if (order != rule->order) return std::unexpected(SendError::Ordering);
  if (length < rule->min_payload || length > rule->max_payload) return std::unexpected(SendError::Size);
  return kind_of(channel);
}

}  // namespace trtc

}  // namespace quro_core::transport
