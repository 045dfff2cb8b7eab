// The media permission check of the two-process class: the teacher revokes
// and gives back the student's audio, video and board rights, the student
// mutes itself once and turns its camera on once, and after every step both
// sides see the rights take effect without the media session being rebuilt.
// The roles meet after each step through "permission-{step}-{role}".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/clock.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::media_permission_check {

struct Step {
  std::uint32_t number = 0;
  // The permission the teacher sends; empty when it sends nothing.
  std::string_view kind;
  bool value = false;
  // What the student's own microphone and camera must be after the step.
  bool microphone = false;
  bool camera = false;
};

inline constexpr std::string_view kEpoch = "1";

inline constexpr std::array<Step, 10> kSteps{{
    {0, "audio", false, false, true},
    {1, "video", false, false, false},
    {2, "audio", true, true, false},
    {3, "", false, false, false},
    {4, "video", true, false, false},
    {5, "", false, false, true},
    {6, "audio", false, false, true},
    {7, "audio", true, false, true},
    {8, "operation", true, false, true},
    {9, "operation", false, false, true},
}};

// What the side of every step has to see before it settles: the room state
// answered this view's last command, the media epoch is the expected text,
// and the media is in the room with the peer present.
bool ready(bool busy, std::string_view epoch, const MediaSmokeState& media);

// The remote video and decoded audio frame counts the teacher watches.
struct Counts {
  std::uint64_t frames = 0;
  std::uint64_t audio = 0;
};

// The first probe of a step that got as far as the counts, and the counts
// it saw; set again whenever the student's sound changes while its
// microphone should be off.
struct Settle {
  std::optional<quro_core::kit::MonotonicTime> since;
  Counts at;
};

// Whether the teacher hears and sees what `step` leaves the student with:
// more than ten new audio frames when its microphone is on, an audio count
// still for more than 0.9 s when it is off, and more than five new pictures
// when its camera is on.
bool teacher_settled(Settle& settle, const Step& step, Counts counts, quro_core::kit::MonotonicTime now);

// Runs the ten steps in the class `window` of `room`; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::media_permission_check
