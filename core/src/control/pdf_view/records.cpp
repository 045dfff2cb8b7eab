#include "control/pdf_view/records.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/rfc3339.h"

namespace quro_core::control::pdf_view {

using nlohmann::ordered_json;

namespace {

// The members of one record in declaration order, from an object (null for
// a missing member) or from an array of exactly that many elements.
template <std::size_t N>
Result<std::array<const ordered_json*, N>> pdf_view_fields(const ordered_json& value,
                                                           const std::array<std::string_view, N>& names,
                                                           bool last_optional = false) {
  std::array<const ordered_json*, N> fields{};
  if (value.is_array()) {
    if (value.size() != N) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::to_string(N));
    }
    for (std::size_t i = 0; i < N; ++i) fields[i] = &value[i];
    return fields;
  }
  if (!value.is_object()) return fail(std::string("invalid type: expected a record"));
  for (std::size_t i = 0; i < N; ++i) {
    const auto found = value.find(names[i]);
    fields[i] = found == value.end() ? nullptr : &*found;
    if (fields[i] == nullptr && !(last_optional && i + 1 == N)) {
      return fail("missing field `" + std::string(names[i]) + "`");
    }
  }
  return fields;
}

Result<kit::Uuid> pdf_view_uuid(const ordered_json& value, std::string_view name) {
  if (!value.is_string()) return fail("invalid type for `" + std::string(name) + "`: expected a UUID string");
  auto parsed = kit::Uuid::parse(value.get_ref<const std::string&>());
  if (!parsed) return fail("invalid UUID in `" + std::string(name) + "`");
  return *parsed;
}

Result<double> pdf_view_number(const ordered_json& value, std::string_view name) {
  if (!value.is_number()) return fail("invalid type for `" + std::string(name) + "`: expected a number");
  return value.get<double>();
}

Result<std::uint64_t> pdf_view_counter(const ordered_json& value, std::string_view name) {
  auto read = decimal::deserialize(value);
  // Appended, not "`" + std::string(name) + ...: GCC 12 reports a false
  // overlap (-Wrestrict) in that form once optimising outside a unity batch.
  if (!read) return fail(std::string("`").append(name).append("`: ").append(read.error()));
  return *read;
}

bool pdf_view_within(double value, double lower, double upper) {
  return std::isfinite(value) && value >= lower && value <= upper;
}

}  // namespace

namespace decimal {

Result<std::uint64_t> deserialize(const ordered_json& value) {
  if (!value.is_string()) return fail(std::string("invalid type: expected a string"));
  const std::string& text = value.get_ref<const std::string&>();
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fail(std::string("cannot parse integer from empty string"));
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error == std::errc::result_out_of_range) return fail(std::string("number too large to fit in target type"));
  if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '-') {
    return fail(std::string("invalid digit found in string"));
  }
  if (number > kMaxCounter || std::to_string(number) != text) return fail(std::string("invalid uint63"));
  return number;
}

ordered_json serialize(std::uint64_t value) { return std::to_string(value); }

}  // namespace decimal

Result<Point> Point::read(const ordered_json& value) {
  QURO_TRY(const auto fields, pdf_view_fields<2>(value, {"x", "y"}));
  QURO_TRY(const double x, pdf_view_number(*fields[0], "x"));
  QURO_TRY(const double y, pdf_view_number(*fields[1], "y"));
  return Point{x, y};
}

Result<Anchor> Anchor::read(const ordered_json& value) {
  QURO_TRY(const auto fields, pdf_view_fields<4>(value, {"pageId", "point", "viewport", "zoom"}));
  Anchor anchor;
  QURO_TRY(anchor.page_id, pdf_view_uuid(*fields[0], "pageId"));
  QURO_TRY(anchor.point, Point::read(*fields[1]));
  QURO_TRY(anchor.viewport, Point::read(*fields[2]));
  QURO_TRY(anchor.zoom, pdf_view_number(*fields[3], "zoom"));
  return anchor;
}

