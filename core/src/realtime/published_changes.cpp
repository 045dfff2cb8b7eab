/*
 * Turns notes of single writes to the document into updates of its copies, so that a publication
 * need not copy everything. A note names a container by its address and a position in it; `plan`
 * looks those addresses up in the present document, and the `bring_` methods apply the result to a
 * copy that was level at the last `settle`. What cannot be placed leads to a whole copy, or to
 * false so that the caller rebuilds. The order is `touched`, `plan`, the `bring_` methods, then
 * `settle`, which drops the notes.
 */
#include "realtime/published_changes.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "realtime/document_copy.h"

namespace quro_core::realtime {

using nlohmann::ordered_json;

namespace {

using Object = ordered_json::object_t;
using Array = ordered_json::array_t;
using ObjectStorage = std::vector<Object::value_type>;

// More notices than this between two publications: copying the whole
// document is cheaper than placing each.
constexpr std::size_t kMaxPublishTouches = 65'536;

// A JSON value holds its object or array through a pointer, so this address stays the same when
// the value itself is moved, for instance as the list around it grows. Scalars have no such
// storage and give null.
const void* published_storage(const ordered_json& value) {
  if (value.is_object()) return &value.get_ref<const Object&>();
  if (value.is_array()) return &value.get_ref<const Array&>();
  return nullptr;
}

std::vector<std::size_t> sorted_unique(std::vector<std::size_t> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

bool contains_position(const std::vector<std::size_t>& sorted, std::size_t position) {
  return std::binary_search(sorted.begin(), sorted.end(), position);
}

Object::value_type& member_at(Object& object, std::size_t position) {
  // The object's own subscript and `at` look members up by name, so a place is reached through the
  // iterator. The position must be below the size.
  return *(object.begin() + static_cast<std::ptrdiff_t>(position));
}
const Object::value_type& member_at(const Object& object, std::size_t position) {
  return *(object.begin() + static_cast<std::ptrdiff_t>(position));
}

// Brings `copy`'s members level with `source`'s, where only the members at
// `named` (sorted) may differ beyond what lies inside them: members keep
// their places unless named (a removed one leaves the last in its place, a
// new one goes to the end), so each named place takes the source's member
// and the length follows.
void bring_members(Object& copy, const Object& source, const std::vector<std::size_t>& named) {
  // Reaches the vector beneath the object, whose `emplace_back` appends without the search by name
  // that the object's own `emplace` makes.
  auto& storage = static_cast<ObjectStorage&>(copy);
  const std::size_t common = std::min(copy.size(), source.size());
  // Example: a, b, c loses b, so the source is a, c and place 1 is named. Here c is built over b,
  // and the loop below then drops the old c from the end.
  for (const std::size_t i : named) {
    if (i >= common) continue;
    auto& mine = member_at(copy, i);
    const auto& wanted = member_at(source, i);
    if (mine.first == wanted.first) {
      mine.second = wanted.second;
      continue;
    }
    // The name is constant in place: the member is made anew there, as the
    // object's own erase does.
    std::destroy_at(&mine);
    std::construct_at(&mine, wanted.first, wanted.second);
  }
  while (storage.size() > source.size()) storage.pop_back();
  for (std::size_t i = copy.size(); i < source.size(); ++i) {
    storage.emplace_back(member_at(source, i).first, member_at(source, i).second);
  }
}

// Replays the insertions and removals of `changes` on `copy` (equal to
// the array before them), then copies the elements that were written or
// inserted, where they stand now; false when the notices do not add up to
// `source` (the caller then copies it whole).
bool replay_elements(Array& copy, const Array& source, const CollectionChanges& changes) {
  using Change = document::JournalWatch::Change;
  // Runs parallel to `copy`: each insertion and removal is made in both, so a mark moves along
  // with its element.
  std::vector<char> written(copy.size(), 0);
  for (const auto& [change, index] : changes.steps) {
    const auto at = static_cast<std::ptrdiff_t>(index);
    switch (change) {
      case Change::Element:
        if (index < copy.size()) {
          // Only marked, not copied: later steps may still move the element, and `source` shows it
          // at its final place.
          written[index] = 1;
        } else if (index == copy.size()) {
          // A write at exactly the length is an append. One further out means the notes do not fit
          // this copy.
          copy.emplace_back();
          written.push_back(1);
        } else {
          return false;
        }
        break;
      case Change::Inserted:
        if (index > copy.size()) return false;
        // A null holds the place until the end. For x, y with an insertion at 0 and a write at 1,
        // the copy becomes null, x, y with the marks 1, 1, 0, and the last loop fills places 0 and
        // 1.
        copy.emplace(copy.begin() + at);
        written.insert(written.begin() + at, 1);
        break;
      case Change::Removed:
        if (index >= copy.size()) return false;
        copy.erase(copy.begin() + at);
        written.erase(written.begin() + at);
        break;
    }
  }
  if (copy.size() != source.size()) return false;
  // These positions were found in the present document, not at the time of a step, so they can be
  // applied only after the replay.
  for (const std::size_t i : changes.records) {
    if (i >= written.size()) return false;
    written[i] = 1;
  }
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (written[i] != 0) copy[i] = source[i];
  }
  return true;
}

void bring_elements(Array& copy, const Array& source, const CollectionChanges& changes) {
  if (changes.shifted) {
    // A failed replay may leave `copy` changed half way; the whole copy overwrites that.
    if (!replay_elements(copy, source, changes)) copy = source;
    return;
  }
  // Without insertions or removals the positions still mean what they meant when noted, and an
  // element written many times is copied once.
  const std::vector<std::size_t> named = sorted_unique(changes.indices);
  for (const std::size_t i : named) {
    if (i < copy.size() && i < source.size()) copy[i] = source[i];
  }
  if (copy.size() > source.size()) {
    copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(source.size()), copy.end());
  }
  // An append can arrive as a plain element write, so the length may have grown even though
  // nothing was marked as shifted.
  for (std::size_t i = copy.size(); i < source.size(); ++i) copy.push_back(source[i]);
}

void bring_collection(ordered_json& copy, const ordered_json& source, const CollectionChanges& changes) {
  if (copy.type() != source.type() || !source.is_structured()) {
    copy = source;
    return;
  }
  const std::vector<std::size_t> named = sorted_unique(changes.indices);
  if (source.is_object()) {
    bring_members(copy.get_ref<Object&>(), source.get_ref<const Object&>(), named);
  } else {
    bring_elements(copy.get_ref<Array&>(), source.get_ref<const Array&>(), changes);
  }
}

// The document's "scene" and its place; none when it is not an object.
const ordered_json* scene_of(const ordered_json& document, std::size_t* position) {
  // `get_ref` throws when the document is not an object, so callers check that first.
  const Object& members = document.get_ref<const Object&>();
  for (std::size_t r = 0; r < members.size(); ++r) {
    const auto& member = member_at(members, r);
    if (member.first == "scene" && member.second.is_object()) {
      if (position != nullptr) *position = r;
      return &member.second;
    }
  }
  return nullptr;
}

}  // namespace

