// Summaries of refused operations for the diagnostics log ("event-rejected"):
// what kind of operation on which object, that object's state in the room
// document, the author's role, the revision the author expected, and the
// content's font, size and placement settings. Points and text are never
// copied; only their counts appear.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quro_core::realtime {

// The summary {"kind", "action", "object", "objectState", "authorRole",
// "expectedObjectRevision", "points", "textLength", "font", "numbers"} of
// operation `path` with `body` by `author`, against `document` as it was
// before the operation. The content is the body's "object" when that is an
// object, else the body. Reads only; never fails.
[[nodiscard]] nlohmann::ordered_json operation(const nlohmann::ordered_json& document,
                                               std::string_view author, std::string_view path,
                                               const nlohmann::ordered_json& body);

}  // namespace quro_core::realtime
