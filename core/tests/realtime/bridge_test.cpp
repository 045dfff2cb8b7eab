// The bridge over a scripted transport and stand-in engine channels: the
// test holds the input channel's receiving end and the frames channel's
// sending end, on a virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "kit/clock.h"
#include "realtime/bridge_parts.h"
#include "realtime/engine.h"
#include "realtime/engine_fixture.h"
#include "realtime/handle_link.h"
#include "testkit/eventually.h"
#include "testkit/hub_transport.h"
#include "transport/channels.h"
#include "transport/fake_relay.h"
#include "transport/relay.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::realtime::Bridge;
using quro_core::realtime::Input;
using quro_core::realtime::ReceiveStatus;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
namespace realtime = quro_core::realtime;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [input_sender, input_receiver] = realtime::make_channel<Input>(realtime::kInputCapacity);
    auto [frames_sender, frames_receiver] = realtime::make_channel<std::string>(realtime::kFramesCapacity);
    input = std::move(input_receiver);
    frames = std::move(frames_sender);
    published = std::make_shared<realtime::Published>();
    auto link = std::make_shared<realtime::HandleLink>(
        realtime::HandleLink{published, std::move(input_sender), 1s});
    Bridge::Parts parts{realtime::Handle(link), std::move(frames_receiver), &clock, events.recorder(), {}, {}};
    bridge = std::make_unique<Bridge>(std::move(parts));
    transport = hub->join("me");
  }

  std::vector<Input> drain() {
    std::vector<Input> inputs;
    for (;;) {
      auto taken = input.try_receive();
      if (taken.status != ReceiveStatus::Value) return inputs;
      inputs.push_back(std::move(*taken.value));
    }
  }

  template <class Kind>
  static std::size_t count(const std::vector<Input>& inputs) {
    return static_cast<std::size_t>(std::count_if(inputs.begin(), inputs.end(), [](const Input& item) {
      return std::holds_alternative<Kind>(item);
    }));
  }

  static std::vector<realtime::Received> frames_in(std::vector<Input> inputs) {
    std::vector<realtime::Received> received;
    for (Input& item : inputs) {
      if (auto* frame = std::get_if<realtime::Received>(&item)) received.push_back(std::move(*frame));
    }
    return received;
  }

  void queue_frame(std::string frame) {
    ASSERT_EQ(frames.try_send(std::move(frame)), realtime::SendStatus::Sent);
  }

  void inject(int count) {
    for (int number = 0; number < count; ++number) {
      transport->inject(Channel::Frames, {"peer", "frame-" + std::to_string(number)});
    }
  }

  std::vector<std::string> sent() const { return transport->sent(Channel::Frames); }

  quro_core::kit::VirtualClock clock;
  engine_test::Events events;
  std::shared_ptr<realtime::Published> published;
  realtime::Receiver<Input> input;
  realtime::Sender<std::string> frames;
  std::unique_ptr<Bridge> bridge;
  std::shared_ptr<quro_test::Hub> hub = quro_test::Hub::create();
  std::shared_ptr<quro_test::HubTransport> transport;
};

