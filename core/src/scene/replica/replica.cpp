/*
 * Confirmed windows and local intents are kept apart and merged only when a list is asked for, so
 * dropping an intent is enough to show the confirmed state again. `next` turns the waiting intents
 * into one job and holds it in `in_flight`; `acknowledged` or `failed` must empty that slot before
 * another job comes out. A failure blocks further jobs until `retry` or `discard`. Revisions
 * settle which copy wins when a snapshot and the answer to a write overlap.
 */
#include "scene/replica/replica.h"

#include <algorithm>

namespace quro_core::control::scene_replica {
namespace {

std::string replica_label(const Material& material) {
  if (std::holds_alternative<Live>(material.source)) return std::string(kLiveLabel);
  return material.label.value_or(std::string(kMaterialLabel));
}

// Whether the window's scene revision is newer than `revision`.
bool replica_newer_than(const Material& material, std::uint64_t revision) {
  // A scene revision that does not read counts as not newer, so it never holds back a returned
  // write.
  const auto own = read_revision(material.scene_revision);
  return own && *own > revision;
}

// An intent of none against a job without placement, or equal placements.
bool replica_intent_matches(const std::optional<Placement>& intent, const std::optional<Placement>& placement) {
  if (!intent || !placement) return !intent && !placement;
  return *intent == *placement;
}

}  // namespace

// Confirmed windows come first, then inserts still waiting. A layout intent replaces the confirmed
// placement, and an intent of none hides the window before its removal is confirmed.
std::vector<Window> Replica::projection() const {
  std::vector<Window> windows;
  for (const auto& [id, material] : confirmed) {
    const auto intent = layout_intents.find(id);
    if (intent != layout_intents.end() && !intent->second) continue;
    const auto& placement = intent != layout_intents.end() ? *intent->second : material.placement;
    windows.push_back({id, resource_of(material.source), placement, replica_label(material)});
  }
  for (const auto& [id, proposal] : inserts) {
    // A snapshot can show an inserted window before its write is acknowledged; without this test
    // it would be listed twice.
    if (confirmed.contains(id)) continue;
    const auto intent = layout_intents.find(id);
    if (intent == layout_intents.end() || !intent->second) continue;
    windows.push_back({id, resource_of(proposal.source), *intent->second, proposal.title});
  }
  std::stable_sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
    // The id breaks ties, so windows with the same z-index keep one fixed order.
    return std::pair(a.placement.z_index, a.id) < std::pair(b.placement.z_index, b.id);
  });
  return windows;
}

void Replica::observe(Snapshot snapshot) {
  const auto seen = read_revision(snapshot.revision);
  // An equal revision is taken, an older or unreadable one dropped: at revision 7, a snapshot of 6
  // is ignored and one of 7 replaces the map.
  if (!seen || *seen < revision) return;
  std::map<Uuid, Material> fresh;
  for (auto* list : {&snapshot.materials, &snapshot.live_videos}) {
    for (auto& material : *list) {
      const auto id = material.id;
      // Should an id occur twice, the later entry wins, so a live video replaces a material of the
      // same id.
      fresh.insert_or_assign(id, std::move(material));
    }
  }
  // Must run before `confirmed` is replaced. The ids noted in `gone` let `acknowledged` tell a
  // removed window from one it has not seen yet.
  for (const auto& [id, material] : confirmed) {
    if (!fresh.contains(id)) gone.insert(id);
  }
  confirmed = std::move(fresh);
  revision = *seen;
}

std::optional<Job> Replica::next() {
  if (in_flight || failure) return std::nullopt;
  // `before` belongs to the job about to be built; a leftover value would make `acknowledged`
  // record a layout edit for the wrong job.
  before.reset();
  auto job = make_job();
  if (job) in_flight = *job;
  return job;
}

