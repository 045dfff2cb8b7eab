/*
 * Keeps the undo and redo stacks and replays their edits on the object list. An edit enters
 * through commit() after its change has been made; undo and redo then move it between the stacks
 * by way of step(), which applies it in the given direction and reports it to the log. Each edit
 * carries both sides of its change, so the same record serves both directions. The remaining code
 * drops edits that name given ids and gathers the assets that the board and both stacks still
 * need.
 */
#include <algorithm>
#include <limits>

#include "kit/overloaded.h"
#include "scene/model/document.h"

namespace quro_core::scene::model {
namespace {

// Drops the oldest edits once the stack exceeds its limit, so those can no longer be undone.
void push_bounded(std::deque<Edit>& stack, Edit edit) {
  stack.push_back(std::move(edit));
  while (stack.size() > kHistoryLimit) stack.pop_front();
}

void remove_ids(std::vector<BoardObject>& objects, const std::vector<Indexed>& listed) {
  IdSet ids;
  // Objects are matched by id, not by their listed index, so a list that has shifted since does no
  // harm.
  for (const auto& entry : listed) ids.insert(entry.object.id);
  std::erase_if(objects, [&](const BoardObject& object) { return ids.contains(object.id); });
}

void insert_at(std::vector<BoardObject>& objects, const std::vector<Indexed>& listed) {
  // Entries must be in ascending index order, because each index counts the entries inserted
  // before it. If B and C (1 and 2) left A B C D, inserting B and then C into A D restores the
  // order, while C first would give A B D C.
  for (const auto& entry : listed) {
    // An index past the end appends, which keeps the iterator valid when the list is now shorter.
    const std::size_t at = std::min(entry.index, objects.size());
    objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(at), entry.object);
  }
}

void set_frame(Document& document, const Uuid& id, const Frame& frame) {
  if (BoardObject* object = document.get_mut(id)) object->frame = frame;
}

// The object keeps its place in the z-order. A missing id is ignored.
void replace_in_place(Document& document, const BoardObject& replacement) {
  if (BoardObject* object = document.get_mut(replacement.id)) *object = replacement;
}

// Stable sort by each id's position in `order`; unknown ids go last.
void sort_by(std::vector<BoardObject>& objects, const std::vector<Uuid>& order) {
  std::unordered_map<Uuid, std::size_t, UuidHash> position;
  // If an id is listed twice, its first position counts.
  for (std::size_t index = 0; index < order.size(); ++index) position.try_emplace(order[index], index);
  const auto key = [&](const BoardObject& object) {
    const auto found = position.find(object.id);
    // The largest key puts unlisted objects on top, and the stable sort keeps their order. With
    // the order B A, the list A X B becomes B A X.
    return found == position.end() ? std::numeric_limits<std::size_t>::max() : found->second;
  };
  std::stable_sort(objects.begin(), objects.end(),
                   [&](const BoardObject& a, const BoardObject& b) { return key(a) < key(b); });
}

bool mentions(const BoardObject& object, const IdSet& ids) {
  // An attached object also counts when only its parent is named.
  return ids.contains(object.id) || (object.attachment && ids.contains(object.attachment->parent));
}

bool mentions_any(const std::vector<Indexed>& listed, const IdSet& ids) {
  return std::any_of(listed.begin(), listed.end(),
                     [&](const Indexed& entry) { return mentions(entry.object, ids); });
}

bool contains_any(const std::vector<Uuid>& listed, const IdSet& ids) {
  return std::any_of(listed.begin(), listed.end(), [&](const Uuid& id) { return ids.contains(id); });
}

// Move, Replace and Layer edits are matched by object id alone, while Insert, Remove and Erase
// edits also match through an attachment's parent.
bool mentions(const Edit& edit, const IdSet& ids) {
  return std::visit(
      kit::Overloaded{
          [&](const edit::Insert& insert) { return mentions(insert.object, ids); },
          [&](const edit::Remove& remove) { return mentions_any(remove.objects, ids); },
          [&](const edit::Move& move) { return ids.contains(move.id); },
          [&](const edit::MoveMany& move) {
            return std::any_of(move.items.begin(), move.items.end(),
                               [&](const FrameChange& item) { return ids.contains(item.id); });
          },
          [&](const edit::Erase& erase) {
            return mentions_any(erase.removed, ids) || mentions_any(erase.added, ids);
          },
          [&](const edit::Replace& replace) { return ids.contains(replace.before.id); },
          [&](const edit::Layer& layer) {
            return contains_any(layer.before, ids) || contains_any(layer.after, ids);
          },
      },
      edit);
}

void retain(const BoardObject& object, IdSet& assets) {
  if (auto asset = asset_of(object.content)) {
    assets.insert(*asset);
  } else if (std::holds_alternative<Ink>(object.content)) {
    // A stroke without an asset in its content is retained under its own object id.
    assets.insert(object.id);
  }
}

void retain_history(const std::deque<Edit>& stack, IdSet& assets) {
  for (const Edit& edit : stack) {
    if (const auto* insert = std::get_if<edit::Insert>(&edit)) {
      retain(insert->object, assets);
    } else if (const auto* remove = std::get_if<edit::Remove>(&edit)) {
      for (const auto& entry : remove->objects) retain(entry.object, assets);
    } else if (const auto* erase = std::get_if<edit::Erase>(&edit)) {
      for (const auto& entry : erase->removed) retain(entry.object, assets);
      for (const auto& entry : erase->added) retain(entry.object, assets);
    }
  }
}

}  // namespace

