// The TRTC event transport: its state from the call's phase, the channel
// rules on both directions, the shared one-second budget, and the paired
// in-process host with the native host's rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "transport/paired_messages.h"
#include "transport/trtc.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::kit::VirtualClock;
using quro_core::transport::Channel;
using quro_core::transport::ConnectionState;
using quro_core::transport::EventMessage;
using quro_core::transport::Order;
using quro_core::transport::SendError;
using quro_core::transport::trtc::CustomMessages;
using quro_core::transport::trtc::PairedMessages;
using quro_core::transport::trtc::TrtcEvents;

// Comparing a send result with one of these holds only when the result carries that very error, so
// a success or a different refusal fails the check.
const auto kNotReady = std::unexpected(SendError::NotReady);
const auto kFailed = std::unexpected(SendError::Failed);
const auto kSize = std::unexpected(SendError::Size);

// A host that sends everything it is given, so the budget alone decides.
class RecordingHost final : public CustomMessages {
 public:
  // Tests assign status_ between calls, and the next send or state call on the transport must go
  // by the new value.
  json status() override { return status_; }
  // The call is recorded before the answer is given, so sent counts what reached the host,
  // including what it then refuses while accept is false.
  bool send(std::uint32_t command, std::string_view payload) override {
    sent.emplace_back(command, std::string(payload));
    return accept;
  }
  std::optional<EventMessage> read(std::uint32_t) override { return std::nullopt; }

  // The inner pair makes this the object {"phase": 2}, the in-call phase that sending needs, so a
  // test that leaves it alone starts connected.
  json status_ = json{{"phase", 2}};
  bool accept = true;
  std::vector<std::pair<std::uint32_t, std::string>> sent;
};

// GoogleTest builds a new fixture for each test, so every test starts with an empty budget. The
// transport comes last because it is constructed from the host and the clock.
class TrtcBudgetTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  VirtualClock clock_;
  TrtcEvents events_{host_, clock_};
};

// The 28 sends fall at 0, 10, ... 270 ms. Together they are 28 * 135 = 3780 bytes, well under the
// 7000 byte limit, so only the number of sends can cause the refusals here.
TEST_F(TrtcBudgetTest, AtMost28SendsInAnyRollingSecond) {
  const std::string text(135, 't');
  ASSERT_TRUE(events_.send(Channel::Text, Order::Unordered, text));
  for (int index = 1; index < 28; ++index) {
    clock_.advance(10ms);
    ASSERT_TRUE(events_.send(Channel::Text, Order::Unordered, text)) << index;
  }
  EXPECT_EQ(events_.send(Channel::Text, Order::Unordered, text), kFailed);
  // The first send leaves the log exactly one second after it was made.
  clock_.advance(1s - 270ms - 1ms);
  // The clock stands at 270 + 1000 - 270 - 1 = 999 ms, and the send made at 0 ms still counts.
  EXPECT_EQ(events_.send(Channel::Text, Order::Unordered, text), kFailed);
  clock_.advance(1ms);
  // At 1000 ms only the first send has left the window. The one from 10 ms still counts, so this
  // send fills the budget again.
  EXPECT_TRUE(events_.send(Channel::Text, Order::Unordered, text));
  // 28 sends and the one after the wait: the two refused by the budget never reached the host.
  EXPECT_EQ(host_->sent.size(), 29u);
  EXPECT_EQ(host_->sent.front().first, 6u);
}