std::optional<Job> Replica::make_job() {
  // 1. A layout undo or redo goes first.
  if (undo_job) return *undo_job;

  // 2. Play, pause and seek.
  for (auto it = playback_intents.begin(); it != playback_intents.end();) {
    const auto& [id, intent] = *it;
    const auto layout = layout_intents.find(id);
    if (layout != layout_intents.end() && !layout->second) {
      ++it;  // a removal is waiting
      continue;
    }
    if (const auto window = confirmed.find(id); window != confirmed.end()) {
      return Job{id, std::nullopt, window->second.scene_revision, job_kind::Playback{intent}};
    }
    if (inserts.contains(id)) {
      // The write needs the window's scene revision, so the intent waits until the insert is
      // confirmed.
      ++it;
      continue;
    }
    it = playback_intents.erase(it);  // the window is not on the board
  }

  // 3. Minimise and restore.
  std::vector<Uuid> done;
  for (const auto& [id, wanted] : minimizing) {
    if (const auto window = confirmed.find(id); window != confirmed.end()) {
      // Already in the wanted state, so the request ends without a write.
      if (window->second.minimized.has_value() == wanted) {
        done.push_back(id);
        continue;
      }
      // Returning here skips the clean-up below; finished requests are found again on the next
      // call.
      return Job{id, std::nullopt, window->second.scene_revision, job_kind::Minimize{wanted}};
    }
    if (inserts.contains(id)) continue;
    done.push_back(id);
  }
  std::erase_if(minimizing, [&](const auto& entry) {
    return std::find(done.begin(), done.end(), entry.first) != done.end();
  });

  // 4. Layout: inserts, moves and removals.
  done.clear();
  std::optional<Job> job;
  // Settled ids are collected and erased after the loop, since erasing the current entry would
  // invalidate the iteration.
  for (const auto& [id, intent] : layout_intents) {
    if (const auto window = confirmed.find(id); window != confirmed.end()) {
      const auto& material = window->second;
      if (!intent) {
        job = Job{id, std::nullopt, material.scene_revision, job_kind::Remove{material.source}};
      } else if (*intent == material.placement) {
        done.push_back(id);
        continue;
      } else {
        job = Job{id, intent, material.scene_revision, job_kind::Move{material.source}};
        // Where the window stood before the move, kept for the undo entry made on acknowledgement.
        before = material.placement;
      }
      break;
    }
    if (const auto proposal = inserts.find(id); proposal != inserts.end()) {
      if (!intent) {
        done.push_back(id);  // cancelled before it was sent
        continue;
      }
      // The first placement is sent even if the window has moved since. Inserted at x = 10 and
      // dragged to x = 50, it is written at 10; the intent of 50 does not match that job, survives
      // the acknowledgement and becomes the next move.
      const auto requested = insert_placements.find(id);
      job = Job{id, requested != insert_placements.end() ? requested->second : *intent, std::to_string(revision),
                job_kind::Insert{proposal->second}};
      break;
    }
    done.push_back(id);
  }
  forget_done(done);
  return job;
}

// Playback and minimise requests of a cancelled insert are not touched here; `make_job` drops them
// once the id is neither confirmed nor waiting as an insert.
void Replica::forget_done(const std::vector<Uuid>& done) {
  for (const auto& id : done) {
    layout_intents.erase(id);
    inserts.erase(id);
    insert_placements.erase(id);
  }
}

void Replica::acknowledged(std::optional<Material> material, std::uint64_t acknowledged_revision) {
  if (!in_flight) return;
  const Job job = std::move(*in_flight);
  in_flight.reset();

  if (!material) {
    // The write removed the window.
    history.forget(job.id);
    history.redo.clear();
    confirmed.erase(job.id);
    gone.insert(job.id);
    // A layout undo whose window went away is over too, or it would be sent
    // again and again.
    if (undo_job) {
      undo_job.reset();
      history.pending.reset();
    }
    before.reset();
  } else {
    const auto id = material->id;
    if (undo_job) {
      undo_job.reset();
      history.complete(id, material->placement, material->scene_revision);
    } else if (const auto old_place = std::exchange(before, std::nullopt)) {
      // Only an ordinary move gets here, because `make_job` sets `before` for no other job.
      history.record(id, old_place, material->placement, material->scene_revision);
    } else {
      history.redo.clear();
    }
    // A snapshot read while the job was in flight may already be ahead of the answer. With an
    // acknowledgement at 8, a confirmed copy at 9 is kept, and a window found gone at 9 is not
    // brought back.
    const auto current = confirmed.find(id);
    const bool stale_copy = current != confirmed.end() && replica_newer_than(current->second, acknowledged_revision);
    const bool stale_gone = gone.contains(id) && revision > acknowledged_revision;
    if (stale_copy || stale_gone) history.forget(id);
    if (!stale_copy && !stale_gone) {
      gone.erase(id);
      confirmed.insert_or_assign(id, std::move(*material));
    }
    inserts.erase(id);
    insert_placements.erase(id);
  }

  if (std::holds_alternative<job_kind::Remove>(job.kind)) {
    playback_intents.erase(job.id);
  } else if (const auto* playback = std::get_if<job_kind::Playback>(&job.kind)) {
    const auto intent = playback_intents.find(job.id);
    // Compared by value, so a newer play, pause or seek made during the write stays and is sent
    // next.
    if (intent != playback_intents.end() && intent->second == playback->intent) playback_intents.erase(intent);
  } else if (const auto* minimize = std::get_if<job_kind::Minimize>(&job.kind)) {
    // Removes only the exact pair; a request turned round in the meantime remains.
    std::erase(minimizing, std::pair{job.id, minimize->minimized});
  }

  // Raising the revision makes `observe` refuse snapshots older than this write: after an
  // acknowledgement at 8, one of 7 cannot undo it.
  revision = std::max(revision, acknowledged_revision);

  if (std::holds_alternative<job_kind::Insert>(job.kind) || std::holds_alternative<job_kind::Move>(job.kind) ||
      std::holds_alternative<job_kind::Remove>(job.kind)) {
    const auto intent = layout_intents.find(job.id);
    // A removal job carries no placement and so matches an intent of none; a window moved again
    // during the write keeps its newer intent.
    if (intent != layout_intents.end() && replica_intent_matches(intent->second, job.placement)) layout_intents.erase(intent);
  }
}