void Document::commit(Edit edit) {
  // The log must read the edit before the next line moves it away.
  note(edit, Direction::Forward);
  push_bounded(undo_stack_, std::move(edit));
  // A new change makes the undone edits obsolete, since they were recorded against a different
  // list.
  redo_stack_.clear();
}

void Document::undo() { step(Direction::Backward); }

void Document::redo() { step(Direction::Forward); }

void Document::step(Direction direction) {
  auto& from = direction == Direction::Forward ? redo_stack_ : undo_stack_;
  auto& to = direction == Direction::Forward ? undo_stack_ : redo_stack_;
  if (from.empty()) return;
  // The edit leaves its stack for the whole step and is pushed onto the other one at the end.
  Edit edit = std::move(from.back());
  from.pop_back();
  // The change comes before the note, because a moved object is looked up in the list as it now
  // stands.
  apply(edit, direction);
  note(edit, direction);
  layer();
  // Going through commit() here would clear the redo stack and make a second redo impossible.
  push_bounded(to, std::move(edit));
}

void Document::apply(const Edit& edit, Direction direction) {
  const bool forward = direction == Direction::Forward;
  std::visit(
      kit::Overloaded{
          [&](const edit::Insert& insert) {
            if (forward) {
              // A redone insert goes on top of the list, as no index is stored for it.
              objects.push_back(insert.object);
            } else {
              std::erase_if(objects,
                            [&](const BoardObject& object) { return object.id == insert.object.id; });
            }
            // This works from the edit's own copy, so it also serves an undo, where the object has
            // just left the list.
            turn_to_attached_page(insert.object);
          },
          [&](const edit::Remove& remove) {
            if (forward) {
              remove_ids(objects, remove.objects);
            } else {
              insert_at(objects, remove.objects);
            }
          },
          [&](const edit::Move& move) { set_frame(*this, move.id, forward ? move.after : move.before); },
          [&](const edit::MoveMany& move) {
            for (const auto& item : move.items) {
              set_frame(*this, item.id, forward ? item.after : item.before);
            }
          },
          [&](const edit::Erase& erase) {
            if (forward) {
              // The old objects must go first, because the indexes of the new ones count positions
              // in a list without them. The undo below mirrors this with the roles swapped.
              remove_ids(objects, erase.removed);
              insert_at(objects, erase.added);
            } else {
              remove_ids(objects, erase.added);
              insert_at(objects, erase.removed);
            }
          },
          [&](const edit::Replace& replace) {
            replace_in_place(*this, forward ? replace.after : replace.before);
          },
          [&](const edit::Layer& layer) { sort_by(objects, forward ? layer.after : layer.before); },
      },
      edit);
}

// Objects that appear go to note_new, and the former state of those that vanish, move or are
// replaced goes to note_all. Going backwards swaps the two sides of the edit.
void Document::note(const Edit& edit, Direction direction) {
  const bool forward = direction == Direction::Forward;
  // Where a moved object stood: the object as it is, at the frame it left.
  const auto note_move = [&](const Uuid& id, const Frame& left) {
    const BoardObject* object = get(id);
    if (object == nullptr) return;
    // The index is a filler 0 here, and the copy lets the old frame be set without touching the
    // board.
    Indexed moved{0, *object};
    moved.object.frame = left;
    note_all(std::span(&moved, 1));
  };
  std::visit(
      kit::Overloaded{
          [&](const edit::Insert& insert) {
            const Indexed entry{0, insert.object};
            if (forward) {
              note_new(std::span(&entry, 1));
            } else {
              note_all(std::span(&entry, 1));
            }
          },
          [&](const edit::Remove& remove) { forward ? note_all(remove.objects) : note_new(remove.objects); },
          [&](const edit::Move& move) { note_move(move.id, forward ? move.before : move.after); },
          [&](const edit::MoveMany& move) {
            for (const auto& item : move.items) note_move(item.id, forward ? item.before : item.after);
          },
          [&](const edit::Erase& erase) {
            note_all(forward ? erase.removed : erase.added);
            note_new(forward ? erase.added : erase.removed);
          },
          [&](const edit::Replace& replace) {
            const Indexed entry{0, forward ? replace.before : replace.after};
            note_all(std::span(&entry, 1));
          },
          [&](const edit::Layer&) { log_.note_everything(); },
      },
      edit);
}

// Undoing or redoing ink on a PDF page shows that page, so the change is
// visible; an open reader view already shows every page.
void Document::turn_to_attached_page(const BoardObject& object) {
  if (!object.attachment || object.attachment->kind != AttachmentKind::Page) return;
  const Uuid& parent = object.attachment->parent;
  // pdf_page() closes the view of the PDF it turns, so this return is what keeps an open view
  // open.
  if (views.contains(parent)) return;
  pdf_page(parent, static_cast<std::size_t>(object.attachment->page));
}

void Document::forget_history(const IdSet& ids) {
  if (ids.empty()) return;
  // An edit goes as a whole even if one id of many matches: a MoveMany of ten objects is dropped
  // for a single listed one.
  const auto drop = [&](std::deque<Edit>& stack) {
    std::erase_if(stack, [&](const Edit& edit) { return mentions(edit, ids); });
  };
  drop(undo_stack_);
  drop(redo_stack_);
}

IdSet Document::retained_assets() const {
  IdSet assets;
  for (const auto& object : objects) retain(object, assets);
  // Removed objects can return through undo or redo, so their assets count as in use until the
  // edits leave both stacks.
  retain_history(undo_stack_, assets);
  retain_history(redo_stack_, assets);
  return assets;
}

}  // namespace quro_core::scene::model
