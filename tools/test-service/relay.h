// The event relay area: a UDP relay speaking "QCR1" on the service's listen
// address (127.0.0.1 unless told), the way
// the classroom service's relay does, plus test-only control routes.
//
// Datagrams (integers big-endian):
//   Register   "QCR1" 01 ticket                 → answered by Registered
//   Registered "QCR1" 02 ticket-id(16)
//   Data       "QCR1" 03 ticket-id(16) counter(8) mac(16) kind(1) payload(1..1024)
//   Delivery   "QCR1" 04 mac(16) sequence(8) n(1) sender(n) kind(1) payload
// A registration binds a ticket to the UDP address it came from (and
// unbinds any other ticket from that address). A Data
// datagram is taken only from its ticket's registered address, with a MAC
// (HMAC-SHA-256 cut to 16 bytes, over every byte but the MAC field, under
// the ticket's key) that matches and a counter above the last one taken for
// that ticket. It is delivered to every other registered peer of the same
// session, never back to the sender, with that recipient's own sequence
// number (1, 2, ...) and a MAC under the recipient's key.
//
// Tickets and keys: POST /_test/relay/tickets {"session", "user",
// "teacher" (optional bool)} answers
// {"address", "ticket" and "key" in standard Base64, "ticketId" in hex};
// the grant area will issue them through `Relay::issue` when it comes.
// The ticket is 80 bytes: a random 16-byte id and 64 random bytes.
//
// Fault switches, POST /_test/relay/faults (all members optional; the body
// replaces every switch, so {} turns them all off):
//   "deliveryMac": "bad"            every delivery's MAC is wrong
//   "duplicate": true               every delivery is sent twice, same number
//   "sequenceJump": integer         added once to each recipient's next number
//   "registered": "long" | "wrong-ticket" | "silent"
//                                    a 22-byte confirmation, one naming another
//                                    ticket, or none at all
//   "oversize": true                deliveries are padded past 1200 bytes
//   "sender": "empty" | "invalid-utf8"
//                                    deliveries with sender length 0, or a
//                                    sender id that is not UTF-8
//   "refuse": {"pathPrefix": text, "error": text, "times": n (optional,
//              every one when absent)}
//                                    a student's realtime proposal (a
//                                    "proposal" message on the ordered
//                                    channel, kind 5) whose "path" starts
//                                    with the prefix is not passed on; the
//                                    relay answers the proposer in the name
//                                    of the session's teacher with
//                                    {"type": "reject", "id", "author",
//                                    "error"} and the
//                                    proposal's "room", "epoch" and "term",
//                                    as a teacher client that refuses the
//                                    operation would (an older one refuses
//                                    batches it does not know with
//                                    "未知对象操作"). The relay reads the
//                                    proposals' "QCE1" frames (zlib JSON in
//                                    880-byte slices) only while this is on.
// GET /_test/relay answers {"address"} and the relay's counters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/result.h"

namespace quro_test_service {

class Routes;

struct RelayTicket {
  std::string ticket;                // 80 bytes
  std::array<std::uint8_t, 32> key;  // the MAC key of this ticket
};

struct RelayFaults {
  enum class Registered { Normal, LongDatagram, WrongTicket, Silent };
  enum class Sender { Normal, Empty, InvalidUtf8 };

  bool bad_delivery_mac = false;
  bool duplicate_deliveries = false;
  std::int64_t sequence_jump = 0;
  Registered registered = Registered::Normal;
  bool oversize_deliveries = false;
  Sender sender = Sender::Normal;
  struct Refusal {
    std::string path_prefix;
    std::string error;
    std::optional<std::int64_t> times;  // none: every matching proposal
  };
  std::optional<Refusal> refuse;
};

struct RelayCounts {
  std::uint64_t registrations = 0;   // Register datagrams of a known ticket
  std::uint64_t data_taken = 0;      // Data datagrams accepted and relayed
  std::uint64_t bad_mac = 0;         // Data datagrams with a wrong MAC
  std::uint64_t stale_counter = 0;   // Data datagrams with a counter not above the last
  std::uint64_t refused = 0;         // anything else that was dropped
  std::uint64_t deliveries = 0;      // Delivery datagrams sent
  std::uint64_t refusals = 0;        // proposals answered by the "refuse" switch
};

class Relay {
 public:
  // Binds a UDP socket to `address` (IPv4) on a free port and starts the
  // relay's thread. Fails with the system's reason.
  static quro_core::Result<std::shared_ptr<Relay>> start(const std::string& address);
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  // Stops and joins the thread, closes the socket.
  ~Relay();

  // "ADDRESS:PORT", such as "127.0.0.1:PORT".
  std::string address() const;
  // A new ticket of `user` in `session`; `teacher` marks the session's
  // teacher, in whose name the "refuse" switch answers.
  RelayTicket issue(const std::string& session, const std::string& user, bool teacher = false);
  void set_faults(const RelayFaults& faults);
  RelayCounts counts() const;

 private:
  struct State;
  explicit Relay(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts the relay on `address` and adds its control routes. The routes own the relay,
// so it runs as long as the server that holds them. When the relay cannot
// start, its routes answer 503 and null is returned.
std::shared_ptr<Relay> add_relay_routes(Routes& routes, const std::string& address);

}  // namespace quro_test_service
