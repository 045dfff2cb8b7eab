// One client's optimistic copy of the shared board's windows (the scene's
// "materials" and "liveVideos"): the confirmed state as last read or as this
// client's writes returned it, the local changes not confirmed yet
// (intents), at most one write job in flight, and the undo and redo of
// shared layout edits.
//
// The caller (the cloud scene) asks `next` for a job, carries it out through
// the scene access, and reports back with `acknowledged` or `failed`; every
// scene snapshot it reads goes to `observe`. Intents may change while a job
// is in flight; an acknowledgement removes only an intent the job satisfied.
//
// Reads no clock, does no input or output, never blocks; a plain value used
// on its owner's UI thread. Windows are ordered by id (the UUID's 16 bytes as
// an unsigned big-endian number).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kit/random.h"
#include "kit/result.h"
#include "scene/replica/history.h"
#include "scene/replica/records.h"

namespace quro_core::control::scene_replica {

inline constexpr std::string_view kBusy = "请等当前改动保存完成后再撤销或重做";
inline constexpr std::string_view kNoLayoutHistory = "没有可撤销或重做的共享布局";
inline constexpr std::string_view kWindowGone = "该课件已被删除，未恢复旧对象";
inline constexpr std::string_view kNoPlacement = "布局历史缺少位置";
inline constexpr std::string_view kLiveLabel = "通话画面";
inline constexpr std::string_view kMaterialLabel = "课堂素材";

// What a job writes.
namespace job_kind {
struct Insert {
  Proposal proposal;
  friend bool operator==(const Insert&, const Insert&) = default;
};
struct Move {
  Source source;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Remove {
  Source source;
  friend bool operator==(const Remove&, const Remove&) = default;
};
struct Playback {
  PlaybackIntent intent;
  friend bool operator==(const Playback&, const Playback&) = default;
};
struct Minimize {
  bool minimized = false;
  friend bool operator==(const Minimize&, const Minimize&) = default;
};
}  // namespace job_kind
using JobKind = std::variant<job_kind::Insert, job_kind::Move, job_kind::Remove, job_kind::Playback,
                             job_kind::Minimize>;

// One write for one window.
struct Job {
  Uuid id;
  std::optional<Placement> placement;  // insert and move
  std::string expected;  // the replica's revision for an insert, else the window's "sceneRevision"
  JobKind kind;
  friend bool operator==(const Job&, const Job&) = default;
};

// One window of the display list.
struct Window {
  Uuid id;
  Resource resource;
  Placement placement;
  std::string label;
  friend bool operator==(const Window&, const Window&) = default;
};

class Replica {
 public:
  // `random` makes the ids of inserted windows; it must outlive the replica.
  explicit Replica(kit::Random& random = kit::system_random()) : random_(&random) {}

  // The windows to show, intents applied, sorted by (z-index, id).
  [[nodiscard]] std::vector<Window> projection() const;
  // Takes a scene snapshot whose revision is not older than the newest seen.
  void observe(Snapshot snapshot);
  // The next write to carry out, or none while one is in flight or failed.
  [[nodiscard]] std::optional<Job> next();
  // The job in flight succeeded; `material` as the write returned it (none
  // when it removed the window) and the scene revision it reported.
  void acknowledged(std::optional<Material> material, std::uint64_t revision);
  void failed(std::string message);
  void retry();
  void discard();
  // A local move, resize, restack (a placement) or removal (none) of a
  // known window.
  void change(const Uuid& id, std::optional<Placement> placement);
  // A new window at `placement`; returns its new random id.
  Uuid insert(Proposal proposal, Placement placement);
  void minimize(const Uuid& id, bool minimized);
  // The minimised windows in the order they were minimised, requests applied.
  [[nodiscard]] std::vector<Uuid> minimized() const;
  [[nodiscard]] std::optional<Uuid> page_for(const Uuid& id) const;
  // Undoes (or redoes) this client's newest shared layout edit; a message
  // for the user when it cannot.
  [[nodiscard]] Result<void> undo_layout(bool redo);
  void clear_intents();

  history::History history;
  std::optional<Job> undo_job;
  std::map<Uuid, Material> confirmed;
  std::map<Uuid, std::optional<Placement>> layout_intents;
  std::map<Uuid, Proposal> inserts;
  std::optional<Job> in_flight;
  std::map<Uuid, PlaybackIntent> playback_intents;  // written by the caller
  std::vector<std::pair<Uuid, bool>> minimizing;
  std::map<Uuid, Placement> insert_placements;
  std::optional<std::pair<Job, std::string>> failure;
  std::set<Uuid> gone;
  std::optional<Placement> before;
  std::uint64_t revision = 0;

 private:
  [[nodiscard]] bool known(const Uuid& id) const { return confirmed.contains(id) || inserts.contains(id); }
  [[nodiscard]] std::optional<Job> make_job();
  void forget_done(const std::vector<Uuid>& done);

  kit::Random* random_;
};

}  // namespace quro_core::control::scene_replica
