/*
 * Moves layout edits between the undo and redo stacks in step with confirmed writes. begin checks
 * the newest edit and copies it to pending without touching the stack, and complete moves it
 * across after the write, so an edit whose write never completes stays where it was.
 */
#include "scene/replica/history.h"

#include <algorithm>

namespace quro_core::control::scene_replica::history {
namespace {

// Both none, or both present and equal.
bool history_same_place(const std::optional<Placement>& a, const std::optional<Placement>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

Result<std::optional<Placement>> History::begin(bool redo_edit, const std::optional<Placement>& placement,
                                                std::string_view revision) {
  auto& stack = redo_edit ? redo : undo;
  if (stack.empty()) return fail(kNothing);
  const auto& edit = stack.back();
  const auto& must_be = redo_edit ? edit.before : edit.after;
  // When the window should be absent, its absence is enough and the revision is not compared.
  const bool matches = placement ? (must_be && *must_be == *placement && revision == edit.revision) : !must_be;
  if (!matches) {
    const auto id = edit.id;  // `edit` lives in the stack that forget changes
    forget(id);
    return fail(kChangedSince);
  }
  pending = std::pair{redo_edit, edit};
  return redo_edit ? edit.after : edit.before;
}

void History::record(const Uuid& id, const std::optional<Placement>& before, const std::optional<Placement>& after,
                     std::string revision) {
  // An edit that changed nothing must not cost the user the redo stack.
  if (history_same_place(before, after)) return;
  redo.clear();
  undo.push_back(Edit{id, before, after, std::move(revision)});
  if (undo.size() > kMaxUndo) undo.erase(undo.begin());
}

void History::complete(const Uuid& id, const std::optional<Placement>& placement, const std::string& revision) {
  if (!pending) return;
  auto [was_redo, edit] = std::move(*pending);
  pending.reset();
  auto& from = was_redo ? redo : undo;
  auto& to = was_redo ? undo : redo;
  if (!from.empty()) from.pop_back();
  edit.revision = revision;
  to.push_back(std::move(edit));
  // The write gave the window a new revision, which would make its older edits look stale. After
  // moves p0 to p1 and p1 to p2, undoing the second leaves the window at p1; the first edit's
  // `after` is p1 too, so it takes the new revision and can be undone next.
  const auto refresh = [&](std::vector<Edit>& stack, bool use_after) {
    const auto newest = std::find_if(stack.rbegin(), stack.rend(), [&](const Edit& e) { return e.id == id; });
    if (newest == stack.rend()) return;
    if (history_same_place(placement, use_after ? newest->after : newest->before)) newest->revision = revision;
  };
  refresh(undo, true);
  refresh(redo, false);
}

void History::forget(const Uuid& id) {
  const auto same = [&](const Edit& edit) { return edit.id == id; };
  std::erase_if(undo, same);
  std::erase_if(redo, same);
}

void History::clear() {
  undo.clear();
  redo.clear();
  pending.reset();
}

}  // namespace quro_core::control::scene_replica::history
