// The in-memory event pair and the bounded wait of the core's service
// checks, over two real room connections of the local test service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/checks/memory_events.h"
#include "control/room/connection.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/thread_keeper.h"
#include "testkit/classroom_control.h"
#include "testkit/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::checks::memory_pair;
using quro_core::control::checks::MemoryEvents;
using quro_core::control::checks::MemoryInbox;
using quro_core::control::checks::RoomPumps;
using quro_core::control::checks::wait_room;
using quro_core::control::room::Connection;
using quro_core::control::room::State;
using quro_core::transport::Channel;
using quro_core::transport::Order;

// Makes a new random v4 UUID on each call, so the lesson, device and message ids built from it do
// not meet ids left by another test or an earlier run.
std::string memory_test_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

TEST(MemoryEvents, EachChannelAndDirectionKeepsItsOwnOrderAndSizeLimit) {
  auto first_inbox = std::make_shared<MemoryInbox>();
  auto second_inbox = std::make_shared<MemoryInbox>();
  // The inboxes are handed over crossed: each end names its own inbox first and its peer's second.
  // A send by first therefore lands in second_inbox, which is the one second reads from.
  MemoryEvents first("first-user", first_inbox, second_inbox);
  MemoryEvents second("second-user", second_inbox, first_inbox);

  for (Channel channel : quro_core::transport::kAllChannels) {
    EXPECT_FALSE(first.receive(channel)) << "fresh pair";
    EXPECT_EQ(first.max_payload(channel, Order::Ordered), 910u);
  }
  ASSERT_TRUE(first.send(Channel::Frames, Order::Ordered, "one"));
  ASSERT_TRUE(first.send(Channel::Pen, Order::Unordered, "pen"));
  ASSERT_TRUE(first.send(Channel::Frames, Order::Ordered, "two"));
  // 910 and 911 bytes sit on both sides of the limit max_payload reported above. The refused
  // message must also leave nothing behind, which is why the fourth read of Frames below has to
  // come back empty.
  ASSERT_TRUE(first.send(Channel::Frames, Order::Ordered, std::string(910, 'x')));
  const auto refused = first.send(Channel::Frames, Order::Ordered, std::string(911, 'x'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), quro_core::transport::SendError::Size);

  // A frame reader never gets the pen pointer, and order holds per channel.
  EXPECT_EQ(second.receive(Channel::Frames), (quro_core::transport::EventMessage{"first-user", "one"}));
  EXPECT_EQ(second.receive(Channel::Frames), (quro_core::transport::EventMessage{"first-user", "two"}));
  EXPECT_EQ(second.receive(Channel::Frames)->payload.size(), 910u);
  EXPECT_FALSE(second.receive(Channel::Frames));
  // The pen message was sent between "one" and "two" but is read after all the frames, so a
  // message waiting in one channel neither blocks nor reorders another.
  EXPECT_EQ(second.receive(Channel::Pen), (quro_core::transport::EventMessage{"first-user", "pen"}));
  for (Channel channel : quro_core::transport::kAllChannels) EXPECT_FALSE(first.receive(channel));
}

TEST(MemoryEvents, AMessagePutInAnInboxIsToldToItsReaderOnceReadable) {
  auto first_inbox = std::make_shared<MemoryInbox>();
  auto second_inbox = std::make_shared<MemoryInbox>();
  MemoryEvents first("first-user", first_inbox, second_inbox);
  MemoryEvents second("second-user", second_inbox, first_inbox);
  std::vector<std::string> seen;
  int first_told = 0;
  // The callback reads the inbox itself, so the message has to be in place before the reader is
  // told. If the telling came first, receive would find nothing and seen would miss an entry. As
  // seen is checked without any wait, the telling must also be done by the time send returns.
  second.on_arrival([&] {
    if (auto message = second.receive(Channel::Pen)) seen.push_back(message->payload);
  });
  first.on_arrival([&] { ++first_told; });
  ASSERT_TRUE(first.send(Channel::Pen, Order::Unordered, "a"));
  ASSERT_TRUE(first.send(Channel::Pen, Order::Unordered, "b"));
  // A message refused for its size never reaches the inbox, so it must not tell the reader either:
  // seen stays at "a" and "b".
  EXPECT_FALSE(first.send(Channel::Pen, Order::Unordered, std::string(911, 'x')));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first_told, 0) << "own sends are not arrivals";
  // An empty function takes the callback away. The next message, "c", then stays in the inbox
  // until it is read directly.
  second.on_arrival({});
  ASSERT_TRUE(first.send(Channel::Pen, Order::Unordered, "c"));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(second.receive(Channel::Pen)->payload, "c");
}

