// The operation families of the board, as the board skeleton
// (board_operations.cpp) hands operations to them after its own checks:
// routing, authority, the object id, the insert's first four keys and the
// update's revision check. Internal to the reducer.
//
// Every write goes through the reduction's journal, so a refusal part way
// (a later piece of a cut, a later member of a batch) is taken back whole.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "realtime/document/reduction.h"

namespace quro_core::realtime::document {

enum class Collection { Ink, Texts, Materials, LiveVideos };

// The key of each collection under "scene": "ink", "texts", "materials",
// "liveVideos".
[[nodiscard]] std::string_view scene_key(Collection collection);

// Materials and live videos (material_operations.cpp).

// A new material from a lesson preparation: `record` holds id,
// classSessionId, placement and sceneRevision; the source, manifest, label,
// start page and playback are added from the body.
[[nodiscard]] Result<nlohmann::ordered_json> insert_material(nlohmann::ordered_json& document,
                                                             const Reduction& operation,
                                                             nlohmann::ordered_json record);
// A new live video window of a participant.
[[nodiscard]] Result<nlohmann::ordered_json> insert_live_video(nlohmann::ordered_json& document,
                                                               const Reduction& operation,
                                                               nlohmann::ordered_json record);
// "placement", "remove", "restore", "minimize", "playback" and "courseware"
// on a material, live video or (the first three) ink stroke; `record` is a
// copy from the board, or from the archive for a restore.
[[nodiscard]] Result<nlohmann::ordered_json> shared_update(nlohmann::ordered_json& document,
                                                           const Reduction& operation, Collection collection,
                                                           std::string_view name, std::string_view id,
                                                           nlohmann::ordered_json record);

// Ink strokes (ink_operations.cpp).

// A new stroke: style, attachment, author and its points in "inkContent".
[[nodiscard]] Result<nlohmann::ordered_json> insert_ink(nlohmann::ordered_json& document,
                                                        const Reduction& operation,
                                                        nlohmann::ordered_json record);
// "ink/batch": up to 256 stroke operations, all or none, under one version.
[[nodiscard]] Result<nlohmann::ordered_json> ink_batch(nlohmann::ordered_json& document,
                                                       const Reduction& operation);

// Texts (text_operations.cpp): creates, edits or deletes the text `id`;
// `existing` is its record on the board, or null for a new text.
[[nodiscard]] Result<nlohmann::ordered_json> write_text(nlohmann::ordered_json& document,
                                                        const Reduction& operation, std::string_view id,
                                                        const nlohmann::ordered_json* existing);

// PDF views (pdf_view_operations.cpp): materials/{id}/view with an optional
// fourth segment "control" or "renew"; `material` is a copy of the record.
[[nodiscard]] Result<nlohmann::ordered_json> pdf_view_operation(nlohmann::ordered_json& document,
                                                                const Reduction& operation,
                                                                const std::vector<std::string_view>& segments,
                                                                nlohmann::ordered_json material);

// Courseware (courseware_operations.cpp): materials/{id}/courseware commits
// a merge patch into the courseware record of a web package or web link;
// `material` is a copy of the record.
[[nodiscard]] Result<nlohmann::ordered_json> courseware_operation(nlohmann::ordered_json& document,
                                                                  const Reduction& operation,
                                                                  nlohmann::ordered_json material);

}  // namespace quro_core::realtime::document