// The clock stands still, so everything here falls into one window. Frames and other channels add
// to the same byte total but are held to different ceilings, 15000 and 7000.
TEST_F(TrtcBudgetTest, BytesAreSharedWithMoreRoomForFrames) {
  const std::string big(910, 'b');
  for (int index = 0; index < 7; ++index) ASSERT_TRUE(events_.send(Channel::Ink, Order::Unordered, big));
  EXPECT_EQ(events_.send(Channel::Ink, Order::Unordered, big), kFailed);  // 7280 > 7000
  // Frames may bring the total up to 15000: 6370 + 9 * 910 = 14560.
  for (int index = 0; index < 9; ++index) ASSERT_TRUE(events_.send(Channel::Frames, Order::Ordered, big));
  // 14560 + 910 = 15470 would pass the frames' ceiling.
  EXPECT_EQ(events_.send(Channel::Frames, Order::Ordered, big), kFailed);
  // 14560 + 118 = 14678 is below 15000, yet ink is refused: its ceiling of 7000 is measured
  // against the shared total, frames included.
  EXPECT_EQ(events_.send(Channel::Ink, Order::Unordered, std::string(118, 'i')), kFailed);
  EXPECT_TRUE(events_.send(Channel::Frames, Order::Ordered, std::string(440, 'f')));  // exactly 15000
  // Only 17 sends have gone out, so it is the bytes and not the count of 28 that refuse this
  // single byte.
  EXPECT_EQ(events_.send(Channel::Frames, Order::Ordered, "f"), kFailed);
}

// 16 * 910 = 14560 bytes fit and a seventeenth frame would make 15470. The total is then also far
// above the 7000 that ink may reach.
TEST_F(TrtcBudgetTest, SixteenFullFramesThenNothingElseThatSecond) {
  const std::string big(910, 'b');
  for (int index = 0; index < 16; ++index) ASSERT_TRUE(events_.send(Channel::Frames, Order::Ordered, big));
  EXPECT_EQ(events_.send(Channel::Frames, Order::Ordered, big), kFailed);
  EXPECT_EQ(events_.send(Channel::Ink, Order::Unordered, std::string(118, 'i')), kFailed);
  // All sixteen frames were sent at the same instant, so they leave the window together and the
  // whole budget is back.
  clock_.advance(1s);
  EXPECT_TRUE(events_.send(Channel::Ink, Order::Unordered, std::string(118, 'i')));
}

// A refusal by the host and one by the budget both read as Failed, so the loop alone proves
// little. The proof is the sixteen full frames afterwards: had the 40 attempts been charged, by
// count or by bytes, none of them would go.
TEST_F(TrtcBudgetTest, RefusedSendsUseNoBudget) {
  host_->accept = false;
  for (int index = 0; index < 40; ++index) {
    ASSERT_EQ(events_.send(Channel::Frames, Order::Ordered, std::string(910, 'f')), kFailed);
  }
  host_->accept = true;
  for (int index = 0; index < 16; ++index) ASSERT_TRUE(events_.send(Channel::Frames, Order::Ordered, std::string(910, 'f')));
}

// Each step breaks one condition while the others hold, or breaks two to show which error wins.
TEST_F(TrtcBudgetTest, RulesComeFirstThenEnabledThenPhase) {
  EXPECT_EQ(events_.send(Channel::Pdf, Order::Unordered, std::string(100, 'p')), kSize);
  // The length is right for this channel, so only the order can be at fault.
  EXPECT_EQ(events_.send(Channel::Pdf, Order::Ordered, std::string(136, 'p')),
            std::unexpected(SendError::Ordering));
  // With the transport disabled a wrong length still gives Size, so the channel rules are checked
  // before readiness. Only a message that passes them gets NotReady.
  events_.set_enabled(false);
  EXPECT_EQ(events_.send(Channel::Pdf, Order::Unordered, std::string(100, 'p')), kSize);
  EXPECT_EQ(events_.send(Channel::Pdf, Order::Unordered, std::string(136, 'p')), kNotReady);
  events_.set_enabled(true);
  host_->status_ = json{{"phase", 1}};
  EXPECT_EQ(events_.send(Channel::Pdf, Order::Unordered, std::string(136, 'p')), kNotReady);
  // The JSON library compares 2.0 equal to 2, so the transport has to look at the number's type as
  // well as its value to refuse this.
  host_->status_ = json{{"phase", 2.0}};
  EXPECT_EQ(events_.send(Channel::Pdf, Order::Unordered, std::string(136, 'p')), kNotReady);
  host_->status_ = json{{"phase", 2}};
  EXPECT_TRUE(events_.send(Channel::Pdf, Order::Unordered, std::string(136, 'p')));
  // None of the refusals above got as far as the host.
  EXPECT_TRUE(host_->sent.size() == 1);
}

