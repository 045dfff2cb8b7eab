// Signed identities of the clients of a class.
//
// The classroom service gives each client, when it joins, a proof
// {"payload": Base64, "signature": Base64}: the payload's bytes are one JSON
// object naming the client's transport "sender", the "room", the media
// "epoch", when it "expires" (the last valid Unix second) and the client's
// "participant" and "connection"; the signature is Ed25519 over exactly
// those bytes, with the session's key. A client shows its proof in every
// hello, and the others learn from it who is behind a sender id.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"

namespace quro_core::realtime {

// The verified payload of `proof`, or none when any check fails (which one
// is not told: callers either refuse to start or drop the hello silently).
// Checks, in order: "payload" and "signature" are standard Base64 texts; the
// signature is valid for the payload bytes under `public_key` (32 bytes);
// the payload is JSON; its "sender" is the text `sender`; its "room" equals
// `room` as a JSON value (type included: 42 is not "42"); its "epoch" is the
// text `epoch`; its "expires" is a JSON integer (no fraction or exponent, at
// most 2^63-1) not below `now` in whole Unix seconds.
[[nodiscard]] std::optional<nlohmann::ordered_json> verify(const nlohmann::ordered_json& proof,
                                                           std::string_view public_key,
                                                           std::string_view sender,
                                                           const nlohmann::ordered_json& room,
                                                           std::string_view epoch,
                                                           kit::WallTime now);

}  // namespace quro_core::realtime