void PublishedChanges::touched(const void* container, Change change, std::size_t index) {
  if (everything_) return;
  // The limit holds until `settle`: 65,536 notes are kept, and the next one drops them all and
  // asks for a whole copy, after which further notes return at once.
  if (touches_.size() >= kMaxPublishTouches) {
    everything_ = true;
    touches_.clear();
    return;
  }
  touches_.push_back(Touch{container, change, index});
}

void PublishedChanges::settle(const ordered_json& document) {
  touches_.clear();
  // A document that is no object cannot be planned for, so the next publication copies it whole.
  everything_ = !document.is_object();
  root_ = published_storage(document);
  const ordered_json* scene = document.is_object() ? scene_of(document, nullptr) : nullptr;
  // Kept so that `bring_scene` can tell whether the scene gained or lost members since.
  scene_size_ = scene != nullptr ? scene->size() : 0;
}

PublishedChanges::Plan PublishedChanges::plan(const ordered_json& document) const {
  Plan plan;
  plan.scene_size = scene_size_;
  // Another address for the root means that the whole object was replaced, and positions noted in
  // the old one say nothing about this one.
  if (everything_ || !document.is_object() || published_storage(document) != root_) {
    plan.everything = true;
    return plan;
  }
  if (touches_.empty()) return plan;

  struct Known {
    const void* storage;
    const ordered_json* value;
  };
  // `known` and `changes` run parallel: the entry at one index describes the same collection in
  // both.
  std::vector<Known> known;
  std::vector<CollectionChanges> changes;
  const Object& members = document.get_ref<const Object&>();
  std::size_t scene_position = SIZE_MAX;
  const ordered_json* scene = scene_of(document, &scene_position);
  const auto add = [&](const ordered_json& value, std::size_t root, std::size_t in_scene) {
    if (!value.is_structured()) return;
    known.push_back(Known{published_storage(value), &value});
    CollectionChanges entry;
    entry.root_position = root;
    entry.scene_position = in_scene;
    changes.push_back(std::move(entry));
  };
  for (std::size_t r = 0; r < members.size(); ++r) {
    if (r == scene_position) {
      const Object& scene_members = scene->get_ref<const Object&>();
      // The scene is opened up and its members are listed instead of the scene itself, so a write
      // to a list inside it costs that list's element and not the whole scene.
      for (std::size_t s = 0; s < scene_members.size(); ++s) add(member_at(scene_members, s).second, r, s);
      continue;
    }
    // `SIZE_MAX` as the scene position marks a collection that sits directly under the root.
    add(member_at(members, r).second, r, SIZE_MAX);
  }

  const void* scene_storage = scene != nullptr ? published_storage(*scene) : nullptr;
  std::vector<const void*> unplaced;
  for (const Touch& touch : touches_) {
    if (touch.container == root_) {
      // The kind of change is dropped for root and scene members: `bring_members` needs just the
      // places and the final length.
      plan.root_members.push_back(touch.index);
      continue;
    }
    if (touch.container == scene_storage) {
      plan.scene_members.push_back(touch.index);
      continue;
    }
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](const Known& entry) { return entry.storage == touch.container; });
    if (found == known.end()) {
      unplaced.push_back(touch.container);
      continue;
    }
    CollectionChanges& entry = changes[static_cast<std::size_t>(found - known.begin())];
    // Two records of the same note: `indices` serve objects and lists that kept their order,
    // `steps` keep the sequence that a replay of insertions and removals needs.
    entry.indices.push_back(touch.index);
    entry.steps.emplace_back(touch.change, touch.index);
    if (touch.change != Change::Element) entry.shifted = true;
  }

  if (!unplaced.empty()) {
    // Writes inside a record, or inside one of its members: the record is
    // what changed.
    std::sort(unplaced.begin(), unplaced.end());
    unplaced.erase(std::unique(unplaced.begin(), unplaced.end()), unplaced.end());
    std::vector<bool> placed(unplaced.size(), false);
    std::size_t left = unplaced.size();
    const auto mark = [&](const ordered_json& value) {
      const void* storage = published_storage(value);
      if (storage == nullptr) return false;
      const auto at = std::lower_bound(unplaced.begin(), unplaced.end(), storage);
      if (at == unplaced.end() || *at != storage) return false;
      const auto slot = static_cast<std::size_t>(at - unplaced.begin());
      // `left` counts distinct addresses still to be found, so an address met twice must not lower
      // it twice.
      if (!placed[slot]) {
        placed[slot] = true;
        --left;
      }
      return true;
    };
    for (std::size_t k = 0; k < known.size() && left > 0; ++k) {
      const ordered_json& collection = *known[k].value;
      std::size_t position = 0;
      for (const ordered_json& record : collection) {
        bool hit = mark(record);
        if (record.is_structured()) {
          // `mark` stands before `||` so that it runs for each inner value. The other way round,
          // the first hit would skip the rest, their addresses would stay unplaced and the whole
          // document would be copied.
          for (const ordered_json& inner : record) hit = mark(inner) || hit;
        }
        if (hit) {
          // Noted in both: `indices` for copying by place, `records` for after a replay, since
          // this is a position in the present document.
          changes[k].indices.push_back(position);
          changes[k].records.push_back(position);
        }
        ++position;
      }
    }
    // What remains lies deeper than a record's members, or in a container that has since left the
    // document; neither can be tied to a place.
    if (left > 0) {
      plan.everything = true;
      return plan;
    }
  }

  for (CollectionChanges& entry : changes) {
    if (!entry.indices.empty()) plan.collections.push_back(std::move(entry));
  }
  plan.root_members = sorted_unique(std::move(plan.root_members));
  plan.scene_members = sorted_unique(std::move(plan.scene_members));
  return plan;
}

