// The room's live pen follower (event channel 4): where on the board the
// other participants who may write are pointing, drawn as a pen, an eraser or
// an arrow with a role label, and the local pointer sent to them.
//
// `LivePen::tick` takes at most 32 KPN1 records per tick, keeps the newest
// per allowed writer for 2 s, hands the visible ones to the board sorted by
// label ("学生" before "老师"), and sends the local pointer when it changed
// (at most every 75 ms after the last successful send) and every 700 ms
// while it stays visible. Bad records are dropped silently.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "control/room/state.h"
#include "kit/clock.h"
#include "scene/board/board.h"
#include "scene/live/pen_preview.h"
#include "toolkit/app.h"
#include "workspace/room/ink_live.h"

namespace workspace::room::pen_live {

// The local pointer as a record (session, epoch, sequence and version unset).
quro_core::scene::pen_preview::PenPreview pointer(const scene::Board& board, bool may_write);

// Whether `next` differs from the last sent record in what the others see.
bool pointer_changed(const quro_core::scene::pen_preview::PenPreview& sent,
                     const quro_core::scene::pen_preview::PenPreview& next);

class LivePen {
 public:
  using Instant = quro_core::kit::MonotonicTime;

  std::optional<PreviewScope> scope;
  quro_core::scene::pen_preview::Receiver receiver;
  std::optional<std::pair<quro_core::scene::pen_preview::PenPreview, Instant>> sent;
  std::uint64_t sequence = 0;
  std::uint64_t accepted = 0;

  void tick(Instant now, const std::optional<PreviewSession>& session, const quro_core::control::room::State& state,
            const toolkit::Entity<scene::Board>& board, toolkit::App& app);
};

}  // namespace workspace::room::pen_live
