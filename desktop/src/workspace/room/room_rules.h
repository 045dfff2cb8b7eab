// The rules the room view applies to its room state and media grants, apart
// from the view so that each is read and tested alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/room/state.h"
#include "control/scene/access.h"
#include "kit/clock.h"

namespace workspace::room {

// What a media grant request carries and what its result is checked against:
// the room state it was asked in (connection, lease, media plan, own
// participant) and the view's media generation then.
struct GrantAsk {
  quro_core::control::scene::Access access;
  nlohmann::ordered_json plan;
  std::string participant;
  std::string connection_id;
  std::string lease;
  std::uint64_t generation = 0;
  // Asked for the class relay's ticket alone (relay_ticket.h): a failure is
  // asked again by that rule, never told, and the grant's own renewal keeps
  // its time.
  bool relay_only = false;
  // When the join asked it: the log says how long its answer took.
  quro_core::kit::MonotonicTime asked{};
};

// Whether a fresh room state still fits the state a grant was asked in: live,
// not ended, the same connection and lease, and the same media route.
bool still_fits(const quro_core::control::room::State& fresh, const GrantAsk& ask);

// The instant of the next grant refresh: now + min(left / 2, 60 s), where
// left is the time until `expires` (zero once it passed).
quro_core::kit::MonotonicTime renewal(quro_core::kit::MonotonicTime expires, quro_core::kit::MonotonicTime now);

// The "participant.permissions" body for the first present student of
// `participants` whose "id" equals `participant`: the student's six flags as
// the room state shows them, with "board" and "materials" set for kind
// "operation", else the member named `kind`; none without such a student.
std::optional<nlohmann::ordered_json> permission_body(const nlohmann::ordered_json& participants,
                                                      const nlohmann::ordered_json& participant, std::string_view kind,
                                                      bool on);

// The own participant's "id" when it is a string, else empty.
std::string own_id(const quro_core::control::room::State& state);
// The room state's "mediaPlan", null when missing.
nlohmann::ordered_json media_plan(const quro_core::control::room::State& state);

}  // namespace workspace::room
