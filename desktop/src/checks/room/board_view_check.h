// The board view check of the two-process class: the teacher's visible
// board area is shared and followed. The teacher pages, zooms, scrolls,
// enlarges its window and pages back; after every step the student's board
// shows the teacher's area, centred, and stays locked against the student's
// own scrolling, zooming, paging, fitting and wheel; a student window that
// shrank and later grows follows again, and a follower that lost its
// following gets the teacher's scroll back at the next poll. Live video must
// keep arriving all along.
//
// The teacher writes each step's settled area to "view-{step}.json" (the
// steps after 4 read step 4's); both roles meet at "board-{step}-{role}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "checks/harness/barrier.h"
#include "kit/result.h"
#include "realtime/document/viewport.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::board_view_check {

using quro_core::realtime::viewport::Viewport;

// The steps 0 to 5; the teacher acts and writes a view file at 0 to 4.
inline constexpr std::uint32_t kSteps = 6;
inline constexpr std::uint32_t kLastTeacherStep = 4;

// What one convergence poll read in the class window.
struct Reading {
  // The board's visible area, after a frame.
  Viewport area;
  // The room's shared view: its state's "viewport" → "view", null when
  // either is missing.
  nlohmann::ordered_json shared;
};

// Whether the student's `area` shows the teacher's `expected`: it contains
// it with 0.5 board units of slack at every edge and both centres agree
// within 0.5. A NaN anywhere fails.
bool follows(const Viewport& area, const Viewport& expected);

// Whether a poll converged: the room shares exactly `expected` (numbers of
// the same kind and value, so 0 never equals 0.0), and the teacher's own
// area is `expected` exactly, the student's `follows` it. None expected
// never converges.
bool converges(const Reading& reading, const std::optional<Viewport>& expected, bool teacher);

// "view-{n}.json", n the smaller of `step` and 4.
std::string view_file(std::uint32_t step);
// The area a view file's text holds; none for no file, a half-written one
// or one that is not a viewport's JSON.
std::optional<Viewport> expected_area(const std::optional<std::string>& text);
// The expected area of `step` from the barrier folder.
std::optional<Viewport> read_expected(const checks::Barrier& barrier, std::uint32_t step);

// "Viewport { x: 0.0, y: 5000.0, width: 1280.0, height: 720.0 }".
std::string viewport_text(const Viewport& area);

// --- Window steps; each stops the check when the window is gone -------------

// After a frame: the board's visible area.
Viewport visible_area(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room);
// One convergence poll: a frame, the media phase (anything but 2 stops the
// check with "scroll stopped RTC"), then `converges`.
bool converged(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
               const std::optional<Viewport>& expected, bool teacher);

// Runs the check in the class `window` of `room`; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::board_view_check
