// Board frames of many objects at once. `Document::frame` finds an attached
// object's parent by scanning the object list; a walk over the whole list
// (hit tests, touch tests, the eraser) would scan once per attached object.
// A placer remembers each parent it has found, so such a walk stays linear.
// It borrows the document and must not outlive it or a change of its objects.
#pragma once

#include <optional>
#include <unordered_map>

#include "scene/model/document.h"

namespace quro_core::scene::model {

// An object's board frame and, when attached, its clip rectangle.
struct Placement {
  std::optional<Frame> frame;
  std::optional<Frame> clip;
};

class Placer {
 public:
  explicit Placer(const Document& document) : document_(document) {}

  // The same as `Document::frame` and `Document::clip`.
  [[nodiscard]] std::optional<Frame> frame(const BoardObject& object);
  [[nodiscard]] std::optional<Frame> clip(const BoardObject& object);
  // Both at once, resolving the parent once.
  [[nodiscard]] Placement place(const BoardObject& object);
  // The first object with `id`, or null; remembered.
  [[nodiscard]] const BoardObject* parent(const Uuid& id);

 private:
  const Document& document_;
  std::unordered_map<Uuid, const BoardObject*, UuidHash> parents_;
};

}  // namespace quro_core::scene::model
