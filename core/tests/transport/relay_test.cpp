// The relay transport against a scripted relay peer on loopback: the
// registration timing on a virtual clock, every refusal of a datagram, the
// message stores, sending, and renewal.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "transport/fake_relay.h"
#include "transport/relay.h"

namespace {

using namespace std::chrono_literals;
using quro_core::kit::VirtualClock;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::EventMessage;
using quro_core::transport::Order;
using quro_core::transport::SendError;
using quro_test::eventually;
using quro_test::FakeRelay;
namespace relay = quro_core::transport::relay;

class RelayEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grant_ = quro_test::test_grant(fake_.address());
    auto created = relay::RelayEvents::create(grant_, clock_);
    ASSERT_TRUE(created) << created.error();
    events_ = *created;
    // Creation registers at once; this also teaches the fake relay where
    // the client is.
    auto first = fake_.next();
    ASSERT_TRUE(first);
    ASSERT_EQ(*first, relay::encode_register(grant_.ticket));
  }

  // Sends a confirmation of `grant`'s ticket (the fixture's own unless
  // given) and waits until the client has taken it.
  void confirm() { confirm(grant_); }
  void confirm(const relay::RelayGrant& grant) {
    fake_.send(relay::encode_registered(grant.ticket_id()));
    ASSERT_TRUE(eventually([&] { return events_->state() == ConnectionState::Connected; }));
  }

  // A delivery under the grant's key.
  std::string delivery(std::uint64_t sequence, const std::string& sender, Channel channel,
                       const std::string& payload) {
    return relay::encode_delivery(grant_.key, sequence, sender, quro_core::transport::kind_of(channel), payload);
  }

  // Sends a delivery with a wrong MAC behind what was sent before and waits
  // until it is counted (received and bad_mac each one up): the datagrams
  // before it, on the same path, have been read by then.
  void sent_through() {
    const std::uint64_t target = events_->counters().bad_mac + 1;
    std::string marker = delivery(1, "marker", Channel::Ink, std::string(118, 'm'));
    marker[5] ^= 1;
    fake_.send(marker);
    ASSERT_TRUE(eventually([&] {
      events_->poll();
      return events_->counters().bad_mac >= target;
    }));
  }

  // Sends raw datagrams and waits until the received counter has grown by
  // `counted` (deliveries of 32 bytes or more count).
  void feed(const std::vector<std::string>& datagrams, std::uint64_t counted) {
    std::uint64_t target = events_->counters().received + counted;
    for (const std::string& datagram : datagrams) fake_.send(datagram);
    ASSERT_TRUE(eventually([&] {
      events_->poll();
      return events_->counters().received >= target;
    }));
    // Each batch ends with a counted delivery: once the count is reached,
    // the datagrams before it on the same path (the uncounted ones too)
    // have been read.
  }

  VirtualClock clock_;
  FakeRelay fake_;
  relay::RelayGrant grant_;
  std::shared_ptr<relay::RelayEvents> events_;
};

TEST_F(RelayEventsTest, RegistersEverySecondUntilConfirmedThenEveryThreeSeconds) {
  EXPECT_EQ(events_->send(Channel::Frames, Order::Ordered, "x"), std::unexpected(SendError::NotReady));
  EXPECT_EQ(events_->state(), ConnectionState::Connecting);
  clock_.advance(999ms);
  events_->poll();
  EXPECT_EQ(fake_.registrations(), 0);
  clock_.advance(1ms);
  events_->poll();
  events_->poll();
  EXPECT_EQ(fake_.registrations(), 1);
  clock_.advance(1s);
  events_->poll();
  EXPECT_EQ(fake_.registrations(), 1);

  confirm();
  clock_.advance(2999ms);
  events_->poll();
  EXPECT_EQ(fake_.registrations(), 0);
  clock_.advance(1ms);
  events_->poll();
  EXPECT_EQ(fake_.registrations(), 1);
  EXPECT_EQ(events_->state(), ConnectionState::Connected);
}

TEST_F(RelayEventsTest, ConfirmationLastsTenSeconds) {
  confirm();
  // The keep-alive registrations of the next ten seconds go unanswered.
  clock_.advance(9999ms);
  EXPECT_EQ(events_->state(), ConnectionState::Connected);
  EXPECT_TRUE(events_->send(Channel::Frames, Order::Ordered, "x"));
  clock_.advance(1ms);
  EXPECT_EQ(events_->state(), ConnectionState::Connecting);
  EXPECT_EQ(events_->send(Channel::Frames, Order::Ordered, "x"), std::unexpected(SendError::NotReady));
  // Stale: back to one registration per second.
  fake_.drain();
  clock_.advance(1s);
  events_->poll();
  EXPECT_EQ(fake_.registrations(), 1);
  confirm();
}

