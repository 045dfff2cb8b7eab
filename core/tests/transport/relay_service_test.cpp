// The relay transport against the test service's real UDP relay on
// loopback: two clients exchanging events on every channel, and every
// refusal path driven by the relay's fault switches.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/zlib.h"
#include "testkit/test_service.h"
#include "transport/fake_relay.h"
#include "transport/relay.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::kit::VirtualClock;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::EventMessage;
using quro_core::transport::Order;
using quro_test::eventually;
namespace relay = quro_core::transport::relay;

class RelayServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new quro_test::TestService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override { set_faults(json::object()); }
  void TearDown() override { set_faults(json::object()); }

  static json post(const std::string& path, const json& body, int expected_status) {
    httplib::Client http("127.0.0.1", service_->port());
    auto answer = http.Post(path, body.dump(), "application/json");
    if (!answer) throw std::runtime_error("no answer from " + path);
    EXPECT_EQ(answer->status, expected_status) << path << ": " << answer->body;
    return answer->body.empty() ? json() : json::parse(answer->body);
  }

  static void set_faults(const json& faults) { post("/_test/relay/faults", faults, 204); }

  // One of the relay's counters. The relay answers a datagram before it
  // counts it, so on loopback a counted answer is already in the peer's socket.
  static std::uint64_t relay_count(const char* name) {
    httplib::Client http("127.0.0.1", service_->port());
    auto answer = http.Get("/_test/relay");
    if (!answer || answer->status != 200) throw std::runtime_error("GET /_test/relay failed");
    return json::parse(answer->body).at(name).get<std::uint64_t>();
  }
  static std::uint64_t data_taken() { return relay_count("dataTaken"); }

  // A grant of `user` in this test's own session.
  relay::RelayGrant grant_for(const std::string& user, std::string session = "", bool teacher = false) {
    if (session.empty()) session = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    json issued = post("/_test/relay/tickets", {{"session", session}, {"user", user}, {"teacher", teacher}}, 201);
    relay::RelayGrant grant;
    grant.address = *quro_core::transport::SocketAddress::parse(issued["address"].get<std::string>());
    grant.ticket = *quro_core::kit::base64_decode(issued["ticket"].get<std::string>());
    std::string key = *quro_core::kit::base64_decode(issued["key"].get<std::string>());
    std::copy(key.begin(), key.end(), grant.key.begin());
    return grant;
  }

  std::shared_ptr<relay::RelayEvents> connect(const std::string& user, std::string session = "", bool teacher = false) {
    auto created = relay::RelayEvents::create(grant_for(user, std::move(session), teacher), clock_);
    if (!created) throw std::runtime_error(created.error());
    EXPECT_TRUE(eventually([&] { return (*created)->state() == ConnectionState::Connected; }));
    return *created;
  }

  // The next message of `channel`, waiting a little for the relay.
  static std::optional<EventMessage> await(relay::RelayEvents& events, Channel channel) {
    std::optional<EventMessage> message;
    eventually([&] { return (message = events.receive(channel)).has_value(); });
    return message;
  }

  static quro_test::TestService* service_;
  VirtualClock clock_;
};

quro_test::TestService* RelayServiceTest::service_ = nullptr;

std::string payload_for(Channel channel, char fill) {
  switch (channel) {
    case Channel::Ink: return std::string(300, fill);
    case Channel::Pdf: return std::string(136, fill);
    case Channel::Frames: return std::string(910, fill);
    case Channel::Text: return std::string(135, fill);
    case Channel::Pen: return std::string(57, fill);
  }
  return {};
}

