// When the class asks for a fresh relay ticket while its link, or its relay
// alone, stays lost.
//
// The service's relay knows the tickets it handed out since it started: one
// that started again (killed and brought back under a running class) takes
// no registration of an older ticket, and the class's link stays lost while
// the service itself answers. The media watch joins no call while the link
// is lost, so the new ticket a join would bring never comes: the room asks
// for a fresh grant for its relay instead. So it does while a call carries
// the class: a join that came while the old ticket still seemed registered
// kept it, and the class would go on one path until the grant's renewal.
//
// Rules, on the caller's clock:
// - A ticket is due once the link has been lost for `kTicketAfter`: longer
//   than a few lost confirmations (the relay registers again every second
//   and confirms within 10 s), so a passing loss asks nothing.
// - While it stays lost, the next one `kTicketEvery` after the last asked.
// - The link back forgets both, and says it is back.
#pragma once

#include <chrono>
#include <optional>

#include "kit/clock.h"

namespace workspace::room {

class RelayTicket {
 public:
  static constexpr std::chrono::seconds kTicketAfter{6};
  static constexpr std::chrono::seconds kTicketEvery{10};

  // The link's state at this look; whether it came back since the last.
  bool observe(bool lost, quro_core::kit::MonotonicTime now) {
    if (!lost) {
      const bool back = lost_since_.has_value();
      *this = RelayTicket();
      return back;
    }
    if (!lost_since_) lost_since_ = now;
    return false;
  }
  // Whether a fresh ticket is to be asked for now.
  [[nodiscard]] bool due(quro_core::kit::MonotonicTime now) const {
    if (!lost_since_ || now - *lost_since_ < kTicketAfter) return false;
    return !asked_at_ || now - *asked_at_ >= kTicketEvery;
  }
  void asked(quro_core::kit::MonotonicTime now) { asked_at_ = now; }

 private:
  std::optional<quro_core::kit::MonotonicTime> lost_since_;
  std::optional<quro_core::kit::MonotonicTime> asked_at_;
};

}  // namespace workspace::room
