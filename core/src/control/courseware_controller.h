// Who drives the courseware of a class: the first participant of the room
// state's list who is a present student allowed both to write on the board
// and to edit materials.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quro_core::control::courseware {

// Walks `participants` in order and stops at the first whose "role" is
// "student", "status" "present", and "canWriteBoard" and "canEditMaterials"
// both true (all as JSON strings and booleans); its "id" when that is a
// string. None for anything else, a value that is no array included. Only
// reads; cannot fail.
std::optional<std::string> controller(const nlohmann::ordered_json& participants);

}  // namespace quro_core::control::courseware