TEST_F(RelayServiceTest, TwoClientsExchangeEventsOnEveryChannel) {
  auto alice = connect("alice");
  auto bob = connect("bob");
  auto stranger = connect("carol", "another class");
  for (Channel channel : quro_core::transport::kAllChannels) {
    Order order = quro_core::transport::order_of(channel);
    ASSERT_TRUE(alice->send(channel, order, payload_for(channel, 'a')));
    ASSERT_TRUE(bob->send(channel, order, payload_for(channel, 'b')));
    EXPECT_EQ(await(*bob, channel), (EventMessage{"alice", payload_for(channel, 'a')}));
    EXPECT_EQ(await(*alice, channel), (EventMessage{"bob", payload_for(channel, 'b')}));
  }
  // Channel 2 keeps the order of many frames.
  for (int index = 0; index < 200; ++index) {
    ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, "frame " + std::to_string(index)));
  }
  for (int index = 0; index < 200; ++index) {
    auto message = await(*bob, Channel::Frames);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->payload, "frame " + std::to_string(index));
  }
  // Nothing came back to a sender or reached another class: a marker sent
  // on every channel once everything above was relayed must be the first
  // thing alice and the stranger read there.
  auto neighbour = connect("dan", "another class");
  for (Channel channel : quro_core::transport::kAllChannels) {
    Order order = quro_core::transport::order_of(channel);
    const std::string marker = payload_for(channel, 'm');
    ASSERT_TRUE(bob->send(channel, order, marker));
    ASSERT_TRUE(neighbour->send(channel, order, marker));
    EXPECT_EQ(await(*alice, channel), (EventMessage{"bob", marker}));
    EXPECT_EQ(await(*stranger, channel), (EventMessage{"dan", marker}));
  }
  EXPECT_EQ(bob->counters().received, 205u);
  EXPECT_EQ(bob->counters().bad_mac + bob->counters().replayed, 0u);
  EXPECT_EQ(alice->counters().sent, 205u);
}

// One Data reaches every other peer of the class, each with its own MAC
// and numbers, in the order sent, and every delivery is counted once sent.
// A burst this long makes the relay read several datagrams at once and
// send more answers than it holds for one system call.
TEST_F(RelayServiceTest, ABurstReachesEveryOtherPeerOfTheClassInOrder) {
  auto alice = connect("alice");
  std::vector<std::shared_ptr<relay::RelayEvents>> others = {connect("bob"), connect("carol"), connect("dan")};
  const std::uint64_t deliveries = relay_count("deliveries");
  const int burst = 100;
  for (int index = 0; index < burst; ++index) {
    ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, "frame " + std::to_string(index)));
  }
  for (auto& peer : others) {
    for (int index = 0; index < burst; ++index) {
      auto message = await(*peer, Channel::Frames);
      ASSERT_TRUE(message) << index;
      ASSERT_EQ(*message, (EventMessage{"alice", "frame " + std::to_string(index)}));
    }
    EXPECT_EQ(peer->counters().bad_mac + peer->counters().replayed, 0u);
  }
  EXPECT_EQ(relay_count("deliveries") - deliveries, 3u * burst);
  // Nothing came back to the sender: bob's marker is the first thing it reads.
  ASSERT_TRUE(others[0]->send(Channel::Frames, Order::Ordered, "marker"));
  EXPECT_EQ(await(*alice, Channel::Frames), (EventMessage{"bob", "marker"}));
}

struct DeliveryFaultCase {
  const char* name;
  json faults;
  // What one message from alice does at bob's end.
  std::uint64_t received;
  std::uint64_t bad_mac;
  std::uint64_t replayed;
  bool delivered;
};

TEST_F(RelayServiceTest, EveryDeliveryFaultIsRefusedAndCounted) {
  const DeliveryFaultCase cases[] = {
      {"bad MAC", {{"deliveryMac", "bad"}}, 1, 1, 0, false},
      {"repeated sequence", {{"duplicate", true}}, 2, 0, 1, true},
      {"jump ahead", {{"sequenceJump", 5000}}, 1, 0, 0, true},
      {"oversize", {{"oversize", true}}, 0, 0, 0, false},
      {"empty sender", {{"sender", "empty"}}, 1, 0, 0, false},
      {"sender not UTF-8", {{"sender", "invalid-utf8"}}, 1, 0, 0, false},
      {"all well", json::object(), 1, 0, 0, true},
  };
  auto alice = connect("alice");
  auto bob = connect("bob");
  for (const DeliveryFaultCase& test : cases) {
    SCOPED_TRACE(test.name);
    relay::RelayCounters before = bob->counters();
    std::uint64_t taken = data_taken();
    set_faults(test.faults);
    ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, test.name));
    // Switch the fault off only once the relay has handled the message, then
    // send a marker: when it arrives, the faulted delivery has been handled.
    ASSERT_TRUE(eventually([&] { return data_taken() == taken + 1; }));
    set_faults(json::object());
    ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, "marker"));
    std::vector<std::string> before_marker;
    for (;;) {
      std::optional<EventMessage> message = await(*bob, Channel::Frames);
      ASSERT_TRUE(message) << "the marker did not arrive";
      if (message->payload == "marker") break;
      EXPECT_EQ(message->sender, "alice");
      before_marker.push_back(message->payload);
    }
    EXPECT_EQ(before_marker, test.delivered ? std::vector<std::string>{test.name} : std::vector<std::string>{});
    relay::RelayCounters after = bob->counters();
    EXPECT_EQ(after.received - before.received, test.received + 1);
    EXPECT_EQ(after.bad_mac - before.bad_mac, test.bad_mac);
    EXPECT_EQ(after.replayed - before.replayed, test.replayed);
  }
}

