// The relay event transport: the class's event messages through the
// classroom service's UDP relay (datagram layout in relay_wire.h).
//
// The client registers by presenting its ticket, keeps the registration
// alive, sends each message as one authenticated Data datagram, and takes
// the other clients' messages from authenticated Deliveries that carry the
// relay's own sequence number, which a replay window checks.
//
// Registration timing (on the injected clock): until a confirmation arrives,
// or once the last one is 10 s old, a registration goes out whenever the
// last one is at least 1 s old; while registered (confirmation under 10 s
// old), whenever it is at least 3 s old. Sends need a confirmation under
// 10 s old.
//
// Receiving: a poll (run first by `state`, `send` and `receive`) reads at
// most 256 datagrams, up to 32 of them per system call. A delivery must be 32 to 1200 bytes, carry a valid MAC
// under the grant's key, a sender id of 1 to 255 valid UTF-8 bytes, a fresh
// sequence number, and a payload that keeps its channel's rules
// (channels.h); anything else is dropped. Channel 2 keeps every message in
// arrival order (at most 4096 waiting; more count as overflow); on the other
// channels only the newest message of each sender waits (at most 64 senders).
//
// Sending takes 1 to 1024 bytes on any channel; the ordered flag is not
// examined (the dual transport applies the channel rules to sends).
//
// Arrivals (`on_arrival`) are told from a watch of the socket's readability
// on a thread of its own (readable_watch.h); the socket is still read only
// by the poll, whose end makes the watch look again.
//
// Single-thread object; never blocks (the socket is non-blocking).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "kit/crypto.h"
#include "kit/result.h"
#include "transport/event_transport.h"
#include "transport/relay_grant.h"
#include "transport/relay_wire.h"
#include "transport/readable_watch.h"
#include "transport/replay_window.h"
#include "transport/udp_socket.h"

namespace quro_core::transport::relay {

// Totals since creation, never reset (renew included).
struct RelayCounters {
  std::uint64_t received = 0;  // deliveries of at least 32 bytes
  std::uint64_t bad_mac = 0;   // deliveries whose MAC did not match
  std::uint64_t replayed = 0;  // deliveries refused by the replay window
  std::uint64_t overflow = 0;  // channel-2 messages dropped for a full store
  std::uint64_t sent = 0;      // Data datagrams the socket took

  friend bool operator==(const RelayCounters&, const RelayCounters&) = default;
};

class RelayEvents final : public EventTransport {
 public:
  static constexpr std::size_t kOrderedCapacity = 4096;
  static constexpr std::size_t kUnorderedCapacity = 64;
  static constexpr int kReadsPerPoll = 256;
  // One byte more than the longest datagram taken, so a longer one shows.
  static constexpr std::size_t kReceiveBufferLength = 1201;
  // Datagrams taken from the socket per system call.
  static constexpr std::size_t kReceiveBatch = 32;
  static constexpr std::chrono::seconds kConfirmationLifetime{10};
  static constexpr std::chrono::seconds kRetryInterval{1};
  static constexpr std::chrono::seconds kKeepAliveInterval{3};
  // Longer than a relay that is there takes to answer a registration over
  // a poor link.
  static constexpr std::chrono::seconds kAnswerWait{1};

  // Opens a UDP socket of the relay address's family, connects it to the
  // relay and registers at once. Fails with the system's reason when the
  // socket cannot be opened, bound or connected. `clock` must outlive it.
  static Result<std::shared_ptr<RelayEvents>> create(RelayGrant grant,
                                                     kit::Clock& clock = kit::system_clock());

  // Sends a Register datagram now (a failed send is retried by the timing
  // rules) and remembers the time of the attempt.
  void register_ticket();
  // Reads what the socket holds and keeps the registration alive.
  void poll();

