#include "scene/shared_pdf/view_state.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/rfc3339.h"

namespace quro_core::control::pdf_view {
namespace {

using nlohmann::ordered_json;

Result<Uuid> pdf_uuid_member(const ordered_json& object, std::string_view key) {
  QURO_TRY(auto text, kit::get_string(object, key));
  auto id = Uuid::parse(text);
  if (!id) return fail("member \"" + std::string(key) + "\" is no UUID");
  return *id;
}

Result<std::uint64_t> pdf_counter_member(const ordered_json& object, std::string_view key) {
  QURO_TRY(auto text, kit::get_string(object, key));
  return read_counter(text);
}

Result<Point> pdf_point_member(const ordered_json& object, std::string_view key) {
  QURO_TRY(const ordered_json& point, kit::get_object(object, key));
  QURO_TRY(auto x, kit::get_double(point, "x"));
  QURO_TRY(auto y, kit::get_double(point, "y"));
  return Point{x, y};
}

bool pdf_in_range(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

Result<void> Anchor::validate() const {
  const bool inside = pdf_in_range(point.x, 0, 1) && pdf_in_range(point.y, 0, 1) &&
                      pdf_in_range(viewport.x, -128, 129) && pdf_in_range(viewport.y, -128, 129) &&
                      pdf_in_range(zoom, 0.5, 8);
  if (!inside) return fail(kAnchorOutOfRange);
  return quro_core::ok();
}

ordered_json Anchor::to_json() const {
  ordered_json out = ordered_json::object();
  out["pageId"] = page_id.to_string();
  out["point"] = {{"x", point.x}, {"y", point.y}};
  out["viewport"] = {{"x", viewport.x}, {"y", viewport.y}};
  out["zoom"] = zoom;
  return out;
}

Result<std::uint64_t> read_counter(std::string_view text) {
  // A sign makes a readable number but not a canonical counter.
  if (text.size() > 1 && text.front() == '+') {
    if (read_counter(text.substr(1))) return fail("invalid uint63");
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  const bool digits_only = !text.empty() && text.front() >= '0' && text.front() <= '9';
  if (!digits_only || (error != std::errc() && error != std::errc::result_out_of_range)) {
    return fail("invalid digit found in string");
  }
  if (end != text.data() + text.size()) return fail("invalid digit found in string");
  if (error == std::errc::result_out_of_range || value > kMaxCounter) return fail("invalid uint63");
  if (text.size() > 1 && text.front() == '0') return fail("invalid uint63");
  return value;
}

std::string counter_text(std::uint64_t value) { return std::to_string(value); }

Result<Anchor> read_anchor(const ordered_json& value) {
  if (!value.is_object()) return fail("anchor is no object");
  Anchor anchor;
  QURO_TRY(anchor.page_id, pdf_uuid_member(value, "pageId"));
  QURO_TRY(anchor.point, pdf_point_member(value, "point"));
  QURO_TRY(anchor.viewport, pdf_point_member(value, "viewport"));
  QURO_TRY(anchor.zoom, kit::get_double(value, "zoom"));
  return anchor;
}

Result<Controller> read_controller(const ordered_json& value) {
  if (!value.is_object()) return fail("controller is no object");
  Controller controller;
  QURO_TRY(controller.participant_id, pdf_uuid_member(value, "participantId"));
  QURO_TRY(controller.participant_version, pdf_counter_member(value, "participantVersion"));
  QURO_TRY(controller.connection_id, pdf_uuid_member(value, "connectionId"));
  QURO_TRY(controller.lease_term, pdf_counter_member(value, "leaseTerm"));
  QURO_TRY(controller.expires_at, kit::get_string(value, "expiresAt"));
  return controller;
}

Result<State> read_state(const ordered_json& value) {
  if (!value.is_object()) return fail("view is no object");
  State state;
  QURO_TRY(state.instance_id, pdf_uuid_member(value, "instanceId"));
  QURO_TRY(state.asset_version_id, pdf_uuid_member(value, "assetVersionId"));
  QURO_TRY(state.class_session_id, pdf_uuid_member(value, "classSessionId"));
  QURO_TRY(state.revision, pdf_counter_member(value, "revision"));
  QURO_TRY(state.control_epoch, pdf_counter_member(value, "controlEpoch"));
  QURO_TRY(state.sequence, pdf_counter_member(value, "sequence"));
  QURO_TRY(const ordered_json& anchor, kit::get_object(value, "anchor"));
  QURO_TRY(state.anchor, read_anchor(anchor));
  if (const auto found = value.find("controller"); found != value.end() && !found->is_null()) {
    QURO_TRY(state.controller, read_controller(*found));
  }
  return state;
}

std::optional<std::int64_t> lease_end_ms(const Controller& controller) {
  const auto time = kit::parse_rfc3339(controller.expires_at);
  if (!time) return std::nullopt;
  // Whole milliseconds, dropping what lies below toward the past.
  return std::chrono::floor<std::chrono::milliseconds>(time->instant).time_since_epoch().count();
}

bool State::owned_by(const Holder& holder, std::int64_t now_ms) const {
  if (!controller) return false;
  if (controller->participant_id != holder.participant_id ||
      controller->participant_version != holder.participant_version ||
      controller->connection_id != holder.connection_id || controller->lease_term != holder.lease_term) {
    return false;
  }
  const auto end = lease_end_ms(*controller);
  return end && *end > now_ms;
}

ordered_json control_body(std::uint64_t expected_control_epoch, const std::optional<Uuid>& owner) {
  ordered_json body = ordered_json::object();
  body["expectedControlEpoch"] = counter_text(expected_control_epoch);
  if (owner) body["ownerParticipantId"] = owner->to_string();
  return body;
}

ordered_json commit_body(const Step& step) {
  ordered_json body = ordered_json::object();
  body["controlEpoch"] = counter_text(step.control_epoch);
  body["sequence"] = counter_text(step.sequence);
  body["anchor"] = step.anchor.to_json();
  return body;
}

ordered_json renew_body(const State& state) {
  ordered_json body = ordered_json::object();
  body["controlEpoch"] = counter_text(state.control_epoch);
  body["expectedViewRevision"] = counter_text(state.revision);
  return body;
}

std::string view_path(const Uuid& instance, std::string_view suffix) {
  return "materials/" + instance.to_string() + "/view" + std::string(suffix);
}

Result<State> check_answer(const ordered_json& answer, const Uuid& instance, std::string_view session) {
  auto state = read_state(answer);
  if (!state) return fail(kInvalidAnswer);
  QURO_TRY_VOID(state->anchor.validate());
  if (state->controller && !lease_end_ms(*state->controller)) return fail(kInvalidLeaseEnd);
  const auto asked_session = Uuid::parse(session);
  if (state->instance_id != instance || !asked_session || state->class_session_id != *asked_session) {
    return fail(kWrongSource);
  }
  return state;
}

}  // namespace quro_core::control::pdf_view
