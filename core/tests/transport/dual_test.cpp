// The dual transport: path selection, combined state and sends, the
// channel rules on every send, de-duplication across paths, and the
// "event-paths" report.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "testkit/environment.h"
#include "transport/dual.h"
#include "transport/fake_relay.h"

namespace {

using namespace std::chrono_literals;
using quro_core::kit::VirtualClock;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::EventMessage;
using quro_core::transport::EventTransport;
using quro_core::transport::Order;
using quro_core::transport::SendError;
using quro_core::transport::SendResult;
using quro_core::transport::dual::DualEvents;
using quro_core::transport::dual::DualOptions;
using quro_core::transport::dual::EventPaths;
using quro_core::transport::dual::Path;
using quro_test::eventually;
namespace relay = quro_core::transport::relay;

// A vendor path that delivers what the test queues and records what it is
// asked to do.
class ScriptedVendor final : public EventTransport {
 public:
  ConnectionState state() override { return enabled ? current : ConnectionState::Disconnected; }
  std::optional<std::size_t> max_payload(Channel channel, Order order) override {
    return quro_core::transport::channel_max_payload(channel, order);
  }
  SendResult send(Channel channel, Order, std::string_view payload) override {
    sends.emplace_back(channel, std::string(payload));
    return answer;
  }
  std::optional<EventMessage> receive(Channel channel) override {
    ++reads;
    auto& waiting = inbox[channel];
    if (waiting.empty()) return std::nullopt;
    EventMessage message = waiting.front();
    waiting.pop_front();
    return message;
  }
  void set_enabled(bool on) override { enabled = on; }
  void renew(const relay::RelayGrant&) override { ++renewals; }
  void on_arrival(std::function<void()> told) override { arrived = std::move(told); }

  std::function<void()> arrived;
  ConnectionState current = ConnectionState::Connected;
  SendResult answer = {};
  bool enabled = true;
  int reads = 0;
  int renewals = 0;
  std::vector<std::pair<Channel, std::string>> sends;
  std::map<Channel, std::deque<EventMessage>> inbox;
};

// A relay transport over a scripted relay peer.
struct RelayRig {
  explicit RelayRig(VirtualClock& clock) : grant(quro_test::test_grant(fake.address())) {
    events = *relay::RelayEvents::create(grant, clock);
    fake.next();  // the first registration
  }
  void confirm() {
    fake.send(relay::encode_registered(grant.ticket_id()));
    ASSERT_TRUE(eventually([&] { return events->state() == ConnectionState::Connected; }));
  }
  // Sends a delivery and waits until the relay transport has read it.
  void deliver(const std::string& sender, Channel channel, const std::string& payload) {
    std::uint64_t before = events->counters().received;
    fake.send(relay::encode_delivery(grant.key, ++sequence, sender, quro_core::transport::kind_of(channel), payload));
    ASSERT_TRUE(eventually([&] {
      events->poll();
      return events->counters().received > before;
    }));
  }

  quro_test::FakeRelay fake;
  relay::RelayGrant grant;
  std::shared_ptr<relay::RelayEvents> events;
  std::uint64_t sequence = 0;
};

struct Report {
  std::string name;
  nlohmann::ordered_json data;
};

class DualTest : public ::testing::Test {
 protected:
  std::shared_ptr<DualEvents> make(EventPaths paths, bool with_relay = true) {
    DualOptions options;
    options.clock = &clock_;
    options.sink = [this](std::string_view name, nlohmann::ordered_json data) {
      reports_.push_back(Report{std::string(name), std::move(data)});
    };
    return std::make_shared<DualEvents>(vendor_, with_relay ? rig_.events : nullptr, paths, std::move(options));
  }