TEST_F(TrtcBudgetTest, StateFollowsThePhase) {
  struct Case {
    json status;
    ConnectionState state;
  };
  // Phases 0 to 4 have a state each. Any other number, a value that is not an integer, a missing
  // key or a status that is no object reads as Failed. The null case uses parentheses because
  // braces could build an array holding null.
  const Case cases[] = {
      {json{{"phase", 0}}, ConnectionState::Disconnected},
      {json{{"phase", 1}}, ConnectionState::Connecting},
      {json{{"phase", 2}}, ConnectionState::Connected},
      {json{{"phase", 3}}, ConnectionState::Disconnecting},
      {json{{"phase", 4}}, ConnectionState::Failed},
      {json{{"phase", 7}}, ConnectionState::Failed},
      {json{{"phase", -1}}, ConnectionState::Failed},
      {json{{"phase", 2.0}}, ConnectionState::Failed},
      {json{{"phase", "2"}}, ConnectionState::Failed},
      {json{{"other", 2}}, ConnectionState::Failed},
      {json(nullptr), ConnectionState::Failed},
  };
  for (const Case& test : cases) {
    host_->status_ = test.status;
    EXPECT_EQ(events_.state(), test.state) << test.status.dump();
  }
  host_->status_ = json{{"phase", 2}};
  // Being disabled outranks the phase: the host still reports 2.
  events_.set_enabled(false);
  EXPECT_EQ(events_.state(), ConnectionState::Disconnected);
}

TEST_F(TrtcBudgetTest, LargestPayloadsFollowTheChannelTable) {
  EXPECT_EQ(events_.max_payload(Channel::Ink, Order::Unordered), 910u);
  // Pdf messages have one permitted length, so the largest is also the smallest: 100 bytes gave
  // Size above.
  EXPECT_EQ(events_.max_payload(Channel::Pdf, Order::Unordered), 136u);
  EXPECT_EQ(events_.max_payload(Channel::Frames, Order::Ordered), 910u);
  EXPECT_EQ(events_.max_payload(Channel::Pen, Order::Unordered), 57u);
  // A channel paired with an order it does not allow has no largest payload at all, which is told
  // apart from a size of 0.
  EXPECT_EQ(events_.max_payload(Channel::Frames, Order::Unordered), std::nullopt);
}

// Two transports over the paired hosts, both in the room.
class TrtcPairTest : public ::testing::Test {
 protected:
  // Sending and receiving both need phase 2, so without this every send would end in NotReady.
  void SetUp() override {
    teacher_host_->set_phase(2);
    student_host_->set_phase(2);
  }

  // The order of these members matters: the pair takes the clock, the two host pointers are copied
  // out of the pair, and the transports are built from those. Both sides share one clock, so a
  // single advance moves the budgets and the hosts' timing together.
  VirtualClock clock_;
  std::pair<std::shared_ptr<PairedMessages>, std::shared_ptr<PairedMessages>> hosts_ =
      PairedMessages::pair("teacher-1", "student-2", clock_);
  std::shared_ptr<PairedMessages> teacher_host_ = hosts_.first;
  std::shared_ptr<PairedMessages> student_host_ = hosts_.second;
  TrtcEvents teacher_{teacher_host_, clock_};
  TrtcEvents student_{student_host_, clock_};
};

// Frames come out in the order sent, and each channel is read on its own. The sender finds nothing
// in its own inbox.
TEST_F(TrtcPairTest, MessagesCrossWithTheSendersId) {
  ASSERT_TRUE(teacher_.send(Channel::Pen, Order::Unordered, std::string(57, 'p')));
  ASSERT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "one"));
  ASSERT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "two"));
  EXPECT_EQ(student_.receive(Channel::Pen), (EventMessage{"teacher-1", std::string(57, 'p')}));
  EXPECT_EQ(student_.receive(Channel::Frames)->payload, "one");
  EXPECT_EQ(student_.receive(Channel::Frames)->payload, "two");
  EXPECT_EQ(student_.receive(Channel::Frames), std::nullopt);
  EXPECT_EQ(teacher_.receive(Channel::Frames), std::nullopt);
}