// `sending` says whether the room should pump again soon: a frame held
// back by the pace, or one still in the channel behind the one just sent.
TEST_F(BridgeTest, SendsAreAtLeast130MillisecondsApartFromStart) {
  EXPECT_FALSE(bridge->sending());
  queue_frame("one");
  queue_frame("two");
  EXPECT_TRUE(bridge->sending());
  bridge->pump(transport.get());
  clock.advance(129ms);
  bridge->pump(transport.get());
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(bridge->sending());

  clock.advance(1ms);
  bridge->pump(transport.get());
  EXPECT_EQ(sent(), std::vector<std::string>{"one"});
  EXPECT_TRUE(bridge->sending()) << "two is still in the channel";

  clock.advance(129ms);
  bridge->pump(transport.get());
  EXPECT_EQ(sent().size(), 1u);
  clock.advance(1ms);
  bridge->pump(transport.get());
  EXPECT_EQ(sent(), (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(bridge->sending());
}

TEST_F(BridgeTest, ReadinessFollowsTheTransportWithOneReadyPerChange) {
  transport->set_state(ConnectionState::Connecting);
  inject(1);
  bridge->pump(transport.get());
  bridge->pump(transport.get());
  std::vector<Input> inputs = drain();
  EXPECT_EQ(count<realtime::Ready>(inputs), 0u);
  EXPECT_EQ(count<realtime::Received>(inputs), 0u);

  transport->set_state(ConnectionState::Connected);
  bridge->pump(transport.get());
  inputs = drain();
  ASSERT_EQ(count<realtime::Ready>(inputs), 1u);
  EXPECT_TRUE(std::get<realtime::Ready>(inputs[0]).ready);
  EXPECT_EQ(count<realtime::Received>(inputs), 1u);  // receiving starts in the same pump

  // Dropping out: one Ready false; the held frame waits for the reconnection.
  clock.advance(200ms);
  queue_frame("held");
  transport->fail_next_sends(1);
  bridge->pump(transport.get());  // takes the frame; the send fails
  transport->set_state(ConnectionState::Disconnected);
  bridge->pump(transport.get());
  bridge->pump(transport.get());
  inputs = drain();
  ASSERT_EQ(count<realtime::Ready>(inputs), 1u);
  EXPECT_FALSE(std::get<realtime::Ready>(inputs.back()).ready);
  EXPECT_TRUE(sent().empty());

  transport->set_state(ConnectionState::Connected);
  bridge->pump(transport.get());
  EXPECT_EQ(sent(), std::vector<std::string>{"held"});
}

// The room state shows the class link lost while the service's relay has
// confirmed nothing for 10 s, and back at the next confirmation; the class
// stays live throughout.
TEST_F(BridgeTest, TheRoomStateShowsARelaySilentForTenSecondsAsALostLink) {
  namespace relay = quro_core::transport::relay;
  quro_test::FakeRelay fake;
  const relay::RelayGrant grant = quro_test::test_grant(fake.address());
  auto created = relay::RelayEvents::create(grant, clock);
  ASSERT_TRUE(created) << created.error();
  std::shared_ptr<relay::RelayEvents> events = *created;
  ASSERT_TRUE(fake.next());  // the first registration
  const auto shown = [&] {
    const std::lock_guard lock(published->state_mutex);
    return std::pair(published->state.link_lost, published->state.version);
  };
  const auto confirmed = [&] {
    fake.send(relay::encode_registered(grant.ticket_id()));
    return quro_test::eventually([&] { return events->state() == ConnectionState::Connected; });
  };
  ASSERT_TRUE(confirmed());
  bridge->pump(events.get());
  const auto [lost_at_first, version] = shown();
  EXPECT_FALSE(lost_at_first);

  clock.advance(9999ms);
  bridge->pump(events.get());
  EXPECT_EQ(shown(), std::pair(false, version));
  clock.advance(1ms);
  bridge->pump(events.get());
  bridge->pump(events.get());
  EXPECT_EQ(shown(), std::pair(true, version + 1));  // once per change
  EXPECT_TRUE(published->state.live);
  EXPECT_FALSE(published->state.connected());

  ASSERT_TRUE(confirmed());
  bridge->pump(events.get());
  EXPECT_EQ(shown(), std::pair(false, version + 2));
  EXPECT_TRUE(published->state.connected());

  // A closed class keeps what it showed.
  clock.advance(10s);
  published->closed.store(true);
  bridge->pump(events.get());
  EXPECT_EQ(shown(), std::pair(false, version + 2));
}

// A link that heard nothing for seconds while it still counted as
// connected tells the engine once when it hears again, since no readiness
// change does; an input refused by a full channel is offered again, and a
// link lost again before that owes nothing.
TEST_F(BridgeTest, ALostLinkThatComesBackIsToldToTheEngineOnce) {
  const auto link_backs = [this] { return count<realtime::LinkBack>(drain()); };
  const auto fill_input = [this] {
    while (bridge->handle().link()->input.try_send(Input{realtime::Idle{}}) == realtime::SendStatus::Sent) {
    }
  };
  bridge->pump(transport.get());
  EXPECT_EQ(link_backs(), 0u) << "a link never lost is not back";

  transport->set_lost(true);
  bridge->pump(transport.get());
  EXPECT_EQ(link_backs(), 0u);
  transport->set_lost(false);
  bridge->pump(transport.get());
  bridge->pump(transport.get());
  EXPECT_EQ(link_backs(), 1u);

  transport->set_lost(true);
  bridge->pump(transport.get());
  fill_input();
  transport->set_lost(false);
  bridge->pump(transport.get());
  EXPECT_EQ(link_backs(), 0u) << "the full channel took nothing";
  bridge->pump(transport.get());
  EXPECT_EQ(link_backs(), 1u);

  // Lost again before the engine could be told: nothing is owed.
  transport->set_lost(true);
  bridge->pump(transport.get());
  fill_input();
  transport->set_lost(false);
  bridge->pump(transport.get());
  (void)drain();
  transport->set_lost(true);
  bridge->pump(transport.get());
  bridge->pump(transport.get());
  EXPECT_EQ(link_backs(), 0u);
}

// A path that opened is told to the engine once, also when the input was
// full the first time.
TEST_F(BridgeTest, APathThatOpenedIsToldToTheEngineOnce) {
  const auto opened = [this] { return count<realtime::PathOpened>(drain()); };
  bridge->pump(transport.get());
  EXPECT_EQ(opened(), 0u);
  transport->open_path();
  bridge->pump(transport.get());
  bridge->pump(transport.get());
  EXPECT_EQ(opened(), 1u);

  while (bridge->handle().link()->input.try_send(Input{realtime::Idle{}}) == realtime::SendStatus::Sent) {
  }
  transport->open_path();
  bridge->pump(transport.get());
  EXPECT_EQ(opened(), 0u) << "the full channel took nothing";
  bridge->pump(transport.get());
  EXPECT_EQ(opened(), 1u);
}

TEST_F(BridgeTest, ReadyRefusedByAFullInputIsOfferedAgain) {
  for (std::size_t count = 0; count < realtime::kInputCapacity; ++count) {
    Input idle = realtime::Idle{};
    ASSERT_EQ(bridge->handle().link()->input.try_send(std::move(idle)), realtime::SendStatus::Sent);
  }
  bridge->pump(transport.get());
  EXPECT_EQ(drain().size(), realtime::kInputCapacity);  // no Ready got in
  bridge->pump(transport.get());
  const std::vector<Input> inputs = drain();
  EXPECT_EQ(count<realtime::Ready>(inputs), 1u);
}

TEST_F(BridgeTest, ReceivesAtMost64MessagesPerPump) {
  bridge->pump(transport.get());
  (void)drain();
  inject(100);
  bridge->pump(transport.get());
  std::vector<realtime::Received> received = frames_in(drain());
  ASSERT_EQ(received.size(), 64u);
  EXPECT_EQ(received.front().sender, "peer");
  EXPECT_EQ(received.front().frame, "frame-0");
  bridge->pump(transport.get());
  received = frames_in(drain());
  ASSERT_EQ(received.size(), 36u);
  EXPECT_EQ(received.front().frame, "frame-64");
  EXPECT_EQ(received.back().frame, "frame-99");
}

// A peer that hung up reaches the engine after its last messages.
TEST_F(BridgeTest, AHangUpFollowsThePeersLastMessages) {
  bridge->pump(transport.get());
  (void)drain();
  transport->inject_departure("peer");
  inject(2);
  bridge->pump(transport.get());
  std::vector<std::string> order;
  for (const Input& item : drain()) {
    if (const auto* frame = std::get_if<realtime::Received>(&item)) order.push_back(frame->frame);
    if (const auto* gone = std::get_if<realtime::Departed>(&item)) order.push_back("gone " + gone->sender);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"frame-0", "frame-1", "gone peer"}));
  bridge->pump(transport.get());
  EXPECT_EQ(count<realtime::Departed>(drain()), 0u) << "taken once";
}