void Replica::failed(std::string message) {
  if (!in_flight) return;
  // The intents stay, so the window keeps showing the local change while the failure stands.
  failure = std::pair{std::move(*in_flight), std::move(message)};
  in_flight.reset();
}

// The next job is built afresh from the remaining intents, except a waiting undo or redo, which
// goes out unchanged.
void Replica::retry() { failure.reset(); }

void Replica::discard() {
  if (!failure) return;
  const auto id = failure->first.id;
  failure.reset();
  // `undo_layout` refuses to start beside a running or failed job, so an undo waiting here is the
  // failed job itself.
  undo_job.reset();
  before.reset();
  history.pending.reset();
  layout_intents.erase(id);
  playback_intents.erase(id);
  std::erase_if(minimizing, [&](const auto& entry) { return entry.first == id; });
  inserts.erase(id);
  insert_placements.erase(id);
}

// A later placement replaces the earlier one, so several drags before the next job cost one write.
// Unknown ids are ignored.
void Replica::change(const Uuid& id, std::optional<Placement> placement) {
  if (known(id)) layout_intents.insert_or_assign(id, placement);
}

Uuid Replica::insert(Proposal proposal, Placement placement) {
  const auto id = Uuid::v4(*random_);
  inserts.insert_or_assign(id, std::move(proposal));
  insert_placements.insert_or_assign(id, placement);
  layout_intents.insert_or_assign(id, placement);
  return id;
}

void Replica::minimize(const Uuid& id, bool minimized) {
  if (!known(id)) return;
  // One entry per window, with the latest request last; `minimized` relies on this order.
  std::erase_if(minimizing, [&](const auto& entry) { return entry.first == id; });
  minimizing.emplace_back(id, minimized);
}

std::vector<Uuid> Replica::minimized() const {
  std::vector<std::pair<std::uint64_t, Uuid>> order;
  for (const auto& [id, material] : confirmed) {
    if (material.minimized) order.emplace_back(read_revision(*material.minimized).value_or(0), id);
  }
  std::sort(order.begin(), order.end());
  std::vector<Uuid> ids;
  ids.reserve(order.size());
  for (const auto& entry : order) ids.push_back(entry.second);
  // Requests go after the confirmed windows. With A minimised at 4 and B at 7, restoring A and
  // minimising C gives B, C.
  for (const auto& [id, wanted] : minimizing) {
    std::erase(ids, id);
    if (wanted) ids.push_back(id);
  }
  return ids;
}

std::optional<Uuid> Replica::page_for(const Uuid& id) const {
  const auto window = confirmed.find(id);
  if (window == confirmed.end()) return std::nullopt;
  return window->second.page_id;
}

Result<void> Replica::undo_layout(bool redo) {
  // The history works from confirmed placements, so every local change must be settled first.
  if (in_flight || failure || undo_job || !layout_intents.empty() || !playback_intents.empty() ||
      !minimizing.empty()) {
    return fail(kBusy);
  }
  const auto& stack = redo ? history.redo : history.undo;
  if (stack.empty()) return fail(kNoLayoutHistory);
  const auto id = stack.back().id;
  const auto window = confirmed.find(id);
  if (window == confirmed.end()) {
    history.forget(id);
    return fail(kWindowGone);
  }
  QURO_TRY(auto restore, history.begin(redo, window->second.placement, window->second.scene_revision));
  if (!restore) return fail(kNoPlacement);
  undo_job = Job{id, restore, window->second.scene_revision, job_kind::Move{window->second.source}};
  // The intent shows the restored place at once; it equals the job's placement, so the
  // acknowledgement clears it.
  layout_intents.insert_or_assign(id, restore);
  return ok();
}

// `confirmed`, `gone`, `revision` and `in_flight` are kept, so a job already sent can still be
// reported back.
void Replica::clear_intents() {
  history.clear();
  undo_job.reset();
  before.reset();
  failure.reset();
  layout_intents.clear();
  playback_intents.clear();
  minimizing.clear();
  inserts.clear();
  insert_placements.clear();
}

}  // namespace quro_core::control::scene_replica
