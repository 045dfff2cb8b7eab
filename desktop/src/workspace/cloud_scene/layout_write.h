// The background half of one layout job: the room call for the job's kind,
// the check of an insert's reply, and the scene read after a failure or a
// playback write. Runs off the UI thread on its own copies.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/clock.h"
#include "scene/replica/replica.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/cloud_scene/room_calls.h"

namespace workspace::cloud_scene {

// `limit` caps a playback write's position (the video's confirmed length);
// `now` is the instant the intent's elapsed time is counted to.
[[nodiscard]] LayoutOutcome write_layout(const RoomCalls& calls, const scene_replica::Job& job,
                                         std::optional<std::uint64_t> limit, quro_core::kit::MonotonicTime now);

}  // namespace workspace::cloud_scene