TEST_F(RelayServiceTest, NumbersFromBeforeTheWindowStayRefusedUntilRenewal) {
  auto alice = connect("alice");
  auto bob = connect("bob");
  set_faults({{"sequenceJump", 5000}});
  ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, "ahead"));
  EXPECT_EQ(await(*bob, Channel::Frames)->payload, "ahead");
  // The relay's numbering falls 3000 back: every later delivery is older
  // than the window and must not restart it.
  set_faults({{"sequenceJump", -3000}});
  for (const char* text : {"back 1", "back 2", "back 3"}) {
    ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, text));
  }
  EXPECT_TRUE(eventually([&] {
    bob->poll();
    return bob->counters().replayed == 3;
  }));
  EXPECT_EQ(bob->receive(Channel::Frames), std::nullopt);

  // New credentials start the window over.
  bob->renew(grant_for("bob"));
  ASSERT_TRUE(eventually([&] { return bob->state() == ConnectionState::Connected; }));
  ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, "fresh"));
  EXPECT_EQ(await(*bob, Channel::Frames)->payload, "fresh");
}

// A client that renews its ticket while the class goes on: what the relay
// sent it under the old ticket before the new registration came (here a
// whole burst, still in its socket) is taken, in order, and so is what
// follows under the new one.
TEST_F(RelayServiceTest, ARenewalLosesNothingTheRelaySentUnderTheOldTicket) {
  auto alice = connect("alice");
  auto bob = connect("bob");
  const std::uint64_t deliveries = relay_count("deliveries");
  const int burst = 20;
  for (int index = 0; index < burst; ++index) {
    ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, "before " + std::to_string(index)));
  }
  ASSERT_TRUE(eventually([&] { return relay_count("deliveries") - deliveries == burst; }));

  const std::uint64_t received = bob->counters().received;
  bob->renew(grant_for("bob"));
  ASSERT_TRUE(eventually([&] { return bob->state() == ConnectionState::Connected; }));
  ASSERT_TRUE(alice->send(Channel::Frames, Order::Ordered, "after"));
  ASSERT_TRUE(eventually([&] {
    bob->poll();
    return bob->counters().received - received == burst + 1;
  }));
  EXPECT_EQ(bob->counters().bad_mac + bob->counters().replayed, 0u);
  std::vector<std::string> taken;
  while (auto message = bob->receive(Channel::Frames)) taken.push_back(message->sender + ": " + message->payload);
  std::vector<std::string> sent;
  for (int index = 0; index < burst; ++index) sent.push_back("alice: before " + std::to_string(index));
  sent.push_back("alice: after");
  EXPECT_EQ(taken, sent);
}

