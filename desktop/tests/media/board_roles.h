// What the two-process board tests share: a canonical text of a board's ink
// and texts, and the resting points at which one side hands that text to the
// other through the shared marks and the other waits until it holds the same.
#pragma once

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "media/class_roles.h"
#include "scene/model/describe.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/room/room_view.h"

namespace class_roles {

// The board document's ink and texts: one line per object in id order with
// its frame, content (colour and width among it) and attachment.
inline std::string board_dump(const scene::Board& board) {
  namespace model = quro_core::scene::model;
  std::vector<const model::BoardObject*> kept;
  for (const auto& object : board.model.doc.objects) {
    if (std::holds_alternative<model::Ink>(object.content) || std::holds_alternative<model::Text>(object.content)) {
      kept.push_back(&object);
    }
  }
  std::sort(kept.begin(), kept.end(),
            [](const auto* a, const auto* b) { return a->id.to_string() < b->id.to_string(); });
  std::string out;
  for (const auto* object : kept) {
    out += object->id.to_string() + " " + model::describe(object->frame) + " " + model::describe(object->content);
    if (object->attachment) {
      out += " on " + object->attachment->parent.to_string() + " page " + std::to_string(object->attachment->page);
    }
    out += "\n";
  }
  return out;
}

// Every edit of this side is written and no gesture is open.
inline bool at_rest(Role& role) {
  const auto* room = role.room();
  if (room == nullptr || !room->record().cloud) return false;
  const auto& cloud = room->record().cloud.read(role.app());
  return !cloud.ink_status().pending && cloud.unsaved().empty() && !role.board().editor &&
         std::holds_alternative<quro_core::scene::model::gesture::Idle>(role.board().model.gesture());
}

// A resting point: this side, at rest, leaves its dump under `name` and waits
// until the other side has agreed to it.
inline toolkit::Task<bool> publish(Role& role, std::string name, std::string* dumped = nullptr) {
  ROLE_STEP_OR_FALSE(role.wait("rest-" + name, [&] { return at_rest(role); }));
  const std::string dump = board_dump(role.board());
  if (dumped != nullptr) *dumped = dump;
  role.mark(name, dump);
  ROLE_STEP_OR_FALSE(role.wait("agreed-" + name, [&] { return role.marked(name + "-ok"); }));
  co_return true;
}

// The other side of a resting point: waits until this board, at rest, dumps
// to the bytes left under `name`.
inline toolkit::Task<bool> agree(Role& role, std::string name) {
  ROLE_STEP_OR_FALSE(role.wait("same-as-" + name, [&] {
    return role.marked(name) && at_rest(role) && board_dump(role.board()) == read_all(role.shared(name));
  }));
  role.mark(name + "-ok");
  co_return true;
}

inline toolkit::Point on_board(const toolkit::Bounds& board, float x, float y) {
  return {board.origin.x + x, board.origin.y + y};
}

}  // namespace class_roles
