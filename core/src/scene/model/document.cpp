/*
 * Changes the object list and keeps the undo history and the change log in step with it. An
 * operation alters `objects` first and then hands `commit` an edit holding the copies, frames or
 * ids from before and after; inserting and raising run `layer` in between, because the new order
 * may not be the normal one. `get_mut` and `layer` write to the log themselves. `changes_since`
 * joins the old places from that log with places worked out from the present list.
 */
#include "scene/model/document.h"

#include "scene/model/placer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>

namespace quro_core::scene::model {
namespace {

constexpr float kMinFontSize = 8;
constexpr float kMaxFontSize = 144;
constexpr float kMinSide = 12;
constexpr float kMaxSide = 4000;

// True when `object` is attached to `parent`, not the other way round; a free object gives false.
bool is_parent(const BoardObject& object, const Uuid& parent) {
  return object.attachment && object.attachment->parent == parent;
}

std::vector<Uuid> ids_of(const std::vector<BoardObject>& objects) {
  std::vector<Uuid> ids;
  ids.reserve(objects.size());
  for (const auto& object : objects) ids.push_back(object.id);
  return ids;
}

// Deletes every object whose id is among `taken` and commits their removal.
void remove_taken(Document& document, std::vector<Indexed> taken) {
  // Without this, a call that matched nothing would still commit an edit, and a commit empties the
  // redo stack.
  if (taken.empty()) return;
  IdSet ids;
  for (const auto& entry : taken) ids.insert(entry.object.id);
  std::erase_if(document.objects, [&](const BoardObject& object) { return ids.contains(object.id); });
  document.commit(edit::Remove{std::move(taken)});
}

}  // namespace

namespace {

// Ids compared as two words: a lookup on a long board compares up to some
// hundred thousand of them.
bool document_same_id(const Uuid& a, const Uuid& b) {
  std::uint64_t x[2];
  std::uint64_t y[2];
  // Copying the bytes out avoids reading them through a pointer of another type, which alignment
  // and aliasing rules forbid.
  std::memcpy(x, a.bytes().data(), sizeof x);
  std::memcpy(y, b.bytes().data(), sizeof y);
  // XOR leaves zero only for equal words, and OR keeps any difference, so one test covers both
  // halves.
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

}  // namespace

// The pointer leads into `objects`: adding, removing or reordering objects can invalidate it.
const BoardObject* Document::get(const Uuid& id) const {
  for (const auto& object : objects) {
    if (document_same_id(object.id, id)) return &object;
  }
  return nullptr;
}

BoardObject* Document::get_mut(const Uuid& id) {
  for (auto& object : objects) {
    if (object.id == id) {
      // The old place has to be noted before the caller gets the pointer, since its writes would
      // overwrite the frame. The revision counts even if the caller then changes nothing.
      log_.note(id, frame(object));
      return &object;
    }
  }
  return nullptr;
}

Uuid Document::insert(Content content, std::string name, Frame frame,
                      std::optional<Attachment> attachment) {
  BoardObject object{Uuid::v4(random()), std::move(name), std::move(content), frame,
                     std::move(attachment)};
  return insert_board_object(object);
}

Uuid Document::insert_board_object(const BoardObject& object) {
  objects.push_back(object);
  // The end of the list is only a starting position: a free ink stroke added over a PDF is sorted
  // below it here.
  layer();
  commit(edit::Insert{object});
  return object.id;
}

void Document::remove(const Uuid& id) {
  views.erase(id);
  std::vector<Indexed> taken;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    if (objects[index].id == id || is_parent(objects[index], id)) {
      // The index is the one before anything is deleted, and the scan goes upward, which gives
      // `edit::Remove` its ascending order.
      taken.push_back({index, objects[index]});
    }
  }
  remove_taken(*this, std::move(taken));
}

void Document::remove_all(std::span<const Uuid> ids) {
  // As a set, ids listed twice count once, and the board is scanned once however many are asked
  // for.
  const IdSet wanted(ids.begin(), ids.end());
  std::vector<Indexed> taken;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    if (wanted.contains(objects[index].id)) taken.push_back({index, objects[index]});
  }
  remove_taken(*this, std::move(taken));
}

void Document::bring_front(const Uuid& id) {
  if (get(id) == nullptr) return;
  // Taken before the loop below, which moves the objects out of the list.
  std::vector<Uuid> before = ids_of(objects);
  std::vector<BoardObject> raised;
  std::vector<BoardObject> rest;
  for (auto& object : objects) {
    if (object.id == id || is_parent(object, id)) {
      raised.push_back(std::move(object));
    } else {
      rest.push_back(std::move(object));
    }
  }
  objects = std::move(rest);
  for (auto& object : raised) objects.push_back(std::move(object));
  // Raising works only within what the z-order allows: free ink goes above other free marks but
  // returns below a PDF. Both passes above keep relative order, so attached marks stay in
  // sequence.
  layer();
  commit(edit::Layer{std::move(before), ids_of(objects)});
}

void Document::resize(const Uuid& id, float factor) {
  if (!std::isfinite(factor) || !(factor > 0)) return;
  const BoardObject* object = get(id);
  if (object == nullptr) return;
  if (const auto* text = std::get_if<Text>(&object->content)) {
    BoardObject changed = *object;
    auto& changed_text = std::get<Text>(changed.content);
    changed_text.font_size = clamped(factor * text->font_size, kMinFontSize, kMaxFontSize);
    // Uses the clamped size, so the box grows as much as the letters do. Font size 100 with factor
    // 2 stops at 144, and a box 200 wide becomes 288, not 400.
    const float ratio = changed_text.font_size / text->font_size;
    changed.frame.size = {object->frame.size.x * ratio, object->frame.size.y * ratio};
    replace_text(changed);
    return;
  }
  // A copy, because `object` and the later `get_mut` point at the same element and the Move needs
  // the old frame.
  const Frame before = object->frame;
  const float longer = max_of(before.size.x, before.size.y);
  // The limit applies to the longer side and both sides share the scale, which keeps the
  // proportions. For 200 by 100 and factor 30, 6000 is cut to 4000, the scale is 20 and the result
  // 4000 by 2000.
  const float scale = clamped(factor * longer, kMinSide, kMaxSide) / longer;
  Frame after = before;
  after.size = {before.size.x * scale, before.size.y * scale};
  get_mut(id)->frame = after;
  commit(edit::Move{id, before, after});
}