TEST_F(RelayServiceTest, MalformedOrMissingConfirmationsNeverRegister) {
  for (const char* fault : {"long", "wrong-ticket", "silent"}) {
    SCOPED_TRACE(fault);
    set_faults({{"registered", fault}});
    std::uint64_t registrations = relay_count("registrations");
    auto created = relay::RelayEvents::create(grant_for("dave"), clock_);
    ASSERT_TRUE(created);
    auto& events = **created;
    // Once the relay has counted the registration its faulty answer (if any)
    // is waiting in the client's socket: one poll reads it.
    ASSERT_TRUE(eventually([&] { return relay_count("registrations") > registrations; }));
    events.poll();
    EXPECT_EQ(events.state(), ConnectionState::Connecting);
    EXPECT_EQ(events.send(Channel::Frames, Order::Ordered, "x"),
              std::unexpected(quro_core::transport::SendError::NotReady));
    // Once the relay behaves, the next retry registers.
    set_faults(json::object());
    clock_.advance(1s);
    EXPECT_TRUE(eventually([&] { return events.state() == ConnectionState::Connected; }));
  }
}

// One realtime message as a single ordered-channel frame ("QCE1", message
// id, chunk 0 of 1, the zlib-compressed JSON).
std::string relay_frame_of(const json& message, char id) {
  std::string frame = "QCE1" + std::string(16, id);
  frame.append({0, 0, 0, 0, 0, 0, 0, 1});
  frame.append(*quro_core::kit::zlib::compress_fast(message.dump(), 4096));
  return frame;
}

json relay_message_in(const EventMessage& message) {
  return json::parse(*quro_core::kit::zlib::inflate_capped(std::string_view(message.payload).substr(28), 1 << 20));
}

TEST_F(RelayServiceTest, TheRefuseSwitchAnswersAStudentsProposalInTheTeachersName) {
  auto teacher = connect("teacher", "", true);
  auto student = connect("0b7e9d4e22224c559a3b1f0f2a6c7d01");
  post("/_test/relay/faults", {{"refuse", {{"pathPrefix", "ink/batch"}, {"error", "未知对象操作"}, {"times", 1}}}}, 204);
  const json envelope = {{"room", {{"id", "r"}}}, {"epoch", "e"}, {"term", 2}};
  auto proposal = [&](const char* id, const char* path) {
    json message = {{"type", "proposal"}, {"id", id}, {"path", path}, {"body", json::object()}, {"base", 3}};
    message.update(envelope);
    return message;
  };
  ASSERT_TRUE(student->send(Channel::Frames, Order::Ordered, relay_frame_of(proposal("p1", "ink/batch"), 'a')));
  auto answer = await(*student, Channel::Frames);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sender, "teacher");
  EXPECT_EQ(relay_message_in(*answer).dump(),
            R"({"author":"0b7e9d4e-2222-4c55-9a3b-1f0f2a6c7d01","epoch":"e","error":"未知对象操作","id":"p1","room":{"id":"r"},"term":2,"type":"reject"})");
  // Other paths, the teacher's own messages and proposals past the count pass.
  ASSERT_TRUE(student->send(Channel::Frames, Order::Ordered, relay_frame_of(proposal("p2", "ink"), 'b')));
  ASSERT_TRUE(student->send(Channel::Frames, Order::Ordered, relay_frame_of(proposal("p3", "ink/batch"), 'c')));
  auto first = await(*teacher, Channel::Frames);
  auto second = await(*teacher, Channel::Frames);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(relay_message_in(*first)["id"], "p2") << "the refused proposal never reached the teacher";
  EXPECT_EQ(relay_message_in(*second)["id"], "p3");
  ASSERT_TRUE(teacher->send(Channel::Frames, Order::Ordered, relay_frame_of(proposal("p4", "ink/batch"), 'd')));
  auto passed = await(*student, Channel::Frames);
  ASSERT_TRUE(passed);
  EXPECT_EQ(relay_message_in(*passed)["id"], "p4");
}

TEST_F(RelayServiceTest, ControlRoutesRefuseBadBodies) {
  post("/_test/relay/faults", {{"refuse", {{"error", "x"}}}}, 400);
  post("/_test/relay/faults", {{"registered", "sometimes"}}, 400);
  post("/_test/relay/faults", {{"duplicate", "yes"}}, 400);
  post("/_test/relay/tickets", {{"session", "s"}}, 400);
  post("/_test/relay/tickets", {{"session", "s"}, {"user", ""}}, 400);
  httplib::Client http("127.0.0.1", service_->port());
  auto answer = http.Get("/_test/relay");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(json::parse(answer->body).contains("address"));
}

}  // namespace
