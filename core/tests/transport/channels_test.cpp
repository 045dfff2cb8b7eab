// The channel rules, the names of states and refusals, Solo, and the socket
// address text of relay grants.
#include <gtest/gtest.h>

#include <string>

#include "transport/channels.h"
#include "transport/event_transport.h"
#include "transport/socket_address.h"
#include "transport/solo.h"

namespace {

using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::Order;
using quro_core::transport::SendError;
using quro_core::transport::SocketAddress;
namespace trtc = quro_core::transport::trtc;

constexpr Order kOrdered = Order::Ordered;
constexpr Order kUnordered = Order::Unordered;

struct ValidateCase {
  Channel channel;
  Order order;
  std::size_t length;
  // Either the number a passing message yields or the refusal, so one comparison covers both
  // outcomes.
  std::expected<std::uint32_t, SendError> expected;
};

// The rows sit on both sides of each limit. Frames takes 1 to 910 bytes and only ordered; Ink
// takes 118 to 910, Text 135 to 910, Pdf exactly 136 and Pen exactly 57, all unordered. A change
// to a limit by a single byte therefore fails a row.
TEST(ChannelRules, ValidateAppliesOrderThenSize) {
  const auto size = std::unexpected(SendError::Size);
  const auto ordering = std::unexpected(SendError::Ordering);
  const ValidateCase cases[] = {
      {Channel::Frames, kUnordered, 100, ordering},
      {Channel::Frames, kOrdered, 0, size},
      {Channel::Frames, kOrdered, 911, size},
      {Channel::Frames, kOrdered, 1, 5},
      {Channel::Frames, kOrdered, 910, 5},
      {Channel::Ink, kUnordered, 117, size},
      {Channel::Ink, kUnordered, 118, 3},
      {Channel::Ink, kUnordered, 910, 3},
      {Channel::Ink, kUnordered, 911, size},
      {Channel::Text, kUnordered, 134, size},
      {Channel::Text, kUnordered, 135, 6},
      {Channel::Text, kUnordered, 911, size},
      {Channel::Pdf, kUnordered, 135, size},
      {Channel::Pdf, kUnordered, 137, size},
      {Channel::Pdf, kUnordered, 136, 4},
      {Channel::Pen, kUnordered, 57, 7},
      {Channel::Pen, kUnordered, 56, size},
      {Channel::Pen, kUnordered, 58, size},
      // A wrongly ordered message of a wrong size reports the order.
      {Channel::Pdf, kOrdered, 50, ordering},
      {Channel::Ink, kOrdered, 5000, ordering},
      // A value that is none of the five channels has no size that fits.
      {static_cast<Channel>(9), kUnordered, 100, size},
  };
  for (const ValidateCase& test : cases) {
    EXPECT_EQ(trtc::validate(test.channel, test.order, test.length), test.expected)
        << "channel " << int(quro_core::transport::number_of(test.channel)) << " length " << test.length;
  }
}

TEST(ChannelRules, KindsNumbersAndLargestPayloads) {
  using quro_core::transport::channel_max_payload;
  using quro_core::transport::channel_numbered;
  using quro_core::transport::channel_of_kind;
  using quro_core::transport::kind_of;
  // Kind and number must each lead back to the same channel, with a fixed distance of 3 between
  // them.
  for (Channel channel : quro_core::transport::kAllChannels) {
    EXPECT_EQ(kind_of(channel), quro_core::transport::number_of(channel) + 3);
    EXPECT_EQ(channel_of_kind(kind_of(channel)), channel);
    EXPECT_EQ(channel_numbered(quro_core::transport::number_of(channel)), channel);
  }
  // By that distance, kinds 2 and 8 would be numbers -1 and 5, just outside the channels; the
  // lookups must give nothing rather than a wrong channel.
  EXPECT_EQ(channel_of_kind(2), std::nullopt);
  EXPECT_EQ(channel_of_kind(8), std::nullopt);
  EXPECT_EQ(channel_numbered(5), std::nullopt);
  EXPECT_EQ(channel_max_payload(Channel::Ink, kUnordered), 910u);
  EXPECT_EQ(channel_max_payload(Channel::Pdf, kUnordered), 136u);
  EXPECT_EQ(channel_max_payload(Channel::Frames, kOrdered), 910u);
  EXPECT_EQ(channel_max_payload(Channel::Text, kUnordered), 910u);
  EXPECT_EQ(channel_max_payload(Channel::Pen, kUnordered), 57u);
  // An order the channel does not take has no largest payload at all, which is different from a
  // limit of 0.
  EXPECT_EQ(channel_max_payload(Channel::Frames, kUnordered), std::nullopt);
  EXPECT_EQ(channel_max_payload(Channel::Pen, kOrdered), std::nullopt);
}

TEST(TransportNames, StatesAndRefusalsReadAsWritten) {
  using quro_core::transport::to_text;
  EXPECT_EQ(to_text(ConnectionState::Disconnected), "Disconnected");
  EXPECT_EQ(to_text(ConnectionState::Connecting), "Connecting");
  EXPECT_EQ(to_text(ConnectionState::Connected), "Connected");
  EXPECT_EQ(to_text(ConnectionState::Disconnecting), "Disconnecting");
  EXPECT_EQ(to_text(ConnectionState::Failed), "Failed");
  // The numeric values are pinned as well as the texts, so reordering the enumerators fails here
  // even if every name still reads right.
  EXPECT_EQ(static_cast<int>(ConnectionState::Failed), 4);
  EXPECT_EQ(to_text(SendError::NotReady), "NotReady");
  EXPECT_EQ(to_text(SendError::Failed), "Failed");
  EXPECT_EQ(static_cast<int>(SendError::Size), 2);
}

TEST(Solo, ConnectedTakesEverythingDeliversNothing) {
  quro_core::transport::Solo solo;
  solo.set_enabled(false);  // does nothing
  // Still connected after being turned off: the switch has no effect on the state.
  EXPECT_EQ(solo.state(), ConnectionState::Connected);
  for (Channel channel : quro_core::transport::kAllChannels) {
    for (Order order : {kOrdered, kUnordered}) {
      EXPECT_EQ(solo.max_payload(channel, order), 1024u);
      // 3000 bytes pass although max_payload says 1024, and so does an empty message, in both
      // orders: the limit is reported but send does not enforce it.
      EXPECT_TRUE(solo.send(channel, order, std::string(3000, 'x')));
      EXPECT_TRUE(solo.send(channel, order, ""));
    }
    // Four messages went out on this channel by now, and none of them may come back to the sender.
    EXPECT_EQ(solo.receive(channel), std::nullopt);
  }
}

TEST(SocketAddress, ReadsAndWritesNumericAddresses) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Ports 0 and 65535 are the accepted ends of the range, and 65536 is one too many. The refused
  // rows also cover a missing or empty port, a sign before the digits, a host name, IPv6 without
  // brackets or with a zone, IPv4 in brackets and an address of three parts.
  const Case cases[] = {
      {"127.0.0.1:4000", true}, {"[::1]:65535", true}, {"0.0.0.0:0", true},
      {"127.0.0.1", false},     {"127.0.0.1:", false}, {"127.0.0.1:65536", false},
      {"127.0.0.1:+80", false}, {"localhost:80", false}, {"::1:80", false},
      {"[::1%lo]:80", false},   {"[127.0.0.1]:80", false}, {"1.2.3:80", false},
  };
  for (const Case& test : cases) {
    auto parsed = SocketAddress::parse(test.text);
    EXPECT_EQ(parsed.has_value(), test.valid) << test.text;
    if (parsed) {
      // The text must come back unchanged, so a valid row added here has to be spelled the way
      // to_text writes it.
      EXPECT_EQ(parsed->to_text(), test.text);
    }
  }
  auto ipv6 = SocketAddress::parse("[2001:db8::5]:443");
  // Stops the test on a failed parse, since the lines below dereference the result.
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(ipv6->family(), quro_core::transport::AddressFamily::IPv6);
  EXPECT_EQ(ipv6->port(), 443);
  // The address bytes are in network order: the leading group 2001 is stored as 0x20, 0x01.
  EXPECT_EQ(ipv6->bytes()[0], 0x20);
}

}  // namespace
