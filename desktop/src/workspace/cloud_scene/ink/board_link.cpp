/*
 * Builds a borrowed view of the board for the ink code and hands a finished projection back to it,
 * policy first and layer second.
 */
#include "workspace/cloud_scene/ink/board_link.h"

namespace workspace::cloud_scene::ink {

BoardView view_of(const scene::Board& board) {
  BoardView view;
  view.gesture = !std::holds_alternative<model::gesture::Idle>(board.model.gesture());
  if (const auto& target = board.model.target()) {
    view.selected = *target;
  } else if (board.model.selection().size() == 1) {
    // Reached only when the board has no target; with two or more selected objects `selected`
    // stays empty.
    view.selected = board.model.selection().front();
  }
  view.objects = board.model.doc.objects;
  view.pieces = &board.model.doc.pieces();
  return view;
}

void apply(scene::Board& board, Projection projection, toolkit::Context<scene::Board>& cx) {
  board.set_ink_policy(projection.enabled, std::move(projection.editable), cx);
  if (projection.layer) board.project_ink(std::move(projection.layer->first), std::move(projection.layer->second), cx);
}

}  // namespace workspace::cloud_scene::ink
