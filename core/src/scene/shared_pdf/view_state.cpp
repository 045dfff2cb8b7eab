/*
 * Builds the JSON bodies and paths of the view operations and checks the views that come back.
 * Counters go through `decimal::serialize`, and `check_answer` lets a state out only after all its
 * tests pass.
 */
#include "scene/shared_pdf/view_state.h"

#include <nlohmann/json.hpp>

namespace quro_core::control::pdf_view {

using nlohmann::ordered_json;

std::optional<std::int64_t> lease_end_ms(const Controller& controller) { return expiry_ms(controller.expires_at); }

ordered_json control_body(std::uint64_t expected_control_epoch, const std::optional<kit::Uuid>& owner) {
  ordered_json body = ordered_json::object();
  body["expectedControlEpoch"] = decimal::serialize(expected_control_epoch);
  // Without an owner the member is left out, not written as null.
  if (owner) body["ownerParticipantId"] = owner->to_string();
  return body;
}

ordered_json commit_body(const Step& step) {
  ordered_json body = ordered_json::object();
  body["controlEpoch"] = decimal::serialize(step.control_epoch);
  body["sequence"] = decimal::serialize(step.sequence);
  body["anchor"] = step.anchor.to_json();
  return body;
}

// Both counters come from the state held, so the request names exactly the view the caller last
// saw.
ordered_json renew_body(const State& state) {
  ordered_json body = ordered_json::object();
  body["controlEpoch"] = decimal::serialize(state.control_epoch);
  body["expectedViewRevision"] = decimal::serialize(state.revision);
  return body;
}

std::string view_path(const kit::Uuid& instance, std::string_view suffix) {
  return "materials/" + instance.to_string() + "/view" + std::string(suffix);
}

Result<State> check_answer(const ordered_json& answer, const kit::Uuid& instance, std::string_view session) {
  auto state = State::read(answer);
  if (!state) return fail(kInvalidAnswer);
  // An anchor out of range fails with the anchor's own error.
  QURO_TRY_VOID(state->anchor.validate());
  // A view nobody controls has no lease to check and passes.
  if (state->controller && !lease_end_ms(*state->controller)) return fail(kInvalidLeaseEnd);
  const auto asked_session = kit::Uuid::parse(session);
  // A `session` that does not parse counts as a wrong source.
  if (state->instance_id != instance || !asked_session || state->class_session_id != *asked_session) {
    return fail(kWrongSource);
  }
  return state;
}

}  // namespace quro_core::control::pdf_view
