// The layout history checks on a teacher's and a student's room view of one
// class: each layout step on the teacher's board (undo, redo, resize, bring
// to front) is committed once to the room, changes the layout and reaches
// the student; undo and redo round trips end exactly where they began, with
// the same objects.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "checks/room/board_check.h"

namespace workspace::room::layout_check {

using board_check::Room;
using board_check::Show;

// The teacher's confirmed revision, display list and paint count.
board_check::Snapshot snapshot(const RoomView& teacher, const toolkit::App& app);
// The teacher's display list.
board_check::DisplayList projection(const RoomView& teacher, const toolkit::App& app);
// One poll of a step's wait: the window drawn, both replicas at one
// revision newer than `before`, equal display lists, both rooms ready.
bool converged(const board_check::Sides& sides, toolkit::App& app, std::uint64_t before);

// Runs check step `code` on the teacher's room and waits (50 ms polls, 15 s)
// for both rooms to take it in; the teacher's layout must then differ from
// the one before the step.
toolkit::Task<quro_core::Result<void>> perform(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                               Room student, std::uint32_t code);

// Undo and redo of the latest layout change and of a resize; prints
// "LAYOUT_HISTORY_UI_OK …".
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student);
// Bring to front, undo, redo, undo on a board of exactly two file
// materials; prints "LAYOUT_FRONT_UI_OK …".
toolkit::Task<quro_core::Result<void>> front(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                             Room student);

// The room document as the teacher's side holds it after a step: its
// revision, each window's scene revision, and the revisions of the records
// the teacher's client writes on its own beside the layout (each shared PDF
// view, whose lease it renews on a timer, and the shared board viewport).
// Every accepted write takes the document's next revision, whichever record
// it changes.
struct Commits {
  std::uint64_t revision = 0;
  std::map<quro_core::kit::Uuid, std::uint64_t> windows;
  std::vector<std::uint64_t> others;
  friend bool operator==(const Commits&, const Commits&) = default;
};
Commits commits(const RoomView& teacher, const toolkit::App& app);

// Over the states before and after each step: empty when every step
// committed `object` exactly once and no other window, each revision in
// between being one of those commits or a write of another record;
// otherwise what was off.
std::optional<std::string> stray_commits(const quro_core::kit::Uuid& object, const std::vector<Commits>& steps);

// "layout history step {code} did not converge".
std::string not_converged(std::uint32_t code);

}  // namespace workspace::room::layout_check
