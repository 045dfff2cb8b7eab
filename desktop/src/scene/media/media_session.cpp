#include "scene/media/media_session.h"

#include "media_diagnostics.h"

namespace scene::media {

MediaSession MediaSession::create(toolkit::Context<MediaSession>&) { return MediaSession(); }

std::optional<std::int64_t> MediaSession::phase() const {
  auto found = state_.find("phase");
  if (found == state_.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

void MediaSession::leave(toolkit::Context<MediaSession>& cx) {
  ++leave_requests_;
  quro_core::media_diagnostics::event("media-leave-request", nlohmann::ordered_json::object());
  state_["phase"] = 0;
  cx.notify();
}

void MediaSession::set_phase(std::int64_t phase, toolkit::Context<MediaSession>& cx) {
  state_["phase"] = phase;
  cx.notify();
}

}  // namespace scene::media
