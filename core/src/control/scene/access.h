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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "control/client.h"
#include "control/media/grant.h"
#include "kit/result.h"
#include "realtime/engine.h"
#include "scene/shared_pdf/view_state.h"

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

  // The shared view of PDF material `id` (defined in pdf_view_access.cpp).
  // Each blocks for the realtime handle, checks the view it answers (see
  // pdf_view::check_answer, which compares this session's id as a UUID) and
  // returns it, or the first message that applies.
  Result<control::pdf_view::State> pdf_view(const kit::Uuid& id) const;
  // Hands control to `owner`, or takes it from everyone without one.
  Result<control::pdf_view::State> pdf_view_control(const kit::Uuid& id, std::uint64_t expected_control_epoch,
                                                    const std::optional<kit::Uuid>& owner) const;
  // Commits a position; an anchor out of range is refused before anything is sent.
  Result<control::pdf_view::State> pdf_view_commit(const kit::Uuid& id, const control::pdf_view::Step& step) const;
  // Extends the caller's lease by 30 s from the commit.
  Result<control::pdf_view::State> pdf_view_renew(const kit::Uuid& id, const control::pdf_view::State& state) const;
  // Reads "materials/{id}/view" + `suffix` without a body, writes it with one.
  Result<control::pdf_view::State> request_pdf_view(const kit::Uuid& id, std::string_view suffix,
                                                    std::optional<nlohmann::ordered_json> body) const;
};

}  // namespace quro_core::control::scene
