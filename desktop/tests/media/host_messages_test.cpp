// Custom messages through the host: the size table, the 75 ms throttle,
// the receive queues and reading into the caller's buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "media_host_support.h"

namespace {

using desktop_testing::MediaHostTest;
using namespace std::chrono_literals;

class HostMessages : public MediaHostTest {
 protected:
  void SetUp() override { enter(); }
  std::int32_t send(std::uint32_t command, std::size_t length, char fill = 'x') {
    const std::string payload(length, fill);
    return kelu_host_send_preview(host, command, reinterpret_cast<const std::uint8_t*>(payload.data()),
                                  static_cast<std::uint32_t>(length));
  }
  void receive(const std::string& sender, std::uint32_t command, const std::string& payload) {
    cloud().deliver([=](sdk::CloudEvents& events) { events.on_custom_message(sender, command, 0, payload); });
  }
  // Reads with the desktop's buffers unless told otherwise; the sender and
  // payload read, or none.
  std::optional<std::pair<std::string, std::string>> read(std::uint32_t command, std::uint32_t sender_capacity = 513,
                                                          std::uint32_t payload_capacity = 910) {
    std::vector<char> sender(sender_capacity + 1, '\0');
    std::vector<std::uint8_t> payload(payload_capacity + 1, 0);
    const auto length = kelu_host_read_preview(host, command, sender.data(), sender_capacity, payload.data(),
                                               payload_capacity);
    if (length == 0) return std::nullopt;
    return std::pair{std::string(sender.data()), std::string(payload.begin(), payload.begin() + length)};
  }
};

TEST_F(HostMessages, SizeTableAndDeliveryKinds) {
  struct Case {
    std::uint32_t command;
    std::size_t length;
    bool sent;
  };
  const Case cases[] = {
      {3, 117, false}, {3, 118, true}, {3, 910, true}, {3, 911, false},
      {4, 135, false}, {4, 136, true}, {4, 137, false},
      {5, 0, false},   {5, 1, true},   {5, 910, true}, {5, 911, false},
      {6, 134, false}, {6, 135, true}, {6, 910, true},
      {7, 56, false},  {7, 57, true},  {7, 58, false},
      {2, 100, false}, {8, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << c.command << ", " << c.length << " bytes");
    app->advance_clock(100ms);  // no throttle between the cases
    const auto before = cloud().sent.size();
    EXPECT_EQ(send(c.command, c.length), c.sent ? 1 : 0);
    ASSERT_EQ(cloud().sent.size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(cloud().sent.back().reliable, c.command == 5);
      EXPECT_EQ(cloud().sent.back().ordered, c.command == 5);
    }
  }
  EXPECT_EQ(kelu_host_send_preview(host, 5, nullptr, 3), 0);
}

TEST_F(HostMessages, UnreliableCommandsAreThrottledEachOnItsOwn) {
  EXPECT_EQ(send(3, 200), 1);
  app->advance_clock(30ms);
  EXPECT_EQ(send(6, 200), 1) << "another command is not held back";
  app->advance_clock(44ms);
  EXPECT_EQ(send(3, 200), 0) << "74 ms after the last";
  app->advance_clock(1ms);
  EXPECT_EQ(send(3, 200), 1) << "75 ms after";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(send(5, 10), 1) << "the ordered command is never throttled";

  // A refusal by the engine also starts a new wait.
  app->advance_clock(100ms);
  cloud().accept_messages = false;
  EXPECT_EQ(send(7, 57), 0);
  cloud().accept_messages = true;
  app->advance_clock(50ms);
  EXPECT_EQ(send(7, 57), 0);
  app->advance_clock(25ms);
  EXPECT_EQ(send(7, 57), 1);
}

TEST_F(HostMessages, ReceiveQueuesKeepOrderOrTheNewest) {
  const std::string pointer_a(57, 'a'), pointer_b(57, 'b'), pointer_c(57, 'c');
  receive("bob", 7, pointer_a);
  receive("bob", 7, pointer_b);
  receive("bob", 7, pointer_c);
  receive("bob", 5, "one");
  receive("carol", 5, "two");
  receive("bob", 2, "ignored");
  receive("bob", 8, "ignored");
  receive("bob", 4, std::string(135, 'x'));
  receive(std::string(129, 'n'), 5, "long sender");
  run();
  EXPECT_EQ(read(7), (std::pair{std::string("bob"), pointer_c}));
  EXPECT_EQ(read(7), std::nullopt);
  EXPECT_EQ(read(4), std::nullopt);
  EXPECT_EQ(read(5), (std::pair{std::string("bob"), std::string("one")}));
  EXPECT_EQ(read(5), (std::pair{std::string("carol"), std::string("two")}));
  EXPECT_EQ(read(5), std::nullopt);
  // 128 UTF-16 units is the longest sender: 128 Chinese characters (384
  // bytes) are fine; 64 characters outside the basic plane take two units
  // each, so one more character is too many.
  std::string chinese, faces;
  for (int i = 0; i < 128; ++i) chinese += "中";
  for (int i = 0; i < 64; ++i) faces += "\U0001F600";
  receive(chinese, 5, "ok");
  receive(faces + "中", 5, "too long");
  run();
  EXPECT_EQ(read(5), (std::pair{chinese, std::string("ok")}));
  EXPECT_EQ(read(5), std::nullopt);
}

TEST_F(HostMessages, SmallBuffersLoseNothing) {
  receive("bob", 5, "abc");
  receive("bobby", 5, "second");
  run();
  EXPECT_EQ(read(5, 3), std::nullopt) << "no room for the NUL";
  EXPECT_EQ(read(5, 4, 2), std::nullopt) << "payload does not fit";
  EXPECT_EQ(read(5, 4, 3), (std::pair{std::string("bob"), std::string("abc")})) << "still there, in order";
  EXPECT_EQ(read(5), (std::pair{std::string("bobby"), std::string("second")}));
}

TEST_F(HostMessages, FullQueuesDropAndSayItOnce) {
  for (int i = 0; i < 2049; ++i) receive("bob", 5, std::to_string(i));
  for (int i = 0; i < 33; ++i) receive("user" + std::to_string(i), 3, std::string(118, 'p'));
  run();
  EXPECT_EQ(status()["eventQueueOverflow"], true);
  for (int i = 0; i < 2048; ++i) {
    auto message = read(5);
    ASSERT_TRUE(message.has_value()) << i;
    ASSERT_EQ(message->second, std::to_string(i));
  }
  EXPECT_EQ(read(5), std::nullopt);
  ASSERT_TRUE(read(3).has_value());
  receive("user32", 3, std::string(118, 'q'));
  run();
  int senders = 0;
  bool late_one = false;
  while (auto message = read(3)) {
    senders += 1;
    late_one = late_one || message->first == "user32";
  }
  EXPECT_EQ(senders, 32);
  EXPECT_TRUE(late_one) << "after a read the next new sender is queued";

  // A new room starts without the old room's overflow.
  kelu_host_leave(host);
  run();
  join();
  EXPECT_FALSE(status().contains("eventQueueOverflow"));
}

TEST_F(HostMessages, OutsideTheRoomNothingMoves) {
  receive("bob", 5, "kept?");
  run();
  kelu_host_leave(host);
  run();
  EXPECT_EQ(send(5, 3), 0);
  EXPECT_EQ(read(5), std::nullopt);
  receive("bob", 5, "while idle");
  run();
  join();
  EXPECT_EQ(read(5), std::nullopt) << "a leave empties the queues; idle messages are ignored";
}

// The reader is told once per message filed, after the filing, so what it
// is told of is there to read; nothing it is not given is told.
TEST_F(HostMessages, TheReaderIsToldOfEachFiledMessageAndOfNothingElse) {
  struct Told {
    std::vector<std::pair<std::string, std::string>> read;
    KeluHostHandle* host = nullptr;
    std::uint32_t command = 5;
  } told;
  told.host = host;
  kelu_host_on_message(
      host,
      [](void* context) {
        auto& into = *static_cast<Told*>(context);
        char sender[514] = {};
        std::uint8_t payload[910] = {};
        const auto length = kelu_host_read_preview(into.host, into.command, sender, 513, payload, 910);
        into.read.emplace_back(sender, std::string(payload, payload + length));
      },
      &told);
  receive("bob", 5, "one");
  receive("bob", 5, "two");
  EXPECT_TRUE(told.read.empty()) << "told on the main loop, not on the engine's thread";
  run();
  EXPECT_EQ(told.read, (std::vector<std::pair<std::string, std::string>>{{"bob", "one"}, {"bob", "two"}}));
  // Ignored: a length the command never has, and anything once the room is left.
  receive("bob", 7, std::string(56, 'p'));
  run();
  EXPECT_EQ(told.read.size(), 2u);
  kelu_host_leave(host);
  run();
  receive("bob", 5, "while idle");
  run();
  EXPECT_EQ(told.read.size(), 2u);
  // A null function stops the calls.
  join();
  kelu_host_on_message(host, nullptr, &told);
  receive("bob", 5, "quiet");
  run();
  EXPECT_EQ(told.read.size(), 2u);
  EXPECT_EQ(read(5), (std::pair{std::string("bob"), std::string("quiet")}));
}

TEST_F(HostMessages, LeavingUserLosesOnlyTheNewestEntries) {
  receive("bob", 5, "ordered");
  receive("bob", 7, std::string(57, 'p'));
  receive("carol", 7, std::string(57, 'q'));
  cloud().deliver([](sdk::CloudEvents& events) { events.on_remote_user_leave("bob", 0); });
  run();
  EXPECT_EQ(read(7), (std::pair{std::string("carol"), std::string(57, 'q')}));
  EXPECT_EQ(read(7), std::nullopt);
  EXPECT_EQ(read(5), (std::pair{std::string("bob"), std::string("ordered")}));
}

// A user who hangs up is told to the reader once, in the order they left,
// and only while the call runs.
TEST_F(HostMessages, AUserWhoLeavesIsReadOnceAsDeparted) {
  const auto departure = [&](std::uint32_t capacity = 513) -> std::optional<std::string> {
    std::vector<char> user(capacity + 1, '\0');
    const auto length = kelu_host_read_departure(host, user.data(), capacity);
    if (length == 0) return std::nullopt;
    return std::string(user.data(), length);
  };
  EXPECT_EQ(departure(), std::nullopt);
  cloud().deliver([](sdk::CloudEvents& events) {
    events.on_remote_user_leave("bob", 0);
    events.on_remote_user_leave("carol", 0);
  });
  run();
  EXPECT_EQ(departure(), "bob");
  EXPECT_EQ(departure(2), std::nullopt) << "too small a buffer gives the id up";
  EXPECT_EQ(departure(), std::nullopt);
  cloud().deliver([](sdk::CloudEvents& events) { events.on_remote_user_leave("dave", 0); });
  run();
  kelu_host_leave(host);
  run();
  EXPECT_EQ(departure(), std::nullopt) << "the call is left: its departures go with it";
}

}  // namespace
