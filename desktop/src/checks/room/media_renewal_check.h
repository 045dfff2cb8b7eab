// The media renewal check of the two-process class: the room view renews the
// media grant on its own, so picture and sound keep arriving past the expiry
// the check began with, in the same media epoch, under a later expiry and
// after at least four key updates; then media stopped by the check and
// joined again with fresh credentials comes back. Both roles run it and meet
// through the barrier files "renewed-{role}" and "rejoined-{role}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/clock.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::media_renewal_check {

// The remote video frame count and the decoded audio frame count.
struct Counts {
  std::uint64_t frames = 0;
  std::uint64_t audio = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// What the check holds from its start.
struct Snapshot {
  quro_core::kit::MonotonicTime expires;
  std::string epoch;
  Counts counts;
};

// One read of the room view by the continuity probe.
struct Reading {
  MediaSmokeState media;
  std::string epoch;
  std::optional<quro_core::kit::MonotonicTime> expires;
  std::uint64_t key_updates = 0;
};

// The running counts after one probe at `now`, or the sentence the check
// stops with: no new picture or sound since the last probe, the epoch
// changed, and from the snapshot's expiry on a grant not renewed past it or
// fewer than four key updates.
[[nodiscard]] quro_core::Result<Counts> continued(const Snapshot& snapshot, const Counts& running,
                                                  const Reading& reading, quro_core::kit::MonotonicTime now);

// Whether rejoined media is back: the first sample in the room with the peer
// present sets `baseline`; then more than ten new frames and more than ten
// new audio frames past it.
bool restored(std::optional<Counts>& baseline, const MediaSmokeState& sample);

// Runs the check in the class `window` of `room`; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::media_renewal_check