namespace {

// Brings `held`, the packed members of an object equal to `source` at the
// last settle, level with it: `bring_members` for packed values.
void bring_packed(PackedMembers& held, const Object& source, const std::vector<std::size_t>& named) {
  auto& mine = held.members;
  const std::size_t common = std::min(mine.size(), source.size());
  for (const std::size_t i : named) {
    if (i >= common) continue;
    const auto& wanted = member_at(source, i);
    // Names are not constant in the packed form, so unlike in `bring_members` the member can be
    // overwritten where it stands.
    if (mine[i].first != wanted.first) mine[i].first = wanted.first;
    mine[i].second = pack(wanted.second);
  }
  if (mine.size() > source.size()) mine.resize(source.size());
  for (std::size_t i = mine.size(); i < source.size(); ++i) {
    mine.emplace_back(member_at(source, i).first, pack(member_at(source, i).second));
  }
}

// Below the document's members: "scene"'s named members, then each written
// collection; `packed` gives the packed form of the collection at a root
// position, or none when it is held as a value.
template <typename Packed>
void bring_inside(const PublishedChanges::Plan& plan, Object& copy_members, const ordered_json& document,
                  const Packed& packed) {
  const Object& members = document.get_ref<const Object&>();
  std::size_t scene_position = SIZE_MAX;
  const ordered_json* scene = scene_of(document, &scene_position);
  // A scene named at the root has already been copied whole with the root members, so nothing
  // inside it needs placing.
  const bool scene_named = contains_position(plan.root_members, scene_position);
  if (scene != nullptr && !scene_named) {
    ordered_json& copy_scene = member_at(copy_members, scene_position).second;
    if (!copy_scene.is_object()) {
      copy_scene = *scene;
    } else {
      bring_members(copy_scene.get_ref<Object&>(), scene->get_ref<const Object&>(), plan.scene_members);
    }
  }
  for (const CollectionChanges& changes : plan.collections) {
    // The same holds for a collection whose root member was named: it is level already, and
    // replaying its insertions would add them a second time.
    if (contains_position(plan.root_members, changes.root_position)) continue;
    if (changes.scene_position == SIZE_MAX) {
      const ordered_json& source = member_at(members, changes.root_position).second;
      if (PackedMembers* held = packed(changes.root_position)) {
        if (source.is_object()) {
          bring_packed(*held, source.get_ref<const Object&>(), sorted_unique(changes.indices));
        } else {
          // Places are followed for objects alone; a source of another kind is handed over whole.
          pack_members(*held, source);
        }
        continue;
      }
      bring_collection(member_at(copy_members, changes.root_position).second, source, changes);
      continue;
    }
    if (scene == nullptr || scene_named || contains_position(plan.scene_members, changes.scene_position)) continue;
    ordered_json& copy_scene = member_at(copy_members, scene_position).second;
    bring_collection(member_at(copy_scene.get_ref<Object&>(), changes.scene_position).second,
                     member_at(scene->get_ref<const Object&>(), changes.scene_position).second, changes);
  }
}

}  // namespace

