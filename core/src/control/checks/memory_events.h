// What the core's service checks share: the in-memory event transport pair
// that links two room connections of one process (no media SDK, no relay),
// the bounded pumping wait on a room state, and the stop of a check whose
// own assumption broke.
//
// A check is a function without arguments that returns success or one
// finished failure text; it prints its own success lines to standard output
// and never its failure (the start-up code prints that, after the check's
// failure prefix, and exits with 1).
//
// `MemoryEvents` keeps one first-in first-out queue per channel and per
// direction, shared by exactly the two transports of one pair; messages
// carry the sender's media user id, as the media SDK's messages do. It takes
// payloads of up to 910 bytes on every channel, whatever the ordered flag,
// and refuses longer ones with `SendError::Size`. A message put in an inbox
// is told to that inbox's arrival function, as a host tells of what it
// filed. Both transports of a pair are used from one thread only (the
// check's); the queues are not locked.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "control/room/connection.h"
#include "control/room/state.h"
#include "kit/clock.h"
#include "kit/result.h"
#include "transport/event_transport.h"

namespace quro_core::control::checks {

inline constexpr std::size_t kMemoryPayloadLimit = 910;

// The queues of one direction of a pair: one per channel.
struct MemoryInbox {
  std::array<std::deque<transport::EventMessage>, 5> channels;
  // The reading transport's `on_arrival`.
  std::function<void()> arrived;
};

class MemoryEvents final : public transport::EventTransport {
 public:
  MemoryEvents(std::string sender, std::shared_ptr<MemoryInbox> own, std::shared_ptr<MemoryInbox> peer);

  transport::ConnectionState state() override;
  std::optional<std::size_t> max_payload(transport::Channel channel, transport::Order order) override;
  transport::SendResult send(transport::Channel channel, transport::Order order, std::string_view payload) override;
  std::optional<transport::EventMessage> receive(transport::Channel channel) override;
  void set_enabled(bool enabled) override;
  void on_arrival(std::function<void()> arrived) override;

  const std::string& sender() const { return sender_; }

 private:
  std::string sender_;
  std::shared_ptr<MemoryInbox> own_;
  std::shared_ptr<MemoryInbox> peer_;
};

// The media user id of a connection's own participant: the "vendorUserId"
// of the media plan binding whose "participantId" is the own participant's
// "id". "课堂媒体计划缺少本人绑定" when the room state has no such binding.
Result<std::string> media_user_id(const room::State& state);

// Two linked transports: the first connection's, then the second's. Fails
// when a connection's state lacks its media binding.
Result<std::pair<MemoryEvents, MemoryEvents>> memory_pair(room::Connection& first, room::Connection& second);

// The two connections and their transports that every wait pumps, in this
// order: first connection, second connection, first transport, second.
struct RoomPumps {
  room::Connection& first;
  room::Connection& second;
  MemoryEvents& first_events;
  MemoryEvents& second_events;
};

struct WaitLimits {
  int rounds = 300;
  std::chrono::milliseconds pause{50};
  kit::Clock* clock = &kit::system_clock();  // what the pauses sleep on
};

using RoomCondition = std::function<bool(const room::State&)>;

// Pumps both connections, then reads `watched`'s state, at most
// `limits.rounds` times with `limits.pause` between; the first state for
// which `condition` holds, else "课堂测试超时: {status} / {error}" from one
// more read.
Result<room::State> wait_room(room::Connection& watched, const RoomPumps& pumps, const RoomCondition& condition,
                              WaitLimits limits = {});

// The room facts the checks read. The session status is empty when absent
// or not text.
std::string session_status(const room::State& state);
bool has_message(const room::State& state, std::string_view id);

// The end of a check whose own assumption broke: the sentence on standard
// error and exit status 101, no failure line. `cleanup` runs first.
[[noreturn]] void stop_check(std::string_view sentence, const std::function<void()>& cleanup = {});

// "true" exactly when the variable holds the one-character text "1".
bool disconnect_test_enabled();

// The variable's value when set and valid UTF-8; none otherwise.
std::optional<std::string> environment_text(const char* name);

}  // namespace quro_core::control::checks
