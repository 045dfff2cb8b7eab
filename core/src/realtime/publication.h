// What the room document shows the board: the scene projection that each
// publication hands to the application, with its clock fields.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"

namespace quro_core::realtime {

// The uncertainty, in milliseconds, stated for the teacher's clock estimate.
inline constexpr std::int64_t kServerUncertaintyMs = 500;

// A copy of the document's "scene" (an object even when missing) with, in
// this order, "serverTime" (`now` as RFC 3339 UTC text), "_serverAtReceiptMs"
// and "_receiptTimeMs" (`now` in Unix milliseconds, rounded down),
// "_serverUncertaintyMs" (500) and "_removedPictures" (the text
// "participantId" of each entry of "removed", in key order). Never fails.
[[nodiscard]] nlohmann::ordered_json scene_projection(const nlohmann::ordered_json& document,
                                                      kit::WallTime now);

// One media binding: {"participantId", "vendorUserId", "publishAudio",
// "publishVideo", "publishScreen"} from the participant's record and the
// identity's "sender"; null for each member the source lacks.
[[nodiscard]] nlohmann::ordered_json binding(const nlohmann::ordered_json& participant,
                                             const nlohmann::ordered_json& identity);

}  // namespace quro_core::realtime
