/*
 * Reads values from the room's JSON by checking the kind before fetching, so a mismatch gives none
 * where the library would throw.
 */
#include "workspace/cloud_scene/scene_json.h"

#include "kit/json_access.h"
#include "scene/replica/records.h"

namespace workspace::cloud_scene::scene_json {

// The result is a reference, so `value` must outlive its use.
const ordered_json& member(const ordered_json& value, std::string_view key) {
  return quro_core::kit::json_access::member_or_null(value, key);
}

// The string "7" gives 7, but the JSON number 7 gives none.
std::optional<std::uint64_t> decimal(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  return quro_core::control::scene_replica::read_revision(value.get_ref<const std::string&>());
}

// A caller cannot tell a real "0" from an unreadable value.
std::uint64_t decimal_or_zero(const ordered_json& value) { return decimal(value).value_or(0); }

std::optional<Uuid> uuid(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  auto parsed = Uuid::parse(value.get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return *parsed;
}

std::optional<double> number(const ordered_json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

}  // namespace workspace::cloud_scene::scene_json
