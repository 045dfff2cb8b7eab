// An in-process stand-in for the native host's custom messages: two hosts
// joined to one call, for tests and for checks that run two peers in one
// process. It keeps the host's rules, so code over it meets what it would
// meet over the real call:
//
// - a host sends only while its own phase is the integer 2 (in the room);
// - command 5 takes 1 to 910 bytes and is reliable and ordered; commands 3
//   (118 to 910 bytes), 4 (exactly 136), 6 (135 to 910) and 7 (exactly 57)
//   are unreliable and unordered; any other command id or length is refused;
// - an unreliable command is refused without sending when the previous
//   attempt on that command id was less than 75 ms before (the time of each
//   attempt that passes this test is recorded before sending);
// - a message reaches the other host only while that host is in the room,
//   and each host keeps at most 1024 unread messages per command (more are
//   lost, as a call loses what nobody reads);
// - a read takes the oldest unread message of the command and yields it
//   when it has 1 to 910 bytes (a longer one is taken and yields nothing);
// - a message filed in a host's inbox (sent or injected) is told to that
//   host's arrival function, on the sending thread, after the filing.
//
// Thread-safe: the two hosts may be driven from different threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"
#include "transport/trtc.h"

namespace quro_core::transport::trtc {

class PairedMessages final : public CustomMessages {
 public:
  static constexpr std::size_t kInboxCapacity = 1024;
  static constexpr std::chrono::milliseconds kRepeatInterval{75};

  // Two hosts of one call with the given media user ids, both idle
  // (phase 0). `clock` must outlive both.
  static std::pair<std::shared_ptr<PairedMessages>, std::shared_ptr<PairedMessages>> pair(
      std::string first_user, std::string second_user, kit::Clock& clock = kit::system_clock());

  // Sets the status to {"phase": phase}.
  void set_phase(std::uint64_t phase);
  // Sets any status, such as one without "phase".
  void set_status(nlohmann::json status);
  // Puts a message into this host's own inbox as if the other peer had sent
  // it, bypassing every rule (a misbehaving peer).
  void inject(std::uint32_t command, std::string payload);

  // How many messages this host handed to the call.
  std::uint64_t sent_count() const;

  nlohmann::json status() override;
  bool send(std::uint32_t command, std::string_view payload) override;
  std::optional<EventMessage> read(std::uint32_t command) override;
  void on_arrival(std::function<void()> arrived) override;

 private:
  struct Call;
  PairedMessages(std::shared_ptr<Call> call, int side);
  // `send` under the call's lock; `arrived` receives the peer's function
  // when the message was filed, to be called after the lock is let go.
  bool send_locked(std::uint32_t command, std::string_view payload,
                   std::shared_ptr<const std::function<void()>>& arrived);

  std::shared_ptr<Call> call_;
  int side_;
};

}  // namespace quro_core::transport::trtc
