// Live video windows: which participants offer a live picture (the room's
// media plan bound to present participants that may publish video), and the
// order in which the teacher's client lays out windows for new ones:
// participants missing from the roster first, then teachers, then the
// others, each in roster order.
#pragma once

#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/model/board_object.h"

namespace workspace::cloud_scene::live {

using quro_core::kit::Uuid;
using Sources = std::unordered_map<Uuid, quro_core::scene::model::LiveSource, quro_core::scene::model::UuidHash>;

// The live sources of the room: for each binding of "mediaPlan" whose
// participant is listed "present" with "canPublishVideo" true, the
// provider's room id and the participant's provider user id. A later
// binding of one participant replaces an earlier one.
[[nodiscard]] Sources sources(const nlohmann::ordered_json& participants, const nlohmann::ordered_json& media_plan);

// `candidates` sorted stably by their place in `roster` (the room's
// "participants"): not listed first, then teachers, then the others.
[[nodiscard]] std::vector<Uuid> layout_order(std::vector<Uuid> candidates, const nlohmann::ordered_json& roster);

}  // namespace workspace::cloud_scene::live
