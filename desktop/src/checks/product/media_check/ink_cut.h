// The ink phase of a class whose student's link is cut: the student is
// mid-stroke, seen live on the teacher's board, when the driver cuts its
// link (on the student's line "INK_CUT_MID_STROKE"); the student lifts its
// pen during the cut, and the teacher draws stroke after stroke through it.
// A live stroke not refreshed for 3 s leaves the board, so the teacher must
// see the student's stroke go before the link is back; once it is back,
// both boards come to hold every stroke drawn on either side, none of them
// live, and each role says how long that took after the link came back.
//
// Each role also says what its class window told while the link was cut
// ("INK_CUT_TOLD"): whether its status line showed the class interrupted,
// and whether the other side's tile went; once the link is back, the window
// must show the class as before.
//
// The driver names two files: KELU_MEDIA_LINK_CUT, made when the cut
// begins, and KELU_MEDIA_LINK_BACK, made when the link is given back. The
// roles meet through "ink-cut-seen-teacher" and "ink-cut-done-{role}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "checks/product/media_check/check.h"
#include "checks/product/media_check/rules.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::product::media_check {

inline constexpr std::uint64_t kCutTeacherStrokes = 6;

// Whether the board holds `inks` saved strokes with nothing live or unsaved
// left.
bool cut_ink_level(const InkCounters& counters, std::uint64_t inks, bool unsaved);

// What the class window tells now: whether its status line shows the
// class interrupted, and whether the other side's tile is still there (a
// participant not heard for a while is shown as gone); the line's words
// and whether it shows the class connected.
struct Told {
  bool interrupted = false;
  bool peer_shown = true;
  bool connected = true;
  std::string status;
};
// None when the window shows no class.
[[nodiscard]] std::optional<Told> window_told(const room::RoomView& view, const toolkit::App& app, bool teacher);
// The same after drawing the check's window once.
[[nodiscard]] quro_core::Result<Told> told(Check& check);

// Runs the phase in the check's class window; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> ink_cut(Check& check);

}  // namespace workspace::product::media_check
