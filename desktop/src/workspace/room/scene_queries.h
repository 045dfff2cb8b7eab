// What the live followers ask of the shared scene: where a preview is drawn,
// which shared page a local page is, which strokes an eraser may cut, who
// wrote a text and at which revision. The cloud scene answers when the room
// view has one (`scene` not null); without one the answers come from the
// board's own document: a text has no known author and revision 0, no PDF
// has a shared page list, local pages travel as the board's synthetic page
// ids, and only the teacher's eraser may cut (every stroke).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/uuid.h"
#include "scene/board/board.h"
#include "scene/live/ink_preview.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::room::scene_queries {

using quro_core::kit::Uuid;
using Scene = workspace::cloud_scene::CloudScene;
namespace model = quro_core::scene::model;

// The frame to draw a stroke preview in: none when the board already holds
// the stroke or its parent is gone; the unit frame without a parent; else
// the frame of the parent (or of its page) the preview is attached to, none
// when that page is not one the board shows.
std::optional<model::Frame> preview_frame(const Scene* scene, const scene::Board& board,
                                         const quro_core::scene::ink_preview::Preview& preview);

// The shared page id of a local page reference: none when refused, else
// none for no page or the page's id.
std::optional<std::optional<Uuid>> preview_page(const Scene* scene, const Uuid& parent, std::optional<std::uint64_t> page);

// The strokes an eraser of `author` (the teacher when `teacher`) may cut.
model::IdSet ink_erasable(const Scene* scene, const scene::Board& board, std::optional<Uuid> author, bool teacher);

std::optional<Uuid> text_author(const Scene* scene, const Uuid& id);
std::uint64_t text_revision(const Scene* scene, const Uuid& id);
// The page ids of a shared PDF material whose pages are loaded.
std::optional<std::vector<Uuid>> ink_pages(const Scene* scene, const Uuid& material);

}  // namespace workspace::room::scene_queries
