// One board video object's playback record, and the board's video events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kit/uuid.h"
#include "scene/video/player.h"
#include "scene/video/source.h"
#include "scene/video/state.h"
#include "toolkit/raster.h"

namespace scene {

// A play, pause, seek or volume action on a shared video was carried out
// here: the cloud scene turns it into a shared playback change.
struct VideoIntent {
  quro_core::kit::Uuid object;
  std::uint64_t position_ms = 0;
  bool playing = false;
};

namespace video {

// Action codes of the native player and of the board's `video_action`.
enum Action : std::uint32_t { Pause = 0, Play = 1, Seek = 2, Mute = 3, Volume = 4 };

struct Runtime {
  std::optional<Player> player;  // absent when opening failed
  State state;                   // carries the opening error without a player
  std::shared_ptr<const toolkit::Raster> image;  // the newest frame
  std::uint64_t frames = 0;      // frames received since the runtime began
  // A shared video's cache file stays while its player reads it, even
  // after the board stops keeping the material.
  std::optional<Source> source;
};

// Milliseconds for an event: half away from zero; negative and NaN give 0.
std::uint64_t to_milliseconds(double seconds);

}  // namespace video
}  // namespace scene
