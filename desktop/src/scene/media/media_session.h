// The application's one live audio and video session, in its least form:
// the latest media state as one JSON object ({"phase": 0 idle, 1 joining,
// 2 in room, 3 leaving}) and the request to leave. The transport, devices,
// grants and the poll loop come with the room's media work; until then the
// phase only changes through `leave` and `set_phase`.
#pragma once

#include <nlohmann/json.hpp>

#include "toolkit/app.h"

namespace scene::media {

class MediaSession {
 public:
  static MediaSession create(toolkit::Context<MediaSession>& cx);

  // The latest media state.
  const nlohmann::json& state() const { return state_; }
  // The state's "phase" when it is a whole number, else none.
  std::optional<std::int64_t> phase() const;
  // Leaves the live media room if one is joined: records
  // "media-leave-request" and returns at once; the phase becomes idle.
  void leave(toolkit::Context<MediaSession>& cx);
  // How many times `leave` was asked (the checks read it).
  int leave_requests() const { return leave_requests_; }
  // Sets the phase as the transport would report it.
  void set_phase(std::int64_t phase, toolkit::Context<MediaSession>& cx);

 private:
  nlohmann::json state_ = nlohmann::json{{"phase", 0}};
  int leave_requests_ = 0;
};

}  // namespace scene::media