void PublishedChanges::bring_document(const Plan& plan, ordered_json& copy, const ordered_json& document) {
  if (plan.everything || !copy.is_object() || !document.is_object()) {
    copy = document;
    return;
  }
  Object& copy_members = copy.get_ref<Object&>();
  // Root members come first: `bring_inside` uses the document's positions on the copy, which is
  // right only once both have the same members in the same places.
  bring_members(copy_members, document.get_ref<const Object&>(), plan.root_members);
  bring_inside(plan, copy_members, document, [](std::size_t) -> PackedMembers* { return nullptr; });
}

void PublishedChanges::bring_document(const Plan& plan, DocumentCopy& copy, const ordered_json& document) {
  if (plan.everything || !copy.outline.is_object() || !document.is_object()) {
    copy = DocumentCopy::of(document);
    return;
  }
  Object& copy_members = copy.outline.get_ref<Object&>();
  auto& storage = static_cast<ObjectStorage&>(copy_members);
  const Object& members = document.get_ref<const Object&>();
  // A named member of the document is placed as `bring_members` would,
  // except that a collection held packed is packed anew rather than copied.
  const auto placed = [&](std::size_t i) {
    const auto& wanted = member_at(members, i);
    PackedMembers* held = copy.packed(wanted.first);
    if (held != nullptr) pack_members(*held, wanted.second);
    // The outline keeps an empty object where the content is held packed, so its places go on
    // matching the document's.
    return held != nullptr && held->held ? ordered_json::object() : wanted.second;
  };
  const std::size_t common = std::min(copy_members.size(), members.size());
  for (const std::size_t i : plan.root_members) {
    if (i >= common) continue;
    auto& mine = member_at(copy_members, i);
    if (mine.first == member_at(members, i).first) {
      mine.second = placed(i);
      continue;
    }
    std::destroy_at(&mine);
    std::construct_at(&mine, member_at(members, i).first, placed(i));
  }
  while (storage.size() > members.size()) storage.pop_back();
  for (std::size_t i = copy_members.size(); i < members.size(); ++i) {
    storage.emplace_back(member_at(members, i).first, placed(i));
  }
  // Only a write to the root itself can take a collection out of the document, so otherwise the
  // search is spared.
  if (!plan.root_members.empty()) {
    // A held collection whose member left the document is held no more.
    for (const std::string_view key : {DocumentCopy::kInkContent, DocumentCopy::kReceipts}) {
      PackedMembers* held = copy.packed(key);
      const bool kept = std::any_of(members.begin(), members.end(), [&](const auto& member) {
        return member.first == key && member.second.is_object();
      });
      if (!kept) *held = PackedMembers{};
    }
  }
  // Translates a root position into the member's name, by which packed collections are found; null
  // sends the caller to the plain value in the outline.
  bring_inside(plan, copy_members, document, [&](std::size_t position) -> PackedMembers* {
    PackedMembers* held = copy.packed(member_at(members, position).first);
    return held != nullptr && held->held ? held : nullptr;
  });
}