TEST_F(BridgeTest, FullInputLosesOneMessageRecordsOnceAndStillSends) {
  bridge->pump(transport.get());
  (void)drain();
  for (std::size_t count = 0; count < realtime::kInputCapacity; ++count) {
    Input idle = realtime::Idle{};
    ASSERT_EQ(bridge->handle().link()->input.try_send(std::move(idle)), realtime::SendStatus::Sent);
  }
  inject(3);
  queue_frame("due");
  clock.advance(130ms);
  bridge->pump(transport.get());
  EXPECT_EQ(events.count("event-input-overflow"), 1u);
  EXPECT_EQ(events.named("event-input-overflow")[0].data.dump(), "{}");
  EXPECT_EQ(transport->waiting(Channel::Frames), 2u);  // one lost, the rest left waiting
  EXPECT_EQ(sent(), std::vector<std::string>{"due"});
}

TEST_F(BridgeTest, IdleOnlyWhenNoFrameIsHeldOrTaken) {
  bridge->pump(transport.get());
  EXPECT_EQ(count<realtime::Idle>(drain()), 1u);

  queue_frame("one");
  bridge->pump(transport.get());  // takes the frame: no Idle
  EXPECT_EQ(count<realtime::Idle>(drain()), 0u);
  bridge->pump(transport.get());  // holds it, too early to send: no Idle
  EXPECT_EQ(count<realtime::Idle>(drain()), 0u);

  clock.advance(130ms);
  bridge->pump(transport.get());  // sends it
  EXPECT_EQ(count<realtime::Idle>(drain()), 0u);
  bridge->pump(transport.get());
  EXPECT_EQ(count<realtime::Idle>(drain()), 1u);
}

