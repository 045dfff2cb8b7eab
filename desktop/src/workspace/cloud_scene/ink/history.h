// The local participant's undo and redo of shared ink. Each step holds the
// changes one accepted write made, or the writes of one edit too large for
// one batch (per stroke: the revision the write left,
// the placement before and after; none = the stroke did not exist / was
// removed). Undo and redo are new writes on the shared document, so a step
// is first opened (`begin`) after checking that the room still shows what
// the step left, and moved between the lists only when its write is
// accepted (`complete`). A stroke changed by someone else since is never
// overwritten: its steps are forgotten instead.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "workspace/cloud_scene/ink/records.h"

namespace workspace::cloud_scene::ink::history {

// At most this many undo steps are kept.
inline constexpr std::size_t kUndoLimit = 128;

struct Change {
  Uuid id;
  std::string revision;
  std::optional<Placement> before;
  std::optional<Placement> after;
  friend bool operator==(const Change&, const Change&) = default;
};
using Step = std::vector<Change>;

// One stroke of a step being undone or redone: the placement to reach
// (none = remove the stroke).
struct Target {
  Uuid id;
  std::string revision;
  std::optional<Placement> placement;
};

class InkHistory {
 public:
  std::deque<Step> undo;  // oldest first
  std::deque<Step> redo;  // oldest first

  // A step from an accepted ordinary write; changes that change nothing are
  // dropped, and a step with none left is not recorded. `join`: the write
  // goes on the edit of the top step (one edit written in several batches),
  // so its changes are added to that step rather than making one of their
  // own; a stroke already in it keeps its first placement before.
  void record(std::vector<Change> changes, bool join = false);
  // Opens the top step of `redo` or `undo` after checking it against the
  // room's heads; its targets, or the refusal.
  [[nodiscard]] Result<std::vector<Target>> begin(bool redo_step, const std::map<Uuid, Head>& heads);
  // A part of the open step's write was accepted with `changes`; the rest
  // is still to be written (a step over more strokes than one write takes).
  void progress(const std::vector<Change>& changes);
  // The open step's write was accepted, its last part with `changes` (new
  // revisions; those of the parts before are added).
  void complete(const std::vector<Change>& changes);
  void cancel() { open_.reset(); }
  // Drops every step that touches `id`.
  void forget(const Uuid& id);
  [[nodiscard]] std::set<Uuid> ids() const;
  [[nodiscard]] bool is_open() const { return open_.has_value(); }
  void clear() {
    undo.clear();
    redo.clear();
    open_.reset();
  }

 private:
  struct Open {
    Step step;
    bool redo = false;
    std::vector<Change> written;  // by the parts of its write accepted so far
  };
  std::optional<Open> open_;
};

// Both absent, or both present and equal (floats as floats, NaN never equal).
[[nodiscard]] bool same_placement(const std::optional<Placement>& a, const std::optional<Placement>& b);

}  // namespace workspace::cloud_scene::ink::history
