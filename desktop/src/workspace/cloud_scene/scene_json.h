// The small readers the cloud scene uses on the room document's JSON: a
// member that may be missing, decimal revisions, ids and flags. A value of
// the wrong kind is never an error here: it reads as absent, and the caller
// decides what absent means (a revision of 0, a skipped record).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/uuid.h"

namespace workspace::cloud_scene::scene_json {

using nlohmann::ordered_json;
using quro_core::kit::Uuid;

// `value[key]`, or JSON null when `value` is not an object or lacks the key.
const ordered_json& member(const ordered_json& value, std::string_view key);
// A decimal revision text: a JSON string of an unsigned 64-bit number with an
// optional leading "+"; none for anything else.
std::optional<std::uint64_t> decimal(const ordered_json& value);
// `decimal`, or 0.
std::uint64_t decimal_or_zero(const ordered_json& value);
// A JSON string that reads as a UUID in any of its text forms.
std::optional<Uuid> uuid(const ordered_json& value);
// A JSON number as a 64-bit float; none for any other kind.
std::optional<double> number(const ordered_json& value);

}  // namespace workspace::cloud_scene::scene_json
