// One unit of ink work for the ink pump: a write on the room document (one
// operation, or a batch of them) or a read. Jobs are plain values that copy
// deeply. A job names the strokes it touches (`ids`), gives its operation
// path and body (`write`), falls apart into single operations for a room
// document that knows neither cuts nor batches (`singles`), and describes
// itself for diagnostics (`describe`).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "workspace/cloud_scene/ink/records.h"

namespace workspace::cloud_scene::ink {

struct Job;

namespace job {
// Read the objects (points) of these strokes; no write.
struct Read {
  std::vector<Uuid> ids;
};
// Create a stroke; `body` carries no "cut".
struct Create {
  Json body;
  Uuid id;
};
struct Move {
  std::string revision;
  Uuid id;
  Placement placement;
};
struct Remove {
  std::string revision;
  Uuid id;
};
// Bring a removed stroke back at the placement.
struct Restore {
  std::string revision;
  Uuid id;
  Placement placement;
};
// Replace stroke `id` by its eraser pieces: (piece id, piece body).
struct Cut {
  std::string revision;
  std::vector<std::pair<Uuid, Json>> pieces;
  Uuid id;
};
// Creates, moves, removes, restores and cuts written as one operation.
struct Batch {
  std::vector<Job> jobs;
};
// Re-read the scene; no write.
struct Refresh {};
}  // namespace job

struct Job {
  std::variant<job::Read, job::Create, job::Move, job::Remove, job::Restore, job::Cut, job::Batch, job::Refresh> kind;
};

// A pending new stroke: its create body (possibly with "cut") and the board
// object as drawn.
struct Pending {
  Json body;
  quro_core::scene::model::BoardObject object;
};
using Creates = std::map<Uuid, Pending>;

// The strokes a job touches; a cut names its stroke first, then its pieces.
// Reads and refreshes name none.
[[nodiscard]] std::vector<Uuid> ids(const Job& job);
// Operation path and body; never asked of a read or a refresh.
[[nodiscard]] std::pair<std::string, Json> write(const Job& job);
// The job as single operations: a cut becomes the creates of its pieces
// (their full pending bodies, without "cut") and then the removal of the
// stroke; a batch the singles of its members; none when a piece of a cut
// is no longer pending in `creates`.
[[nodiscard]] std::optional<std::vector<Job>> singles(const Job& job, const Creates& creates);
// {"job": kind, ...} for diagnostics.
[[nodiscard]] Json describe(const Job& job);
// A read, a refresh, a cut, a batch.
[[nodiscard]] bool is_read(const Job& job);
[[nodiscard]] bool is_refresh(const Job& job);
// Nothing, one job, or a batch of two or more, in order.
[[nodiscard]] std::optional<Job> merge(std::vector<Job> jobs);
// The job as writes the room takes: a batch's operations (those of batches
// inside it too) in order, in batches of at most `limit` (a lone operation
// as itself); any other job as itself.
[[nodiscard]] std::vector<Job> batches(const Job& job, std::size_t limit);
// A batch of more than `limit` operations, or one holding a batch: the room
// takes it only as `batches`.
[[nodiscard]] bool needs_batches(const Job& job, std::size_t limit);
// A piece body from a create body whose "cut" is {"source","from","to","offset"}:
// "offset", "from", "to", then "id", "size" and "placement" of the body.
[[nodiscard]] Json piece_body(const Json& create_body);

}  // namespace workspace::cloud_scene::ink
