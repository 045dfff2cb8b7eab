// The ink history check on a teacher's and a student's room view of one
// class: the acting side undoes and redoes the creation of its latest
// stroke, resizes it, undoes and redoes that, deletes it and undoes and
// redoes the delete. Each step is a new revision of the room that both
// sides reach with the same strokes (ids, attachments, pages, geometry),
// the stroke gone exactly when the step removes it, and at the end the
// acting side's ink is what it was before the first step. It runs once
// with the teacher acting and once with the student acting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks/room/board_check.h"
#include "workspace/cloud_scene/smoke.h"

namespace workspace::room::ink_history_check {

using board_check::Room;
using board_check::Show;
using Strokes = std::vector<cloud_scene::smoke::Stroke>;

// One scripted step: the check step code of the acting room, and whether
// the stroke under test is gone after it.
struct Step {
  std::uint32_t code = 0;
  bool removed = false;
};

// Undo and redo of the creation, a resize by 1.2 with its undo and redo, a
// delete with its undo and redo, then two undos back to the start.
inline constexpr std::array<Step, 10> kSteps{{{37, true},
                                             {38, false},
                                             {39, false},
                                             {37, false},
                                             {38, false},
                                             {40, true},
                                             {37, false},
                                             {38, true},
                                             {37, false},
                                             {37, false}}};

// The acting room's strokes, sorted by id.
Strokes strokes(const RoomView& acting, const toolkit::App& app);
// The acting room's confirmed scene revision.
std::uint64_t acting_revision(const RoomView& acting, const toolkit::App& app);
// Check step `code` on the acting room.
void history_step(const Room& acting, toolkit::App& app, std::uint32_t code);

// What one poll compares, read from both rooms.
struct Reading {
  std::uint64_t acting_revision = 0;
  std::uint64_t peer_revision = 0;
  Strokes acting;
  Strokes peer;
};
// Both revisions equal and past `before`, the same strokes on both sides
// (NaN never equal), and as many as `initial` less one when `removed`.
// Readiness is asked between the revisions and the strokes by `converged`.
bool revisions_moved(const Reading& reading, std::uint64_t before);
bool strokes_agree(const Reading& reading, std::size_t initial, bool removed);

// One poll of a step's wait: the acting room shown and drawn, then the
// peer (left on screen); then the two tests above around both rooms'
// readiness, the acting room's first.
bool converged(const board_check::Sides& sides, toolkit::App& app, const Room& acting, const Room& peer,
               std::uint64_t before, std::size_t initial, bool removed);

// The whole check; prints a step line after each step and
// "INK_HISTORY_UI_OK …" when it passed.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room acting, Room peer,
                                           Show show);

// "[{id} parent=… page=… x=… y=… w=… h=…, …]", for the drift stop.
std::string strokes_text(const Strokes& list);
// "ink history step {code} did not converge".
std::string not_converged(std::uint32_t code);

inline constexpr std::string_view kNoStrokes = "!original.is_empty()";
inline constexpr std::string_view kDrifted = "stroke identity, attachment or geometry drifted";

}  // namespace workspace::room::ink_history_check
