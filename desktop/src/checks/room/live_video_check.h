// The live video check of the two-process class: call pictures the teacher
// inserts show at once, its move reaches both sides, the student can neither
// drag, remove nor insert them, a cloud scene rebuilt from the shared
// document restores the layout, two views of one camera share one picture,
// and removing views leaves the call's video running. After each of seven
// steps both sides write their layout text to "live-{step}-{role}" and
// compare it with the peer's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/result.h"
#include "scene/media/media_session.h"
#include "scene/replica/replica.h"
#include "scene/stage.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::live_video_check {

namespace scene_replica = quro_core::control::scene_replica;

// The projection's length and the live source count, once the room is
// ready.
using Counts = std::optional<std::pair<std::size_t, std::size_t>>;
// Whether the shared board shows exactly the class's call pictures, at
// least two.
bool arranged(const Counts& counts);

// The projection's length a step leaves, from the length with the call
// pictures arranged.
std::size_t expected_length(std::size_t base, unsigned step);

// Whether the moved picture of steps 2 and 3 is where the teacher put it.
bool moved_into_place(const std::vector<scene_replica::Window>& projection);

// The call pictures with the picture shown for each; a second view of one
// camera with a picture object of its own stops the check with "duplicate
// views copied the texture".
[[nodiscard]] quro_core::Result<void> shared_pictures(
    const std::vector<std::pair<quro_core::scene::model::LiveSource, scene::media::Image>>& shown);

// Runs the check in the class `window` of `room`; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::live_video_check
