// The room's live ink and eraser follower (event channel 0), and what every
// live follower shares: the preview session of one tick, the allowed writers
// of a room state and the reading of a participant "version".
//
// Other clients stream the stroke they are drawing (KIP1) and the newest part
// of their eraser trail (KER1) before anything reaches the room document.
// Once per 16 ms tick `LiveInk::tick` expires and receives those records
// (at most 32 per tick), keeps the newest per sender, hands the believable
// ones to the board and streams the local stroke or eraser trail at a 75 ms
// pace. The committed stroke arrives through the room document; its preview
// is settled then and refused afterwards.
//
// Records from a sender that is not an allowed writer (a present participant
// with the board right, named by the media plan), of another class session
// or media epoch, or carrying a stale participant version are dropped; the
// stroke drops are reported as "ink-preview-dropped", at most one event per
// 5 s.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/room/state.h"
#include "kit/clock.h"
#include "kit/uuid.h"
#include "media_diagnostics.h"
#include "scene/board/board.h"
#include "scene/live/eraser_preview.h"
#include "scene/live/ink_preview.h"
#include "toolkit/app.h"
#include "transport/event_transport.h"

namespace workspace::cloud_scene {
class CloudScene;
}

namespace workspace::room {

// What the live followers need for one tick on one channel: the own media
// user id (the sender id others see), the event transport, the class session
// id and the media epoch.
struct PreviewSession {
  std::string user;
  std::shared_ptr<quro_core::transport::EventTransport> transport;
  quro_core::kit::Uuid session;
  std::uint64_t epoch = 0;
};

// The class session and media epoch a follower's state belongs to.
using PreviewScope = std::pair<quro_core::kit::Uuid, std::uint64_t>;

// The classroom's whiteboard, which the followers and the recording feed.
template <class Screen>
std::optional<toolkit::Entity<scene::Board>> live_board(const Screen& screen) {
  return toolkit::Entity<scene::Board>(screen.board);
}

// At most this many messages are taken from one channel per tick; the rest
// wait in the transport for the next one.
inline constexpr int kMessagesPerTick = 32;

}  // namespace workspace::room

namespace workspace::room::ink_live {

// Media user id → the participant version its previews must carry.
using AllowedUsers = std::map<std::string, std::uint64_t>;

// A decimal unsigned 64-bit text with an optional leading "+"; none for a
// lone sign, any other character, an empty text, an overflow or a non-text.
std::optional<std::uint64_t> read_version(const nlohmann::ordered_json& value);

// The senders whose previews count: for each binding of the media plan, the
// first participant with its "participantId" that is present and may write
// on the board; a later binding of the same media user id wins.
AllowedUsers allowed_users(const quro_core::control::room::State& state);

// The local eraser trail last taken from the board.
struct LocalTrail {
  quro_core::kit::Uuid id;
  float radius = 0;
  std::uint32_t first = 0;
  std::vector<quro_core::model::XY> points;
};

class LiveInk {
 public:
  using Instant = quro_core::kit::MonotonicTime;

  std::optional<PreviewScope> scope;
  std::optional<LocalTrail> trail;
  std::optional<Instant> sent_at;
  std::optional<Instant> stroke_ended_at;
  std::optional<Instant> trail_ended_at;
  std::optional<Instant> dropped_at;
  quro_core::scene::ink_preview::Receiver ink_receiver;
  quro_core::scene::eraser_preview::Receiver eraser_receiver;
  std::uint64_t sequence = 0;
  std::uint64_t strokes_accepted = 0;
  std::uint64_t ticks = 0;
  std::optional<quro_core::kit::Uuid> stroke;
  // Where "ink-preview-dropped" goes; tests listen here.
  quro_core::media_diagnostics::Sink report = quro_core::media_diagnostics::event;

  // Records one "ink-preview-dropped" unless one was recorded at most 5 s
  // before `now`; a suppressed drop does not move the throttle.
  void dropped(std::string_view reason, std::string_view detail, Instant now);

  // The room's cloud scene, set by the room view around each tick (none
  // without one): it answers which strokes an eraser may cut and which
  // shared page a local page is.
  const workspace::cloud_scene::CloudScene* scene = nullptr;

  // One tick of the follower on `board`; no session clears what was heard.
  void tick(Instant now, const std::optional<PreviewSession>& session, const quro_core::control::room::State& state,
            const toolkit::Entity<scene::Board>& board, toolkit::App& app);

 private:
  void receive_all(Instant now, const PreviewSession& session, const AllowedUsers& allowed);
  void send(Instant now, const PreviewSession& session, const quro_core::control::room::State& state,
            scene::Board& board);
};

}  // namespace workspace::room::ink_live
