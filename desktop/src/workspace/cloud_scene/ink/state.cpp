/*
 * Keeps the local picture of shared ink in step with the room. `changes` packs pending creates,
 * cuts, moves and removals into one job; `accept` checks the reply through `apply`, and `settle`
 * moves each stroke between `heads` and `archive` and collects the history changes. `done` then
 * drops the pending entries that the job fulfilled. Independently, `observe` replaces `heads` from
 * a newer scene. Both paths compare against `revision`, which never goes down, so late replies and
 * old scenes cannot overwrite newer knowledge.
 */
#include "workspace/cloud_scene/ink/state.h"

#include <algorithm>
#include <iterator>

namespace workspace::cloud_scene::ink {

namespace {

using quro_core::control::scene_replica::write_placement;

// The pointer refers into `object` and lives no longer than it does. A member that is present as
// JSON null gives a non-null pointer, so callers still test the type.
const Json* ink_state_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The source stroke of a pending eraser piece, when its body names one.
std::optional<Uuid> ink_cut_source(const Json& body) {
  const Json* cut = ink_state_member(body, "cut");
  const Json* source = cut ? ink_state_member(*cut, "source") : nullptr;
  if (source == nullptr || !source->is_string()) return std::nullopt;
  auto parsed = Uuid::parse(source->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;
  return *parsed;
}

// A body without a "points" array counts as 0 and uses none of the batch's point budget.
std::size_t ink_point_count(const Json& body) {
  const Json* points = ink_state_member(body, "points");
  return points != nullptr && points->is_array() ? points->size() : 0;
}

// The reply's "id" is exactly the stroke's id in lower-case hyphenated text.
bool ink_reply_names(const Json& reply, const Uuid& id) {
  const Json* named = ink_state_member(reply, "id");
  return named != nullptr && named->is_string() && named->get_ref<const std::string&>() == id_text(id);
}

// Returns a copy, so the caller's "before" head stays intact while `heads` is changed.
std::optional<Head> ink_base_of(const Base& base, const Uuid& id) {
  auto found = base.find(id);
  if (found == base.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// Fills the job in three passes: cuts, then creates, then placements and removals. `taken` carries
// the ids from pass to pass so that no stroke enters the job twice. The pending entries that are
// written stay where they are until `done`, so a failed write loses nothing.
std::optional<Job> InkState::changes() {
  std::vector<Job> jobs;
  std::set<Uuid> taken;
  rest = false;
  if (!singles) {
    std::map<Uuid, std::vector<std::pair<Uuid, Json>>> groups;
    for (const auto& [id, pending] : creates) {
      const auto source = ink_cut_source(pending.body);
      // A piece joins a cut only while its source is still shared and marked for removal.
      // Otherwise it falls through to the next pass and is written as an ordinary create.
      if (!source || !heads.contains(*source)) continue;
      auto removal = desired.find(*source);
      if (removal == desired.end() || removal->second.has_value()) continue;
      groups[*source].emplace_back(id, piece_body(pending.body));
    }
    for (auto& [source, pieces] : groups) {
      // The first cut is taken whatever its size. After that, queued jobs plus the new pieces must
      // stay below 128: with 3 jobs queued, 124 pieces pass and 125 end the loop.
      if (!jobs.empty() && jobs.size() + pieces.size() >= kBatchJobs) {
        rest = true;
        break;
      }
      // The piece ids are noted before `pieces` is moved into the job. `heads.at` cannot throw,
      // since a group is opened only for a source found in `heads`.
      taken.insert(source);
      for (const auto& piece : pieces) taken.insert(piece.first);
      jobs.push_back(Job{job::Cut{heads.at(source).revision, std::move(pieces), source}});
    }
  }
  std::size_t points = 0;
  for (const auto& [id, pending] : creates) {
    if (taken.contains(id)) continue;
    const std::size_t count = ink_point_count(pending.body);
    // With 15000 points taken, a create of 6000 would make 21000 and ends the loop; a create of
    // 30000 still passes while no points are counted, or it could never be written.
    if (jobs.size() >= kBatchJobs || (points > 0 && points + count > kBatchPoints)) {
      rest = true;
      break;
    }
    taken.insert(id);
    jobs.push_back(Job{job::Create{plain(pending.body), id}});
    points += count;
  }
  // A copy is walked because the loop erases from `desired`, which would invalidate the iterator
  // in use.
  const auto placements = desired;
  for (const auto& [id, placement] : placements) {
    // The placement of a stroke whose create is pending has to wait: the stroke may have no head
    // yet, and the check below would then erase the entry as obsolete.
    if (taken.contains(id) || creates.contains(id)) continue;
    if (jobs.size() >= kBatchJobs) {
      rest = true;
      break;
    }
    auto head = heads.find(id);
    // Nothing is left to write when the stroke is no longer shared, which also covers a pending
    // removal, or when it already sits at the wanted placement.
    if (head == heads.end() || (placement && *placement == head->second.placement)) {
      desired.erase(id);
      continue;
    }
    if (placement) {
      jobs.push_back(Job{job::Move{head->second.revision, id, *placement}});
    } else {
      jobs.push_back(Job{job::Remove{head->second.revision, id}});
    }
  }
  if (jobs.empty()) {
    joining = false;
    return std::nullopt;
  }
  // Single mode sends the first job alone. The others are rebuilt by the next call from the
  // entries still pending, and `rest` marks them as the same edit.
  if (singles && jobs.size() > 1) rest = true;
  if (jobs.size() == 1 || singles) return std::move(jobs.front());
  return Job{job::Batch{std::move(jobs)}};
}

void InkState::observe(const Json& scene) {
  const Json* revision_member = ink_state_member(scene, "revision");
  if (revision_member == nullptr || !revision_member->is_string()) return;
  const auto scene_revision = parse_revision(revision_member->get_ref<const std::string&>());
  // An equal revision is taken in again: at revision 40, a scene of 39 is ignored and one of 40 is
  // read. All checks come before the first change to the state.
  if (!scene_revision || *scene_revision < revision) return;
  const Json* ink = ink_state_member(scene, "ink");
  if (ink == nullptr) return;
  auto listed = read_heads(*ink);
  if (!listed) return;
  std::map<Uuid, Head> next;
  // If an id is listed twice, the later head wins.
  for (auto& head : *listed) next.insert_or_assign(head.id, std::move(head));
  const auto kept = busy();
  for (const auto& [id, head] : heads) {
    if (next.contains(id)) continue;
    archive.insert_or_assign(id, head);
    // The room dropped this stroke, so its pending changes have no target. They stay if the
    // history or retry job names the stroke, because that job still has to be written.
    if (!kept.contains(id)) {
      desired.erase(id);
      creates.erase(id);
    }
  }
  heads = std::move(next);
  revision = *scene_revision;
  prune_history();
}

std::set<Uuid> InkState::busy() const {
  std::set<Uuid> out;
  if (history_job) {
    for (const auto& id : ids(*history_job)) out.insert(id);
  }
  if (retry) {
    for (const auto& id : ids(retry->job)) out.insert(id);
  }
  return out;
}

// Does nothing while a job is in flight, whose reply may still need these entries. The archive is
// trimmed first, since the points kept in `content` depend on what remains in it.
void InkState::prune_history() {
  if (active) return;
  auto kept = history.ids();
  for (const auto& id : busy()) kept.insert(id);
  std::erase_if(archive, [&](const auto& entry) { return !kept.contains(entry.first); });
  std::erase_if(content, [&](const auto& entry) {
    return !archive.contains(entry.first) && !heads.contains(entry.first) && !creates.contains(entry.first);
  });
}

void InkState::clear_history() {
  ++generation;
  history.clear();
  joining = false;
  history_job.reset();
  retry.reset();
  creates.clear();
  desired.clear();
  error.clear();
  // Cleared outright because `prune_history` returns early while a job is active. Heads and their
  // loaded points stay.
  archive.clear();
  prune_history();
}

Json InkState::summary() const {
  Json out = Json::object();
  out["creates"] = creates.size();
  out["changes"] = desired.size();
  out["history"] = history_job ? describe(*history_job) : Json(nullptr);
  out["failed"] = retry ? describe(retry->job) : Json(nullptr);
  out["legacy"] = singles;
  out["error"] = error;
  return out;
}

std::optional<std::string> InkState::accept(const Job& job, const Base& base, const Json& reply, bool record) {
  std::vector<history::Change> changes;
  std::vector<Uuid> stale;
  // A refused reply returns here, before the history, the history job and `retry` are touched.
  if (auto message = apply(job, base, reply, changes, stale)) return message;
  if (record && !changes.empty()) {
    auto step_job = std::move(history_job);
    // A moved-from optional still holds a value, so the reset is what empties it.
    history_job.reset();
    // Splitting with the same limit as the write yields the same first batch. The remainder
    // becomes the new `history_job`, so each later reply passes here again until the rest fits one
    // batch and completes the step.
    if (step_job && needs_batches(*step_job, kBatchJobs)) {
      // The step's first batch (the one written): the rest goes next.
      auto parts = batches(*step_job, kBatchJobs);
      history.progress(changes);
      history_job = merge(std::vector<Job>(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end())));
    } else if (step_job) {
      history.complete(changes);
      joining = false;
    } else {
      // The batches of one edit (a sweep over many strokes) make one step,
      // so that one undo takes the whole edit back.
      history.record(changes, joining);
      joining = rest;
    }
  } else if (!changes.empty() && history_job) {
    // A part of an undo or redo step: the step completes with the last.
    history.progress(changes);
  }
  // Runs after the recording above, so that a stale stroke's fresh change is forgotten too.
  for (const auto& id : stale) history.forget(id);
  // The step the edit's next batch would join may be gone with them.
  if (!stale.empty()) joining = false;
  retry.reset();
  return std::nullopt;
}

// Checks the reply against the job's kind and settles each stroke. A batch recurses with replies
// matched by position, a cut settles its source as removed and then its pieces as new, and reads
// change nothing.
std::optional<std::string> InkState::apply(const Job& job, const Base& base, const Json& reply,
                                           std::vector<history::Change>& changes, std::vector<Uuid>& stale) {
  if (const auto* batch = std::get_if<job::Batch>(&job.kind)) {
    const Json* replies = ink_state_member(reply, "replies");
    if (replies == nullptr || !replies->is_array() || replies->size() != batch->jobs.size()) {
      return std::string(kReceiptInvalid);
    }
    for (std::size_t index = 0; index < batch->jobs.size(); ++index) {
      if (auto message = apply(batch->jobs[index], base, (*replies)[index], changes, stale)) return message;
    }
    return std::nullopt;
  }
  if (const auto* cut = std::get_if<job::Cut>(&job.kind)) {
    const Json* revision_text = ink_state_member(reply, "revision");
    if (revision_text == nullptr || !revision_text->is_string()) return std::string(kReceiptNoRevision);
    if (!ink_reply_names(reply, cut->id)) return std::string(kReceiptOtherStroke);
    if (auto message = settle(cut->id, ink_base_of(base, cut->id), std::nullopt,
                              revision_text->get<std::string>(), changes, stale)) {
      return message;
    }
    const Json* pieces = ink_state_member(reply, "pieces");
    if (pieces == nullptr || !pieces->is_array() || pieces->size() != cut->pieces.size()) {
      return std::string(kReceiptInvalid);
    }
    for (std::size_t index = 0; index < cut->pieces.size(); ++index) {
      auto head = read_head((*pieces)[index]);
      if (!head) return std::string(kReceiptInvalid);
      // Pieces must come back in the order sent, since they are paired by index.
      if (head->id != cut->pieces[index].first) return std::string(kReceiptOtherStroke);
      const std::string revision_of_piece = head->revision;
      if (auto message = settle(cut->pieces[index].first, std::nullopt, *head, revision_of_piece, changes, stale)) {
        return message;
      }
    }
    return std::nullopt;
  }
  if (is_read(job) || is_refresh(job)) return std::nullopt;

  Uuid id;
  std::optional<Head> after;
  std::string revision_text;
  if (const auto* remove = std::get_if<job::Remove>(&job.kind)) {
    id = remove->id;
    // A removal's reply has no head to read a revision from, so the scene revision stands in for
    // it.
    const Json* scene_revision = ink_state_member(reply, "sceneRevision");
    if (scene_revision == nullptr || !scene_revision->is_string()) return std::string(kReceiptNoRevision);
    revision_text = scene_revision->get<std::string>();
  } else {
    id = ids(job).front();
    auto head = read_head(reply);
    if (!head) return std::string(kReceiptInvalid);
    revision_text = head->revision;
    after = std::move(*head);
  }
  if (!ink_reply_names(reply, id)) return std::string(kReceiptOtherStroke);
  return settle(id, ink_base_of(base, id), after, revision_text, changes, stale);
}

// Records the change first, even a stale one, then updates `heads` and `archive` if the reply is
// current. A removed stroke keeps its head in the archive, where undo finds its author and parent.
std::optional<std::string> InkState::settle(const Uuid& id, const std::optional<Head>& before,
                                            const std::optional<Head>& after, const std::string& revision_text,
                                            std::vector<history::Change>& changes, std::vector<Uuid>& stale) {
  const auto number = parse_revision(revision_text);
  if (!number) return std::string(kReceiptBadRevision);
  changes.push_back({id, revision_text, before ? std::optional(before->placement) : std::nullopt,
                     after ? std::optional(after->placement) : std::nullopt});
  auto held = heads.find(id);
  // A known stroke is compared with its own head, an unknown one with the scene. With the head at
  // 12, a reply of 10 is stale and one of 12 is applied; an equal revision is never stale.
  const bool is_stale = held != heads.end() ? revision_value(held->second.revision) > *number
                                            : revision > *number;
  if (is_stale) {
    stale.push_back(id);
  } else if (after) {
    heads.insert_or_assign(id, *after);
    archive.erase(id);
  } else {
    std::optional<Head> gone;
    if (held != heads.end()) {
      gone = std::move(held->second);
      heads.erase(held);
    } else if (before) {
      // A scene may have dropped the stroke before this reply came, so the head from the job's
      // start, then the archived one, fills in.
      gone = before;
    } else if (auto archived = archive.find(id); archived != archive.end()) {
      gone = archived->second;
    }
    if (gone) {
      gone->revision = revision_text;
      archive.insert_or_assign(id, std::move(*gone));
    }
  }
  // After a removal answered with 41, `observe` ignores a scene of 40 that would still list the
  // stroke.
  revision = std::max(revision, *number);
  return std::nullopt;
}

// Drops a pending entry only if it still equals what was written. If a stroke was sent to A and
// moved on to B meanwhile, B stays in `desired` and the next `changes` writes it.
void InkState::done(const Job& job) {
  if (const auto* create = std::get_if<job::Create>(&job.kind)) {
    const Json* placement = ink_state_member(create->body, "placement");
    created(create->id, placement ? *placement : Json(nullptr));
  } else if (const auto* move = std::get_if<job::Move>(&job.kind)) {
    auto found = desired.find(move->id);
    if (found != desired.end() && found->second && *found->second == move->placement) desired.erase(found);
  } else if (const auto* restore = std::get_if<job::Restore>(&job.kind)) {
    auto found = desired.find(restore->id);
    if (found != desired.end() && found->second && *found->second == restore->placement) desired.erase(found);
  } else if (const auto* remove = std::get_if<job::Remove>(&job.kind)) {
    auto found = desired.find(remove->id);
    if (found != desired.end() && !found->second) desired.erase(found);
  } else if (const auto* cut = std::get_if<job::Cut>(&job.kind)) {
    auto found = desired.find(cut->id);
    if (found != desired.end() && !found->second) desired.erase(found);
    for (const auto& [piece, body] : cut->pieces) {
      const Json* placement = ink_state_member(body, "placement");
      created(piece, placement ? *placement : Json(nullptr));
    }
  } else if (const auto* batch = std::get_if<job::Batch>(&job.kind)) {
    for (const auto& member : batch->jobs) done(member);
  }
}

void InkState::created(const Uuid& id, const Json& placement) {
  if (auto pending = creates.find(id); pending != creates.end()) {
    // The points are handed to `content` before the erase, because `ink` points into the entry
    // being erased.
    if (const auto* ink = std::get_if<quro_core::scene::model::Ink>(&pending->second.object.content)) {
      content.insert_or_assign(id, ink->points);
    }
    creates.erase(pending);
  }
  auto found = desired.find(id);
  // Compared as JSON because the create body holds its placement in that form. A differing
  // placement stays and becomes a move.
  if (found != desired.end() && found->second && write_placement(*found->second) == placement) desired.erase(found);
}

}  // namespace workspace::cloud_scene::ink
