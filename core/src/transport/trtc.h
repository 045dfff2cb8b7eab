// The TRTC event transport: the class's event messages as custom command
// messages of the class's TRTC call (channel c as command id c + 3).
//
// It never talks to the vendor SDK itself; it runs over a `CustomMessages`
// backend (on the desktop, the native host of the call; in tests, the
// in-process pair of paired_messages.h). It applies the channel rules to
// every message sent and received, follows the call's phase for its state,
// and holds all sends together to a sliding one-second budget: at most 28
// accepted sends and 7000 payload bytes in any rolling second, counting the
// new one, except that a channel-2 send may bring the bytes up to 15000.
//
// Single-thread object (the UI thread's room loop); never blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"
#include "transport/event_transport.h"

namespace quro_core::transport::trtc {

// What the transport needs of the host that runs the call.
class CustomMessages {
 public:
  virtual ~CustomMessages() = default;
  // The host's status; the transport reads only "phase", a non-negative
  // integer: 0 idle, 1 joining, 2 in the room, 3 leaving.
  virtual nlohmann::json status() = 0;
  // Hands one message to the call; false when the host did not send it.
  virtual bool send(std::uint32_t command, std::string_view payload) = 0;
  // The next received message of that command id (sender's user id and
  // bytes), or none.
  virtual std::optional<EventMessage> read(std::uint32_t command) = 0;
  // The next remote user who left the call, or none; a host that cannot
  // tell gives none.
  virtual std::optional<std::string> departed() { return std::nullopt; }
  // `arrived` runs after the host filed a received message (see
  // `EventTransport::on_arrival`); a host that cannot tell ignores it.
  virtual void on_arrival(std::function<void()> arrived) { (void)arrived; }
};

class TrtcEvents final : public EventTransport {
 public:
  static constexpr std::size_t kMaxSendsPerSecond = 28;
  static constexpr std::size_t kMaxBytesPerSecond = 7000;
  static constexpr std::size_t kMaxBytesPerSecondWithFrames = 15000;

  // `clock` must outlive the transport.
  explicit TrtcEvents(std::shared_ptr<CustomMessages> backend, kit::Clock& clock = kit::system_clock());

  // Disabled: Disconnected; else the phase p as the state numbered
  // min(p, 4); a missing phase or one that is no non-negative integer: Failed.
  ConnectionState state() override;
  // The channel table's largest payload when the order matches, else none.
  std::optional<std::size_t> max_payload(Channel channel, Order order) override;
  // Ordering or Size by the channel rules (first, even when disabled), then
  // NotReady when disabled or not in the room, Failed over the budget or
  // when the host did not send.
  SendResult send(Channel channel, Order order, std::string_view payload) override;
  // Disabled or not in the room: none; else the host's next message of the
  // channel's command; one that breaks the channel rules is dropped and this
  // call gives none.
  std::optional<EventMessage> receive(Channel channel) override;
  // Disabled or not in the room: none; else the host's next departure.
  std::optional<std::string> departed() override;
  void set_enabled(bool enabled) override;
  // The host's own arrivals.
  void on_arrival(std::function<void()> arrived) override;

 private:
  struct LoggedSend {
    kit::MonotonicTime at;
    std::size_t length;
  };

  bool in_room();

  std::shared_ptr<CustomMessages> backend_;
  kit::Clock& clock_;
  bool enabled_ = true;
  // One entry per send accepted within the last second, oldest first.
  std::deque<LoggedSend> send_log_;
};

// The phase member of a host status: a non-negative integer, else none.
std::optional<std::uint64_t> phase_of(const nlohmann::json& status);

}  // namespace quro_core::transport::trtc
