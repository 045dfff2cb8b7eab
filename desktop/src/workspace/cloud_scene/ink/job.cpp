/*
 * Turns ink jobs into request paths and bodies, and reshapes jobs into forms that can be written.
 * A job is a variant in which a batch may hold further jobs, so most functions here visit it
 * recursively. `merge` wraps jobs into a batch, `needs_batches` and `batches` test and split one
 * by size, `singles` breaks it down to jobs on one stroke each, and `write` gives the path and
 * body to send. They share no state; `singles` reads pending creates passed in by the caller.
 */
#include "workspace/cloud_scene/ink/job.h"

#include <algorithm>
#include <iterator>

#include "kit/overloaded.h"

namespace workspace::cloud_scene::ink {

namespace {

using quro_core::control::scene_replica::write_placement;

// Null stands for both a missing member and a value that is no object, so lookups can be chained
// through an absent `cut`.
Json ink_job_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? Json(nullptr) : *found;
}

// A cut names its source first and then its pieces. Reads and refreshes add nothing, and an id
// named by several members of a batch appears several times.
void ink_job_ids(const Job& job, std::vector<Uuid>& out) {
  std::visit(quro_core::kit::Overloaded{
                 [](const job::Read&) {},
                 [](const job::Refresh&) {},
                 [&](const job::Create& create) { out.push_back(create.id); },
                 [&](const job::Move& move) { out.push_back(move.id); },
                 [&](const job::Remove& remove) { out.push_back(remove.id); },
                 [&](const job::Restore& restore) { out.push_back(restore.id); },
                 [&](const job::Cut& cut) {
                   out.push_back(cut.id);
                   for (const auto& piece : cut.pieces) out.push_back(piece.first);
                 },
                 [&](const job::Batch& batch) {
                   for (const auto& member : batch.jobs) ink_job_ids(member, out);
                 },
             },
             job.kind);
}

// Replaces a cut by equivalent single jobs: s cut into a and b becomes create a, create b, remove
// s. The removal comes last so that the source goes after its pieces exist. On false, `out` may
// already hold jobs of earlier batch members, which `singles` throws away.
bool ink_job_singles(const Job& job, const Creates& creates, std::vector<Job>& out) {
  if (const auto* cut = std::get_if<job::Cut>(&job.kind)) {
    std::vector<Job> pieces;
    for (const auto& [id, body] : cut->pieces) {
      auto pending = creates.find(id);
      if (pending == creates.end()) return false;
      // The full body comes from the pending create, since the body `piece_body` makes has no
      // points, colour or width. A piece without a pending create therefore cannot be written
      // alone, and the split fails.
      pieces.push_back(Job{job::Create{plain(pending->second.body), id}});
    }
    for (auto& piece : pieces) out.push_back(std::move(piece));
    out.push_back(Job{job::Remove{cut->revision, cut->id}});
    return true;
  }
  if (const auto* batch = std::get_if<job::Batch>(&job.kind)) {
    for (const auto& member : batch->jobs) {
      if (!ink_job_singles(member, creates, out)) return false;
    }
    return true;
  }
  out.push_back(job);
  return true;
}

// Flattens nested batches in order but, unlike `ink_job_singles`, keeps a cut as one operation.
void ink_job_operations(const Job& job, std::vector<Job>& out) {
  if (const auto* batch = std::get_if<job::Batch>(&job.kind)) {
    for (const auto& member : batch->jobs) ink_job_operations(member, out);
  } else {
    out.push_back(job);
  }
}

std::string ink_path(const Uuid& id, std::string_view suffix) { return "ink/" + id_text(id) + std::string(suffix); }

}  // namespace

std::vector<Uuid> ids(const Job& job) {
  std::vector<Uuid> out;
  ink_job_ids(job, out);
  return out;
}

// A create sends its stored body unchanged. Jobs on an existing stroke carry the revision they
// were based on as `expectedObjectRevision`, so the receiver can tell a stale write.
std::pair<std::string, Json> write(const Job& job) {
  return std::visit(
      quro_core::kit::Overloaded{
          [](const job::Create& create) { return std::pair<std::string, Json>("ink", create.body); },
          [](const job::Move& move) {
            Json body = Json::object();
            body["expectedObjectRevision"] = move.revision;
            body["placement"] = write_placement(move.placement);
            return std::pair(ink_path(move.id, "/placement"), std::move(body));
          },
          [](const job::Remove& remove) {
            Json body = Json::object();
            body["expectedObjectRevision"] = remove.revision;
            return std::pair(ink_path(remove.id, "/remove"), std::move(body));
          },
          [](const job::Restore& restore) {
            Json body = Json::object();
            body["expectedObjectRevision"] = restore.revision;
            body["placement"] = write_placement(restore.placement);
            return std::pair(ink_path(restore.id, "/restore"), std::move(body));
          },
          [](const job::Cut& cut) {
            Json body = Json::object();
            body["expectedObjectRevision"] = cut.revision;
            Json pieces = Json::array();
            for (const auto& piece : cut.pieces) pieces.push_back(piece.second);
            body["pieces"] = std::move(pieces);
            return std::pair(ink_path(cut.id, "/cut"), std::move(body));
          },
          [](const job::Batch& batch) {
            Json operations = Json::array();
            for (const auto& member : batch.jobs) {
              // Each member becomes the path and body it would have alone. A nested batch would
              // end up as an operation with the path "ink/batch", which is why `needs_batches`
              // also looks for nesting.
              auto [path, body] = write(member);
              Json operation = Json::object();
              operation["path"] = std::move(path);
              operation["body"] = std::move(body);
              operations.push_back(std::move(operation));
            }
            Json body = Json::object();
            body["operations"] = std::move(operations);
            return std::pair<std::string, Json>("ink/batch", std::move(body));
          },
          // Reads and refreshes write nothing; the pump never asks.
          [](const job::Read&) { return std::pair<std::string, Json>(); },
          [](const job::Refresh&) { return std::pair<std::string, Json>(); },
      },
      job.kind);
}

