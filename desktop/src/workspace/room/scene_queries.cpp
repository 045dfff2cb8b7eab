#include "workspace/room/scene_queries.h"

#include <variant>

#include "scene/model/page_id.h"

namespace workspace::room::scene_queries {

std::optional<model::Frame> preview_frame(const scene::Board& board, const quro_core::scene::ink_preview::Preview& preview) {
  if (board.model.doc.get(preview.stroke) != nullptr) return std::nullopt;
  if (!preview.parent) return model::Frame{{0, 0}, {1, 1}};
  const auto* parent = board.model.doc.get(*preview.parent);
  if (parent == nullptr) return std::nullopt;
  return parent->frame;
}

std::optional<std::optional<Uuid>> preview_page(const Uuid&, std::optional<std::uint64_t> page) {
  if (!page) return std::optional<Uuid>();
  return std::optional<Uuid>(model::page_id(*page));
}

model::IdSet ink_erasable(const scene::Board& board, std::optional<Uuid>, bool teacher) {
  model::IdSet ids;
  if (!teacher) return ids;
  for (const auto& object : board.model.doc.objects) {
    if (std::holds_alternative<model::Ink>(object.content)) ids.insert(object.id);
  }
  return ids;
}

}  // namespace workspace::room::scene_queries
