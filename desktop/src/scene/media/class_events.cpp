#include "scene/media/class_events.h"

#include <utility>

#include "media_diagnostics.h"

namespace scene::media {

std::shared_ptr<quro_core::transport::EventTransport> ClassEvents::join(
    std::string_view owner, std::string_view room, std::shared_ptr<quro_core::transport::EventTransport> call,
    std::optional<quro_core::transport::relay::RelayGrant> relay) {
  if (!relay) {
    forget(owner_);
    return call;
  }
  if (events_ && owner_ == owner && room_ == room) {
    // A relay that is registered keeps its ticket while it answers it: a
    // renewal registers the new one first, and until the relay confirms it
    // nothing of the class can be sent, so a call joined again and again (a
    // media server that refuses) would hold the class's path each time. A
    // relay that started with the service no longer answers the old one.
    if (relay->ticket != ticket_) {
      events_->offer(*relay);
      ticket_ = relay->ticket;
    }
    events_->replace_vendor(std::move(call));
    events_->set_enabled(true);
    return events_;
  }
  forget(owner_);
  std::string ticket = relay->ticket;
  auto opened = quro_core::transport::relay::RelayEvents::create(std::move(*relay));
  if (!opened) {
    quro_core::media_diagnostics::event("event-relay-socket-failed", nullptr);
    return call;
  }
  owner_ = std::string(owner);
  room_ = std::string(room);
  ticket_ = std::move(ticket);
  events_ = quro_core::transport::dual::DualEvents::create(std::move(call), std::move(*opened));
  return events_;
}

bool ClassEvents::renew(const quro_core::transport::relay::RelayGrant& relay) {
  if (!events_) return false;
  if (relay.ticket != ticket_) {
    events_->renew(relay);
    ticket_ = relay.ticket;
  }
  return true;
}

bool ClassEvents::call_ended() {
  if (!events_) return false;
  events_->replace_vendor(nullptr);
  return true;
}

void ClassEvents::forget(std::string_view owner) {
  if (!events_ || owner_ != owner) return;
  // The relay's watch thread would go on telling arrivals to nobody.
  events_->on_arrival({});
  events_->set_enabled(false);
  events_.reset();
  owner_.clear();
  room_.clear();
  ticket_.clear();
}

}  // namespace scene::media
