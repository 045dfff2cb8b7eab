// The dual event transport of a class with media: every message goes out on
// the vendor path (the TRTC transport) and the relay path at once, and each
// message is handed to the caller once, from whichever path brings it first.
//
// De-duplication remembers the SHA-256 of (sender, 0x00, channel, payload)
// of every message of the last 60 s; a later copy from either path is
// dropped. Copies that arrive by the other path are counted with their lag,
// and the counts go out with the relay's counters as the diagnostics event
// "event-paths": from `receive` at most once per 10 s once a message has
// arrived, and once more when the transport is turned off.
//
// `KELU_EVENT_PATHS` may restrict it to one path: exactly "relay" or "trtc";
// anything else means both. Without a relay only the vendor path is used.
//
// The vendor path is the call's, and a class outlives its calls: each new
// call's path takes the place of the last (`replace_vendor`), and between
// two calls there is none, so the relay carries the class alone while the
// media is joined again, whatever kept the call down.
//
// Every send must keep its channel's rules (channels.h), whichever paths
// are used: the relay path alone would take any 1 to 1024 bytes, and one
// path must not carry what the other refuses.
//
// Single-thread object; the paths are called one after the other.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"
#include "transport/event_transport.h"
#include "transport/relay.h"

namespace quro_core::transport::dual {

// Which paths carry the messages. Report texts "both", "vendor", "relay".
enum class EventPaths : std::uint8_t { Both, Vendor, Relay };

std::string_view to_text(EventPaths paths);

// The paths a setting of KELU_EVENT_PATHS asks for: exactly "relay" gives
// Relay, exactly "trtc" Vendor, anything else (none included) Both.
EventPaths paths_from_setting(std::optional<std::string_view> setting);
// The same for the process's environment.
EventPaths paths_from_environment();

// The path a message came by.
enum class Path : std::uint8_t { Relay, Vendor };

// Where "event-paths" reports go: a diagnostics event's name and payload.
using DiagnosticsSink = std::function<void(std::string_view name, nlohmann::ordered_json data)>;

struct DualOptions {
  kit::Clock* clock = nullptr;  // the system clock when none; must outlive
  DiagnosticsSink sink;         // media_diagnostics::event when empty
};

// First arrivals and second arrivals by the other path, since creation.
struct PathCounters {
  std::uint64_t first_relay = 0;
  std::uint64_t first_vendor = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t total_lag_ms = 0;
  std::uint64_t max_lag_ms = 0;
};

class DualEvents final : public EventTransport {
 public:
  static constexpr std::chrono::seconds kMemory{60};
  static constexpr std::chrono::seconds kReportInterval{10};
  // A vendor path that brought nothing for this long does not keep a lost
  // relay's class going (peers greet every 3 s).
  static constexpr std::chrono::seconds kVendorSilence{10};

  // Paths from KELU_EVENT_PATHS when a relay is given, else Vendor.
  static std::shared_ptr<DualEvents> create(std::shared_ptr<EventTransport> vendor,
                                            std::shared_ptr<relay::RelayEvents> relay,
                                            DualOptions options = {});
  // `paths` as asked; Vendor whatever was asked when `relay` is null.
  // `vendor` may be null: no call yet.
  DualEvents(std::shared_ptr<EventTransport> vendor, std::shared_ptr<relay::RelayEvents> relay,
             EventPaths paths, DualOptions options = {});

  EventPaths paths() const { return paths_; }

