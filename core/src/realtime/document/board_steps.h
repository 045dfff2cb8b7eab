// The shared last steps of board operations, for the operation families of
// the reducer (materials and live videos, ink strokes and texts, PDF views).
// Internal to the reducer.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "realtime/document/journal.h"

namespace quro_core::realtime::document {

// The end of an insert: appends `record` to "scene" → `collection`, stamps
// the document with `version` and gives a copy of the record as the reply.
[[nodiscard]] nlohmann::ordered_json finish_insert(nlohmann::ordered_json& document,
                                                   std::string_view collection,
                                                   nlohmann::ordered_json record,
                                                   std::string_view version);

// The common end of an update (placement, restore, playback, minimize):
// stamps the record's "sceneRevision" (and on ink also its "revision") with
// `version`, writes it back into "scene" → `collection` by its "id" (a
// restored record is appended), stamps the document and gives a copy of the
// record as the reply.
[[nodiscard]] nlohmann::ordered_json finish_update(nlohmann::ordered_json& document,
                                                   std::string_view collection,
                                                   nlohmann::ordered_json record,
                                                   std::string_view version);

// The same two steps, written through `journal`.
[[nodiscard]] nlohmann::ordered_json finish_insert(Journal& journal, nlohmann::ordered_json& document,
                                                   std::string_view collection,
                                                   nlohmann::ordered_json record,
                                                   std::string_view version);
[[nodiscard]] nlohmann::ordered_json finish_update(Journal& journal, nlohmann::ordered_json& document,
                                                   std::string_view collection,
                                                   nlohmann::ordered_json record,
                                                   std::string_view version);

// The end of a change to a material's shared state (a PDF view, a
// courseware record): puts `state` as `member` of `material` and writes the
// material back into "scene" → "materials" by its "id" through `journal`,
// leaving its "sceneRevision" alone so that a move of the window made
// meanwhile stays current; stamps the document and gives a copy of `state`
// as the reply.
[[nodiscard]] nlohmann::ordered_json finish_material_state(Journal& journal, nlohmann::ordered_json& document,
                                                           nlohmann::ordered_json material, std::string_view member,
                                                           nlohmann::ordered_json state, std::string_view version);

}  // namespace quro_core::realtime::document
