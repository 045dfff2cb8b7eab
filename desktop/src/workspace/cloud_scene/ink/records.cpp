/*
 * Turns JSON into checked ink values and back, naming what is wrong when a value does not fit. A
 * head's text is parsed and passed to `read_head`, which hands each member by index to
 * `ink_head_field`, and that to small readers for floats, UUIDs, colours and points. The first
 * failure ends the whole read, so a caller gets a complete value or an error, not a half-filled
 * one. Revision texts and synthetic page ids are converted on their own, without JSON. Nothing
 * here keeps state between calls.
 */
#include "workspace/cloud_scene/ink/records.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "kit/json.h"

namespace workspace::cloud_scene::ink {

namespace {

using quro_core::fail;

std::string ink_field_error(std::string_view key, std::string_view what) {
  return "member \"" + std::string(key) + "\" " + std::string(what);
}

Result<float> ink_read_float(const Json& value, std::string_view key) {
  if (!value.is_number()) return fail(ink_field_error(key, "must be a number"));
  const double number = value.get<double>();
  // Checked while still a double, because converting an out-of-range double to float is undefined.
  // 1e39, for example, is refused.
  if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
    return fail(ink_field_error(key, "is beyond the 32-bit float range"));
  }
  return static_cast<float>(number);
}

Result<Uuid> ink_read_uuid(const Json& value, std::string_view key) {
  if (!value.is_string()) return fail(ink_field_error(key, "must be a string"));
  auto parsed = Uuid::parse(value.get_ref<const std::string&>());
  if (!parsed) return fail(ink_field_error(key, "must be a UUID"));
  return *parsed;
}

Result<std::uint32_t> ink_read_color(const Json& value) {
  // The JSON library keeps unsigned and signed integers apart, and `is_number_integer` is true for
  // both, so unsigned is tested first. The range is checked before narrowing, since 4294967296
  // would otherwise become 0. A float such as 5.0 is refused.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(number);
  }
  return fail(ink_field_error("color", "must be an integer from 0 to 4294967295"));
}

Result<Placement> ink_read_placement(const Json& value) {
  QURO_TRY(Placement placement, quro_core::control::scene_replica::read_placement(value));
  for (float number : {placement.x, placement.y, placement.width, placement.height}) {
    if (!std::isfinite(number)) return fail(ink_field_error("placement", "is beyond the 32-bit float range"));
  }
  return placement;
}

Result<Point> ink_point_fields(const Json& x, const Json& y) {
  Point point;
  QURO_TRY(point.x, ink_read_float(x, "x"));
  QURO_TRY(point.y, ink_read_float(y, "y"));
  return point;
}

std::string ink_length_error(std::size_t found, std::string_view what) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(what);
}

// The order is binding: an index here is the case number in `ink_head_field` and the position in a
// head's array form. The required keys come first, so a new optional key belongs at the end, with
// its own case and a new count in the length message.
constexpr std::array<std::string_view, 11> kHeadKeys = {
    "id", "authorParticipantId", "placement", "size", "width", "color", "revision",
    "parentId", "pageId", "baseSize", "sourceId"};
constexpr std::size_t kRequiredHeadKeys = 7;

// Reads field `index` of a head from `value`; optional fields take null as none.
Result<void> ink_head_field(Head& head, std::size_t index, const Json& value) {
  const std::string_view key = kHeadKeys[index];
  // Null leaves an optional field unset. For a required field it goes on to the field's reader,
  // where a null "id", for example, fails as not being a string.
  if (index >= kRequiredHeadKeys && value.is_null()) return {};
  switch (index) {
    case 0: {
      QURO_TRY(head.id, ink_read_uuid(value, key));
      return {};
    }
    case 1: {
      QURO_TRY(head.author_participant_id, ink_read_uuid(value, key));
      return {};
    }
    case 2: {
      auto placement = ink_read_placement(value);
      if (!placement) return fail(ink_field_error(key, "is invalid: " + placement.error()));
      head.placement = *placement;
      return {};
    }
    case 3: {
      QURO_TRY(head.size, read_point(value));
      return {};
    }
    case 4: {
      QURO_TRY(head.width, ink_read_float(value, key));
      return {};
    }
    case 5: {
      QURO_TRY(head.color, ink_read_color(value));
      return {};
    }
    case 6: {
      if (!value.is_string()) return fail(ink_field_error(key, "must be a string"));
      head.revision = value.get<std::string>();
      return {};
    }
    case 7: {
      QURO_TRY(head.parent_id, ink_read_uuid(value, key));
      return {};
    }
    case 8: {
      QURO_TRY(head.page_id, ink_read_uuid(value, key));
      return {};
    }
    case 9: {
      QURO_TRY(head.base_size, read_point(value));
      return {};
    }
    // Index 10, "sourceId"; as the default it also gives every path through the switch a return.
    default: {
      QURO_TRY(head.source_id, ink_read_uuid(value, key));
      return {};
    }
  }
}

}  // namespace

