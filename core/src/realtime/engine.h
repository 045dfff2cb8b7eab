// The realtime engine of one joined class: start-up, the handle the
// application works through and the bridge that the room loop pumps.
//
// `start` checks this client's signed identity, picks the room document the
// engine starts from (the session snapshot, the service's checkpoint or the
// local recovery copy, whichever is newest) and starts two threads:
// - the engine thread, which alone owns the core and takes every input
//   (received frames, writes, commands, readiness, idleness, close), waking
//   for the core's timers every 10 ms while something is in flight and
//   every 100 ms at rest;
// - the checkpoint thread, which saves the teacher's documents to the
//   service, checks every 5 s that the user may still attend the class and,
//   when the engine ends, makes the final save and posts the leave.
//
// Channels, all bounded and first-in first-out: input (4096, from every
// handle and the bridge), frames (8, to the bridge), checkpoint documents
// (1, to the checkpoint thread) and one reply channel per waiting write.
// Sends into them never wait, except the engine's last checkpoint hand-off.
//
// Both threads are owned by the bridge. Dropping the bridge closes the
// engine and returns at once: the threads run the shutdown, the final save
// and the leave to their end under the thread keeper ("thread_keeper.h"),
// which joins them. What `StartOptions` points to must last until then.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/room/state.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "kit/result.h"
#include "realtime/document/viewport.h"
#include "realtime/messages.h"
#include "transport/event_transport.h"

namespace quro_core::realtime {

using nlohmann::ordered_json;

inline constexpr std::size_t kInputCapacity = 4096;
inline constexpr std::size_t kFramesCapacity = 8;
inline constexpr std::string_view kQueueFull = "同步队列繁忙";
inline constexpr std::string_view kUnconfirmed = "操作尚未确认，请核对同步状态";
inline constexpr std::string_view kLeftClass = "已离开课堂";

// The clock, the random source and the recorder must outlive the engine's
// threads, which run on after the bridge is dropped (see "thread_keeper.h").
struct StartOptions {
  kit::Clock* clock = nullptr;    // kit::system_clock() when null
  kit::Random* random = nullptr;  // kit::system_random() when null
  // The lease term the checkpoint was saved under, when the checkpoint
  // answer says ("leaseTerm" as decimal text); none when it does not.
  std::optional<std::uint64_t> checkpoint_term;
  messages::Recorder record;  // diagnostics; media_diagnostics::event when empty
  std::chrono::milliseconds write_wait{60'000};  // Handle::write's wait (tests shorten it)
};

// What every copy of a handle shares: the engine's published state, the
// sending end of its input channel and the write wait. Defined in
// "realtime/handle_link.h" for the engine's own parts.
struct HandleLink;

// The application's access to one running engine. Cheap to copy; every copy
// reaches the same engine; dropping a copy does not close the engine. Any
// thread may use any copy.
class Handle {
 public:
  explicit Handle(std::shared_ptr<HandleLink> link);

  // A copy of a published value: "scene", "materials/{id}",
  // "materials/{id}/courseware", "materials/{id}/view" or "ink/{id}";
  // the item's own missing text, or "未知同步资源" for any other path.
  Result<ordered_json> read(std::string_view path) const;
  // Submits one operation and waits at most `write_wait` for its reply:
  // the reply value or the engine's refusal; "同步队列繁忙" when the class
  // is closed or the input channel refuses; "操作尚未确认，请核对同步状态"
  // without an answer.
  Result<ordered_json> write(std::string_view path, ordered_json body) const;
  // Submits "control/" + name without waiting for the outcome;
  // "同步队列繁忙" when the class is closed or the input channel refuses.
  Result<void> command(std::string_view name, ordered_json body) const;
  // Offers the teacher's board viewport: ignored when not valid or when
  // this client is not the teacher.
  void viewport(const viewport::Viewport& viewport) const;
  // Closes the engine; only the first call on any copy acts.
  void close() const;
  // A copy of the published room state.
  [[nodiscard]] control::room::State state() const;
  // The same, but the chat and the scene are moved out of `held` where it
  // holds their present editions (the scene then takes the present clock
  // stamps): a reader that keeps the state it has copies the board only
  // when the board changed. `held` keeps every other member.
  [[nodiscard]] control::room::State state_after(control::room::State& held) const;
  // The published room state without its chat and scene (empty and null).
  [[nodiscard]] control::room::State state_head() const;
  // The published state's version alone: a reader that holds the state of
  // this version needs no new copy.
  [[nodiscard]] std::uint64_t version() const;
  // Whether some copy has closed the engine.
  [[nodiscard]] bool closed() const;
  // Called from the engine thread whenever the published state moved or a
  // frame waits for the bridge; it must not block. Replaces the one before;
  // an empty function stops the calls.
  void on_change(std::function<void()> changed) const;
  [[nodiscard]] Handle clone() const { return *this; }

  // The shared parts, for the engine's own threads.
  [[nodiscard]] const std::shared_ptr<HandleLink>& link() const { return link_; }

 private:
  std::shared_ptr<HandleLink> link_;
};

// Connects one engine to the class's event transport (ordered channel 2).
// Pumped from the room loop's thread every 16 ms; `pump` never waits.
class Bridge {
 public:
  // What the bridge is built from; defined in "realtime/bridge_parts.h".
  struct Parts;

  explicit Bridge(Parts parts);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  Bridge(Bridge&&) = delete;
  Bridge& operator=(Bridge&&) = delete;
  // Closes the handle and hands both threads to the thread keeper without
  // waiting: the engine thread runs its shutdown (final checkpoint hand-off,
  // open writes answered "已离开课堂"), the checkpoint thread its final save
  // and the leave request.
  ~Bridge();

  // One step: readiness to the engine, up to 64 received frames in, at most
  // one frame out, paced at least 130 ms apart. nullptr: no transport.
  void pump(transport::EventTransport* transport);
  // Whether a frame waits to be sent: held back by the pace or the
  // transport, or still in the engine's channel. The next pump should come
  // soon; the engine's change call does not repeat for it.
  [[nodiscard]] bool sending() const;
  // After the handle was closed: sends what the engine still handed over,
  // its farewell last, without the pace, waiting at most about 400 ms for
  // the engine to finish. Leaving a class is the one caller.
  void flush(transport::EventTransport* transport);
  [[nodiscard]] const Handle& handle() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Starts the engine of one joined class, or gives the user's message.
// client: owned; tenant: tenant id; session_path: "v1/tenants/{tenant}/sessions/{id}" (the
// client's tenant_path + "sessions/" + id); join: the POST ".../realtime/join" answer;
// checkpoint: the "checkpoint" member of GET ".../realtime/checkpoint" (null when absent).
//
// The local recovery copy replaces the checkpoint (or the session snapshot)
// unless its sequence is lower. When the checkpoint's term is known the
// terms decide first: a copy of a later term wins, one of an earlier term
// loses, whatever the sequences.
Result<std::unique_ptr<Bridge>> start(control::Client client, std::string tenant,
                                      std::string session_path, ordered_json join,
                                      ordered_json checkpoint, StartOptions options = {});

}  // namespace quro_core::realtime