void Document::replace_text(const BoardObject& object) {
  BoardObject* current = get_mut(object.id);
  if (current == nullptr) return;
  const auto* old_text = std::get_if<Text>(&current->content);
  const auto* new_text = std::get_if<Text>(&object.content);
  if (old_text == nullptr || new_text == nullptr) return;
  const bool same = old_text->text == new_text->text &&
                    old_text->font_size == new_text->font_size &&
                    old_text->color == new_text->color && old_text->bold == new_text->bold &&
                    old_text->font == new_text->font && current->frame == object.frame;
  if (same) return;
  // Copied before the assignment below, which also changes what `old_text` points at.
  BoardObject before = *current;
  *current = object;
  commit(edit::Replace{std::move(before), object});
}

// From the bottom up, image A, ink, image B, PDF, image C gives A and B: the ink is passed over
// and the PDF ends the search.
IdSet Document::board_pictures() const {
  IdSet pictures;
  for (const auto& object : objects) {
    if (is_mark(object)) continue;
    if (!std::holds_alternative<Image>(object.content)) break;
    pictures.insert(object.id);
  }
  return pictures;
}

void Document::layer() {
  if (objects.size() < 2) return;
  const IdSet pictures = board_pictures();
  std::unordered_map<Uuid, std::size_t, UuidHash> ranks;
  std::size_t next_rank = 0;
  for (const auto& object : objects) {
    // Counts every material, even one whose id is already listed, so the numbers stay in step with
    // `material_rank` below. Marks follow the first material with their parent's id.
    if (is_material(object)) ranks.try_emplace(object.id, next_rank++);
  }
  // (group, rank, attached): pictures 0, free marks 1, other materials 2.
  using Key = std::tuple<int, std::size_t, int>;
  constexpr std::size_t kNoRank = std::numeric_limits<std::size_t>::max();
  // Example: attached ink, free ink, image, PDF, with the first ink attached to the PDF. The keys
  // are (2,1,1), (1,0,0), (0,0,0) and (2,1,0), which sort to image, free ink, PDF, attached ink. A
  // mark whose parent has no rank gets the largest one and ends up last.
  const auto key_of = [&](const BoardObject& object, std::size_t own_rank) -> Key {
    if (is_material(object)) return {pictures.contains(object.id) ? 0 : 2, own_rank, 0};
    if (!object.attachment) return {1, 0, 0};
    const Uuid& parent = object.attachment->parent;
    const auto rank = ranks.find(parent);
    return {pictures.contains(parent) ? 0 : 2, rank == ranks.end() ? kNoRank : rank->second, 1};
  };
  std::vector<std::pair<Key, std::size_t>> keyed;
  keyed.reserve(objects.size());
  std::size_t material_rank = 0;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    const bool material = is_material(objects[index]);
    keyed.emplace_back(key_of(objects[index], material ? material_rank : 0), index);
    if (material) ++material_rank;
  }
  // Stability matters: all free marks share one key, as do the marks of one parent, and they must
  // keep their drawing order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t kept = 0;
  while (kept < keyed.size() && keyed[kept].second == kept) ++kept;
  // An order that is already normal leaves the log alone, so earlier revisions can still be
  // answered object by object.
  if (kept == keyed.size()) return;
  // A new order is not told object by object.
  log_.note_everything();
  std::vector<BoardObject> sorted;
  sorted.reserve(objects.size());
  // Each index occurs once in `keyed`, so no object is moved from twice.
  for (const auto& entry : keyed) sorted.push_back(std::move(objects[entry.second]));
  objects = std::move(sorted);
}

// For an object moved twice since `revision`, `before` is its place ahead of the first move and
// `after` its place now; the step between is not reported.
Changes Document::changes_since(std::uint64_t revision) const {
  Changes changes = log_.since(revision);
  // Also covers the "everything" answer, which carries no objects.
  if (changes.objects.empty()) return changes;
  std::unordered_map<Uuid, std::size_t, UuidHash> wanted;
  for (std::size_t at = 0; at < changes.objects.size(); ++at) wanted.try_emplace(changes.objects[at].id, at);
  Placer placer(*this);
  std::size_t left = wanted.size();
  for (const auto& object : objects) {
    const auto found = wanted.find(object.id);
    if (found == wanted.end()) continue;
    changes.objects[found->second].after = placer.frame(object);
    // Stops once all wanted objects are found. One that is no longer in the list keeps an empty
    // `after`.
    if (--left == 0) break;
  }
  // What was not on the board then and is not now (a piece of an erase
  // undone since) changed nothing there.
  std::erase_if(changes.objects, [](const ObjectChange& change) { return !change.before && !change.after; });
  return changes;
}

// Takes the frames from the listed copies, so it also works for objects that have already left the
// list.
void Document::note_all(std::span<const Indexed> listed) {
  Placer placer(*this);
  for (const auto& entry : listed) log_.note(entry.object.id, placer.frame(entry.object));
}

void Document::note_new(std::span<const Indexed> listed) {
  for (const auto& entry : listed) log_.note(entry.object.id, std::nullopt);
}

}  // namespace quro_core::scene::model
