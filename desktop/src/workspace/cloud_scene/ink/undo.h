// Undo and redo of shared ink for this participant: opens the top step of
// the ink history, checks every stroke of it, and turns it into restore,
// move and remove jobs for the ink pump, laid over the board at once. A
// step over more strokes than one batch of the room holds (a long eraser
// sweep) is one job all the same: the pump writes it in several batches.
//
// Every stroke of the step is checked before anything is recorded: a step
// of which one stroke is refused writes nothing at all (no pending
// placement stays behind for the strokes checked before it).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "workspace/cloud_scene/ink/state.h"

namespace workspace::cloud_scene::ink {

struct UndoOutcome {
  std::string notice;    // for the board and the panel
  bool started = false;  // a history job waits: project and pump now
};

// `gesture`: a pointer gesture is in progress on the board; `confirmed`:
// the material is among the layout replica's confirmed materials; `trace`:
// where the check runs want one "INK_HISTORY_ATTEMPT" line (null: none).
[[nodiscard]] UndoOutcome undo(InkState& state, bool redo, bool teacher, bool gesture,
                               const std::function<bool(const Uuid&)>& confirmed, std::FILE* trace = nullptr);

}  // namespace workspace::cloud_scene::ink
