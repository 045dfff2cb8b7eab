// The one interface of every carrier of the clients' live messages (ink and
// pen previews, the shared PDF view, text previews, realtime frames), with
// the connection state and the send refusals all carriers report.
//
// Carriers: `Solo` (a one-person class, solo.h), `relay::RelayEvents` (the
// service's UDP relay, relay.h), `trtc::TrtcEvents` (custom messages of the
// TRTC call, trtc.h) and `dual::DualEvents` (both at once, dual.h).
//
// Transports are single-thread objects driven from the class's 16 ms loop.
// No operation blocks or waits: each returns at once with what is there. A
// path that learns of arrivals by itself says so through `on_arrival`, so
// its reader can take a message when it comes rather than on its next tick.
// Callers share a transport through `std::shared_ptr<EventTransport>`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transport/channels.h"

namespace quro_core::transport {

namespace relay {
struct RelayGrant;
}

// The order of the values is part of the contract (diagnostics print it).
enum class ConnectionState : std::uint8_t {
  Disconnected = 0,  // not connected, or the transport is disabled
  Connecting = 1,    // joining, or waiting for the path's confirmation
  Connected = 2,     // messages can be sent and received
  Disconnecting = 3, // leaving
  Failed = 4,        // the path reports a state that is none of the above
};

// "Disconnected", "Connecting", "Connected", "Disconnecting" or "Failed".
std::string_view to_text(ConnectionState state);

// Why a send was refused. Success only means the path took the message.
enum class SendError : std::uint8_t {
  NotReady = 0,  // disabled, or the path is not connected
  Ordering = 1,  // the ordered flag does not match the channel
  Size = 2,      // the length is outside what the channel or the path takes
  Failed = 3,    // the path refused or failed the send (rate limit included)
};

// "NotReady", "Ordering", "Size" or "Failed".
std::string_view to_text(SendError error);

using SendResult = Result<void, SendError>;

// One received message. Bytes travel in `std::string`.
struct EventMessage {
  std::string sender;   // the sending peer's media user id
  std::string payload;  // the message bytes

  friend bool operator==(const EventMessage&, const EventMessage&) = default;
};

class EventTransport {
 public:
  virtual ~EventTransport() = default;

  // The current state; the relay path reads pending input as a side effect.
  virtual ConnectionState state() = 0;
  // The largest payload taken on `channel` with `order`, or none when the
  // order does not match the channel.
  virtual std::optional<std::size_t> max_payload(Channel channel, Order order) = 0;
  // Hands one message to the path, or says why not.
  virtual SendResult send(Channel channel, Order order, std::string_view payload) = 0;
  // The next waiting message of `channel`, or none; drain by calling until none.
  virtual std::optional<EventMessage> receive(Channel channel) = 0;
  // Whether the path was up and has gone silent since: nothing has
  // confirmed it for as long as its own rules allow (the relay: no
  // registration confirmed for 10 s). The class is shown as interrupted
  // meanwhile. A path that cannot tell (the default) never says so.
  virtual bool lost() { return false; }
  // The sender id of the next peer that hung up: the path saw it leave the
  // call it carries (a clean leave, known at once, where silence would take
  // seconds). Drained like `receive`; a path that cannot tell (the default)
  // gives none.
  virtual std::optional<std::string> departed() { return std::nullopt; }
  // Whether a path began to carry the class since the last look: a new
  // call's path brought its first message, or the relay is registered
  // again after it was not. What went out before it may have gone nowhere
  // although the transport still counted as connected (a service started
  // again drops the relay's registration and the call with it). Drained; a
  // path that cannot tell (the default) never says so.
  virtual bool path_opened() { return false; }
  // A disabled transport reports Disconnected, refuses every send with
  // NotReady and receives nothing. Transports start enabled.
  virtual void set_enabled(bool enabled) = 0;
  // New relay credentials; only read. Only the dual transport acts on them.
  virtual void renew(const relay::RelayGrant& grant) { (void)grant; }
  // `arrived` runs whenever a message may have come that `receive` would
  // now give (on the thread the path learns it on, perhaps more often than
  // messages came); an empty function stops the calls. A path that cannot
  // tell (the default) never calls it, and is read on its reader's tick.
  virtual void on_arrival(std::function<void()> arrived) { (void)arrived; }
};

}  // namespace quro_core::transport
