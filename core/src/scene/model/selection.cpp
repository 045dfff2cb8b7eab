// The selection's rectangle: what the box-select tool grabs to move the
// selection and what the board view outlines.
#include "scene/model/board_model.h"

#include <optional>
#include <span>
#include <vector>

namespace quro_core::scene::model {

// An id the document no longer resolves, or an object without a frame, is skipped, so the result
// can be shorter than the selection.
std::vector<Frame> BoardModel::selection_frames() const {
  std::vector<Frame> frames;
  frames.reserve(selection_.size());
  for (const Uuid& id : selection_) {
    const BoardObject* object = doc.get(id);
    if (object == nullptr) continue;
    if (const auto board = doc.frame(*object)) frames.push_back(*board);
  }
  return frames;
}

std::optional<Frame> BoardModel::united(std::span<const Frame> frames) {
  std::optional<Frame> united;
  for (const Frame& board : frames) {
    // The first frame is taken as it stands; starting from an empty frame would pull (0, 0) into
    // the union.
    if (!united) {
      united = board;
      continue;
    }
    // Frames at (0, 0) and (20, 5), both 10 by 10, give low (0, 0), high (30, 15) and so a size of
    // 30 by 15.
    const XY low{min_of(united->position.x, board.position.x), min_of(united->position.y, board.position.y)};
    const XY united_far = united->far();
    const XY board_far = board.far();
    const XY high{max_of(united_far.x, board_far.x), max_of(united_far.y, board_far.y)};
    united = Frame{low, {high.x - low.x, high.y - low.y}};
  }
  return united;
}

std::optional<Frame> BoardModel::selection_frame() const { return united(selection_frames()); }

}  // namespace quro_core::scene::model