  VirtualClock clock_;
  std::shared_ptr<ScriptedVendor> vendor_ = std::make_shared<ScriptedVendor>();
  RelayRig rig_{clock_};
  std::vector<Report> reports_;
};

const std::string kPen(57, 'p');

TEST(EventPathsSetting, OnlyExactWordsRestrict) {
  using quro_core::transport::dual::paths_from_setting;
  EXPECT_EQ(paths_from_setting("relay"), EventPaths::Relay);
  EXPECT_EQ(paths_from_setting("trtc"), EventPaths::Vendor);
  EXPECT_EQ(paths_from_setting("RELAY"), EventPaths::Both);
  EXPECT_EQ(paths_from_setting("both"), EventPaths::Both);
  EXPECT_EQ(paths_from_setting(" relay"), EventPaths::Both);
  EXPECT_EQ(paths_from_setting(std::nullopt), EventPaths::Both);
  EXPECT_EQ(quro_core::transport::dual::to_text(EventPaths::Vendor), "vendor");
}

TEST_F(DualTest, CreateReadsTheEnvironmentOnlyWhenThereIsARelay) {
  quro_test::ScopedEnvironment environment;
  environment.set("KELU_EVENT_PATHS", "relay");
  EXPECT_EQ(DualEvents::create(vendor_, rig_.events)->paths(), EventPaths::Relay);
  EXPECT_EQ(DualEvents::create(vendor_, nullptr)->paths(), EventPaths::Vendor);
  environment.set("KELU_EVENT_PATHS", "trtc");
  EXPECT_EQ(DualEvents::create(vendor_, rig_.events)->paths(), EventPaths::Vendor);
  environment.unset("KELU_EVENT_PATHS");
  EXPECT_EQ(DualEvents::create(vendor_, rig_.events)->paths(), EventPaths::Both);
  EXPECT_EQ(make(EventPaths::Relay, false)->paths(), EventPaths::Vendor);
}

TEST_F(DualTest, FirstArrivalWinsAndTheLagIsMeasured) {
  auto dual = make(EventPaths::Both);
  rig_.confirm();
  rig_.deliver("alice", Channel::Pen, kPen);
  EXPECT_EQ(dual->receive(Channel::Pen), (EventMessage{"alice", kPen}));
  clock_.advance(40ms);
  vendor_->inbox[Channel::Pen].push_back({"alice", kPen});
  EXPECT_EQ(dual->receive(Channel::Pen), std::nullopt);
  EXPECT_EQ(dual->counters().duplicates, 1u);
  EXPECT_EQ(dual->counters().max_lag_ms, 40u);

  // The first report came with the first receive after the first arrival.
  ASSERT_EQ(reports_.size(), 1u);
  dual->report();
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].name, "event-paths");
  EXPECT_EQ(reports_[1].data.dump(),
            R"({"firstRelay":1,"firstVendor":0,"duplicates":1,"meanLagMs":40,"maxLagMs":40,"paths":"both",)"
            R"("relayReceived":1,"relayBadMac":0,"relayReplayed":0,"relayOverflow":0,"relaySent":0})");
}

