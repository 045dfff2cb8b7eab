// Whether a JSON value is a complete room document of a room: the check
// applied to a document read from the recovery cache or received in a
// snapshot before it replaces the engine's own.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace quro_core::realtime {

// True exactly when: "room" equals `room` as a JSON value; "sequence" is
// unsigned decimal text (one leading "+" allowed; "0" is valid, an empty or
// unreadable text is not); "scene" → "materials", "liveVideos", "ink" and
// "texts", "participants", "messages", "hands" and "receiptOrder" are
// arrays; "session", "inkContent", "removed" and "receipts" are objects.
// Nothing else is examined.
[[nodiscard]] bool valid_document(const nlohmann::ordered_json& document,
                                  const nlohmann::ordered_json& room);

}  // namespace quro_core::realtime
