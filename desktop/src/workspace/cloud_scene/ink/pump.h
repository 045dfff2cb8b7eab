// The ink pump: moves the ink state and the shared room document towards
// each other one background job at a time, and takes each job's result in
// on the UI thread.
//
// The cloud scene drives it in three calls:
//   1. `start` (UI thread) picks the next job and marks it in flight:
//      a refresh, a retry, the undo or redo step, the pending changes, or a
//      read of shared strokes whose points are missing;
//   2. `run` (background executor) writes and reads through its own `Room`;
//   3. `complete` (UI thread) takes the outcome in.
// The room is reached through the small `Room` interface so that tests can
// script it; `AccessRoom` is the real one over the scene access.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/scene/access.h"
#include "media_diagnostics.h"
#include "workspace/cloud_scene/ink/state.h"

namespace workspace::cloud_scene::ink {

// What the pipeline needs of the room document.
class Room {
 public:
  virtual ~Room() = default;
  [[nodiscard]] virtual Result<Json> write(std::string_view path, Json body) const = 0;
  [[nodiscard]] virtual Result<Json> snapshot() const = 0;
  [[nodiscard]] virtual Result<Json> ink_read(const Uuid& id) const = 0;
};

// The room through the class session's scene access (blocking calls).
class AccessRoom final : public Room {
 public:
  explicit AccessRoom(quro_core::control::scene::Access access) : access_(std::move(access)) {}
  [[nodiscard]] Result<Json> write(std::string_view path, Json body) const override;
  [[nodiscard]] Result<Json> snapshot() const override;
  [[nodiscard]] Result<Json> ink_read(const Uuid& id) const override;

 private:
  quro_core::control::scene::Access access_;
};

// Which connection an access was made for: two accesses with equal texts
// belong to the same session and connection.
struct Identity {
  std::string session;
  std::string connection;
  std::string lease;
  friend bool operator==(const Identity&, const Identity&) = default;
};
[[nodiscard]] Identity identity_of(const quro_core::control::scene::Access& access);

// A job as the pump started it, with what the completion compares against.
struct Started {
  Identity identity;
  Job job;
  Base base;
  // The job as the single operations that go out, in order, in
  // single-operation mode.
  std::optional<std::vector<Job>> parts;
  std::uint64_t generation = 0;
};

// What the background part found.
struct Outcome {
  std::vector<std::pair<Uuid, Result<Json>>> reads;  // a read job's objects
  std::vector<Json> replies;                         // of the writes that succeeded
  std::optional<std::string> error;                  // the first failed write
  Json snapshot;                                     // the scene after the writes; null when not read
};

// At most this many strokes per read job.
inline constexpr std::size_t kReadBatch = 128;

// Picks and marks the next job (sets `active`); none while a job is in
// flight or when there is nothing to do. The caller has an access.
[[nodiscard]] std::optional<Started> start(InkState& state, const Identity& identity);
// The background work of one job; touches nothing shared.
[[nodiscard]] Outcome run(const Room& room, const Started& started);

// What the completion asks of the cloud scene around the ink state.
struct Hooks {
  // The snapshot into the layout replica (a value that does not read as a
  // snapshot is ignored there).
  std::function<void(const Json& snapshot)> observe_layout;
  // The material is among the layout replica's confirmed materials.
  std::function<bool(const Uuid& material)> confirmed;
  std::function<void()> project;      // the layout projection
  std::function<void()> ink_project;  // the ink projection
  std::function<void()> pump;         // the ink pump, at once
  std::function<void()> redraw;
  // Diagnostics events; `media_diagnostics::event` when empty.
  quro_core::media_diagnostics::Sink events;
};

// Takes a finished job's outcome in. `current` is the identity of the
// cloud scene's access now (none when it has none).
void complete(InkState& state, Outcome outcome, const Started& started, const std::optional<Identity>& current,
              const Hooks& hooks);

// "discard-ink": drops the local changes and re-reads the shared ink (the
// caller then projects and pumps). False while a job is in flight.
[[nodiscard]] bool discard(InkState& state);
// "retry-ink": clears the errors and asks for a refresh (the caller pumps).
void retry(InkState& state);

// Whether a failed write's message is the room's own "try again shortly"
// (the class engine waiting for the teacher's sync, or its queue full or
// busy): such a refusal passes once the class is in step again, so waiting
// for the participant to press "retry-ink" would only keep the strokes
// from the others for as long as nobody looks.
[[nodiscard]] bool passes_by_itself(std::string_view error);
// The wait before such a write goes out again, after `refusals` of them in
// a row: 1 s, doubling, at most 8 s.
[[nodiscard]] std::chrono::milliseconds resume_wait(std::uint32_t refusals);
// Before each pump: a write refused that way is tried again once its wait
// is over, as "retry-ink" would; its message stays shown meanwhile.
void resume_refused(InkState& state, quro_core::kit::MonotonicTime now);

// The exact texts by which a room document refuses cuts and batches it does
// not know.
inline constexpr std::string_view kUnknownOperation = "未知对象操作";
inline constexpr std::string_view kInvalidObjectId = "无效对象 ID";

}  // namespace workspace::cloud_scene::ink