// Far fewer than 28 messages are sent, so the refusal comes from the host's 75 ms spacing and not
// from the transport's budget.
TEST_F(TrtcPairTest, TheHostsRepeatRuleRefusesQuickUnreliableSends) {
  const std::string pen(57, 'p');
  ASSERT_TRUE(teacher_.send(Channel::Pen, Order::Unordered, pen));
  clock_.advance(74ms);
  EXPECT_EQ(teacher_.send(Channel::Pen, Order::Unordered, pen), kFailed);
  // Another command id has its own timing, and frames are not limited.
  EXPECT_TRUE(teacher_.send(Channel::Ink, Order::Unordered, std::string(118, 'i')));
  EXPECT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "a"));
  EXPECT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "b"));
  // The refused attempt at 74 ms was not recorded, so 75 ms after the first
  // the next one goes.
  clock_.advance(1ms);
  EXPECT_TRUE(teacher_.send(Channel::Pen, Order::Unordered, pen));
  // One pen, one ink, two frames and the second pen; the refused pen is not counted.
  EXPECT_EQ(teacher_host_->sent_count(), 5u);
}

TEST_F(TrtcPairTest, ReceivingNeedsTheRoomAndTheChannelRules) {
  // A misbehaving peer's messages that break the rules are dropped one per call.
  student_host_->inject(4, std::string(100, 'x'));
  // The first message is too short for its channel and the second is valid. The first receive
  // returns nothing although a good message waits behind, so an empty result does not prove an
  // empty inbox.
  student_host_->inject(4, std::string(136, 'v'));
  EXPECT_EQ(student_.receive(Channel::Pdf), std::nullopt);
  EXPECT_EQ(student_.receive(Channel::Pdf), (EventMessage{"teacher-1", std::string(136, 'v')}));

  ASSERT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "waiting"));
  // Leaving phase 2, or being disabled, hides a filed message without losing it: it is still there
  // once both conditions hold again.
  student_host_->set_phase(3);
  EXPECT_EQ(student_.receive(Channel::Frames), std::nullopt);
  student_host_->set_phase(2);
  student_.set_enabled(false);
  EXPECT_EQ(student_.receive(Channel::Frames), std::nullopt);
  student_.set_enabled(true);
  EXPECT_EQ(student_.receive(Channel::Frames)->payload, "waiting");
}

TEST_F(TrtcPairTest, NothingIsSentOrDeliveredOutsideTheRoom) {
  teacher_host_->set_phase(1);
  EXPECT_EQ(teacher_.send(Channel::Frames, Order::Ordered, "x"), kNotReady);
  EXPECT_EQ(teacher_host_->sent_count(), 0u);
  teacher_host_->set_phase(2);
  // A successful send means that the sender's host took the message, not that anyone received it.
  // Nothing is kept for a peer that enters later.
  student_host_->set_phase(1);
  // Sent into the call, but the student is not there to get it.
  EXPECT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "lost"));
  student_host_->set_phase(2);
  EXPECT_EQ(student_.receive(Channel::Frames), std::nullopt);
}

TEST_F(TrtcPairTest, EachFiledMessageIsToldToTheReceiversArrivalFunctionAfterFiling) {
  int told = 0;
  std::optional<EventMessage> seen;
  // What the function sees is already readable: a reader may take it there.
  student_.on_arrival([&] {
    ++told;
    seen = student_.receive(Channel::Frames);
  });
  ASSERT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "one"));
  // No waiting is needed: the function has already run by the time send returns.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(seen, (EventMessage{"teacher-1", "one"}));
  // The sender's own function hears nothing of its own sends.
  int teacher_told = 0;
  teacher_.on_arrival([&] { ++teacher_told; });
  ASSERT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "two"));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(teacher_told, 0);
  // A misbehaving peer's message is filed too, and told.
  student_host_->inject(4, std::string(136, 'v'));
  EXPECT_EQ(told, 3);
}