TEST_F(RelayEventsTest, LostOnlyOnceAConfirmationWentTenSecondsUnrenewed) {
  // Never confirmed yet: joining, not lost.
  clock_.advance(30s);
  EXPECT_FALSE(events_->lost());
  confirm();
  clock_.advance(9999ms);
  EXPECT_FALSE(events_->lost());
  clock_.advance(1ms);
  EXPECT_TRUE(events_->lost());
  events_->set_enabled(false);
  EXPECT_FALSE(events_->lost());
  events_->set_enabled(true);
  confirm();
  EXPECT_FALSE(events_->lost());
  // A renewal forgets the confirmation, not how long the relay was silent.
  events_->renew(grant_);
  EXPECT_EQ(events_->state(), ConnectionState::Connecting);
  EXPECT_FALSE(events_->lost());
  clock_.advance(10s);
  EXPECT_TRUE(events_->lost());
  confirm();
  EXPECT_FALSE(events_->lost());
}

TEST_F(RelayEventsTest, MalformedConfirmationsLeaveItUnregistered) {
  std::string other_id(grant_.ticket_id());
  other_id[15] ^= 1;
  const std::string cases[] = {
      relay::encode_registered(grant_.ticket_id()) + "x",                // 22 bytes
      relay::encode_registered(grant_.ticket_id()).substr(0, 20),        // 20 bytes
      relay::encode_registered(other_id),                                // another ticket
      "QCR2\x02" + std::string(grant_.ticket_id()),                      // wrong magic
      "QCR1\x05" + std::string(grant_.ticket_id()),                      // unknown type
  };
  for (const std::string& datagram : cases) fake_.send(datagram);
  sent_through();
  EXPECT_EQ(events_->state(), ConnectionState::Connecting);
  EXPECT_EQ(events_->counters(), (relay::RelayCounters{.received = 1, .bad_mac = 1}));  // the marker alone
}

TEST_F(RelayEventsTest, SendsAuthenticatedDataWithARisingCounter) {
  confirm();
  fake_.drain();
  EXPECT_EQ(events_->send(Channel::Ink, Order::Unordered, ""), std::unexpected(SendError::Size));
  EXPECT_EQ(events_->send(Channel::Ink, Order::Unordered, std::string(1025, 'a')),
            std::unexpected(SendError::Size));
  // The relay path applies only its own bound; the order flag is not looked at.
  ASSERT_TRUE(events_->send(Channel::Ink, Order::Ordered, std::string(1024, 'a')));
  ASSERT_TRUE(events_->send(Channel::Pen, Order::Unordered, "pen"));
  auto first = fake_.next();
  auto second = fake_.next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, relay::encode_data(grant_.key, grant_.ticket_id(), 1, 3, std::string(1024, 'a')));
  EXPECT_EQ(first->size(), 1070u);
  EXPECT_EQ(*second, relay::encode_data(grant_.key, grant_.ticket_id(), 2, 7, "pen"));
  EXPECT_EQ(events_->counters().sent, 2u);

  events_->set_enabled(false);
  EXPECT_EQ(events_->state(), ConnectionState::Disconnected);
  EXPECT_EQ(events_->send(Channel::Pen, Order::Unordered, "pen"), std::unexpected(SendError::NotReady));
  // Size comes before the enabled flag.
  EXPECT_EQ(events_->send(Channel::Pen, Order::Unordered, ""), std::unexpected(SendError::Size));
  events_->set_enabled(true);
  EXPECT_EQ(events_->state(), ConnectionState::Connected);
}

TEST_F(RelayEventsTest, ShortTicketsCannotSend) {
  relay::RelayGrant short_grant = grant_;
  short_grant.ticket = "short";
  events_->renew(short_grant);
  // A confirmation needs a ticket id of 16 bytes, so nothing confirms it.
  fake_.send(relay::encode_registered(std::string(16, 's')));
  sent_through();
  EXPECT_EQ(events_->state(), ConnectionState::Connecting);
  EXPECT_EQ(events_->send(Channel::Frames, Order::Ordered, "x"), std::unexpected(SendError::NotReady));
}

