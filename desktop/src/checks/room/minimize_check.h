// The minimise check on a teacher's and a student's room view of one class:
// the teacher's minimise hides a shared material (and the ink on it) on its
// own board at once and then on the student's, stops its video for the
// whole room and silences its courseware; the student cannot restore it;
// the teacher's restore brings it back where it was. At every wait both
// rooms must be ready and agree on the display list and the minimised list.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "checks/room/board_check.h"
#include "kit/uuid.h"

namespace workspace::room::minimize_check {

using board_check::Room;
using board_check::Show;
using quro_core::kit::Uuid;

// The material under test and its placement before the check changed it.
struct Material {
  Uuid id;
  board_check::scene_replica::Placement placement;
};

// What the teacher's board holds for the material, read once.
struct Flags {
  bool video = false;
  bool courseware = false;
};

// A test of one side's board.
using Predicate = std::function<bool(const scene::Board& board)>;

// The first file (not live video) window of the teacher's display list;
// none stops the check with "a material on the board".
Material first_material(const RoomView& teacher, const toolkit::App& app);
// The teacher's board runs a native player for the material.
bool has_video(const RoomView& teacher, const toolkit::App& app, const Uuid& material);
// The teacher's board keeps a web view for the material that carries courseware.
bool has_courseware(const RoomView& teacher, const toolkit::App& app, const Uuid& material);
void play(const RoomView& teacher, toolkit::App& app, const Uuid& material);
// Minimises on the teacher's cloud scene; its board must list exactly the
// material at once, or the check stops ("minimizing waited for the room").
void teacher_minimize(const Room& teacher, toolkit::App& app, const Uuid& material);
// A copy of the room scene's "materials" (each with its "playback"), null
// when absent.
nlohmann::ordered_json room_materials(const RoomView& teacher);
// Some entry of `materials` has the material's id and "playback" "playing"
// false.
bool paused_in_room(const nlohmann::ordered_json& materials, const Uuid& material);
// The student's restore changes nothing ("a student restored a window").
void student_restore(const Room& student, toolkit::App& app, const Uuid& material);
void teacher_restore(const Room& teacher, toolkit::App& app, const Uuid& material);
// The material's placement in the teacher's display list now; a missing one
// stops the check.
board_check::scene_replica::Placement restored_placement(const RoomView& teacher, const toolkit::App& app,
                                                         const Uuid& material);

// x, y, width and height equal as numbers (NaN never); zIndex not compared.
bool in_place(const board_check::scene_replica::Placement& now, const board_check::scene_replica::Placement& initial);

bool video_playing(const scene::Board& board, const Uuid& material);
bool hidden(const scene::Board& board, const Uuid& material, Flags flags);
bool restored(const scene::Board& board, const Uuid& material, Flags flags);

// One poll: both sides shown and drawn (the teacher last), both ready, equal
// display lists and minimised lists, then `predicate` on the teacher's board
// and the student's. `waiting`, when given, names what the poll still
// waits for when it answers false.
bool poll(const board_check::Sides& sides, toolkit::App& app, const Predicate& predicate,
          std::string* waiting = nullptr);
// Polls every 50 ms; "minimize did not converge" after 20 s.
toolkit::Task<quro_core::Result<void>> settle(board_check::Sides sides, Predicate predicate);

// The whole check; prints "MINIMIZE_UI_OK …" when it passed.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student, Show show);

inline constexpr std::string_view kNoMaterial = "a material on the board";
inline constexpr std::string_view kNotConverged = "minimize did not converge";
inline constexpr std::string_view kStillPlaying = "the room still plays the minimized video";

}  // namespace workspace::room::minimize_check
