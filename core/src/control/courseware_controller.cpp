/*
 * Picks one participant out of a JSON list in a single forward walk, with text lookups that treat
 * a missing key as no match.
 */
#include "control/courseware_controller.h"

#include "kit/json_access.h"

namespace quro_core::control::courseware {
namespace {

bool participant_text_is(const nlohmann::ordered_json& participant, const char* key, std::string_view text) {
  auto found = participant.find(key);
  // The type test has to come before get_ref, which throws on a value that is not a string.
  return found != participant.end() && found->is_string() && found->get_ref<const std::string&>() == text;
}

}  // namespace

std::optional<std::string> controller(const nlohmann::ordered_json& participants) {
  if (!participants.is_array()) return std::nullopt;
  for (const nlohmann::ordered_json& participant : participants) {
    if (!participant.is_object()) continue;
    if (participant_text_is(participant, "role", "student") && participant_text_is(participant, "status", "present") &&
        kit::json_access::flag(participant, "canWriteBoard") &&
        kit::json_access::flag(participant, "canEditMaterials")) {
      auto id = participant.find("id");
      // The first match settles the answer: without a string id the result is none, and later
      // participants who would qualify are not tried.
      if (id == participant.end() || !id->is_string()) return std::nullopt;
      return id->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace quro_core::control::courseware
