// Board changes into pending ink work, and the board's shared ink layer
// from the ink state.
//
// `detect` compares the strokes the board shows with what the ink state
// knows after each board change and records new strokes, moves, raises and
// erasures as pending changes; it writes nothing. `project` computes the
// ink layer the board must show (shared strokes with the pending changes
// laid over them) and the ink policy (which strokes this participant may
// change). Both read the board through `BoardView` and the rest of the
// cloud scene through `Surroundings`, so that they run without a window.
//
// A stroke the room document removed is never created again from the
// board: one in `archive`, or one the last projection showed as shared that
// the state no longer knows (its archived head already pruned). A board
// that still shows it (a projection that waited for this participant's
// gesture) gets it taken away by the next projection, and
// "ink-create-known" records the event.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "media_diagnostics.h"
#include "scene/model/document.h"
#include "workspace/cloud_scene/ink/state.h"

namespace workspace::cloud_scene::ink {

namespace model = quro_core::scene::model;

// What the ink pipeline reads of the board.
struct BoardView {
  bool gesture = false;            // a pointer gesture is in progress
  std::optional<Uuid> selected;    // the single selected object
  std::span<const model::BoardObject> objects;  // drawing order
  const model::PieceSources* pieces = nullptr;  // eraser pieces by id
};

// What the ink pipeline reads of the cloud scene around it.
struct Surroundings {
  bool teacher = false;  // may change every stroke
  // The material is in the layout replica's projection (shared).
  std::function<bool(const Uuid& material)> shared;
  // The page ids of a shared PDF material whose pages are loaded.
  std::function<std::optional<std::vector<Uuid>>(const Uuid& material)> pages;
};

// A board stroke's placement: its frame, with the zIndex of its pending
// placement, else of its head, else the number of projected strokes.
[[nodiscard]] Placement placement_of(const InkState& state, const model::BoardObject& object);
// This participant may change the stroke.
[[nodiscard]] bool may_change(const InkState& state, bool teacher, const Uuid& id);
// The strokes a remote eraser may cut: all heads with `everyone`, else the
// heads `participant` drew.
[[nodiscard]] std::set<Uuid> erasable(const InkState& state, const std::optional<Uuid>& participant, bool everyone);

// Records the board's changes as pending ink work. False (and nothing done)
// while a gesture is in progress; the caller then projects on true.
bool detect(InkState& state, const BoardView& board, const Surroundings& around,
            const quro_core::media_diagnostics::Sink& events = {});

// What the board's ink layer must become.
struct Projection {
  bool enabled = false;
  model::IdSet editable;  // the managed strokes this participant may change
  // The strokes to show in drawing order and the managed ids; none while a
  // gesture is in progress (only the policy changes then).
  std::optional<std::pair<std::vector<model::BoardObject>, model::IdSet>> layer;
};
// Computes the projection and replaces `projected` and `order`.
[[nodiscard]] Projection project(InkState& state, const BoardView& board, const Surroundings& around);

// The label of a projected shared stroke.
inline constexpr std::string_view kSharedInkLabel = "共享笔迹";

}  // namespace workspace::cloud_scene::ink