TEST_F(TrtcPairTest, NothingIsToldOfWhatIsNotFiledOrOnceTheFunctionIsCleared) {
  int told = 0;
  student_.on_arrival([&] { ++told; });
  // Refused by the host's rules, or lost outside the room: nothing filed.
  EXPECT_FALSE(teacher_.send(Channel::Pen, Order::Unordered, std::string(56, 'p')));
  student_host_->set_phase(1);
  EXPECT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "lost"));
  student_host_->set_phase(2);
  EXPECT_EQ(told, 0);
  // A full inbox drops the message and says nothing.
  for (std::size_t i = 0; i < PairedMessages::kInboxCapacity; ++i) student_host_->inject(5, "x");
  EXPECT_EQ(told, static_cast<int>(PairedMessages::kInboxCapacity));
  student_host_->inject(5, "dropped");
  EXPECT_EQ(told, static_cast<int>(PairedMessages::kInboxCapacity));
  student_.on_arrival({});
  // The inbox is full at this point. Without emptying it the next message would be dropped, and
  // the silence would say nothing about the cleared function.
  while (student_.receive(Channel::Frames)) {
  }
  ASSERT_TRUE(teacher_.send(Channel::Frames, Order::Ordered, "quiet"));
  EXPECT_EQ(told, static_cast<int>(PairedMessages::kInboxCapacity));
  EXPECT_EQ(student_.receive(Channel::Frames)->payload, "quiet");
}

struct HostSendCase {
  std::uint32_t command;
  std::size_t length;
  bool sent;
};

TEST(PairedMessages, KeepsTheHostsSizeRules) {
  // The rows sit on both sides of each limit. Command 5 takes 1 to 910 bytes, 3 takes 118 to 910,
  // 4 exactly 136 and 7 exactly 57; 6 starts at 135 and refuses 911. Commands 2 and 8 are refused
  // at a length that others accept.
  const HostSendCase cases[] = {
      {5, 1, true},    {5, 910, true},   {5, 0, false},   {5, 911, false},
      {3, 117, false}, {3, 118, true},   {3, 910, true},  {3, 911, false},
      {4, 135, false}, {4, 136, true},   {4, 137, false},
      {6, 134, false}, {6, 135, true},   {6, 911, false},
      {7, 56, false},  {7, 57, true},    {7, 58, false},
      {2, 100, false}, {8, 100, false},
  };
  VirtualClock clock;
  auto [host, peer] = PairedMessages::pair("a", "b", clock);
  host->set_phase(2);
  peer->set_phase(2);
  for (const HostSendCase& test : cases) {
    // Far enough apart that the repeat rule never interferes.
    clock.advance(100ms);
    EXPECT_EQ(host->send(test.command, std::string(test.length, 'x')), test.sent)
        << "command " << test.command << " length " << test.length;
  }
}

TEST(PairedMessages, ReadsTakeOneMessageAndRefuseOversizedOnes) {
  VirtualClock clock;
  auto [host, peer] = PairedMessages::pair("a", "b", clock);
  peer->inject(5, std::string(911, 'x'));
  peer->inject(5, "");
  peer->inject(5, "fine");
  // A refused message is still taken out: the oversized one and the empty one use up a read each,
  // and the third read reaches the valid one.
  EXPECT_EQ(peer->read(5), std::nullopt);
  EXPECT_EQ(peer->read(5), std::nullopt);
  EXPECT_EQ(peer->read(5), (EventMessage{"a", "fine"}));
  EXPECT_EQ(peer->read(5), std::nullopt);
  EXPECT_EQ(peer->read(6), std::nullopt);
}

TEST(PairedMessages, InboxesAreBounded) {
  VirtualClock clock;
  auto [host, peer] = PairedMessages::pair("a", "b", clock);
  host->set_phase(2);
  peer->set_phase(2);
  // The hosts have no budget of their own and command 5 has no spacing rule, so the clock can
  // stand still. Sends past the capacity still succeed, though the peer drops them.
  for (std::size_t index = 0; index < PairedMessages::kInboxCapacity + 10; ++index) {
    ASSERT_TRUE(host->send(5, std::to_string(index)));
  }
  std::size_t read = 0;
  while (auto message = peer->read(5)) {
    // The numbers run from 0 without a gap, so a full inbox keeps the oldest messages and loses
    // the newest.
    EXPECT_EQ(message->payload, std::to_string(read));
    ++read;
  }
  EXPECT_EQ(read, PairedMessages::kInboxCapacity);
}

}  // namespace
