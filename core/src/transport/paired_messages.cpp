/*
 * Joins two in-process hosts through one shared `Call`: each object holds the call and its side, 0
 * or 1, and finds its peer at `1 - side_`. A `send` passes the phase, length and repeat checks
 * under the call's mutex, then files a copy in the peer's inbox, where the peer's `read` takes it.
 * The arrival function is fetched under the lock but run after its release.
 */
#include "transport/paired_messages.h"

#include <array>
#include <deque>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quro_core::transport::trtc {

// Both hosts' records sit behind one mutex because a send reads its own and writes the peer's. The
// call lives as long as either object holds it, so one side can go on sending after the other is
// destroyed.
struct PairedMessages::Call {
  struct Host {
    std::string user;
    nlohmann::json status = nlohmann::json{{"phase", 0}};
    std::map<std::uint32_t, std::deque<EventMessage>> inbox;
    std::map<std::uint32_t, kit::MonotonicTime> last_attempt;
    std::uint64_t sent = 0;
    // Shared so that a call can run outside the lock while it is replaced.
    std::shared_ptr<const std::function<void()>> arrived;
  };

  explicit Call(kit::Clock& clock) : clock(clock) {}

  kit::Clock& clock;
  std::mutex mutex;
  std::array<Host, 2> hosts;
};

namespace {

// Whether `command` with `length` bytes is one the host sends, and whether it
// goes unreliable (and so falls under the repeat rule).
enum class Delivery { Refused, Reliable, Unreliable };

// Bounds are inclusive: command 6 refuses 134 and 911 bytes and takes 135 and 910.
Delivery delivery_of(std::uint32_t command, std::size_t length) {
  switch (command) {
    case 5: return length >= 1 && length <= 910 ? Delivery::Reliable : Delivery::Refused;
    case 3: return length >= 118 && length <= 910 ? Delivery::Unreliable : Delivery::Refused;
    case 4: return length == 136 ? Delivery::Unreliable : Delivery::Refused;
    case 6: return length >= 135 && length <= 910 ? Delivery::Unreliable : Delivery::Refused;
    case 7: return length == 57 ? Delivery::Unreliable : Delivery::Refused;
    default: return Delivery::Refused;
  }
}

// Whether the message was filed.
bool push_bounded(std::deque<EventMessage>& inbox, EventMessage message) {
  // A full inbox keeps its oldest messages and drops the newcomer; the false result also keeps the
  // arrival function from being told.
  if (inbox.size() >= PairedMessages::kInboxCapacity) return false;
  inbox.push_back(std::move(message));
  return true;
}

void tell(const std::shared_ptr<const std::function<void()>>& arrived) {
  // The pointer is null until `on_arrival` is first called, and the function is empty after it was
  // called with none, so both are tested.
  if (arrived && *arrived) (*arrived)();
}

}  // namespace

std::pair<std::shared_ptr<PairedMessages>, std::shared_ptr<PairedMessages>> PairedMessages::pair(
    std::string first_user, std::string second_user, kit::Clock& clock) {
  auto call = std::make_shared<Call>(clock);
  call->hosts[0].user = std::move(first_user);
  call->hosts[1].user = std::move(second_user);
  // Plain `new`, because `make_shared` cannot reach the private constructor.
  return {std::shared_ptr<PairedMessages>(new PairedMessages(call, 0)),
          std::shared_ptr<PairedMessages>(new PairedMessages(call, 1))};
}

PairedMessages::PairedMessages(std::shared_ptr<Call> call, int side) : call_(std::move(call)), side_(side) {}

void PairedMessages::set_phase(std::uint64_t phase) { set_status(nlohmann::json{{"phase", phase}}); }

void PairedMessages::set_status(nlohmann::json status) {
  std::lock_guard lock(call_->mutex);
  call_->hosts[side_].status = std::move(status);
}

void PairedMessages::inject(std::uint32_t command, std::string payload) {
  std::shared_ptr<const std::function<void()>> arrived;
  {
    std::lock_guard lock(call_->mutex);
    const Call::Host& peer = call_->hosts[1 - side_];
    // The index creates an inbox for whatever command id is given, so ids that `send` refuses can
    // be filed here too.
    if (push_bounded(call_->hosts[side_].inbox[command], EventMessage{peer.user, std::move(payload)})) {
      arrived = call_->hosts[side_].arrived;
    }
  }
  tell(arrived);
}

void PairedMessages::on_arrival(std::function<void()> arrived) {
  // A new object replaces the old one instead of changing it in place. A send on another thread
  // that already fetched the old function can finish running it, even shortly after this returns.
  auto held = std::make_shared<const std::function<void()>>(std::move(arrived));
  std::lock_guard lock(call_->mutex);
  call_->hosts[side_].arrived = std::move(held);
}

std::uint64_t PairedMessages::sent_count() const {
  std::lock_guard lock(call_->mutex);
  return call_->hosts[side_].sent;
}

nlohmann::json PairedMessages::status() {
  std::lock_guard lock(call_->mutex);
  return call_->hosts[side_].status;
}

bool PairedMessages::send(std::uint32_t command, std::string_view payload) {
  std::shared_ptr<const std::function<void()>> arrived;
  const bool sent = send_locked(command, payload, arrived);
  // Called with the lock released: the mutex is not recursive, so an arrival function that calls
  // `read` would otherwise lock it twice on one thread.
  tell(arrived);
  return sent;
}

bool PairedMessages::send_locked(std::uint32_t command, std::string_view payload,
                                 std::shared_ptr<const std::function<void()>>& arrived) {
  std::lock_guard lock(call_->mutex);
  Call::Host& self = call_->hosts[side_];
  Call::Host& peer = call_->hosts[1 - side_];
  if (phase_of(self.status) != std::uint64_t{2} || payload.empty()) return false;
  Delivery delivery = delivery_of(command, payload.size());
  if (delivery == Delivery::Refused) return false;
  if (delivery == Delivery::Unreliable) {
    kit::MonotonicTime now = call_->clock.now();
    auto last = self.last_attempt.find(command);
    // A refused repeat does not move the recorded time: after a send at 0 ms, one at 50 ms is
    // refused and one at 80 ms passes. Phase and length are checked earlier, so a message failing
    // those does not use up the interval.
    if (last != self.last_attempt.end() && now - last->second < kRepeatInterval) return false;
    self.last_attempt[command] = now;
  }
  // Counted before the peer is looked at: a message lost to an absent peer or a full inbox still
  // counts and returns true.
  ++self.sent;
  if (phase_of(peer.status) == std::uint64_t{2} &&
      push_bounded(peer.inbox[command], EventMessage{self.user, std::string(payload)})) {
    arrived = peer.arrived;
  }
  return true;
}

std::optional<EventMessage> PairedMessages::read(std::uint32_t command) {
  std::lock_guard lock(call_->mutex);
  // Looked up with `find`, so polling a command that brought nothing creates no inbox.
  auto found = call_->hosts[side_].inbox.find(command);
  if (found == call_->hosts[side_].inbox.end()) return std::nullopt;
  std::deque<EventMessage>& inbox = found->second;
  if (inbox.empty()) return std::nullopt;
  EventMessage message = std::move(inbox.front());
  inbox.pop_front();
  // The host's read buffer holds 910 bytes: a read takes one message and
  // yields nothing for any other length.
  if (message.payload.empty() || message.payload.size() > 910) return std::nullopt;
  return message;
}

}  // namespace quro_core::transport::trtc
