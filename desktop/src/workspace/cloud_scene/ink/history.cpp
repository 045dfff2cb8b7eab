/*
 * Keeps two stacks of placement changes and turns their top step into write targets once the
 * room's heads match it. `begin` copies the step and leaves it on its list, `progress` gathers the
 * changes of partial writes, and `complete` moves the step across and refreshes revisions;
 * `cancel` leaves both lists as they were. The stored revisions tie the calls together, since
 * `begin` refuses a step whose revisions are stale.
 */
#include "workspace/cloud_scene/ink/history.h"

#include <algorithm>

namespace workspace::cloud_scene::ink::history {

namespace {

constexpr std::string_view kNothing = "没有可撤销或重做的共享操作";
constexpr std::string_view kChangedSince = "该对象已有后续修改，未覆盖新状态";

bool ink_step_touches(const Step& step, const Uuid& id) {
  return std::any_of(step.begin(), step.end(), [&](const Change& change) { return change.id == id; });
}

}  // namespace

bool same_placement(const std::optional<Placement>& a, const std::optional<Placement>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

void InkHistory::record(std::vector<Change> changes, bool join) {
  if (join && !undo.empty()) {
    // A joined write keeps the redo list, which was cleared when its step was first recorded.
    Step& step = undo.back();
    for (auto& change : changes) {
      auto found = std::find_if(step.begin(), step.end(), [&](const Change& c) { return c.id == change.id; });
      if (found == step.end()) {
        step.push_back(std::move(change));
      } else {
        // Only the end state moves on. A stroke recorded as P1 to P2 and then joined with P2 to P3
        // becomes P1 to P3; joined with P2 to P1 it changes nothing and is erased below.
        found->revision = std::move(change.revision);
        found->after = change.after;
      }
    }
    std::erase_if(step, [](const Change& change) { return same_placement(change.before, change.after); });
    if (step.empty()) undo.pop_back();
    return;
  }
  std::erase_if(changes, [](const Change& change) { return same_placement(change.before, change.after); });
  if (changes.empty()) return;
  redo.clear();
  // Measured before the push: at 128 steps the new one makes 129 and the oldest is dropped, giving
  // 128 again.
  const bool full = undo.size() >= kUndoLimit;
  undo.push_back(std::move(changes));
  if (full) undo.pop_front();
}

Result<std::vector<Target>> InkHistory::begin(bool redo_step, const std::map<Uuid, Head>& heads) {
  const auto& list = redo_step ? redo : undo;
  if (list.empty()) return quro_core::fail(kNothing);
  // A copy, because `forget` below erases the step from the list while its changes are being
  // walked.
  const Step step = list.back();
  bool matches = true;
  for (const auto& change : step) {
    // Undo expects the room to show what the step left, redo what it started from. If that is no
    // stroke at all, a missing head is enough and the revision is not compared.
    const auto& expected = redo_step ? change.before : change.after;
    auto head = heads.find(change.id);
    if (head == heads.end()) {
      if (expected) matches = false;
    } else if (!expected || !(*expected == head->second.placement) || change.revision != head->second.revision) {
      matches = false;
    }
    if (!matches) break;
  }
  if (!matches) {
    // One mismatch drops every step touching any stroke of this one, in both lists, so no older
    // step can be applied over the foreign change.
    for (const auto& change : step) forget(change.id);
    return quro_core::fail(kChangedSince);
  }
  std::vector<Target> targets;
  targets.reserve(step.size());
  for (const auto& change : step) {
    targets.push_back({change.id, change.revision, redo_step ? change.after : change.before});
  }
  open_ = Open{step, redo_step, {}};
  return targets;
}

void InkHistory::progress(const std::vector<Change>& changes) {
  if (open_) open_->written.insert(open_->written.end(), changes.begin(), changes.end());
}

void InkHistory::complete(const std::vector<Change>& last) {
  if (!open_) return;
  Open open = std::move(*open_);
  open_.reset();
  std::vector<Change> changes = std::move(open.written);
  changes.insert(changes.end(), last.begin(), last.end());
  auto& from = open.redo ? redo : undo;
  auto& to = open.redo ? undo : redo;
  // A step forgotten meanwhile is not on its list any more.
  if (!from.empty() && from.back() == open.step) from.pop_back();
  to.push_back(std::move(open.step));
  // Each write leaves a new revision, which the next `begin` will compare. If a moved P1 to P2 at
  // r2 and its undo wrote P1 at r3, the step now on `redo` has P1 as its before and takes r3. In
  // each list only the newest step touching the stroke is considered, and it is left alone when
  // its placement differs from what was written.
  for (const auto& change : changes) {
    for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
      auto found = std::find_if(step->begin(), step->end(), [&](const Change& c) { return c.id == change.id; });
      if (found == step->end()) continue;
      if (same_placement(found->after, change.after)) found->revision = change.revision;
      break;
    }
    for (auto step = redo.rbegin(); step != redo.rend(); ++step) {
      auto found = std::find_if(step->begin(), step->end(), [&](const Change& c) { return c.id == change.id; });
      if (found == step->end()) continue;
      if (same_placement(found->before, change.after)) found->revision = change.revision;
      break;
    }
  }
}

// Whole steps go, including their changes to other strokes, so a step is not undone in part. An
// open step stays open.
void InkHistory::forget(const Uuid& id) {
  std::erase_if(undo, [&](const Step& step) { return ink_step_touches(step, id); });
  std::erase_if(redo, [&](const Step& step) { return ink_step_touches(step, id); });
}

std::set<Uuid> InkHistory::ids() const {
  std::set<Uuid> out;
  for (const auto* list : {&undo, &redo}) {
    for (const auto& step : *list) {
      for (const auto& change : step) out.insert(change.id);
    }
  }
  return out;
}

}  // namespace workspace::cloud_scene::ink::history
