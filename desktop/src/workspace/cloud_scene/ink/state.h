// The cloud scene's bookkeeping of shared ink: what the room document is
// known to hold (heads, the scene revision, loaded points, heads the room no
// longer lists), what this participant changed and has not written (new
// strokes, pending placements and removals), the participant's ink history
// with its undo or redo job, a failed job kept for retry, and the flags of
// the ink pipeline.
//
// `changes` gives the next write of the pending changes, `observe` takes in
// a new scene, `accept` and `done` take in a write's reply (a reply that does
// not fit the job is refused with a receipt message; one older than what is
// known is stale and only makes the history forget the stroke).
//
// Maps are ordered by stroke id (the 16 bytes compared unsigned, first byte
// first). Point lists are shared with the board's objects, never copied.
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "scene/model/board_object.h"
#include "workspace/cloud_scene/ink/history.h"
#include "workspace/cloud_scene/ink/job.h"
#include "workspace/cloud_scene/ink/records.h"

namespace workspace::cloud_scene::ink {

// Limits of one batch: operations, and points of its creates together (the
// first create is always taken).
inline constexpr std::size_t kBatchJobs = 128;
inline constexpr std::size_t kBatchPoints = 20000;

// The `heads` entries of a job's strokes when the pump first started it.
using Base = std::map<Uuid, Head>;

struct Retry {
  Job job;
  Base base;
};

struct InkState {
  history::InkHistory history;
  std::vector<Uuid> order;  // projected strokes in drawing order
  std::string error;        // last failed write; empty when none
  std::string load_error;   // last failed read; empty when none
  std::optional<Job> history_job;
  std::optional<Retry> retry;
  // The last failed write is one the room asked to try again shortly:
  // `resume_refused` tries it again on its own. `refusals` counts such
  // failures in a row, for the wait; the wait's end is set by the pump.
  bool passing = false;
  std::uint32_t refusals = 0;
  std::optional<quro_core::kit::MonotonicTime> resume_at;
  std::set<Uuid> projected;
  std::uint64_t generation = 0;
  std::map<Uuid, Head> archive;  // heads the room no longer lists
  std::uint64_t revision = 0;    // highest scene revision taken in
  std::map<Uuid, Head> heads;
  std::map<Uuid, quro_core::scene::model::SharedPoints> content;
  Creates creates;
  std::map<Uuid, std::optional<Placement>> desired;  // none = pending removal
  std::optional<Uuid> participant;
  bool enabled = false;  // may write on the board
  bool active = false;   // a job is in flight
  bool singles = false;  // write single operations only
  bool refresh = false;  // re-read the shared ink
  // The last job of `changes` left pending changes for the next (a batch
  // was full): the next is the same edit.
  bool rest = false;
  // The top undo step is an edit whose later batches are still to come.
  bool joining = false;

  // The next write of the pending changes; drops obsolete placements.
  [[nodiscard]] std::optional<Job> changes();
  // Takes in the scene's "revision" and "ink"; an unreadable or older scene
  // changes nothing.
  void observe(const Json& scene);
  // Strokes of the history job and of the retry job.
  [[nodiscard]] std::set<Uuid> busy() const;
  void prune_history();
  // Forgets the history and all pending ink work (board writing taken away).
  void clear_history();
  [[nodiscard]] Json summary() const;

  // ---- receipts ----------------------------------------------------------
  // Takes in the reply of an accepted write; `record` lets it enter the
  // history. None, or the receipt message.
  [[nodiscard]] std::optional<std::string> accept(const Job& job, const Base& base, const Json& reply, bool record);
  void done(const Job& job);

  // Ink work is pending: creates, placements, a history job or a retry.
  [[nodiscard]] bool pending() const {
    return !creates.empty() || !desired.empty() || history_job.has_value() || retry.has_value();
  }

 private:
  std::optional<std::string> apply(const Job& job, const Base& base, const Json& reply,
                                   std::vector<history::Change>& changes, std::vector<Uuid>& stale);
  std::optional<std::string> settle(const Uuid& id, const std::optional<Head>& before, const std::optional<Head>& after,
                                    const std::string& revision_text, std::vector<history::Change>& changes,
                                    std::vector<Uuid>& stale);
  void created(const Uuid& id, const Json& placement);
};

// The receipt messages.
inline constexpr std::string_view kReceiptInvalid = "笔迹回执无效";
inline constexpr std::string_view kReceiptNoRevision = "笔迹回执缺少版本";
inline constexpr std::string_view kReceiptOtherStroke = "笔迹回执身份不符";
inline constexpr std::string_view kReceiptBadRevision = "笔迹回执版本无效";

}  // namespace workspace::cloud_scene::ink
