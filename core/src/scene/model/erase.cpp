#include "scene/eraser.h"
#include "scene/model/document.h"

namespace quro_core::scene::model {
namespace {

// Ids of pieces that an Erase edit in `stack` added.
void collect_pieces(const std::deque<Edit>& stack, IdSet& ids) {
  for (const Edit& edit : stack) {
    if (const auto* erase = std::get_if<edit::Erase>(&edit)) {
      for (const auto& entry : erase->added) ids.insert(entry.object.id);
    }
  }
}

}  // namespace

void Document::erase(const eraser::Trail& trail) {
  // Provenance is kept only for pieces that are on the board or that undo or
  // redo can bring back. The board may hold a hundred thousand objects and
  // few pieces: the objects are only looked up among the pieces, not
  // gathered into a set of their own.
  if (!pieces_.empty()) {
    IdSet live;
    collect_pieces(undo_stack_, live);
    collect_pieces(redo_stack_, live);
    for (const auto& object : objects) {
      if (pieces_.contains(object.id)) live.insert(object.id);
    }
    std::erase_if(pieces_, [&](const auto& entry) { return !live.contains(entry.first); });
  }

  if (trail.cuts().empty()) return;
  std::vector<BoardObject> rebuilt;
  rebuilt.reserve(objects.size());
  std::vector<Indexed> removed;
  std::vector<Indexed> added;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    BoardObject& object = objects[index];
    const auto spans = trail.cuts().find(object.id);
    if (spans == trail.cuts().end()) {
      rebuilt.push_back(std::move(object));
      continue;
    }
    // Pieces take their stroke's place in the z-order.
    for (const eraser::Span& span : spans->second) {
      auto made = eraser::piece(object, span.start, span.end, random());
      if (!made) continue;
      pieces_[made->object.id] = PieceSource{made->source, made->start, made->end, made->origin};
      added.push_back({rebuilt.size(), made->object});
      rebuilt.push_back(std::move(made->object));
    }
    removed.push_back({index, std::move(object)});
  }
  objects = std::move(rebuilt);
  if (!removed.empty()) commit(edit::Erase{std::move(removed), std::move(added)});
}

}  // namespace quro_core::scene::model
