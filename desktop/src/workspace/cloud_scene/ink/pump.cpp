/*
 * Carries ink changes to the room and brings the room's answer back, one job at a time. `start`
 * picks a job, sets `active` and captures the heads it touches; `run` works only from that
 * `Started` value and the room; `complete` clears `active` and folds the outcome into the state. A
 * failed write is kept in `state.retry` with its base, and `state.error` then holds back further
 * writes until `retry` or `discard` clears it. Refusals that pass by themselves are released by
 * `resume_refused`, which must be called repeatedly for its wait to end.
 */
#include "workspace/cloud_scene/ink/pump.h"

#include <algorithm>

#include "realtime/core.h"

namespace workspace::cloud_scene::ink {

namespace {

void ink_pump_event(const Hooks& hooks, std::string_view name, Json data) {
  if (hooks.events) {
    hooks.events(name, std::move(data));
  } else {
    quro_core::media_diagnostics::event(name, std::move(data));
  }
}

void ink_pump_call(const std::function<void()>& hook) {
  if (hook) hook();
}

// The parent material of a failed stroke: its captured head's, else its
// pending create body's "parentId".
std::optional<Uuid> ink_failed_parent(const InkState& state, const Base& base, const Uuid& id) {
  if (auto head = base.find(id); head != base.end()) {
    if (head->second.parent_id) return head->second.parent_id;
  }
  // A head without a parent falls through to here. A missing or unparsable "parentId" gives none,
  // which `complete` does not count as a vanished parent.
  if (auto pending = state.creates.find(id); pending != state.creates.end() && pending->second.body.is_object()) {
    auto parent = pending->second.body.find("parentId");
    if (parent != pending->second.body.end() && parent->is_string()) {
      if (auto parsed = Uuid::parse(parent->get_ref<const std::string&>())) return *parsed;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Json> AccessRoom::write(std::string_view path, Json body) const { return access_.write(path, std::move(body)); }
Result<Json> AccessRoom::snapshot() const { return access_.snapshot(); }
Result<Json> AccessRoom::ink_read(const Uuid& id) const { return access_.ink_read(id); }

Identity identity_of(const quro_core::control::scene::Access& access) {
  return {access.session_id, access.connection_id, access.lease_term};
}

std::optional<Started> start(InkState& state, const Identity& identity) {
  if (state.active) return std::nullopt;
  std::optional<Job> job;
  bool from_retry = false;
  // A refresh is tested before `error` and `enabled`, so the scene can still be re-read while
  // writes are held back. `retry` relies on this: its refresh goes out first, then the stored job.
  if (state.refresh) {
    job = Job{job::Refresh{}};
  } else if (state.error.empty() && state.enabled) {
    if (state.retry) {
      job = state.retry->job;
      from_retry = true;
    } else if (state.history_job) {
      // A step over more strokes than one batch holds goes out one batch a
      // job: each is taken in before the next is written, so a scene the
      // room sends meanwhile is never newer than the batches taken in.
      job = batches(*state.history_job, kBatchJobs).front();
    } else {
      job = state.changes();
    }
  }
  if (!job) {
    // Both maps are in id order: one walk over them, no lookups per stroke.
    std::vector<Uuid> missing;
    auto loaded = state.content.begin();
    for (const auto& [id, head] : state.heads) {
      if (missing.size() >= kReadBatch) break;
      while (loaded != state.content.end() && loaded->first < id) ++loaded;
      if (loaded != state.content.end() && loaded->first == id) continue;
      // A stroke still in `creates` needs no read, because its pending entry holds the object as
      // drawn.
      if (!state.creates.contains(id)) missing.push_back(id);
    }
    // A load error stops further reads until it is cleared; otherwise a stroke that cannot be read
    // would be requested again on each call.
    if (!state.load_error.empty() || missing.empty()) return std::nullopt;
    job = Job{job::Read{std::move(missing)}};
  }
  Started started{identity, std::move(*job), {}, std::nullopt, state.generation};
  if (from_retry) {
    // The stored job goes out again with the revisions it already carries, so it keeps the base
    // captured with them instead of today's heads.
    started.base = state.retry->base;
  } else {
    // Captured now because `heads` may change while the job is in flight. A stroke being created
    // has no head yet and is simply absent from the base.
    for (const auto& id : ids(started.job)) {
      if (auto head = state.heads.find(id); head != state.heads.end()) started.base.insert(*head);
    }
  }
  // When a cut can no longer be split, `singles` gives none and `run` sends the job whole.
  if (state.singles) started.parts = singles(started.job, state.creates);
  state.active = true;
  return started;
}

Outcome run(const Room& room, const Started& started) {
  Outcome outcome;
  outcome.snapshot = nullptr;
  if (const auto* read = std::get_if<job::Read>(&started.job.kind)) {
    for (const auto& id : read->ids) outcome.reads.emplace_back(id, room.ink_read(id));
    return outcome;
  }
  const bool refresh = is_refresh(started.job);
  if (!refresh) {
    const std::vector<Job> whole{started.job};
    const auto& list = started.parts ? *started.parts : whole;
    // Stopping at the first failure makes `replies` exactly the leading operations that succeeded,
    // which is how `complete` finds where to split the parts.
    for (const auto& operation : list) {
      auto [path, body] = write(operation);
      auto reply = room.write(path, std::move(body));
      if (!reply) {
        outcome.error = reply.error();
        break;
      }
      outcome.replies.push_back(std::move(*reply));
    }
  }
  // The scene is read even after a failed write, since `complete` needs it to tell whether the
  // stroke's parent still exists.
  auto scene = room.snapshot();
  if (scene) {
    outcome.snapshot = std::move(*scene);
  } else if (refresh && !outcome.error) {
    // Only a refresh fails for want of a snapshot. After a write the snapshot just stays null, and
    // `complete` asks for a refresh instead.
    outcome.error = scene.error();
  }
  return outcome;
}

void complete(InkState& state, Outcome outcome, const Started& started, const std::optional<Identity>& current,
              const Hooks& hooks) {
  // Cleared before the identity check: an outcome from an earlier connection is dropped, but the
  // pump must not stay blocked by it.
  state.active = false;
  if (!current || *current != started.identity) return;

  const Job& job = started.job;
  std::optional<Job> done;
  std::optional<Job> remaining;
  std::size_t written = 0;
  if (started.parts) {
    // With three parts and the second refused there is one reply, so `done` is the first part and
    // `remaining` a batch of the other two.
    written = std::min(outcome.replies.size(), started.parts->size());
    done = merge(std::vector<Job>(started.parts->begin(), started.parts->begin() + static_cast<std::ptrdiff_t>(written)));
    remaining = merge(std::vector<Job>(started.parts->begin() + static_cast<std::ptrdiff_t>(written),
                                       started.parts->end()));
  } else if (!outcome.error) {
    done = job;
  } else {
    remaining = job;
  }

  if (done && !is_read(*done) && !is_refresh(*done)) {
    Json reply = nullptr;
    // Parts written one by one answer one reply each; `done` holds them as
    // the members of one batch when there are several.
    if (written > 1) {
      reply = Json::object();
      reply["replies"] = Json(outcome.replies);
    } else if (!outcome.replies.empty()) {
      reply = outcome.replies.front();
    }
    // A job written only in part, or started under another generation, is accepted with `record`
    // false.
    const bool record = state.enabled && state.generation == started.generation && !remaining;
    if (auto message = state.accept(*done, started.base, reply, record)) {
      state.error = *message;
      return;
    }
    state.done(*done);
    state.refusals = 0;
    if (outcome.snapshot.is_null()) state.refresh = true;
  }

  // The snapshot was taken after the writes, so their replies are taken in first.
  if (!outcome.snapshot.is_null()) {
    state.observe(outcome.snapshot);
    if (hooks.observe_layout) hooks.observe_layout(outcome.snapshot);
  }

  for (auto& [id, read] : outcome.reads) {
    if (read) {
      const Json* points = nullptr;
      if (read->is_object()) {
        if (auto found = read->find("points"); found != read->end()) points = &*found;
      }
      auto list = points ? read_points(*points) : Result<std::vector<quro_core::model::XY>>(quro_core::fail(kBadInk));
      if (list) {
        state.content.insert_or_assign(id, quro_core::scene::model::SharedPoints(std::move(*list)));
      } else {
        state.load_error = std::string(kBadInk);
      }
    } else if (state.heads.contains(id)) {
      // A failed read matters only while the stroke is still in `heads`; one that has gone in the
      // meantime is ignored.
      state.load_error = read.error();
    }
  }

  // Cleared even when the refresh failed, so that `start` does not pick it again at once; the
  // failure is reported through `error` below.
  if (is_refresh(job)) state.refresh = false;

  // A read gets no write replies, so with parts it can leave `remaining` set although nothing
  // failed. The error therefore has to be tested as well.
  if (!remaining || !outcome.error) {
    state.prune_history();
    ink_pump_call(hooks.project);
    ink_pump_call(hooks.ink_project);
    ink_pump_call(hooks.redraw);
    return;
  }

  const std::string& error = *outcome.error;
  const auto failed_ids = ids(*remaining);
  const auto any_in = [&](const auto& map) {
    return std::any_of(failed_ids.begin(), failed_ids.end(), [&](const Uuid& id) { return map.contains(id); });
  };
  // Gathered before the branches below replace or drop the retry and the pending strokes, so the
  // event shows what the failure met.
  Json fields = Json::object();
  fields["operation"] = describe(*remaining);
  fields["error"] = error;
  fields["retry"] = state.retry.has_value();
  fields["known"] = !started.base.empty();
  fields["removedByRoom"] = any_in(state.archive);
  fields["inRoom"] = any_in(state.heads);
  fields["creating"] = any_in(state.creates);
  fields["history"] = state.history_job ? describe(*state.history_job) : Json(nullptr);
  fields["roomRevision"] = state.revision;
  ink_pump_event(hooks, "ink-write-failed", std::move(fields));
  state.refresh = false;

  const bool cut_or_batch =
      std::holds_alternative<job::Cut>(remaining->kind) || std::holds_alternative<job::Batch>(remaining->kind);
  // The room knows neither cuts nor batches: the mode switches to single operations and the rest
  // is queued without setting `error`, so the next `start` can split it. Requiring `singles` to be
  // off keeps a repeated refusal from looping here.
  if (!state.singles && cut_or_batch && (error == kUnknownOperation || error == kInvalidObjectId)) {
    Json legacy = Json::object();
    legacy["operation"] = describe(*remaining);
    ink_pump_event(hooks, "ink-legacy-teacher", std::move(legacy));
    state.singles = true;
    state.retry = Retry{*remaining, started.base};
    ink_pump_call(hooks.pump);
    return;
  }

  // `confirmed` is asked only when this outcome brought a snapshot, just handed to the layout;
  // without one, a missing parent would prove nothing.
  if (!outcome.snapshot.is_null()) {
    bool parent_gone = false;
    for (const auto& id : failed_ids) {
      auto parent = ink_failed_parent(state, started.base, id);
      if (parent && hooks.confirmed && !hooks.confirmed(*parent)) parent_gone = true;
    }
    if (parent_gone) {
      // One vanished parent gives up the whole remaining job: a batch with one stroke on a lost
      // material and one elsewhere drops the local changes of both. No error is set, so other
      // changes can go out.
      for (const auto& id : failed_ids) {
        state.desired.erase(id);
        state.creates.erase(id);
        state.history.forget(id);
      }
      state.history_job.reset();
      state.history.cancel();
      state.joining = false;
      state.retry.reset();
      state.prune_history();
      ink_pump_call(hooks.project);
      ink_pump_call(hooks.ink_project);
      ink_pump_call(hooks.redraw);
      return;
    }
  }

  // A failed refresh names no strokes and so leaves no new retry behind.
  if (!failed_ids.empty() && state.enabled && state.generation == started.generation) {
    state.retry = Retry{*remaining, started.base};
  }
  state.error = error;
  state.passing = state.retry.has_value() && passes_by_itself(error);
  if (state.passing) ++state.refusals;
  ink_pump_call(hooks.redraw);
}

// Refused while a job is in flight, because its completion would still act on the state cleared
// here. The refresh at the end brings back the room's view of the strokes.
bool discard(InkState& state) {
  if (state.active) return false;
  state.creates.clear();
  state.desired.clear();
  state.retry.reset();
  state.history_job.reset();
  state.history.cancel();
  state.joining = false;
  state.prune_history();
  state.passing = false;
  state.resume_at.reset();
  state.error.clear();
  state.load_error.clear();
  state.refresh = true;
  return true;
}

void retry(InkState& state) {
  state.passing = false;
  state.resume_at.reset();
  state.error.clear();
  state.load_error.clear();
  state.refresh = true;
}

bool passes_by_itself(std::string_view error) {
  namespace realtime = quro_core::realtime;
  return error == realtime::kWaitingForTeacherRetry || error == realtime::kQueueBusy ||
         error == realtime::wire::kQueueFull;
}

std::chrono::milliseconds resume_wait(std::uint32_t refusals) {
  // One refusal waits 1 s, two 2 s, three 4 s, four or more 8 s. Zero counts like one, as
  // subtracting from it would wrap around.
  const std::uint32_t doublings = std::min<std::uint32_t>(refusals > 0 ? refusals - 1 : 0, 3);
  return std::chrono::milliseconds(1000) * (1u << doublings);
}

void resume_refused(InkState& state, quro_core::kit::MonotonicTime now) {
  if (!state.passing || state.active) return;
  if (!state.resume_at) {
    // The first call after a refusal only sets the deadline. After two refusals, a call at 10 s
    // sets 12 s, and the first call from then on retries; `retry` clears the deadline for the next
    // round.
    state.resume_at = now + resume_wait(state.refusals);
    return;
  }
  if (now >= *state.resume_at) retry(state);
}

}  // namespace workspace::cloud_scene::ink