  // Disabled: Disconnected. Connected when a used path is Connected; else
  // the vendor's state when it is used, else the relay's.
  ConnectionState state() override;
  // Enabled, the relay used and lost, and the vendor path (when used)
  // brought nothing for 10 s: while the relay's confirmations stop, a
  // working vendor path still keeps the class going.
  bool lost() override;
  // Always the vendor's answer (the channel table), whatever the paths;
  // the table itself while no call runs.
  std::optional<std::size_t> max_payload(Channel channel, Order order) override;
  // Ordering or Size by the channel rules first; then the relay's send (when
  // used) and the vendor's (when used). With both paths it succeeds when
  // either took the message, else it yields the vendor's refusal. One
  // exception: while the relay waits for a renewed ticket's confirmation
  // and the vendor path brought nothing for 10 s (a call's data channel
  // after a cut takes messages and delivers none), the message is not
  // handed to the vendor alone: NotReady, and its sender tries again once
  // the relay is back, about a round trip later.
  SendResult send(Channel channel, Order order, std::string_view payload) override;
  // Reports when due, then the relay (when used) is drained first and the
  // first message not seen before is returned; then the vendor the same way.
  std::optional<EventMessage> receive(Channel channel) override;
  // The vendor's departures, whichever paths carry the messages: the call
  // is the vendor's whatever the paths. None while turned off.
  std::optional<std::string> departed() override;
  // The first message a vendor path put in by `replace_vendor` brought or
  // took, or the relay (when used) registered again after it had been and
  // was not.
  bool path_opened() override;
  // Turning it off reports at once; the flag goes to both paths (to the
  // relay whatever the paths).
  void set_enabled(bool enabled) override;
  // The relay renews with the grant when there is one; the vendor is not told.
  void renew(const relay::RelayGrant& grant) override;
  // The relay, when there is one, is offered the grant (relay.h).
  void offer(const relay::RelayGrant& grant);
  // Whether the relay path is used and registered now.
  [[nodiscard]] bool relay_connected();
  // Enabled, and the relay used and lost, whatever the vendor path brings:
  // the class may go on by its call, but on one path.
  [[nodiscard]] bool relay_lost();
  // Both paths tell, used or not: a wasted look costs one empty receive. A
  // vendor path put in later tells the same function.
  void on_arrival(std::function<void()> arrived) override;
  // The path of a new call in place of the last one's, or none (null)
  // while no call runs. It takes this transport's switch and arrival
  // function, the last one is turned off; the relay, the de-duplication
  // memory and the counters stay.
  void replace_vendor(std::shared_ptr<EventTransport> vendor);

  // Whether `message` on `channel` is seen for the first time within 60 s;
  // remembers it and counts it.
  bool first(Channel channel, const EventMessage& message, Path path);
  // Writes the "event-paths" event now.
  void report();

  PathCounters counters() const { return counters_; }

 private:
  using Digest = std::array<std::uint8_t, 32>;
  struct Arrival {
    kit::MonotonicTime at;
    Path path;
  };

  bool uses_relay() const { return relay_ && paths_ != EventPaths::Vendor; }
  bool uses_vendor() const { return vendor_ && paths_ != EventPaths::Relay; }
  void report_if_due();
  std::optional<EventMessage> take_first(EventTransport& source, Channel channel, Path path);
  // `sent` by the vendor path, noting a new call's first send.
  SendResult vendor_sent(SendResult sent);

  std::shared_ptr<EventTransport> vendor_;
  std::shared_ptr<relay::RelayEvents> relay_;
  EventPaths paths_;
  kit::Clock& clock_;
  DiagnosticsSink sink_;
  bool enabled_ = true;
  std::function<void()> arrived_;
  // The de-duplication memory: arrivals oldest first, and each digest's first
  // arrival.
  std::deque<std::pair<kit::MonotonicTime, Digest>> arrivals_;
  std::map<Digest, Arrival> seen_;
  std::optional<kit::MonotonicTime> last_report_;
  // The last message the vendor path brought, a repeat included.
  std::optional<kit::MonotonicTime> vendor_heard_;
  // A vendor path put in that has neither brought a message nor taken one
  // yet; a path opened since the last `path_opened`; the relay's returns
  // that look saw.
  bool vendor_fresh_ = false;
  bool opened_ = false;
  std::uint64_t relay_returns_ = 0;
  PathCounters counters_;
};

}  // namespace quro_core::transport::dual