TEST_F(RelayEventsTest, TakesValidDeliveriesAndDropsEveryBrokenOne) {
  confirm();
  const std::string ink(118, 'i');
  std::string bad_mac = delivery(1, "alice", Channel::Ink, ink);
  bad_mac[5] ^= 1;
  std::string empty_sender = delivery(2, "", Channel::Ink, ink);
  std::string bad_utf8 = delivery(3, "\xC3\x28", Channel::Ink, ink);
  // Sender length 200 with only ten sender bytes after it, correctly signed,
  // so that only the length rule can refuse it.
  std::string after_mac;
  relay::put_u64(after_mac, 4);
  after_mac += '\xC8' + std::string(10, 's');
  relay::Mac16 mac = relay::mac16(grant_.key, {"QCR1\x04", after_mac});
  std::string cut_sender_signed = "QCR1\x04" + std::string(reinterpret_cast<const char*>(mac.data()), 16) + after_mac;
  std::string too_long = delivery(5, "alice", Channel::Frames, std::string(1200 - 35, 'L'));
  ASSERT_EQ(too_long.size(), 1201u);
  const std::string short_one = delivery(6, "a", Channel::Frames, "x").substr(0, 31);

  feed({bad_mac, empty_sender, bad_utf8, cut_sender_signed, too_long, short_one, "QCR9\x04" + ink,
        delivery(7, "bob", Channel::Ink, ink)},
       5);
  relay::RelayCounters counters = events_->counters();
  EXPECT_EQ(counters.received, 5u);  // the four broken ones of 32..1200 bytes and bob's
  EXPECT_EQ(counters.bad_mac, 1u);
  EXPECT_EQ(counters.replayed, 0u);
  EXPECT_EQ(events_->receive(Channel::Ink), (EventMessage{"bob", ink}));
  EXPECT_EQ(events_->receive(Channel::Ink), std::nullopt);
}

// One keyed MAC checks every delivery in turn: two different good ones in
// a row both pass, a copy of a good one changed in any covered byte is
// refused right after it, and the good one behind each refused one passes
// again, so neither a pass nor a refusal leaves state behind.
TEST_F(RelayEventsTest, EachDeliveryIsCheckedOnItsOwnAfterTheOneBefore) {
  confirm();
  struct Tamper {
    const char* what;
    std::size_t offset;  // in a delivery from "alice" (sender length at 29)
  };
  const Tamper tampers[] = {
      {"type", 4},         {"MAC", 5},           {"MAC end", 20},  {"sequence", 28}, {"sender length", 29},
      {"sender", 31},      {"kind", 35},         {"payload", 36},  {"last payload byte", 36 + 909},
  };
  std::vector<std::string> datagrams;
  std::vector<std::string> expected;
  std::uint64_t sequence = 1;
  auto good = [&](char fill) {
    std::string payload(910, fill);
    payload[0] = static_cast<char>('0' + sequence % 10);
    datagrams.push_back(delivery(sequence++, "alice", Channel::Frames, payload));
    expected.push_back(payload);
  };
  good('a');
  good('b');
  for (const Tamper& tamper : tampers) {
    std::string changed = delivery(sequence++, "alice", Channel::Frames, std::string(910, 't'));
    ASSERT_LT(tamper.offset, changed.size()) << tamper.what;
    changed[tamper.offset] ^= 0x01;
    datagrams.push_back(changed);
    good(tamper.what[0]);
  }
  // A changed type byte makes it no delivery at all, so it is not counted.
  const std::uint64_t counted = datagrams.size() - 1;
  feed(datagrams, counted);
  relay::RelayCounters counters = events_->counters();
  EXPECT_EQ(counters.received, counted);
  EXPECT_EQ(counters.bad_mac, std::size(tampers) - 1);
  EXPECT_EQ(counters.replayed, 0u);
  for (const std::string& payload : expected) {
    auto message = events_->receive(Channel::Frames);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, (EventMessage{"alice", payload}));
  }
  EXPECT_EQ(events_->receive(Channel::Frames), std::nullopt);
}

