/*
 * Routes questions about live previews and erasers to the cloud scene, with local answers when it
 * can't be used. Frames, page ids and erasable strokes need a scene whose `access` is set;
 * otherwise they are worked out from the board. Author, revision and page list ask any non-null
 * scene, whatever `access` says.
 */
#include "workspace/room/scene_queries.h"

#include <variant>

#include "scene/model/page_id.h"

namespace workspace::room::scene_queries {

std::optional<model::Frame> preview_frame(const Scene* scene, const scene::Board& board,
                                         const quro_core::scene::ink_preview::Preview& preview) {
  if (scene != nullptr && scene->access) return scene->preview_frame(board, preview);
  const auto& doc = board.model.doc;
  // Once the document holds the stroke, drawing its preview too would show it twice.
  if (doc.get(preview.stroke) != nullptr) return std::nullopt;
  if (!preview.parent) return model::Frame{{0, 0}, {1, 1}};
  if (doc.get(*preview.parent) == nullptr) return std::nullopt;
  if (!preview.page) return doc.attachment_frame(*preview.parent, model::AttachmentKind::Object, 0);
  const auto index = model::page_index(*preview.page);
  if (!index) return std::nullopt;
  return doc.attachment_frame(*preview.parent, model::AttachmentKind::Page, *index);
}

std::optional<std::optional<Uuid>> preview_page(const Scene* scene, const Uuid& parent, std::optional<std::uint64_t> page) {
  if (scene != nullptr && scene->access) return scene->preview_page(parent, page);
  // The inner optional is the empty one here: "allowed, with no page". A plain std::nullopt would
  // empty the outer one, which callers read as a refusal.
  if (!page) return std::optional<Uuid>();
  return std::optional<Uuid>(model::page_id(*page));
}

model::IdSet ink_erasable(const Scene* scene, const scene::Board& board, std::optional<Uuid> author, bool teacher) {
  model::IdSet ids;
  if (scene != nullptr && scene->access) {
    for (const Uuid& id : workspace::cloud_scene::ink::erasable(scene->ink, author, teacher)) ids.insert(id);
    return ids;
  }
  // `author` plays no part without cloud access: a student gets the empty set.
  if (!teacher) return ids;
  for (const auto& object : board.model.doc.objects) {
    if (std::holds_alternative<model::Ink>(object.content)) ids.insert(object.id);
  }
  return ids;
}

std::optional<Uuid> text_author(const Scene* scene, const Uuid& id) {
  if (scene == nullptr) return std::nullopt;
  return scene->text_author(id);
}

std::uint64_t text_revision(const Scene* scene, const Uuid& id) { return scene == nullptr ? 0 : scene->text_revision(id); }

std::optional<std::vector<Uuid>> ink_pages(const Scene* scene, const Uuid& material) {
  if (scene == nullptr) return std::nullopt;
  return scene->ink_pages(material);
}

}  // namespace workspace::room::scene_queries
