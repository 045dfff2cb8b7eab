// The ink pipeline's two contacts with the real board: reading what it
// shows (`view_of`) and handing it the projected ink layer and policy
// (`apply`).
#pragma once

#include "scene/board/board.h"
#include "workspace/cloud_scene/ink/detect.h"

namespace workspace::cloud_scene::ink {

// Valid while the board is not changed.
[[nodiscard]] BoardView view_of(const scene::Board& board);
// The ink policy always; the layer unless a gesture was in progress.
void apply(scene::Board& board, Projection projection, toolkit::Context<scene::Board>& cx);

}  // namespace workspace::cloud_scene::ink