TEST_F(RelayEventsTest, ReplaysAreCountedAndOldNumbersStayRefused) {
  confirm();
  const std::string frame = "f";
  feed({delivery(5000, "a", Channel::Frames, frame), delivery(5000, "a", Channel::Frames, frame),
        delivery(4000, "a", Channel::Frames, "g"), delivery(4000, "a", Channel::Frames, "g"),
        // Far older than the window: refused instead of restarting the window.
        delivery(2000, "a", Channel::Frames, "h"), delivery(2001, "a", Channel::Frames, "i")},
       6);
  EXPECT_EQ(events_->counters().replayed, 4u);
  EXPECT_EQ(events_->receive(Channel::Frames)->payload, "f");
  EXPECT_EQ(events_->receive(Channel::Frames)->payload, "g");
  EXPECT_EQ(events_->receive(Channel::Frames), std::nullopt);
}

TEST_F(RelayEventsTest, DeliveriesThatBreakTheChannelRulesAreDropped) {
  confirm();
  feed({delivery(1, "a", Channel::Pdf, std::string(100, 'p')),     // channel 1 takes exactly 136
        delivery(2, "a", Channel::Ink, std::string(117, 'i')),     // channel 0 takes 118 or more
        delivery(3, "a", Channel::Frames, std::string(911, 'f')),  // channel 2 takes at most 910
        relay::encode_delivery(grant_.key, 4, "a", 9, "unknown kind"),
        delivery(5, "a", Channel::Pdf, std::string(136, 'p'))},
       5);
  EXPECT_EQ(events_->counters().replayed, 0u);
  EXPECT_EQ(events_->receive(Channel::Ink), std::nullopt);
  EXPECT_EQ(events_->receive(Channel::Frames), std::nullopt);
  EXPECT_EQ(events_->receive(Channel::Pdf), (EventMessage{"a", std::string(136, 'p')}));
}

TEST_F(RelayEventsTest, UnorderedStoresKeepTheNewestPerSender) {
  confirm();
  const std::string pen_a(57, 'a');
  const std::string pen_b(57, 'b');
  feed({delivery(1, "alice", Channel::Pen, pen_a), delivery(2, "bob", Channel::Pen, pen_a),
        delivery(3, "alice", Channel::Pen, pen_b)},
       3);
  // alice's second message replaced her first in place; the last entry comes first.
  EXPECT_EQ(events_->receive(Channel::Pen), (EventMessage{"bob", pen_a}));
  EXPECT_EQ(events_->receive(Channel::Pen), (EventMessage{"alice", pen_b}));
  EXPECT_EQ(events_->receive(Channel::Pen), std::nullopt);

  std::vector<std::string> senders;
  for (int index = 0; index < 65; ++index) senders.push_back(delivery(10 + index, "peer" + std::to_string(index), Channel::Ink, std::string(118, 'x')));
  feed(senders, 65);
  int waiting = 0;
  std::optional<EventMessage> newest;
  while (auto message = events_->receive(Channel::Ink)) {
    if (!newest) newest = message;
    ++waiting;
  }
  EXPECT_EQ(waiting, 64);
  EXPECT_EQ(newest->sender, "peer63");  // the 65th sender was dropped
  EXPECT_EQ(events_->counters().overflow, 0u);
}

TEST_F(RelayEventsTest, OrderedStoreKeepsArrivalOrderUpTo4096) {
  confirm();
  std::uint64_t sequence = 1;
  // Fed in small batches so the socket's receive buffer never overflows.
  for (int batch = 0; batch < 41; ++batch) {
    std::vector<std::string> datagrams;
    for (int index = 0; index < 100 && sequence <= 4097; ++index, ++sequence) {
      datagrams.push_back(delivery(sequence, "a", Channel::Frames, std::to_string(sequence)));
    }
    if (datagrams.empty()) break;
    feed(datagrams, datagrams.size());
  }
  EXPECT_EQ(events_->counters().received, 4097u);
  EXPECT_EQ(events_->counters().overflow, 1u);
  for (int expected = 1; expected <= 4096; ++expected) {
    auto message = events_->receive(Channel::Frames);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->payload, std::to_string(expected));
  }
  EXPECT_EQ(events_->receive(Channel::Frames), std::nullopt);
}

TEST_F(RelayEventsTest, DisabledReceivesNothing) {
  confirm();
  feed({delivery(1, "a", Channel::Frames, "x")}, 1);
  events_->set_enabled(false);
  EXPECT_EQ(events_->receive(Channel::Frames), std::nullopt);
  events_->set_enabled(true);
  EXPECT_EQ(events_->receive(Channel::Frames)->payload, "x");
}

