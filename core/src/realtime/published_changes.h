// What changed in the room document since it was last published, so that a
// publication copies what a commit touched instead of the whole document.
//
// The journal of every change tells this watch which containers it wrote
// (see `document::JournalWatch`). At publication the notices are placed in
// the document: the document object, its "scene", the collections below
// them (their structured members), and the records in those collections,
// one level further in. A published copy that equalled the document at the
// last publication is then brought level by copying only the members,
// elements and records that were written:
// - in an object, members keep their places unless a notice names them (a
//   new member goes to the end), so each named place is copied, and the
//   object is rebuilt around them only when its names moved;
// - in an array without an insertion or removal, each named element is
//   copied and the length follows; with one, the insertions and removals
//   are replayed on the copy in the order they came, and then the elements
//   written or inserted are copied (no element is compared).
// A notice that cannot be placed (a container no longer in the document,
// or one deeper than a record's members), a document replaced without a
// journal (`everything`) or a copy of another shape makes the publication
// copy the whole document, as it did before.
//
// The room state's scene projection is a copy of "scene" followed by the
// clock keys (see "publication.h"); it is brought level the same way below
// "scene", and made anew when the scene's own member names change.
//
// Owned by the engine thread beside the document; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "realtime/document/journal.h"
#include "realtime/document_copy.h"

namespace quro_core::realtime {

// Tells two watches of every notice.
class WatchPair final : public document::JournalWatch {
 public:
  WatchPair(JournalWatch* first, JournalWatch* second) : first_(first), second_(second) {}
  void touched(const void* container, Change change, std::size_t index) override {
    first_->touched(container, change, index);
    second_->touched(container, change, index);
  }

 private:
  JournalWatch* first_;
  JournalWatch* second_;
};

class PublishedChanges final : public document::JournalWatch {
 public:
  void touched(const void* container, Change change, std::size_t index) override;
  // The document was replaced or changed without a watched journal: the
  // next publication copies it whole.
  void everything() { everything_ = true; }

  // The changes since the last `settle`, placed in `document`.
  struct Plan;
  [[nodiscard]] Plan plan(const nlohmann::ordered_json& document) const;
  // Forgets the notices: the copies are level with the document.
  void settle(const nlohmann::ordered_json& document);

  // Brings `copy`, equal to the document at the last `settle`, level with
  // `document`.
  static void bring_document(const Plan& plan, nlohmann::ordered_json& copy,
                             const nlohmann::ordered_json& document);
  // The same for the copy whose growing collections are held packed: each
  // member written is packed anew, the others stay as they are.
  static void bring_document(const Plan& plan, DocumentCopy& copy, const nlohmann::ordered_json& document);
  // Brings `projection` (the document's "scene" at the last `settle`
  // followed by keys of its own) level with `document`'s "scene"; false
  // when it must be made anew.
  static bool bring_scene(const Plan& plan, nlohmann::ordered_json& projection,
                          const nlohmann::ordered_json& document);
  // Brings `copy`, equal to the elements of the document's array member
  // `key` at the last `settle`, level with them; false when it must be
  // copied anew.
  static bool bring_list(const Plan& plan, std::vector<nlohmann::ordered_json>& copy,
                         const nlohmann::ordered_json& document, std::string_view key);
  // Whether anything below the document's member `key` may have changed.
  [[nodiscard]] static bool member_changed(const Plan& plan, const nlohmann::ordered_json& document,
                                           std::string_view key);

  struct Touch {
    const void* container;
    Change change;
    std::size_t index;
  };

 private:
  std::vector<Touch> touches_;
  const void* root_ = nullptr;
  std::size_t scene_size_ = 0;  // members of "scene" at the last `settle`
  bool everything_ = true;
};

// One collection's notices, in the document's present positions.
struct CollectionChanges {
  std::size_t root_position = 0;      // the collection's place in the document, or "scene"'s
  std::size_t scene_position = SIZE_MAX;  // its place in "scene"; SIZE_MAX: a document member
  bool shifted = false;                   // an element was inserted or removed
  std::vector<std::size_t> indices;       // elements or members named
  // The notices on the collection itself in the order they came, positions
  // as they were then: an array with insertions or removals replays them
  // on its copy instead of comparing every element.
  std::vector<std::pair<document::JournalWatch::Change, std::size_t>> steps;
  std::vector<std::size_t> records;  // records written inside, at their present positions
};

struct PublishedChanges::Plan {
  bool everything = false;
  std::size_t scene_size = 0;              // members of "scene" when last published
  std::vector<std::size_t> root_members;   // members of the document named
  std::vector<std::size_t> scene_members;  // members of "scene" named
  std::vector<CollectionChanges> collections;
};

}  // namespace quro_core::realtime
