// What changed among a document's objects since a revision: the board view
// keeps what it found in a frame (the visible objects, their places) and
// asks only about the objects that changed since, so a frame after a change
// costs what the change costs, not what the board holds.
//
// Every change counts one revision. A change names one object and where it
// stood on the board before (none when it was not there or had no board
// frame); a change of a material also stands for what is attached to it.
// A change that cannot be told object by object (a new z-order, a list
// rewritten by a writer of `objects`) makes every earlier revision answer
// "everything", and so does a revision older than the kLogLimit newest
// changes, or one the log never gave out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "scene/model/board_object.h"
#include "scene/model/frame.h"

namespace quro_core::scene::model {

// The changes kept, at most (the newest); older revisions answer everything.
inline constexpr std::size_t kLogLimit = 4096;

// One object changed since the revision asked about: where it stood on the
// board then and where it stands now (none: not on the board, or without a
// board frame).
struct ObjectChange {
  Uuid id;
  std::optional<Frame> before;
  std::optional<Frame> after;
};

// The answer to "what changed since revision R": each object once, in the
// order it first changed, or everything. The document leaves out the
// objects that were on the board neither then nor now.
struct Changes {
  bool everything = false;
  std::vector<ObjectChange> objects;
  [[nodiscard]] bool none() const { return !everything && objects.empty(); }
};

class ChangeLog {
 public:
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  // Object `id` changes now; `before` is where it stood on the board.
  void note(const Uuid& id, std::optional<Frame> before);
  // Anything may have changed: every earlier revision answers everything.
  void note_everything();
  // The objects changed after `revision`, each once with where it stood at
  // that revision (`after` left empty for the document to fill in).
  [[nodiscard]] Changes since(std::uint64_t revision) const;

 private:
  struct Entry {
    std::uint64_t revision = 0;
    Uuid id;
    std::optional<Frame> before;
  };
  std::uint64_t revision_ = 0;
  // The oldest revision still answered object by object.
  std::uint64_t floor_ = 0;
  std::deque<Entry> entries_;
};

}  // namespace quro_core::scene::model