TEST_F(RelayEventsTest, RenewRegistersAgainAndRestartsTheWindowOnly) {
  confirm();
  ASSERT_TRUE(events_->send(Channel::Frames, Order::Ordered, "one"));
  feed({delivery(900, "a", Channel::Frames, "x")}, 1);
  fake_.drain();

  FakeRelay moved;
  relay::RelayGrant renewed = quro_test::test_grant(moved.address(), 'N');
  events_->renew(renewed);
  auto registration = moved.next();
  ASSERT_TRUE(registration);
  EXPECT_EQ(*registration, relay::encode_register(renewed.ticket));
  EXPECT_EQ(events_->state(), ConnectionState::Connecting);
  EXPECT_EQ(events_->send(Channel::Frames, Order::Ordered, "two"), std::unexpected(SendError::NotReady));

  moved.send(relay::encode_registered(renewed.ticket_id()));
  ASSERT_TRUE(eventually([&] { return events_->state() == ConnectionState::Connected; }));
  ASSERT_TRUE(events_->send(Channel::Frames, Order::Ordered, "two"));
  auto data = moved.next();
  ASSERT_TRUE(data);
  // The counter goes on from before the renewal.
  EXPECT_EQ(*data, relay::encode_data(renewed.key, renewed.ticket_id(), 2, 5, "two"));

  // Sequence numbers start again under the new grant; the message that
  // waited from before is still there.
  moved.send(relay::encode_delivery(renewed.key, 1, "a", 5, "y"));
  ASSERT_TRUE(eventually([&] {
    events_->poll();
    return events_->counters().received == 2;
  }));
  EXPECT_EQ(events_->counters().replayed, 0u);
  EXPECT_EQ(events_->receive(Channel::Frames)->payload, "x");
  EXPECT_EQ(events_->receive(Channel::Frames)->payload, "y");
  EXPECT_EQ(events_->counters().sent, 2u);
}

// A renewal reaches the relay a moment after the client switched to the new
// ticket, and what the relay sent under the old one meanwhile is still on
// its way: the teacher's commits of a replay after a cut, say. Those
// deliveries are taken under the old key and with the old numbers, until
// the relay confirms the new ticket; after that the old key is no good.
TEST_F(RelayEventsTest, DeliveriesUnderTheReplacedTicketAreTakenUntilTheNewOneIsConfirmed) {
  confirm();
  feed({delivery(900, "t", Channel::Frames, "before the renewal")}, 1);
  fake_.drain();
  relay::RelayGrant renewed = quro_test::test_grant(fake_.address(), 'N');
  renewed.key[0] ^= 0xFF;  // each ticket has a key of its own
  events_->renew(renewed);
  ASSERT_EQ(fake_.next(), relay::encode_register(renewed.ticket));
  const auto under_new = [&](std::uint64_t sequence, const std::string& payload) {
    return relay::encode_delivery(renewed.key, sequence, "t", quro_core::transport::kind_of(Channel::Frames),
                                  payload);
  };
  feed({delivery(901, "t", Channel::Frames, "on its way at the renewal"),
        // Numbers of the old ticket's window stay used up.
        delivery(900, "t", Channel::Frames, "before the renewal"),
        under_new(1, "under the new ticket")},
       3);
  EXPECT_EQ(events_->counters().replayed, 1u);
  EXPECT_EQ(events_->counters().bad_mac, 0u);

  confirm(renewed);
  feed({delivery(902, "t", Channel::Frames, "under the old ticket, confirmed"), under_new(2, "confirmed")}, 2);
  EXPECT_EQ(events_->counters().bad_mac, 1u);

  std::vector<std::string> taken;
  while (auto message = events_->receive(Channel::Frames)) taken.push_back(message->payload);
  EXPECT_EQ(taken, (std::vector<std::string>{"before the renewal", "on its way at the renewal",
                                             "under the new ticket", "confirmed"}));
}

