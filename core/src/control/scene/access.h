// The scene access of one joined class session: what the shared board and
// the class view need to reach the running session besides the room state,
// namely the realtime engine, the service client and the identity of this
// client's realtime connection in the session.
//
// The room connection builds one whenever a view asks for it, from the
// room state of that moment; it is a plain value that copies freely. The
// connection id and lease term are those of that moment too: a later join
// (a new lease) makes an old access stale, and the service says so.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "control/client.h"
#include "control/media/grant.h"
#include "kit/result.h"
#include "realtime/engine.h"

namespace quro_core::control::scene {

struct Access {
  realtime::Handle engine;     // a clone of the running engine's handle
  Client client;               // a clone of the connection's service client
  std::string tenant;          // tenant id
  std::string session_id;      // the room state's "session" → "id"
  std::string connection_id;   // the room state's connection id
  std::string lease_term;      // the room state's lease term text

  // Asks the service for the media grant of `participant_id`'s binding in
  // `plan` (the room state's "mediaPlan") and checks it; blocks for the
  // request (see media::request_grant).
  Result<media::TimedGrant> media_grant(const nlohmann::ordered_json& plan,
                                        std::string_view participant_id) const;
};

}  // namespace quro_core::control::scene