// Takes [x, y] or {"x", "y"}. An array needs exactly two elements, so [1, 2, 3] is refused, while
// extra members of an object are ignored.
Result<Point> read_point(const Json& value) {
  if (value.is_array()) {
    if (value.size() != 2) return fail(ink_length_error(value.size(), "struct Point with 2 elements"));
    return ink_point_fields(value[0], value[1]);
  }
  if (!value.is_object()) return fail("Point: expected an object or an array");
  const Json* x = nullptr;
  const Json* y = nullptr;
  for (auto member = value.begin(); member != value.end(); ++member) {
    const Json** slot = member.key() == "x" ? &x : member.key() == "y" ? &y : nullptr;
    if (slot == nullptr) continue;
    // Walking the members, instead of looking them up by name, lets a repeated "x" or "y" be
    // noticed; a slot already filled means a duplicate.
    if (*slot != nullptr) return fail("duplicate field `" + member.key() + "`");
    *slot = &member.value();
  }
  if (x == nullptr) return fail("missing field `x`");
  if (y == nullptr) return fail("missing field `y`");
  return ink_point_fields(*x, *y);
}

Result<Head> read_head(const Json& value) {
  Head head;
  if (value.is_array()) {
    // The array form has no names to go by, so it must hold every position, with null for an
    // optional field that is not set.
    if (value.size() != kHeadKeys.size()) {
      return fail(ink_length_error(value.size(), "struct Head with 11 elements"));
    }
    for (std::size_t index = 0; index < kHeadKeys.size(); ++index) {
      QURO_TRY_VOID(ink_head_field(head, index, value[index]));
    }
    return head;
  }
  if (!value.is_object()) return fail("Head: expected an object or an array");
  std::array<bool, kHeadKeys.size()> seen{};
  for (auto member = value.begin(); member != value.end(); ++member) {
    std::size_t index = 0;
    while (index < kHeadKeys.size() && kHeadKeys[index] != member.key()) ++index;
    // An unknown key is skipped without an error.
    if (index == kHeadKeys.size()) continue;
    if (seen[index]) return fail("duplicate field `" + member.key() + "`");
    seen[index] = true;
    QURO_TRY_VOID(ink_head_field(head, index, member.value()));
  }
  // Only the first seven keys are demanded; an optional key may be absent, with the same result as
  // null.
  for (std::size_t index = 0; index < kRequiredHeadKeys; ++index) {
    if (!seen[index]) return fail("missing field `" + std::string(kHeadKeys[index]) + "`");
  }
  return head;
}

// One bad head fails the whole list, and an empty array gives an empty list.
Result<std::vector<Head>> read_heads(const Json& value) {
  if (!value.is_array()) return fail("heads: expected an array");
  std::vector<Head> heads;
  heads.reserve(value.size());
  for (const auto& element : value) {
    QURO_TRY(Head head, read_head(element));
    heads.push_back(std::move(head));
  }
  return heads;
}

Result<std::vector<quro_core::model::XY>> read_points(const Json& value) {
  if (!value.is_array()) return fail("points: expected an array");
  std::vector<quro_core::model::XY> points;
  points.reserve(value.size());
  for (const auto& element : value) {
    QURO_TRY(Point point, read_point(element));
    points.push_back({point.x, point.y});
  }
  return points;
}

Result<Head> read_head_text(std::string_view text) {
  QURO_TRY(Json value, quro_core::kit::parse_strict_ordered(text));
  return read_head(value);
}

Json write_point(Point point) {
  Json out = Json::object();
  out["x"] = point.x;
  out["y"] = point.y;
  return out;
}

Json write_point(quro_core::model::XY point) { return write_point(Point{point.x, point.y}); }

Json plain(const Json& value) {
  Json copy = value;
  // Erasing by key throws on a value that is not an object, hence the test. The caller's value
  // keeps its "cut".
  if (copy.is_object()) copy.erase("cut");
  return copy;
}

// Accepts decimal digits after at most one plus sign: "+7" and "007" both give 7, while "", "+",
// "-1" and " 7" give none. A number beyond 64 bits, such as 18446744073709551616, also gives none
// instead of wrapping.
std::optional<std::uint64_t> parse_revision(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An unreadable text counts as revision 0 and cannot be told from a real "0"; use `parse_revision`
// where that matters.
std::uint64_t revision_value(std::string_view text) { return parse_revision(text).value_or(0); }

std::string id_text(const Uuid& id) { return id.to_string(); }

Uuid synthetic_page(std::uint32_t index) {
  Uuid::Bytes bytes{};
  constexpr std::string_view kPrefix = "quropaGe";
  for (std::size_t at = 0; at < kPrefix.size(); ++at) bytes[at] = static_cast<std::uint8_t>(kPrefix[at]);
  // The index sits in the low 32 bits under a set top bit, stored most significant byte first:
  // index 5 ends the id with 80 00 00 00 00 00 00 05. `synthetic_page_index` depends on this
  // layout, so both must change together.
  const std::uint64_t value = 0x8000000000000000ull | index;
  for (std::size_t at = 0; at < 8; ++at) bytes[8 + at] = static_cast<std::uint8_t>(value >> (56 - 8 * at));
  return Uuid(bytes);
}

std::optional<std::uint32_t> synthetic_page_index(const Uuid& id) {
  constexpr std::string_view kPrefix = "quropaGe";
  const auto& bytes = id.bytes();
  for (std::size_t at = 0; at < kPrefix.size(); ++at) {
    if (bytes[at] != static_cast<std::uint8_t>(kPrefix[at])) return std::nullopt;
  }
  std::uint64_t value = 0;
  for (std::size_t at = 0; at < 8; ++at) value = (value << 8) | bytes[8 + at];
  // The upper half must match exactly, so an id that merely shares the prefix is not taken for a
  // page. Index 0 is valid, which is why a mismatch gives none.
  if ((value >> 32) != 0x80000000ull) return std::nullopt;
  return static_cast<std::uint32_t>(value & 0xFFFFFFFFull);
}

}  // namespace workspace::cloud_scene::ink