bool PublishedChanges::bring_scene(const Plan& plan, ordered_json& projection, const ordered_json& document) {
  if (plan.everything || !projection.is_object() || !document.is_object()) return false;
  std::size_t scene_position = SIZE_MAX;
  const ordered_json* scene = scene_of(document, &scene_position);
  if (scene == nullptr || contains_position(plan.root_members, scene_position)) return false;
  const Object& scene_members = scene->get_ref<const Object&>();
  Object& kept = projection.get_ref<Object&>();
  // The projection has its clock keys behind the scene's members, so a new member cannot just be
  // appended, and a change of length means a rebuild.
  if (scene_members.size() != plan.scene_size || kept.size() < scene_members.size()) return false;
  for (const std::size_t i : plan.scene_members) {
    // Equal lengths can hide a swap: a, b, c without a and then with d becomes c, b, d. Place 0
    // then has another name, and the projection is refused. The checks all come before the first
    // write, so false leaves it untouched.
    if (i >= scene_members.size() || member_at(kept, i).first != member_at(scene_members, i).first) return false;
  }
  for (const std::size_t i : plan.scene_members) member_at(kept, i).second = member_at(scene_members, i).second;
  for (const CollectionChanges& changes : plan.collections) {
    // Collections outside the scene do not concern the projection, and those inside a named member
    // were copied with it just above.
    if (changes.scene_position == SIZE_MAX || contains_position(plan.scene_members, changes.scene_position)) continue;
    bring_collection(member_at(kept, changes.scene_position).second,
                     member_at(scene_members, changes.scene_position).second, changes);
  }
  return true;
}

bool PublishedChanges::bring_list(const Plan& plan, std::vector<ordered_json>& copy, const ordered_json& document,
                                  std::string_view key) {
  if (plan.everything || !document.is_object()) return false;
  const Object& members = document.get_ref<const Object&>();
  for (std::size_t r = 0; r < members.size(); ++r) {
    if (member_at(members, r).first != key) continue;
    const ordered_json& list = member_at(members, r).second;
    // A list named at the root may be a new one altogether, so the caller has to copy it from the
    // start.
    if (!list.is_array() || contains_position(plan.root_members, r)) return false;
    for (const CollectionChanges& changes : plan.collections) {
      if (changes.root_position != r || changes.scene_position != SIZE_MAX) continue;
      bring_elements(copy, list.get_ref<const Array&>(), changes);
    }
    // Also reached when no collection matched: the list was not written to and the copy is level
    // as it stands.
    return true;
  }
  return false;
}

bool PublishedChanges::member_changed(const Plan& plan, const ordered_json& document, std::string_view key) {
  if (plan.everything || !document.is_object()) return true;
  const Object& members = document.get_ref<const Object&>();
  std::size_t position = SIZE_MAX;
  for (std::size_t r = 0; r < members.size(); ++r) {
    if (member_at(members, r).first == key) {
      position = r;
      break;
    }
  }
  // A missing key may have just been removed. The plan knows places and not old names, so any
  // write to the root counts as a change of it.
  if (position == SIZE_MAX) return !plan.root_members.empty();
  if (contains_position(plan.root_members, position)) return true;
  if (key == "scene" && !plan.scene_members.empty()) return true;
  // Collections inside the scene carry the scene's root position, so a write to one of them counts
  // as a change of "scene" too.
  return std::any_of(plan.collections.begin(), plan.collections.end(),
                     [&](const CollectionChanges& changes) { return changes.root_position == position; });
}

}  // namespace quro_core::realtime
