// What the live followers ask of the shared scene (where a preview is drawn,
// which shared page a local page is, which strokes an eraser may cut, who
// wrote a text and at which revision), answered from the board's own
// document until the cloud scene keeps the shared records (debt): a text has
// no known author and revision 0, no PDF has a shared page list, and local
// pages travel as the board's synthetic page ids.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/uuid.h"
#include "scene/board/board.h"
#include "scene/live/ink_preview.h"

namespace workspace::room::scene_queries {

using quro_core::kit::Uuid;
namespace model = quro_core::scene::model;

// The frame to draw a stroke preview in: none when the board already holds
// the stroke or its parent is gone; the unit frame without a parent; the
// parent's frame otherwise.
std::optional<model::Frame> preview_frame(const scene::Board& board, const quro_core::scene::ink_preview::Preview& preview);

// The shared page id of a local page reference: none for no page, the board
// page id of a page index. (A refusal is not possible in this form.)
std::optional<std::optional<Uuid>> preview_page(const Uuid& parent, std::optional<std::uint64_t> page);

// The strokes an eraser of `author` may cut: every stroke of the board for
// the teacher, none otherwise (authors are not known here).
model::IdSet ink_erasable(const scene::Board& board, std::optional<Uuid> author, bool teacher);

inline std::optional<Uuid> text_author(const Uuid&) { return std::nullopt; }
inline std::uint64_t text_revision(const Uuid&) { return 0; }
inline std::optional<std::vector<Uuid>> ink_pages(const Uuid&) { return std::nullopt; }

}  // namespace workspace::room::scene_queries