TEST_F(BridgeTest, AFailedSendIsRetriedAtTheNextPump) {
  queue_frame("one");
  clock.advance(130ms);
  transport->fail_next_sends(1);
  bridge->pump(transport.get());
  EXPECT_TRUE(sent().empty());
  clock.advance(1ms);
  bridge->pump(transport.get());
  EXPECT_EQ(sent(), std::vector<std::string>{"one"});
}

TEST_F(BridgeTest, ReportsItselfAtTheFirstPumpAndThenAfterMoreThanFiveSeconds) {
  bridge->pump(nullptr);
  ASSERT_EQ(events.count("event-pump"), 1u);
  EXPECT_EQ(events.named("event-pump")[0].data.dump(),
            R"({"transport":false,"state":"None","ready":false,"received":0,"pending":false})");

  inject(2);
  queue_frame("one");
  transport->fail_next_sends(100);
  bridge->pump(transport.get());  // Ready goes in, two received, frame held
  clock.advance(5s);
  bridge->pump(transport.get());
  EXPECT_EQ(events.count("event-pump"), 1u);  // exactly 5 s is not more

  clock.advance(1ms);
  transport->set_state(ConnectionState::Connecting);
  bridge->pump(transport.get());
  ASSERT_EQ(events.count("event-pump"), 2u);
  EXPECT_EQ(events.named("event-pump")[1].data.dump(),
            R"json({"transport":true,"state":"Some(Connecting)","ready":true,"received":2,"pending":true})json");
}

// Leaving: what the engine still handed over goes out at once, without
// the pace, until its end of the channel has gone; a frame the transport
// refuses waits, within the flush's bound.
TEST_F(BridgeTest, AFlushSendsTheEnginesLastFramesUnpaced) {
  bridge->pump(transport.get());  // ready
  queue_frame("last-words");
  queue_frame("farewell");
  frames.reset();  // the engine has finished
  bridge->flush(transport.get());
  EXPECT_EQ(sent(), (std::vector<std::string>{"last-words", "farewell"}));
  EXPECT_FALSE(bridge->sending());
  bridge->flush(nullptr);  // no transport: nothing to do
}

TEST_F(BridgeTest, DroppingTheBridgeClosesTheEngine) {
  bridge.reset();
  EXPECT_TRUE(published->closed.load());
  const std::vector<Input> inputs = drain();
  EXPECT_EQ(count<realtime::Close>(inputs), 1u);
}

}  // namespace
