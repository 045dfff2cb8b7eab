// The screen-share check of the two-process class: the teacher shares and
// stops, the student shares once allowed, the teacher's picker stays shut
// while the student shares, and withdrawing the permission ends the
// student's share. After every step both sides see the same share and meet
// through "screen-{step}-{role}".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "checks/harness/barrier.h"
#include "kit/result.h"
#include "scene/media/media_session.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::screen_share_check {

struct ShareStep {
  std::string_view name;
  // The role sharing once the step has settled; none: nobody shares.
  std::optional<checks::Role> sharing;
  bool student_allowed = false;
};

inline constexpr std::array<ShareStep, 5> kSteps{{
    {"teacher-shares", checks::Role::Teacher, false},
    {"teacher-stops", std::nullopt, false},
    {"student-allowed-shares", checks::Role::Student, true},
    {"teacher-blocked", checks::Role::Student, true},
    {"student-revoked", std::nullopt, false},
}};

// The index, among all the open picker's choices, of the screen to share:
// the first choice that is not a window, with the picker's permission; with
// real capture it must have a thumbnail, without it it must be the only
// choice (the generated screen). Otherwise the sentence the check stops with.
[[nodiscard]] quro_core::Result<std::uint32_t> first_screen(const scene::media::MediaSession& session, bool capture);

// What one side sees of the share.
struct ShareSight {
  std::uint64_t phase = 0;
  bool sharing = false;        // this process shares its screen
  bool remote_named = false;   // "remoteScreen" names a sharer
  // The latest frame's sequence of the remote screen shown, if any.
  std::optional<std::uint64_t> remote_sequence;
  bool permitted = false;      // the session may share a screen
};
ShareSight sight_of(const scene::media::MediaSession& session);

// Whether `role` sees what `step` expects; an equality failure naming
// "sharing stopped RTC" once the media has left the room.
[[nodiscard]] quro_core::Result<bool> converged(const ShareStep& step, checks::Role role, const ShareSight& sight);

// Runs the five steps in the class `window` of `room`; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::screen_share_check
