/*
 * Sends each message over up to two paths and merges what comes back into one stream without
 * repeats. `send` checks the channel rules, then tries the relay and the vendor; `receive` drains
 * the relay before the vendor through `take_first`, which lets `first` judge by digest what is
 * new. Arrivals stamp `vendor_heard_`, which `lost` and `send` read to decide whether the vendor
 * path still delivers. `vendor_fresh_` and `opened_` carry news of a new path to the next
 * `path_opened`.
 */
#include "transport/dual.h"

#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "kit/crypto.h"
#include "transport/channels.h"
#include "media_diagnostics.h"

namespace quro_core::transport::dual {

std::string_view to_text(EventPaths paths) {
  switch (paths) {
    case EventPaths::Both: return "both";
    case EventPaths::Vendor: return "vendor";
    case EventPaths::Relay: return "relay";
  }
  return "both";
}

// An empty optional equals neither text, so no setting falls through to Both. The match is exact,
// and the report text "vendor" is not a setting: it gives Both as well.
EventPaths paths_from_setting(std::optional<std::string_view> setting) {
  if (setting == "relay") return EventPaths::Relay;
  if (setting == "trtc") return EventPaths::Vendor;
  return EventPaths::Both;
}

EventPaths paths_from_environment() {
  const char* value = std::getenv("KELU_EVENT_PATHS");
  // Tested before the view is built, since a `string_view` must not be made from a null pointer.
  if (value == nullptr) return EventPaths::Both;
  return paths_from_setting(std::string_view(value));
}

std::shared_ptr<DualEvents> DualEvents::create(std::shared_ptr<EventTransport> vendor,
                                               std::shared_ptr<relay::RelayEvents> relay,
                                               DualOptions options) {
  EventPaths paths = relay ? paths_from_environment() : EventPaths::Vendor;
  return std::make_shared<DualEvents>(std::move(vendor), std::move(relay), paths, std::move(options));
}

DualEvents::DualEvents(std::shared_ptr<EventTransport> vendor, std::shared_ptr<relay::RelayEvents> relay,
                       EventPaths paths, DualOptions options)
    : vendor_(std::move(vendor)),
      relay_(std::move(relay)),
      paths_(relay_ ? paths : EventPaths::Vendor),
      clock_(options.clock != nullptr ? *options.clock : kit::system_clock()),
      sink_(std::move(options.sink)) {
  if (!sink_) sink_ = [](std::string_view name, nlohmann::ordered_json data) {
    media_diagnostics::event(name, std::move(data));
  };
}

ConnectionState DualEvents::state() {
  if (!enabled_) return ConnectionState::Disconnected;
  std::optional<ConnectionState> relay_part;
  std::optional<ConnectionState> vendor_part;
  if (uses_relay()) relay_part = relay_->state();
  if (uses_vendor()) vendor_part = vendor_->state();
  // A path not in use leaves its optional empty, which is unequal to Connected. Relay Failed with
  // vendor Connecting gives Connecting; relay Connected with vendor Connecting gives Connected.
  if (relay_part == ConnectionState::Connected || vendor_part == ConnectionState::Connected) {
    return ConnectionState::Connected;
  }
  if (vendor_part) return *vendor_part;
  if (relay_part) return *relay_part;
  return ConnectionState::Disconnected;
}

bool DualEvents::relay_lost() { return enabled_ && uses_relay() && relay_->lost(); }

bool DualEvents::lost() {
  if (!relay_lost()) return false;
  if (!uses_vendor()) return true;
  // A vendor path that has brought nothing yet counts as silent, so a new call alone does not hide
  // a lost relay. Heard 9 s ago gives false, exactly 10 s ago true.
  return !vendor_heard_ || clock_.now() - *vendor_heard_ >= kVendorSilence;
}

std::optional<std::string> DualEvents::departed() {
  if (!enabled_ || !vendor_) return std::nullopt;
  return vendor_->departed();
}

std::optional<std::size_t> DualEvents::max_payload(Channel channel, Order order) {
  if (!vendor_) return channel_max_payload(channel, order);
  return vendor_->max_payload(channel, order);
}

SendResult DualEvents::send(Channel channel, Order order, std::string_view payload) {
  if (auto command = trtc::validate(channel, order, payload.size()); !command) {
    return std::unexpected(command.error());
  }
  if (!uses_relay()) {
    if (!vendor_) return std::unexpected(SendError::NotReady);
    return vendor_sent(vendor_->send(channel, order, payload));
  }
  SendResult by_relay = relay_->send(channel, order, payload);
  if (!uses_vendor()) return by_relay;
  // Only NotReady between tickets stops here; any other relay refusal still lets the vendor try.
  // With the vendor last heard 12 s ago the message is held back, with 4 s ago it goes out there.
  if (!by_relay && by_relay.error() == SendError::NotReady && relay_->between_tickets() &&
      (!vendor_heard_ || clock_.now() - *vendor_heard_ >= kVendorSilence)) {
    return by_relay;
  }
  // The vendor gets its copy even when the relay took the message; a receiver running this code
  // drops the later one in `first`.
  SendResult by_vendor = vendor_sent(vendor_->send(channel, order, payload));
  if (by_relay || by_vendor) return {};
  return by_vendor;
}

// Passes the result on unchanged. A refused send leaves `vendor_fresh_` set, so the flag is spent
// by the first send taken or the first arrival, whichever comes sooner.
SendResult DualEvents::vendor_sent(SendResult sent) {
  // A new call carries what is sent into it once its channel is open,
  // which may be seconds before the peer next says anything there.
  if (sent && std::exchange(vendor_fresh_, false)) opened_ = true;
  return sent;
}

std::optional<EventMessage> DualEvents::take_first(EventTransport& source, Channel channel, Path path) {
  while (std::optional<EventMessage> message = source.receive(channel)) {
    if (path == Path::Vendor) {
      // Stamped before the repeat check: where the relay is faster, the vendor brings mostly
      // repeats, and a working path would otherwise look silent.
      vendor_heard_ = clock_.now();
      if (std::exchange(vendor_fresh_, false)) opened_ = true;
    }
    if (first(channel, *message, path)) return message;
  }
  return std::nullopt;
}

std::optional<EventMessage> DualEvents::receive(Channel channel) {
  if (!enabled_) return std::nullopt;
  report_if_due();
  if (uses_relay()) {
    if (auto message = take_first(*relay_, channel, Path::Relay)) return message;
  }
  // Reached only once the relay has nothing new on this channel.
  if (!uses_vendor()) return std::nullopt;
  return take_first(*vendor_, channel, Path::Vendor);
}

void DualEvents::set_enabled(bool enabled) {
  // Runs on the change from on to off only, so turning it off twice reports once, and before the
  // relay is told, so its counters are read while it is still on.
  if (enabled_ && !enabled) report();
  enabled_ = enabled;
  if (vendor_) vendor_->set_enabled(enabled);
  if (relay_) relay_->set_enabled(enabled);
}

void DualEvents::replace_vendor(std::shared_ptr<EventTransport> vendor) {
  // The last call's host may outlive it for a while: neither its arrivals
  // nor its sends are this transport's any more.
  if (vendor_ && vendor_ != vendor) {
    vendor_->on_arrival({});
    vendor_->set_enabled(false);
  }
  vendor_ = std::move(vendor);
  // The last call's arrivals say nothing about this path; a kept time could pass it off as heard
  // for up to 10 s.
  vendor_heard_.reset();
  vendor_fresh_ = vendor_ != nullptr;
  if (!vendor_) return;
  vendor_->set_enabled(enabled_);
  if (arrived_) vendor_->on_arrival(arrived_);
}

bool DualEvents::path_opened() {
  if (enabled_ && uses_relay()) {
    // Counted by the relay itself, so a renewed ticket confirmed within a
    // round trip opens the path too, however seldom this is asked.
    (void)relay_->state();
    const std::uint64_t returns = relay_->returns();
    // Compared for a difference, not an amount: a count going from 2 to 4 between two looks opens
    // the path once.
    if (returns != relay_returns_) opened_ = true;
    relay_returns_ = returns;
  }
  // While disabled the exchange is not evaluated, so a path noted earlier is still told at the
  // first look after turning on.
  return enabled_ && std::exchange(opened_, false);
}

bool DualEvents::relay_connected() { return uses_relay() && relay_->state() == ConnectionState::Connected; }

void DualEvents::renew(const relay::RelayGrant& grant) {
  if (relay_) relay_->renew(grant);
}

void DualEvents::offer(const relay::RelayGrant& grant) {
  if (relay_) relay_->offer(grant);
}

void DualEvents::on_arrival(std::function<void()> arrived) {
  // Kept so that `replace_vendor` can hand the same function to a later call's path.
  arrived_ = arrived;
  if (relay_) relay_->on_arrival(arrived);
  if (vendor_) vendor_->on_arrival(std::move(arrived));
}

bool DualEvents::first(Channel channel, const EventMessage& message, Path path) {
  kit::Sha256 hasher;
  hasher.update(message.sender);
  // The zero byte ends the sender, so sender "a" with payload "bc" and sender "ab" with payload
  // "c" hash differently. The view needs its explicit length because the text begins with that
  // zero.
  const char separator[2] = {'\0', static_cast<char>(number_of(channel))};
  hasher.update(std::string_view(separator, 2));
  hasher.update(message.payload);
  Digest digest = hasher.finish();

  kit::MonotonicTime now = clock_.now();
  // Entries are in time order, so the loop stops at the first one young enough; an age of exactly
  // 60 s is kept. Repeats add no entry and do not extend the time: first seen at 0 s and repeated
  // at 59 s, a message counts as new at 61 s.
  while (!arrivals_.empty() && now - arrivals_.front().first > kMemory) {
    seen_.erase(arrivals_.front().second);
    arrivals_.pop_front();
  }
  if (auto found = seen_.find(digest); found != seen_.end()) {
    // A repeat by the same path is dropped as well, but not counted. Relay at 1000 ms and vendor
    // at 1040 ms add one duplicate and 40 ms of lag.
    if (found->second.path != path) {
      ++counters_.duplicates;
      auto lag = std::chrono::duration_cast<std::chrono::milliseconds>(now - found->second.at).count();
      auto lag_ms = static_cast<std::uint64_t>(lag < 0 ? 0 : lag);
      counters_.total_lag_ms += lag_ms;
      counters_.max_lag_ms = std::max(counters_.max_lag_ms, lag_ms);
    }
    return false;
  }
  // Both containers must gain and lose a digest together, or the expiry above would leave entries
  // in `seen_` for good.
  seen_.emplace(digest, Arrival{now, path});
  arrivals_.emplace_back(now, digest);
  ++(path == Path::Relay ? counters_.first_relay : counters_.first_vendor);
  return true;
}

void DualEvents::report_if_due() {
  if (counters_.first_relay + counters_.first_vendor == 0) return;
  kit::MonotonicTime now = clock_.now();
  // With no report yet the first one goes out at once; after that more than 10 s must pass,
  // exactly 10 s being too soon.
  if (last_report_ && now - *last_report_ <= kReportInterval) return;
  last_report_ = now;
  report();
}

void DualEvents::report() {
  relay::RelayCounters relay = relay_ ? relay_->counters() : relay::RelayCounters{};
  nlohmann::ordered_json data;
  data["firstRelay"] = counters_.first_relay;
  data["firstVendor"] = counters_.first_vendor;
  data["duplicates"] = counters_.duplicates;
  // The divisor is at least 1, so no duplicates gives 0 rather than a division by zero. The mean
  // is cut to whole milliseconds: 100 ms over 3 duplicates gives 33.
  data["meanLagMs"] = counters_.total_lag_ms / std::max<std::uint64_t>(counters_.duplicates, 1);
  data["maxLagMs"] = counters_.max_lag_ms;
  data["paths"] = std::string(to_text(paths_));
  data["relayReceived"] = relay.received;
  data["relayBadMac"] = relay.bad_mac;
  data["relayReplayed"] = relay.replayed;
  data["relayOverflow"] = relay.overflow;
  data["relaySent"] = relay.sent;
  sink_("event-paths", std::move(data));
}

}  // namespace quro_core::transport::dual
