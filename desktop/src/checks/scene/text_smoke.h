// The text check ("--text-smoke"): drives the board's text editing end to
// end (composition, typing that must not reach board shortcuts, several
// lines, bold and fonts, editing that keeps the id, undo and redo, moving
// with the Select tool, the editor's band and toolbar under synthetic and
// real presses, the typeface list, a text on page 20), in 16 steps 140 ms
// apart, then prints TEXT_UI_OK and quits.
#pragma once

#include <optional>

#include "checks/scene/runner.h"
#include "scene/model/board_object.h"

namespace scene::text {

struct SmokeState {
  std::optional<quro_core::kit::Uuid> id;
  // The box position before a real press.
  std::optional<quro_core::scene::model::XY> mark;
};

// Step `n` (0 to 15) on the window and its board.
void smoke_step(toolkit::Window& window, toolkit::App& app, const toolkit::Entity<Board>& board, int n, SmokeState& state);

void smoke(toolkit::App& app, checks::Harness harness);

}  // namespace scene::text