// A new call's grant brings a ticket while the relay still answers the old
// one: the class goes on under the old ticket, which is asked at once. A
// relay that started again (the service killed and brought back) leaves a
// registration of it unanswered, and the offered ticket is taken then, not
// once the old confirmation has lapsed ten seconds later.
TEST_F(RelayEventsTest, AnOfferedTicketWaitsWhileTheRelayAnswersAndIsTakenOnceItDoesNot) {
  confirm();
  fake_.drain();
  const relay::RelayGrant offered = quro_test::test_grant(fake_.address(), 'N');
  events_->offer(offered);
  ASSERT_EQ(fake_.next(), relay::encode_register(grant_.ticket)) << "the current ticket is asked at once";
  EXPECT_TRUE(events_->send(Channel::Frames, Order::Ordered, "x")) << "and still carries the class";
  confirm();
  clock_.advance(2 * relay::RelayEvents::kAnswerWait);
  events_->poll();
  EXPECT_EQ(fake_.drain(), (std::vector<std::string>{relay::encode_data(grant_.key, grant_.ticket_id(), 1, 5, "x")}));

  clock_.advance(relay::RelayEvents::kKeepAliveInterval);
  events_->poll();
  ASSERT_EQ(fake_.next(), relay::encode_register(grant_.ticket)) << "the keep-alive, left unanswered";
  clock_.advance(relay::RelayEvents::kAnswerWait - 1ms);
  events_->poll();
  EXPECT_EQ(fake_.registrations(), 0);
  EXPECT_EQ(events_->state(), ConnectionState::Connected);
  clock_.advance(1ms);
  events_->poll();
  ASSERT_EQ(fake_.next(), relay::encode_register(offered.ticket));
  EXPECT_EQ(events_->state(), ConnectionState::Connecting);

  const std::uint64_t returns = events_->returns();
  confirm(offered);
  EXPECT_EQ(events_->returns(), returns + 1);
  ASSERT_TRUE(events_->send(Channel::Frames, Order::Ordered, "y"));
  EXPECT_EQ(fake_.next(), relay::encode_data(offered.key, offered.ticket_id(), 2, 5, "y"));
}

// An offer to a relay that is not registered is a renewal; a renewal drops
// an offer that waits; a first registration is no return.
TEST_F(RelayEventsTest, AnOfferToAnUnregisteredRelayRenewsAndARenewalDropsAWaitingOffer) {
  const relay::RelayGrant first = quro_test::test_grant(fake_.address(), 'A');
  events_->offer(first);
  ASSERT_EQ(fake_.next(), relay::encode_register(first.ticket));
  confirm(first);
  EXPECT_EQ(events_->returns(), 0u);

  events_->offer(quro_test::test_grant(fake_.address(), 'B'));
  ASSERT_EQ(fake_.next(), relay::encode_register(first.ticket));
  const relay::RelayGrant renewed = quro_test::test_grant(fake_.address(), 'C');
  events_->renew(renewed);
  ASSERT_EQ(fake_.next(), relay::encode_register(renewed.ticket));
  confirm(renewed);
  EXPECT_EQ(events_->returns(), 1u);

  clock_.advance(relay::RelayEvents::kKeepAliveInterval);
  events_->poll();
  ASSERT_EQ(fake_.next(), relay::encode_register(renewed.ticket));
  clock_.advance(2 * relay::RelayEvents::kAnswerWait);
  events_->poll();
  EXPECT_EQ(fake_.registrations(), 0) << "no offer waits any more";
}

// The watch tells of each datagram that comes while the reader is between
// reads, and is quiet once cleared (clearing waits for a call under way).
TEST_F(RelayEventsTest, ArrivalsAreToldUntilCleared) {
  confirm();
  std::atomic<int> told{0};
  events_->on_arrival([&] { told.fetch_add(1); });
  fake_.send(delivery(1, "alice", Channel::Frames, "one"));
  ASSERT_TRUE(eventually([&] { return told.load() >= 1; }));
  EXPECT_EQ(events_->receive(Channel::Frames)->payload, "one");
  EXPECT_FALSE(events_->receive(Channel::Frames));
  const int after_read = told.load();
  fake_.send(delivery(2, "alice", Channel::Frames, "two"));
  ASSERT_TRUE(eventually([&] { return told.load() > after_read; }));
  EXPECT_EQ(events_->receive(Channel::Frames)->payload, "two");
  events_->on_arrival({});
  const int cleared = told.load();
  fake_.send(delivery(3, "alice", Channel::Frames, "three"));
  ASSERT_TRUE(eventually([&] { return events_->receive(Channel::Frames).has_value(); }));
  EXPECT_EQ(told.load(), cleared);
}

TEST(RelayEventsCreate, ReturnsTheSystemsReasonWhenTheSocketCannotConnect) {
  // A UDP socket may not connect to the broadcast address unless asked to.
  auto created = relay::RelayEvents::create(
      quro_test::test_grant(quro_core::transport::SocketAddress::ipv4({255, 255, 255, 255}, 9)));
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().find("connect"), std::string::npos) << created.error();
}

}  // namespace
