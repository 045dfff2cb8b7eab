// The video object check ("--video-object-smoke"): plays a local video on a
// bare board and checks how the board handles video objects (no autoplay
// and no realtime media on insert, new frames while playing, a pause that
// holds, independent twins, ink bound to a video, delete and undo, one
// video at a time, a missing file, a player released before it loaded).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "checks/scene/runner.h"
#include "kit/clock.h"
#include "toolkit/raster.h"

namespace scene::video_checks {

struct VideoState {
  std::filesystem::path path;
  quro_core::kit::MonotonicTime stage_start{};
  Uuid first;
  Uuid second;
  double paused_at = 0;
  // The position at the previous poll while a pause lands.
  double last_position = -1;
  std::uint64_t frames_at_play = 0;
  std::shared_ptr<const toolkit::Raster> picture_at_play;
  // Whether `KELU_VIDEO_EXPECT_PORTRAIT` is set.
  bool expect_portrait = false;
  // Whether the media session has opened a realtime session.
  std::function<bool(toolkit::App&)> realtime_open;
  // Opens a native player for the missing-load release (the board's own
  // native unless a test gives another).
  const video::Native* native = nullptr;
};

// The sound of a player as a pair: muted, volume as a whole percentage
// (clamped to 0..1, rounded half away from zero).
std::pair<bool, std::uint8_t> sound_of(const video::State& state);

// The stage action of one poll (stages 0 to 9).
bool video_step(Board& board, toolkit::Context<Board>& cx, std::int32_t& stage, VideoState& state);

// The video from `KELU_VIDEO_TEST_PATH`, else the checks' test video;
// polls every 60 ms for at most 50 s, then quits.
void video_smoke(toolkit::App& app, checks::Harness harness);

}  // namespace scene::video_checks