// All or nothing: one cut piece without its pending create gives no list at all.
std::optional<std::vector<Job>> singles(const Job& job, const Creates& creates) {
  std::vector<Job> out;
  if (!ink_job_singles(job, creates, out)) return std::nullopt;
  return out;
}

// Made for event records such as "ink-create-known": ids, revisions and counts go in, stroke
// bodies and placements do not.
Json describe(const Job& job) {
  Json out = Json::object();
  std::visit(quro_core::kit::Overloaded{
                 [&](const job::Read& read) {
                   out["job"] = "read";
                   out["objects"] = read.ids.size();
                 },
                 [&](const job::Create& create) {
                   out["job"] = "create";
                   out["object"] = id_text(create.id);
                 },
                 [&](const job::Move& move) {
                   out["job"] = "move";
                   out["object"] = id_text(move.id);
                   out["revision"] = move.revision;
                 },
                 [&](const job::Remove& remove) {
                   out["job"] = "remove";
                   out["object"] = id_text(remove.id);
                   out["revision"] = remove.revision;
                 },
                 [&](const job::Restore& restore) {
                   out["job"] = "restore";
                   out["object"] = id_text(restore.id);
                   out["revision"] = restore.revision;
                 },
                 [&](const job::Cut& cut) {
                   out["job"] = "cut";
                   out["object"] = id_text(cut.id);
                   out["revision"] = cut.revision;
                   out["pieces"] = cut.pieces.size();
                 },
                 [&](const job::Batch& batch) {
                   out["job"] = "batch";
                   Json jobs = Json::array();
                   for (const auto& member : batch.jobs) jobs.push_back(describe(member));
                   out["jobs"] = std::move(jobs);
                 },
                 [&](const job::Refresh&) { out["job"] = "refresh"; },
             },
             job.kind);
  return out;
}

bool is_read(const Job& job) { return std::holds_alternative<job::Read>(job.kind); }
bool is_refresh(const Job& job) { return std::holds_alternative<job::Refresh>(job.kind); }

// A lone job is returned unwrapped, so `write` gives it its own path instead of "ink/batch".
std::optional<Job> merge(std::vector<Job> jobs) {
  if (jobs.empty()) return std::nullopt;
  if (jobs.size() == 1) return std::move(jobs.front());
  return Job{job::Batch{std::move(jobs)}};
}

std::vector<Job> batches(const Job& job, std::size_t limit) {
  // A job that is no batch comes back as the only element, whatever the limit.
  if (!std::holds_alternative<job::Batch>(job.kind)) return {job};
  std::vector<Job> operations;
  ink_job_operations(job, operations);
  std::vector<Job> out;
  // At least one operation per part, as a step of zero would keep the loop below from advancing.
  const std::size_t size = std::max<std::size_t>(limit, 1);
  // Five operations with a limit of 2 give parts of 2, 2 and 1, the last being a bare job after
  // `merge`. An empty batch gives an empty list.
  for (std::size_t first = 0; first < operations.size(); first += size) {
    const auto begin = operations.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = operations.begin() + static_cast<std::ptrdiff_t>(std::min(first + size, operations.size()));
    // The range holds at least one operation because `first` is below the size, so `merge` has a
    // value to dereference.
    out.push_back(*merge(std::vector<Job>(std::make_move_iterator(begin), std::make_move_iterator(end))));
  }
  return out;
}

bool needs_batches(const Job& job, std::size_t limit) {
  const auto* batch = std::get_if<job::Batch>(&job.kind);
  if (batch == nullptr) return false;
  // Counting the direct members is enough, since any nested batch gives true by itself and is then
  // flattened by `batches`. Three plain jobs with a limit of 4 give false.
  return batch->jobs.size() > limit || std::any_of(batch->jobs.begin(), batch->jobs.end(), [](const Job& member) {
           return std::holds_alternative<job::Batch>(member.kind);
         });
}

// Cuts a create body down to what sets a piece apart from its source: its range, offset, id, size
// and placement. The source id is not copied, as the cut's path names it. Members absent from the
// input come out as null.
Json piece_body(const Json& create_body) {
  const Json cut = ink_job_member(create_body, "cut");
  Json out = Json::object();
  out["offset"] = ink_job_member(cut, "offset");
  out["from"] = ink_job_member(cut, "from");
  out["to"] = ink_job_member(cut, "to");
  out["id"] = ink_job_member(create_body, "id");
  out["size"] = ink_job_member(create_body, "size");
  out["placement"] = ink_job_member(create_body, "placement");
  return out;
}

}  // namespace workspace::cloud_scene::ink