TEST_F(DualTest, LagsAreWholeMillisecondsAndMeanIsIntegerDivision) {
  auto dual = make(EventPaths::Vendor, false);
  EventMessage one{"a", std::string(57, '1')};
  EventMessage two{"a", std::string(57, '2')};
  EXPECT_TRUE(dual->first(Channel::Pen, one, Path::Vendor));
  EXPECT_TRUE(dual->first(Channel::Pen, two, Path::Vendor));
  clock_.advance(std::chrono::microseconds(10'999));
  EXPECT_FALSE(dual->first(Channel::Pen, one, Path::Relay));  // 10 ms
  clock_.advance(10ms);
  EXPECT_FALSE(dual->first(Channel::Pen, two, Path::Relay));  // 20 ms
  dual->report();
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back().data["meanLagMs"], 15);
  EXPECT_EQ(reports_.back().data["maxLagMs"], 20);
  EXPECT_EQ(reports_.back().data["paths"], "vendor");
  EXPECT_EQ(reports_.back().data["relaySent"], 0);
}

TEST_F(DualTest, RepeatsWithinSixtySecondsAreDroppedSilently) {
  auto dual = make(EventPaths::Vendor, false);
  EventMessage message{"alice", kPen};
  EXPECT_TRUE(dual->first(Channel::Pen, message, Path::Vendor));
  clock_.advance(60s);
  EXPECT_FALSE(dual->first(Channel::Pen, message, Path::Vendor));  // exactly 60 s: still remembered
  EXPECT_EQ(dual->counters().duplicates, 0u);
  clock_.advance(1ms);
  EXPECT_TRUE(dual->first(Channel::Pen, message, Path::Vendor));
  EXPECT_EQ(dual->counters().first_vendor, 2u);
}

TEST_F(DualTest, SenderAndChannelArePartOfTheIdentity) {
  auto dual = make(EventPaths::Vendor, false);
  const std::string bytes(136, 'x');
  vendor_->inbox[Channel::Pdf] = {{"alice", bytes}, {"bob", bytes}, {"alice", bytes}};
  vendor_->inbox[Channel::Frames] = {{"alice", bytes}};
  EXPECT_EQ(dual->receive(Channel::Pdf)->sender, "alice");
  EXPECT_EQ(dual->receive(Channel::Pdf)->sender, "bob");
  EXPECT_EQ(dual->receive(Channel::Pdf), std::nullopt);  // alice's repeat is dropped
  EXPECT_EQ(dual->receive(Channel::Frames)->payload, bytes);
}

TEST_F(DualTest, TheVendorsArrivalsReachTheCallerWhateverThePaths) {
  for (EventPaths paths : {EventPaths::Both, EventPaths::Relay, EventPaths::Vendor}) {
    auto dual = make(paths);
    int told = 0;
    dual->on_arrival([&] { ++told; });
    ASSERT_TRUE(vendor_->arrived);
    vendor_->arrived();
    EXPECT_EQ(told, 1);
    dual->on_arrival({});
    EXPECT_FALSE(vendor_->arrived);
  }
}

TEST_F(DualTest, EverySendKeepsTheChannelRules) {
  rig_.confirm();
  rig_.fake.drain();
  for (EventPaths paths : {EventPaths::Both, EventPaths::Relay, EventPaths::Vendor}) {
    auto dual = make(paths);
    EXPECT_EQ(dual->send(Channel::Pdf, Order::Unordered, std::string(100, 'x')), std::unexpected(SendError::Size));
    EXPECT_EQ(dual->send(Channel::Frames, Order::Unordered, "x"), std::unexpected(SendError::Ordering));
    EXPECT_EQ(dual->send(Channel::Ink, Order::Unordered, std::string(1000, 'x')), std::unexpected(SendError::Size));
  }
  EXPECT_TRUE(vendor_->sends.empty());
  EXPECT_TRUE(rig_.fake.drain().empty());
  EXPECT_EQ(rig_.events->counters().sent, 0u);
}

TEST_F(DualTest, SendsGoOutOnTheChosenPaths) {
  rig_.confirm();
  rig_.fake.drain();
  auto both = make(EventPaths::Both);
  ASSERT_TRUE(both->send(Channel::Pen, Order::Unordered, kPen));
  EXPECT_EQ(vendor_->sends.size(), 1u);
  EXPECT_EQ(rig_.fake.drain().size(), 1u);

  // Either path taking it is enough; when neither does, the vendor's refusal.
  vendor_->answer = std::unexpected(SendError::Failed);
  EXPECT_TRUE(both->send(Channel::Pen, Order::Unordered, kPen));
  rig_.events->set_enabled(false);
  EXPECT_EQ(both->send(Channel::Pen, Order::Unordered, kPen), std::unexpected(SendError::Failed));
  rig_.events->set_enabled(true);
  vendor_->answer = {};

  auto relay_only = make(EventPaths::Relay);
  std::size_t vendor_sends = vendor_->sends.size();
  ASSERT_TRUE(relay_only->send(Channel::Pen, Order::Unordered, kPen));
  EXPECT_EQ(vendor_->sends.size(), vendor_sends);
  EXPECT_EQ(relay_only->max_payload(Channel::Pdf, Order::Unordered), 136u);

  rig_.fake.drain();
  auto vendor_only = make(EventPaths::Vendor);
  ASSERT_TRUE(vendor_only->send(Channel::Pen, Order::Unordered, kPen));
  EXPECT_EQ(vendor_->sends.size(), vendor_sends + 1);
  EXPECT_TRUE(rig_.fake.drain().empty());
}

TEST_F(DualTest, UnregisteredRelayStillSendsThroughTheVendor) {
  auto dual = make(EventPaths::Both);
  EXPECT_TRUE(dual->send(Channel::Pen, Order::Unordered, kPen));
  EXPECT_EQ(dual->state(), ConnectionState::Connected);
  vendor_->current = ConnectionState::Connecting;
  EXPECT_EQ(dual->state(), ConnectionState::Connecting);
  EXPECT_FALSE(dual->relay_connected());
  rig_.confirm();
  EXPECT_EQ(dual->state(), ConnectionState::Connected);
  EXPECT_TRUE(dual->relay_connected());
  EXPECT_FALSE(make(EventPaths::Vendor)->relay_connected()) << "a relay the paths leave out is not the class's";
  vendor_->current = ConnectionState::Failed;
  EXPECT_EQ(dual->state(), ConnectionState::Connected);
  EXPECT_EQ(make(EventPaths::Vendor)->state(), ConnectionState::Failed);
  EXPECT_EQ(make(EventPaths::Relay)->state(), ConnectionState::Connected);
  dual->set_enabled(false);
  EXPECT_EQ(dual->state(), ConnectionState::Disconnected);
}

// While a renewed ticket awaits the relay's confirmation, a message goes
// to the vendor path alone only when that path is known to carry: a call's
// data channel that brought nothing for 10 s (as after a cut) takes what it
// is given and delivers none of it. The caller keeps the message and sends
// it again once the relay confirms, a round trip later. A relay silent for
// 10 s is no reason to wait: the class goes on by the vendor as before.
TEST(DualRenewal, AMessageWaitsForARenewedRelayRatherThanGoToASilentCallAlone) {
  const struct {
    const char* name;
    std::optional<std::chrono::seconds> vendor_heard_ago;
    std::chrono::seconds relay_silent_before;  // since its last confirmation, at the renewal
    bool waits;
  } rows[] = {
      {"the vendor never brought anything", std::nullopt, 1s, true},
      {"the vendor silent for 10 s", 10s, 1s, true},
      {"the vendor heard 9 s ago", 9s, 1s, false},
      {"the relay silent for 10 s", std::nullopt, 10s, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VirtualClock clock;
    auto vendor = std::make_shared<ScriptedVendor>();
    RelayRig rig(clock);
    DualOptions options;
    options.clock = &clock;
    options.sink = [](std::string_view, nlohmann::ordered_json) {};
    auto dual = std::make_shared<DualEvents>(vendor, rig.events, EventPaths::Both, std::move(options));
    if (row.vendor_heard_ago) {
      vendor->inbox[Channel::Frames].push_back({"bob", std::string(40, 'f')});
      ASSERT_TRUE(dual->receive(Channel::Frames));
      clock.advance(*row.vendor_heard_ago - row.relay_silent_before);
    }
    rig.confirm();
    clock.advance(row.relay_silent_before);
    rig.fake.drain();
    relay::RelayGrant renewed = quro_test::test_grant(rig.fake.address(), 'N');
    renewed.key[0] ^= 0xFF;
    dual->renew(renewed);

    const SendResult sent = dual->send(Channel::Frames, Order::Ordered, "one");
    EXPECT_EQ(sent.has_value(), !row.waits);
    EXPECT_EQ(vendor->sends.size(), row.waits ? 0u : 1u);
    if (!row.waits) continue;
    EXPECT_EQ(sent, std::unexpected(SendError::NotReady));
    rig.fake.send(relay::encode_registered(renewed.ticket_id()));
    ASSERT_TRUE(eventually([&] { return dual->relay_connected(); }));
    EXPECT_TRUE(dual->send(Channel::Frames, Order::Ordered, "one"));
    EXPECT_EQ(vendor->sends.size(), 1u);
    std::optional<std::string> data;
    while (auto datagram = rig.fake.next(std::chrono::milliseconds(200))) {
      if (datagram->size() > 5 && (*datagram)[4] == 3) data = *datagram;
    }
    ASSERT_TRUE(data.has_value()) << "the relay got nothing";
    EXPECT_EQ(*data, relay::encode_data(renewed.key, renewed.ticket_id(), 1, 5, "one"));
  }
}

TEST_F(DualTest, LostWhenTheRelayIsLostAndTheVendorBroughtNothingForTenSeconds) {
  rig_.confirm();
  auto both = make(EventPaths::Both);
  auto relay_only = make(EventPaths::Relay);
  auto vendor_only = make(EventPaths::Vendor);
  clock_.advance(10s);
  ASSERT_TRUE(rig_.events->lost());
  EXPECT_TRUE(both->lost()) << "the vendor path never brought anything";
  // The vendor path brings a message: the class goes on by it.
  vendor_->inbox[Channel::Frames].push_back({"bob", std::string(40, 'f')});
  EXPECT_TRUE(both->receive(Channel::Frames));
  EXPECT_FALSE(both->lost());
  EXPECT_TRUE(relay_only->lost());
  EXPECT_FALSE(vendor_only->lost());
  EXPECT_EQ(both->state(), ConnectionState::Connected);
  clock_.advance(5s);
  // A repeat of what came before still tells the vendor path is alive.
  vendor_->inbox[Channel::Frames].push_back({"bob", std::string(40, 'f')});
  EXPECT_EQ(both->receive(Channel::Frames), std::nullopt);
  clock_.advance(9999ms);
  EXPECT_FALSE(both->lost());
  clock_.advance(1ms);
  EXPECT_TRUE(both->lost());
  both->set_enabled(false);
  EXPECT_FALSE(both->lost());
  both->set_enabled(true);
  rig_.confirm();
  EXPECT_FALSE(both->lost());
  EXPECT_FALSE(relay_only->lost());
}

// The relay lost while the call carries the class: the class is not lost,
// but it goes on one path, and the room asks for a fresh ticket by this.
TEST_F(DualTest, TheRelayIsLostWhateverTheVendorBrings) {
  rig_.confirm();
  auto both = make(EventPaths::Both);
  auto vendor_only = make(EventPaths::Vendor);
  clock_.advance(9999ms);
  EXPECT_FALSE(both->relay_lost()) << "the last confirmation is under 10 s old";
  vendor_->inbox[Channel::Frames].push_back({"bob", std::string(40, 'f')});
  EXPECT_TRUE(both->receive(Channel::Frames));
  clock_.advance(1ms);
  EXPECT_FALSE(both->lost()) << "the call still carries the class";
  EXPECT_TRUE(both->relay_lost());
  EXPECT_FALSE(vendor_only->relay_lost()) << "a relay the paths leave out is not the class's";
  both->set_enabled(false);
  EXPECT_FALSE(both->relay_lost());
  both->set_enabled(true);
  rig_.confirm();
  EXPECT_FALSE(both->relay_lost());
}

// A path that begins to carry the class tells so once: a new call's path
// at its first message, the relay at its registration after it had lapsed.
// The first call and the relay's first registration are not a reopening.
TEST_F(DualTest, APathOpensAtANewCallsFirstMessageAndAtTheRelaysReturn) {
  rig_.confirm();
  auto dual = make(EventPaths::Both);
  vendor_->inbox[Channel::Frames].push_back({"bob", std::string(40, 'a')});
  EXPECT_TRUE(dual->receive(Channel::Frames));
  EXPECT_FALSE(dual->path_opened()) << "the class's first paths";

  auto next_call = std::make_shared<ScriptedVendor>();
  dual->replace_vendor(next_call);
  EXPECT_FALSE(dual->path_opened()) << "the new call has brought nothing yet";
  next_call->inbox[Channel::Frames].push_back({"bob", std::string(40, 'b')});
  next_call->inbox[Channel::Frames].push_back({"bob", std::string(40, 'c')});
  EXPECT_TRUE(dual->receive(Channel::Frames));
  EXPECT_TRUE(dual->path_opened());
  EXPECT_TRUE(dual->receive(Channel::Frames));
  EXPECT_FALSE(dual->path_opened()) << "told once";

  // A call whose channel takes a message before the peer says anything
  // there: the first send that passes opens it, a refused one does not.
  auto third_call = std::make_shared<ScriptedVendor>();
  dual->replace_vendor(third_call);
  third_call->answer = std::unexpected(SendError::Failed);
  (void)dual->send(Channel::Frames, Order::Ordered, std::string(40, 'd'));
  EXPECT_FALSE(dual->path_opened()) << "the new call's channel is not open yet";
  third_call->answer = {};
  EXPECT_TRUE(dual->send(Channel::Frames, Order::Ordered, std::string(40, 'e')));
  EXPECT_TRUE(dual->path_opened()) << "the new call took a message";
  third_call->inbox[Channel::Frames].push_back({"bob", std::string(40, 'f')});
  EXPECT_TRUE(dual->receive(Channel::Frames));
  EXPECT_FALSE(dual->path_opened()) << "told once";
  dual->replace_vendor(nullptr);
  EXPECT_FALSE(dual->path_opened());

  clock_.advance(10s);
  EXPECT_FALSE(dual->path_opened()) << "the relay's registration lapsed";
  rig_.confirm();
  EXPECT_TRUE(dual->path_opened()) << "the relay is registered again";
  EXPECT_FALSE(dual->path_opened());

  // A renewed ticket confirmed a round trip later, with no look between.
  const relay::RelayGrant renewed = quro_test::test_grant(rig_.fake.address(), 'N');
  dual->renew(renewed);
  rig_.fake.send(relay::encode_registered(renewed.ticket_id()));
  ASSERT_TRUE(eventually([&] { return dual->relay_connected(); }));
  EXPECT_TRUE(dual->path_opened()) << "the relay took the renewed ticket";
  EXPECT_FALSE(dual->path_opened());
}

TEST_F(DualTest, RelayOnlyNeverReadsTheVendor) {
  rig_.confirm();
  auto dual = make(EventPaths::Relay);
  vendor_->inbox[Channel::Pen].push_back({"bob", kPen});
  rig_.deliver("alice", Channel::Pen, kPen);
  EXPECT_EQ(dual->receive(Channel::Pen)->sender, "alice");
  EXPECT_EQ(dual->receive(Channel::Pen), std::nullopt);
  EXPECT_EQ(vendor_->reads, 0);
}

TEST_F(DualTest, ReportsAtMostEveryTenSecondsAndWhenTurnedOff) {
  auto dual = make(EventPaths::Both);
  EXPECT_EQ(dual->receive(Channel::Pen), std::nullopt);
  EXPECT_TRUE(reports_.empty());  // nothing has arrived yet

  vendor_->inbox[Channel::Pen].push_back({"a", kPen});
  EXPECT_TRUE(dual->receive(Channel::Pen));
  EXPECT_TRUE(reports_.empty());  // the report comes with the next receive
  dual->receive(Channel::Pen);
  EXPECT_EQ(reports_.size(), 1u);
  clock_.advance(10s);
  dual->receive(Channel::Pen);
  EXPECT_EQ(reports_.size(), 1u);  // exactly 10 s is not more than 10 s
  clock_.advance(1ms);
  dual->receive(Channel::Pen);
  EXPECT_EQ(reports_.size(), 2u);

  // Turning it off reports at once without moving the report clock.
  clock_.advance(1s);
  dual->set_enabled(false);
  EXPECT_EQ(reports_.size(), 3u);
  dual->set_enabled(false);
  EXPECT_EQ(reports_.size(), 3u);  // only when it was on
  dual->set_enabled(true);
  clock_.advance(9s);
  dual->receive(Channel::Pen);
  EXPECT_EQ(reports_.size(), 3u);
  clock_.advance(1ms);
  dual->receive(Channel::Pen);
  EXPECT_EQ(reports_.size(), 4u);
}

TEST_F(DualTest, TurningOffReportsEvenBeforeAnyMessage) {
  auto dual = make(EventPaths::Vendor, false);
  dual->set_enabled(false);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].data["firstVendor"], 0);
  EXPECT_EQ(reports_[0].data["paths"], "vendor");
  EXPECT_FALSE(vendor_->enabled);
  EXPECT_EQ(dual->receive(Channel::Pen), std::nullopt);
  EXPECT_EQ(vendor_->reads, 0);
}