  // Disabled: Disconnected; else, after a poll, Connected while the last
  // confirmation is under 10 s old, Connecting otherwise.
  ConnectionState state() override;
  // Enabled, after a poll: a confirmation came once (before a renewal too)
  // and the newest is 10 s old or older.
  bool lost() override;
  // Enabled, after a poll: a renewal's new ticket awaits its confirmation
  // while the relay was heard under 10 s ago, so it carries the class again
  // about a round trip from now.
  [[nodiscard]] bool between_tickets();
  // The channel's largest payload when the order matches, else none.
  std::optional<std::size_t> max_payload(Channel channel, Order order) override;
  // Size for 0 or over 1024 bytes, NotReady when disabled or not
  // registered, Failed for a ticket under 16 bytes or a failed socket send.
  SendResult send(Channel channel, Order order, std::string_view payload) override;
  // Channel 2: the oldest waiting message; others: the newest waiting entry.
  std::optional<EventMessage> receive(Channel channel) override;
  void set_enabled(bool enabled) override;
  // New credentials: reconnects when the address changed (a failure is
  // ignored), replaces the grant, starts a fresh replay window, forgets the
  // confirmation and registers at once. The send counter, the waiting
  // messages and the counters stay. Until the relay confirms the new
  // ticket it still sends under the old one what left it before the new
  // registration came: those deliveries are taken under the old key and
  // window, and no longer once the confirmation is in.
  void renew(const RelayGrant& grant) override;
  // A newer grant while the current ticket may still be good. Registered,
  // the current ticket goes on (a renewal holds the class's sends for a
  // round trip) and is registered again at once to ask: a relay that
  // started again knows only the tickets handed out since, and leaves it
  // unanswered. Any registration left unanswered for kAnswerWait while the
  // newer grant waits takes it (a renewal). Not registered: a renewal now.
  void offer(const RelayGrant& grant);
  // How often the relay confirmed a registration after it had been
  // registered and was not (a renewal's ticket included), up to the last
  // poll.
  [[nodiscard]] std::uint64_t returns() const { return returns_; }
  // Starts (or with an empty function stops) the socket's watch. A watch
  // that cannot start leaves the transport to its reader's tick.
  void on_arrival(std::function<void()> arrived) override;

  RelayCounters counters() const { return counters_; }
  // The socket's own address (for tests).
  Result<SocketAddress> local_address() const { return socket_.local_address(); }

 private:
  RelayEvents(RelayGrant grant, UdpSocket socket, kit::Clock& clock);

  bool registered(kit::MonotonicTime now) const;
  void keep_registration(kit::MonotonicTime now);
  // The last registration went out kAnswerWait ago or more, and no
  // confirmation came after it.
  bool unanswered(kit::MonotonicTime now) const;
  void handle_datagram(std::string_view datagram);
  void handle_registered(std::string_view datagram);
  void handle_delivery(std::string_view datagram);
  void store(std::uint8_t kind, EventMessage message);

  RelayGrant grant_;
  // Keyed with the grant's key; replaced with the grant.
  kit::HmacSha256 mac_;
  // The last Data datagram sent; its storage is kept for the next.
  std::string outgoing_;
  UdpSocket socket_;
  kit::Clock& clock_;
  bool enabled_ = true;
  std::uint64_t send_counter_ = 0;
  std::optional<kit::MonotonicTime> last_registration_;
  std::optional<kit::MonotonicTime> confirmed_at_;
  // The newest confirmation, kept through renewals (which forget
  // `confirmed_at_`): how long the relay has been silent.
  std::optional<kit::MonotonicTime> heard_at_;
  ReplayWindow window_;
  // The grant `offer` keeps aside while the current ticket is answered.
  std::optional<RelayGrant> offered_;
  std::uint64_t returns_ = 0;
  // The key and window of the ticket a renewal replaced, kept until the
  // new one is confirmed.
  std::optional<kit::HmacSha256> previous_mac_;
  ReplayWindow previous_window_;
  std::deque<EventMessage> ordered_;
  std::map<std::uint8_t, std::vector<EventMessage>> unordered_;
  RelayCounters counters_;
  // Room for one batch of datagrams, kReceiveBufferLength bytes each.
  std::array<std::uint8_t, kReceiveBatch * kReceiveBufferLength> buffer_{};
  std::array<std::size_t, kReceiveBatch> lengths_{};
  // After `socket_`, so that it stops before the socket closes.
  std::unique_ptr<ReadableWatch> watch_;
};

}  // namespace quro_core::transport::relay
