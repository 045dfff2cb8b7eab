// One undoable change of the board document, in seven variants (the variant
// index is the order). An edit is self-contained: it holds full copies of
// every object it inserts, removes or replaces, with their indices in the
// object list at the time of the change, and both frames of a move, so that
// undo and redo never consult other history entries.
#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "scene/model/board_object.h"

namespace quro_core::scene::model {

// An object with its index in the object list.
struct Indexed {
  std::size_t index = 0;
  BoardObject object;
};

// One object's stored frame before and after a change.
struct FrameChange {
  Uuid id;
  Frame before;
  Frame after;
};

namespace edit {
// An object was added on top.
struct Insert {
  BoardObject object;
};
// Objects were removed; ascending index order.
struct Remove {
  std::vector<Indexed> objects;
};
// One object's frame changed (a handle resize, a scale, a drag).
struct Move {
  Uuid id;
  Frame before;
  Frame after;
};
// The frames of a moved selection.
struct MoveMany {
  std::vector<FrameChange> items;
};
// An eraser cut: strokes removed and their surviving pieces added, both in
// document order.
struct Erase {
  std::vector<Indexed> removed;
  std::vector<Indexed> added;
};
// An object replaced in place by a changed copy with the same id.
struct Replace {
  BoardObject before;
  BoardObject after;
};
// The z-order changed: all ids in order before and after.
struct Layer {
  std::vector<Uuid> before;
  std::vector<Uuid> after;
};
}  // namespace edit

using Edit = std::variant<edit::Insert, edit::Remove, edit::Move, edit::MoveMany, edit::Erase,
                          edit::Replace, edit::Layer>;

}  // namespace quro_core::scene::model