TEST_F(DualTest, EnableAndRenewReachTheRelayWhateverThePaths) {
  rig_.confirm();
  auto dual = make(EventPaths::Vendor);
  dual->set_enabled(false);
  EXPECT_EQ(rig_.events->state(), ConnectionState::Disconnected);
  dual->set_enabled(true);
  EXPECT_EQ(rig_.events->state(), ConnectionState::Connected);
  rig_.fake.drain();
  dual->renew(rig_.grant);
  EXPECT_EQ(vendor_->renewals, 0);
  EXPECT_EQ(rig_.events->state(), ConnectionState::Connecting);
  EXPECT_EQ(rig_.fake.registrations(), 1);
}

TEST_F(DualTest, RelayMessagesThatBreakTheRulesNeverReachTheCaller) {
  rig_.confirm();
  auto dual = make(EventPaths::Both);
  rig_.deliver("mallory", Channel::Pen, std::string(200, 'm'));
  rig_.deliver("mallory", Channel::Frames, std::string(1000, 'm'));
  EXPECT_EQ(dual->receive(Channel::Pen), std::nullopt);
  EXPECT_EQ(dual->receive(Channel::Frames), std::nullopt);
  EXPECT_EQ(dual->counters().first_relay, 0u);
}

// A class outlives its calls: while the call is joined again the relay
// carries the class alone, and the next call's path joins it with the
// class's switch, arrival function and memory of what came.
TEST_F(DualTest, TheRelayCarriesTheClassBetweenCallsAndTheNextCallJoinsIt) {
  rig_.confirm();
  rig_.fake.drain();
  auto dual = make(EventPaths::Both);
  // The relay's watch tells from a thread of its own.
  std::atomic<int> told = 0;
  dual->on_arrival([&told] { ++told; });
  rig_.deliver("alice", Channel::Pen, kPen);
  ASSERT_EQ(dual->receive(Channel::Pen), (EventMessage{"alice", kPen}));

  const auto first_call = vendor_;
  dual->replace_vendor(nullptr);
  EXPECT_FALSE(first_call->arrived) << "the ended call's host no longer tells this transport";
  EXPECT_FALSE(first_call->enabled);
  EXPECT_EQ(dual->state(), ConnectionState::Connected);
  ASSERT_TRUE(dual->send(Channel::Pen, Order::Unordered, std::string(57, 'q')));
  EXPECT_EQ(rig_.fake.drain().size(), 1u);
  EXPECT_EQ(first_call->sends.size(), 0u);
  rig_.deliver("alice", Channel::Pen, std::string(57, 'r'));
  EXPECT_EQ(dual->receive(Channel::Pen), (EventMessage{"alice", std::string(57, 'r')}));
  EXPECT_EQ(dual->departed(), std::nullopt);
  EXPECT_EQ(dual->max_payload(Channel::Pdf, Order::Unordered), 136u);

  // Turned off between calls: the next call starts off too.
  dual->set_enabled(false);
  auto next_call = std::make_shared<ScriptedVendor>();
  dual->replace_vendor(next_call);
  EXPECT_FALSE(next_call->enabled);
  dual->set_enabled(true);
  EXPECT_TRUE(next_call->enabled);
  ASSERT_TRUE(next_call->arrived);
  const int before = told;
  next_call->arrived();
  EXPECT_GT(told, before);
  // What the relay brought before the new call is still known when the
  // new call's path brings it late.
  next_call->inbox[Channel::Pen].push_back({"alice", kPen});
  EXPECT_EQ(dual->receive(Channel::Pen), std::nullopt);
  EXPECT_EQ(dual->counters().duplicates, 1u);
}

// Without a relay there is nothing to carry the class between calls.
TEST_F(DualTest, NoCallAndNoRelayCarriesNothing) {
  auto dual = make(EventPaths::Vendor, false);
  dual->replace_vendor(nullptr);
  EXPECT_EQ(dual->state(), ConnectionState::Disconnected);
  EXPECT_EQ(dual->send(Channel::Pen, Order::Unordered, kPen), std::unexpected(SendError::NotReady));
  EXPECT_EQ(dual->receive(Channel::Pen), std::nullopt);
}

}  // namespace