TEST(MemoryEvents, ARoomStateWithoutItsOwnBindingIsAFailureNotAStop) {
  State state;
  state.participant = {{"id", "p-1"}};
  // The four rooms have no media plan, bindings that are a text, a binding for somebody else only,
  // and an own binding whose vendorUserId is a number. Each must give the same error as a value,
  // not throw from a JSON access.
  for (const ordered_json& room : {ordered_json::object(),
                                   ordered_json{{"mediaPlan", {{"bindings", "none"}}}},
                                   ordered_json{{"mediaPlan", {{"bindings", {{{"participantId", "p-2"}, {"vendorUserId", "v"}}}}}}},
                                   ordered_json{{"mediaPlan", {{"bindings", {{{"participantId", "p-1"}, {"vendorUserId", 7}}}}}}}}) {
    state.room = room;
    const auto id = quro_core::control::checks::media_user_id(state);
    ASSERT_FALSE(id) << room.dump();
    EXPECT_EQ(id.error(), "课堂媒体计划缺少本人绑定");
  }
  state.room = {{"mediaPlan", {{"bindings", {{{"participantId", "p-1"}, {"vendorUserId", "v-1"}}}}}}};
  EXPECT_EQ(quro_core::control::checks::media_user_id(state).value(), "v-1");
}

class WaitRoomTest : public quro_test::ServiceFixture {
 protected:
  // Runs after the test body, when the connections held in its locals are already gone, so what
  // the thread keeper still holds is joined before the next test starts.
  void TearDown() override { quro_core::realtime::keeper::join_all(); }

  // Both ends share the fixture's tenant and lesson and so meet in one class. The device id is new
  // on each call, so the two opens never look like one device.
  quro_core::Result<Connection> open(quro_core::control::room::Absent absent) {
    return Connection::open(signed_in(), tenant_, lesson_, absent, "device-" + memory_test_id(),
                            quro_core::control::room::Seats::Tutoring, quro_core::control::room::OtherDevice::Keep);
  }

  std::string tenant_ = quro_test::new_tenant();
  std::string lesson_ = memory_test_id();
};

TEST_F(WaitRoomTest, PumpsBothConnectionsUntilTheConditionHoldsOrTimesOut) {
  // The teacher opens first, with Absent::Create, so the lesson has its class by the time the
  // student, who only waits for a teacher, opens.
  auto teacher = open(quro_core::control::room::Absent::Create);
  ASSERT_TRUE(teacher) << teacher.error();
  auto student = open(quro_core::control::room::Absent::WaitForTeacher);
  ASSERT_TRUE(student) << student.error();
  auto pair = memory_pair(*teacher, *student);
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_NE(pair->first.sender(), pair->second.sender());
  const RoomPumps pumps{*teacher, *student, pair->first, pair->second};

  // A condition that holds at once: one round, no pause.
  quro_core::kit::VirtualClock pauses;
  const auto started = pauses.now();
  int reads = 0;
  // The condition is true on its first call and counts itself. The clock is virtual, so a wrong
  // pause would show as 2 s on it without slowing the test.
  auto at_once = wait_room(*student, pumps, [&](const State&) { return ++reads > 0; },
                           {.rounds = 300, .pause = 2s, .clock = &pauses});
  ASSERT_TRUE(at_once);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(pauses.now(), started);

  // The teacher's chat reaches the student only through the pumped pair.
  const std::string message = memory_test_id();
  ASSERT_TRUE(teacher->command("chat.send", {{"messageId", message},
                                             {"audience", {{"kind", "room"}, {"participantIds", ordered_json::array()}}},
                                             {"text", "请看第二页"},
                                             {"attachmentIds", ordered_json::array()}}));
  // The message id is random, so only the command just sent can satisfy this condition. No limits
  // are passed, so wait_room's defaults apply.
  auto seen = wait_room(*student, pumps, [&](const State& state) {
    return quro_core::control::checks::has_message(state, message);
  });
  ASSERT_TRUE(seen) << seen.error();

  // A condition that never holds ends with the watched state's status and
  // (empty) error.
  reads = 0;
  const auto before_never = pauses.now();
  auto never = wait_room(*teacher, pumps, [&](const State&) { ++reads; return false; },
                         {.rounds = 3, .pause = 10ms, .clock = &pauses});
  ASSERT_FALSE(never);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(pauses.now() - before_never, 30ms);  // a pause after each round
  EXPECT_EQ(never.error(), "课堂测试超时: " + quro_core::control::checks::session_status(teacher->state()) + " / ");
  // Without this the text comparison above would also pass if the status were empty on both sides.
  EXPECT_FALSE(quro_core::control::checks::session_status(teacher->state()).empty());
}

}  // namespace
