// Reading members of JSON values that may have any shape, without throwing:
// the room document, operation bodies, the room record, the media plan and
// the media helper's status come from other clients, the service or another
// process, so every lookup must cope with a missing member or a value of
// another type. The readers work for both JSON types (`kit::JsonValue`); the
// writers are for the room document's ordered JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace quro_core::kit::json_access {

// The member `key` of `object`, or null when `object` is not an object or
// has no such member.
template <JsonValue Json>
[[nodiscard]] const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The member `key` of `object`, or a JSON null when there is none: a missing
// member compares and copies as null.
template <JsonValue Json>
[[nodiscard]] const Json& member_or_null(const Json& object, std::string_view key) {
  static const Json null_value;
  const Json* value = member(object, key);
  return value ? *value : null_value;
}

// A copy of `value`, or a JSON null when there is none.
template <JsonValue Json>
[[nodiscard]] Json copy_or_null(const Json* value) {
  return value ? *value : Json(nullptr);
}

// A copy of member `key`, or a JSON null when there is none.
template <JsonValue Json>
[[nodiscard]] Json copy_or_null(const Json& object, std::string_view key) {
  return copy_or_null(member(object, key));
}

// The text a value holds, or none when it is missing or not a JSON string.
template <JsonValue Json>
[[nodiscard]] std::optional<std::string_view> text(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->template get_ref<const std::string&>());
}

// The text of member `key`, or none.
template <JsonValue Json>
[[nodiscard]] std::optional<std::string_view> text_member(const Json& object, std::string_view key) {
  return text(member(object, key));
}

// Whether member `key` is a JSON string equal, byte for byte, to `expected`.
template <JsonValue Json>
[[nodiscard]] bool text_member_is(const Json& object, std::string_view key, std::string_view expected) {
  const auto value = text_member(object, key);
  return value && *value == expected;
}

// Member `key` of `object` when it is a JSON bool; none for a missing member,
// a value of another type (1, "true") and a non-object, where the reader
// tells "unsaid" from false.
template <JsonValue Json>
[[nodiscard]] std::optional<bool> boolean_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->template get<bool>();
}

// Whether member `key` of `object` is JSON true: a missing member, a value of
// another type (1, "true") and a non-object read as false.
template <JsonValue Json>
[[nodiscard]] bool flag(const Json& object, std::string_view key) {
  return boolean_member(object, key).value_or(false);
}

// Member `key` of `object` as a whole number of at least 0, however JSON
// stores it; none for a missing member or another value (-1, 2.0, "2").
template <JsonValue Json>
[[nodiscard]] std::optional<std::uint64_t> whole_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->template get<std::uint64_t>();
  if (value->is_number_integer() && value->template get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->template get<std::int64_t>());
  }
  return std::nullopt;
}

// Writing. Members of an ordered object live in one vector, so adding a
// member may move every other: a reference taken before must not be used
// after another member is added to the same object.

// Member `key` of `object` (an object), turned into an empty array first
// when it is missing or of another type: the reducer's lists are arrays by
// the document's invariants, and this keeps a damaged one from throwing.
inline nlohmann::ordered_json& array_member(nlohmann::ordered_json& object, std::string_view key) {
  auto& value = object[std::string(key)];
  if (!value.is_array()) value = nlohmann::ordered_json::array();
  return value;
}

// The same for an object member.
inline nlohmann::ordered_json& object_member(nlohmann::ordered_json& object, std::string_view key) {
  auto& value = object[std::string(key)];
  if (!value.is_object()) value = nlohmann::ordered_json::object();
  return value;
}

}  // namespace quro_core::kit::json_access
