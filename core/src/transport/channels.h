// The five event channels between the clients of a class and their rules.
//
//   channel  carries                      ordered  payload bytes  command/kind
//   0 Ink    ink and eraser previews      no       118 to 910     3
//   1 Pdf    the shared PDF view record   no       exactly 136    4
//   2 Frames realtime frames              yes      1 to 910       5
//   3 Text   text previews                no       135 to 910     6
//   4 Pen    the pen pointer              no       exactly 57     7
//
// Channel c travels as TRTC custom message command c + 3 and as relay
// message kind c + 3. Channel 2 is the only ordered one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kit/result.h"

namespace quro_core::transport {

enum class SendError : std::uint8_t;

enum class Channel : std::uint8_t { Ink = 0, Pdf = 1, Frames = 2, Text = 3, Pen = 4 };

// Whether a message must arrive in order; only channel 2 is ordered.
enum class Order : std::uint8_t { Unordered, Ordered };

inline constexpr std::array<Channel, 5> kAllChannels = {Channel::Ink, Channel::Pdf, Channel::Frames,
                                                        Channel::Text, Channel::Pen};

// The size and order rule of one channel.
struct ChannelRule {
  Order order;
  std::size_t min_payload;
  std::size_t max_payload;
};

// The rule of `channel`; a value outside the five gives none.
std::optional<ChannelRule> rule_of(Channel channel);

constexpr std::uint8_t number_of(Channel channel) { return static_cast<std::uint8_t>(channel); }
// The channel numbered `number`, or none beyond 4.
std::optional<Channel> channel_numbered(std::uint32_t number);

// The TRTC command id and relay kind of `channel`: its number plus 3.
constexpr std::uint8_t kind_of(Channel channel) { return static_cast<std::uint8_t>(number_of(channel) + 3); }
// The channel of a command id or kind 3 to 7, or none.
std::optional<Channel> channel_of_kind(std::uint32_t kind);

// The order a channel requires.
constexpr Order order_of(Channel channel) {
  return channel == Channel::Frames ? Order::Ordered : Order::Unordered;
}

// The largest payload of `channel` when `order` matches it, else none.
std::optional<std::size_t> channel_max_payload(Channel channel, Order order);

namespace trtc {

// Applies the channel rules: Ordering when `order` does not match the
// channel (checked first), Size when `length` is outside its range (also for
// a value that is none of the five channels), otherwise the command id.
Result<std::uint32_t, SendError> validate(Channel channel, Order order, std::size_t length);

}  // namespace trtc
}  // namespace quro_core::transport
