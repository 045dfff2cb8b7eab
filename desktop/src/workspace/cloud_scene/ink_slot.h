// Where the ink pipeline (ink/, its state, jobs, detection, projection, pump
// and history) plugs into the cloud scene. Until it is connected the scene
// keeps only what the rest of it reads of ink: the local participant and
// board write permission that the room intake sets, and the figures of the
// save status and the panel. The CloudScene ink operations that answer the
// board (`ink_changed`, `ink_pump`, `ink_project`, `undo_ink`, ...) live in
// ink_slot.cpp and are empty until then.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/uuid.h"

namespace workspace::cloud_scene {

// What the status, the unsaved list and the panel read of ink.
struct InkStatus {
  std::string error;       // the last failed write; empty when none
  std::string load_error;  // the last failed read; empty when none
  // New strokes and placements not yet written, an undo or redo step waiting
  // to be written, or a failed job kept for retry.
  bool pending = false;
  nlohmann::ordered_json summary = nlohmann::ordered_json::object();
};

// The ink state as far as the scene needs it before the pipeline arrives.
struct InkSlot {
  std::optional<quro_core::kit::Uuid> participant;  // the local participant
  bool enabled = false;                             // may write on the board
  InkStatus status;
};

}  // namespace workspace::cloud_scene
