#include "workspace/cloud_scene/scene_json.h"

#include "scene/replica/records.h"

namespace workspace::cloud_scene::scene_json {

const ordered_json& member(const ordered_json& value, std::string_view key) {
  static const ordered_json kAbsent;
  if (!value.is_object()) return kAbsent;
  auto found = value.find(key);
  return found == value.end() ? kAbsent : *found;
}

std::optional<std::uint64_t> decimal(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  return quro_core::control::scene_replica::read_revision(value.get_ref<const std::string&>());
}

std::uint64_t decimal_or_zero(const ordered_json& value) { return decimal(value).value_or(0); }

std::optional<Uuid> uuid(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  auto parsed = Uuid::parse(value.get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return *parsed;
}

bool is_true(const ordered_json& value) { return value.is_boolean() && value.get<bool>(); }

std::optional<double> number(const ordered_json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

}  // namespace workspace::cloud_scene::scene_json
