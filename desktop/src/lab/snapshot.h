// How the lab reads the native host's status snapshot: a missing key, or a
// snapshot that is no object, reads as JSON null, and every reading has a
// fallback, so no snapshot can fail the lab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/json_access.h"

namespace lab {

// Exactly JSON true.
using quro_core::kit::json_access::flag;

// The snapshot's value under `key`; null when missing or not an object.
const nlohmann::json& key_of(const nlohmann::json& snapshot, std::string_view key);
// An integer (signed or unsigned, never a float) equal to `wanted`.
bool integer_is(const nlohmann::json& snapshot, std::string_view key, std::int64_t wanted);
// A non-negative integer; none for anything else (negative, fractional,
// text, null).
std::optional<std::uint64_t> count(const nlohmann::json& snapshot, std::string_view key);
// A JSON number of any kind, as a float.
std::optional<double> number(const nlohmann::json& snapshot, std::string_view key);
// A JSON string.
std::optional<std::string> text(const nlohmann::json& snapshot, std::string_view key);
// Compact JSON text of any value (invalid UTF-8 replaced).
std::string compact(const nlohmann::json& value);

// The call panel's status line: the notice, else the snapshot's "status"
// string, else "未加入通话".
std::string status_line(std::string_view notice, const nlohmann::json& snapshot);
// The sidebar's line about the media area in `scene`; `board_status` is the
// board's own line, shown in scene 0.
std::string media_line(std::uint32_t scene, const nlohmann::json& snapshot, std::string_view board_status);

}  // namespace lab
