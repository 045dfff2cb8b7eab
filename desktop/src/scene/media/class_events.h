// The class's event transport across the calls it holds.
//
// A class's board, text, chat and every realtime message travel on the
// service's relay whatever its call does; the call's own path (custom
// messages over the media server) is a second path beside it. A call is
// joined again many times in a lesson (a media server frozen or killed, a
// cut, a grant that expired), and a join can fail for minutes while the
// media server is down: the relay of the class is therefore made once, from
// the first grant that brings one, and kept from one call to the next, so
// nothing of the class waits for its media. Each new grant's ticket is
// offered to it (relay.h): taken at once unless the kept relay is
// registered, else as soon as the relay leaves the old one unanswered; each
// new call's path takes the place of the last one's.
//
// Which class the kept relay belongs to is the call's owner and media room:
// another class (or another room of the same view after a new media plan)
// gets a relay of its own.
//
// UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "transport/dual.h"
#include "transport/event_transport.h"
#include "transport/relay.h"
#include "transport/relay_grant.h"

namespace scene::media {

class ClassEvents {
 public:
  // The events of a new call of `owner` in `room`, whose own path is
  // `call` (none for a call without one): beside the relay kept for that
  // class, offered `relay`'s ticket; a relay of its own
  // for another class. A call without a relay grant gets its own path
  // alone, and forgets the kept relay. A relay socket that cannot open is recorded as
  // "event-relay-socket-failed" and leaves the call's path alone.
  [[nodiscard]] std::shared_ptr<quro_core::transport::EventTransport> join(
      std::string_view owner, std::string_view room, std::shared_ptr<quro_core::transport::EventTransport> call,
      std::optional<quro_core::transport::relay::RelayGrant> relay);
  // A refreshed grant of the call that runs: the kept relay takes its
  // ticket. False when no relay is kept.
  bool renew(const quro_core::transport::relay::RelayGrant& relay);
  // The call ended and another may follow: its path goes, the relay stays.
  // False when no relay is kept (the caller turns the call's events off).
  bool call_ended();
  // The class of `owner` is over: its relay is closed.
  void forget(std::string_view owner);

  // Whether a relay is kept for `owner` now.
  [[nodiscard]] bool kept_for(std::string_view owner) const { return events_ && owner_ == owner; }
  // Whether the relay kept for `owner` is lost, whatever its call brings.
  [[nodiscard]] bool relay_lost(std::string_view owner) { return kept_for(owner) && events_->relay_lost(); }

 private:
  std::string owner_;
  std::string room_;
  std::string ticket_;
  std::shared_ptr<quro_core::transport::dual::DualEvents> events_;
};

}  // namespace scene::media
