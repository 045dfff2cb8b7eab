// Shared video playback: the estimate of the service's clock that the room
// document's time fields give, and the projection of every shared video's
// playback record (or this client's pending intent) onto a target position
// and playing state for the board's players.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "kit/uuid.h"
#include "scene/replica/replica.h"

namespace workspace::cloud_scene::movie {

using quro_core::kit::MonotonicTime;
using quro_core::kit::Uuid;
using quro_core::kit::WallTime;

// The service clock: one sample (service time in ms since the Unix epoch and
// the local instant it held at), taken from documents with a newer receipt
// time only.
struct Clock {
  std::optional<double> uncertainty_ms;
  std::optional<std::pair<double, MonotonicTime>> sample;
  double last_receipt_ms = 0;

  // Takes "_receiptTimeMs" and "_serverAtReceiptMs" of a room document; the
  // time the document took to arrive (wall now − receipt) advances the
  // sample by at most 10 s.
  void observe(const nlohmann::ordered_json& scene, WallTime wall, MonotonicTime now);
  // The service time at `now`, none without a sample.
  [[nodiscard]] std::optional<double> service_ms(MonotonicTime now) const;
};

// Where one shared video should be: its id, position in seconds, playing.
struct Target {
  Uuid id;
  double seconds = 0;
  bool playing = false;
  friend bool operator==(const Target&, const Target&) = default;
};

// The targets of every confirmed material with a playback record, in id
// order; empty without a clock sample. `players` holds the board players'
// positions in seconds by video id. While a pending intent of this client
// plays one video, every other video is held paused where its player is.
[[nodiscard]] std::vector<Target> project(const Clock& clock, const quro_core::control::scene_replica::Replica& replica,
                                          const std::map<Uuid, double>& players, bool has_access, MonotonicTime now);

}  // namespace workspace::cloud_scene::movie
