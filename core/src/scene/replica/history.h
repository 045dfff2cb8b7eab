// Undo and redo of this client's confirmed layout edits on the shared board
// (moves, resizes and restacking of material and live video windows). Each
// edit remembers the scene revision its window must still have to be undone
// or redone, so a window someone else changed meanwhile is never
// overwritten: such an edit is dropped with every other edit of its window.
//
// At most 128 edits wait to be undone; recording a new edit empties redo.
// Plain value, owned by the board replica.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/result.h"
#include "scene/replica/records.h"

namespace quro_core::control::scene_replica::history {

inline constexpr std::size_t kMaxUndo = 128;
inline constexpr std::string_view kNothing = "没有可撤销或重做的共享操作";
inline constexpr std::string_view kChangedSince = "该对象已有后续修改，未覆盖新状态";

struct Edit {
  Uuid id;
  std::optional<Placement> before;  // none: the window did not exist
  std::optional<Placement> after;   // none: the window was removed
  // The "sceneRevision" the window must have now: after the edit for an
  // edit on `undo`, after its undoing for one on `redo`.
  std::string revision;
  friend bool operator==(const Edit&, const Edit&) = default;
};

struct History {
  std::vector<Edit> undo;  // oldest first
  std::vector<Edit> redo;  // oldest first
  std::optional<std::pair<bool, Edit>> pending;  // (redo, edit) between begin and complete

  // The placement to restore for the newest edit of the stack, when the
  // window still stands as that edit left it (`placement`, `revision`);
  // else drops every edit of the window and says why.
  [[nodiscard]] Result<std::optional<Placement>> begin(bool redo_edit, const std::optional<Placement>& placement,
                                                       std::string_view revision);
  void record(const Uuid& id, const std::optional<Placement>& before, const std::optional<Placement>& after,
              std::string revision);
  // The write of the pending edit was acknowledged with the window now at
  // `placement` with `revision`: the edit moves to the other stack.
  void complete(const Uuid& id, const std::optional<Placement>& placement, const std::string& revision);
  void forget(const Uuid& id);
  void clear();
};

}  // namespace quro_core::control::scene_replica::history
