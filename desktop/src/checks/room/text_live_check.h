// The live text check of the two-process class: the text box the teacher
// types into reaches the student while it is typed (the text, an input
// method's composition, its label), then saved, edited, moved live and
// saved moved. Only the teacher acts; the student confirms each step with
// "text-{step}-student".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checks/harness/barrier.h"
#include "kit/result.h"
#include "kit/uuid.h"
#include "model.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::text_live_check {

using quro_core::kit::Uuid;
using quro_core::model::XY;

// A text as it is being typed: the text and its composition, UTF-8 byte
// offsets into it.
struct LiveText {
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> marked;
  friend bool operator==(const LiveText&, const LiveText&) = default;
};

// What the student's board should show after a typing step.
struct Expected {
  std::optional<LiveText> live;
  std::optional<std::string> saved;
};
Expected expected(std::uint64_t step);

// A text on the board with its id and its frame's origin, and the units of
// that frame per board unit: a text on a PDF page keeps its frame in the
// page's units, so a move by the board's offset moves it by the offset
// times this scale.
struct BoardText {
  std::string text;
  Uuid id;
  XY origin;
  XY scale{1, 1};
};

// What the student's board shows: the first remote text (its object a
// text), the first saved text object, every remote text's label and the
// board's count of remote texts painted.
struct Seen {
  std::optional<BoardText> live;
  std::optional<std::pair<std::size_t, std::size_t>> marked;
  std::optional<BoardText> saved;
  std::vector<std::string> labels;
  std::uint64_t painted = 0;
};

// Whether the student sees typing step `step`: the live and saved parts
// equal the expected ones, every remote text is the teacher's ("老师"), at
// step 1 one was painted, at step 5 the live text edits the saved one.
bool typing_seen(std::uint64_t step, const Seen& seen);

// The move's offset in board units.
inline constexpr XY kMoveOffset{120, 60};
// Where a move by kMoveOffset puts `text`, in its frame's units.
XY moved_origin(const BoardText& text);
// Whether the student sees move step `step` with the box's `target`: step 7
// the live box at the target while the saved one is elsewhere; step 8 the
// saved box at the target. Positions agree within 0.5 on each axis.
bool move_seen(std::uint32_t step, const Seen& seen, XY target);

// The forms the failure lines show.
std::string seen_text(const Seen& seen);
std::string expected_text(const Expected& wanted);
// A text and its origin, or "None".
std::string placed_text(const std::optional<BoardText>& text);

// Runs the check in the class `window` of `room`; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::text_live_check