ordered_json Anchor::to_json() const {
  // nlohmann writes a non-finite double as null.
  ordered_json out = ordered_json::object();
  out["pageId"] = page_id.to_string();
  out["point"] = ordered_json::object({{"x", point.x}, {"y", point.y}});
  out["viewport"] = ordered_json::object({{"x", viewport.x}, {"y", viewport.y}});
  out["zoom"] = zoom;
  return out;
}

Result<void> Anchor::validate() const {
  if (!pdf_view_within(point.x, 0, 1) || !pdf_view_within(point.y, 0, 1) ||
      !pdf_view_within(viewport.x, -128, 129) || !pdf_view_within(viewport.y, -128, 129) ||
      !pdf_view_within(zoom, 0.5, 8)) {
    return fail(std::string(kAnchorOutOfRange));
  }
  return {};
}

Result<Controller> Controller::read(const ordered_json& value) {
  QURO_TRY(const auto fields,
           pdf_view_fields<5>(value, {"participantId", "participantVersion", "connectionId", "leaseTerm",
                                      "expiresAt"}));
  Controller controller;
  QURO_TRY(controller.participant_id, pdf_view_uuid(*fields[0], "participantId"));
  QURO_TRY(controller.participant_version, pdf_view_counter(*fields[1], "participantVersion"));
  QURO_TRY(controller.connection_id, pdf_view_uuid(*fields[2], "connectionId"));
  QURO_TRY(controller.lease_term, pdf_view_counter(*fields[3], "leaseTerm"));
  if (!fields[4]->is_string()) return fail(std::string("invalid type for `expiresAt`: expected a string"));
  controller.expires_at = fields[4]->get<std::string>();
  return controller;
}

Result<State> State::read(const ordered_json& value) {
  QURO_TRY(const auto fields,
           pdf_view_fields<8>(value,
                              {"instanceId", "assetVersionId", "classSessionId", "revision", "controlEpoch",
                               "sequence", "anchor", "controller"},
                              /*last_optional=*/true));
  State state;
  QURO_TRY(state.instance_id, pdf_view_uuid(*fields[0], "instanceId"));
  QURO_TRY(state.asset_version_id, pdf_view_uuid(*fields[1], "assetVersionId"));
  QURO_TRY(state.class_session_id, pdf_view_uuid(*fields[2], "classSessionId"));
  QURO_TRY(state.revision, pdf_view_counter(*fields[3], "revision"));
  QURO_TRY(state.control_epoch, pdf_view_counter(*fields[4], "controlEpoch"));
  QURO_TRY(state.sequence, pdf_view_counter(*fields[5], "sequence"));
  QURO_TRY(state.anchor, Anchor::read(*fields[6]));
  if (fields[7] != nullptr && !fields[7]->is_null()) {
    QURO_TRY(state.controller, Controller::read(*fields[7]));
  }
  return state;
}

Result<State> State::parse(std::string_view text) {
  // The strict reader refuses a member named twice and anything after the
  // record but white space.
  QURO_TRY(const ordered_json value, kit::parse_strict_ordered(text));
  return read(value);
}

std::optional<std::int64_t> expiry_ms(std::string_view expires_at) {
  const auto parsed = kit::parse_rfc3339(expires_at);
  if (!parsed) return std::nullopt;
  return std::chrono::floor<std::chrono::milliseconds>(parsed->instant).time_since_epoch().count();
}

bool State::owned_by(const Holder& holder, std::int64_t now) const {
  if (!controller) return false;
  if (controller->participant_id != holder.participant_id ||
      controller->participant_version != holder.participant_version ||
      controller->connection_id != holder.connection_id || controller->lease_term != holder.lease_term) {
    return false;
  }
  const auto expires = expiry_ms(controller->expires_at);
  return expires && *expires > now;
}

}  // namespace quro_core::control::pdf_view
