// The two-client paste check on a teacher's and a student's room view of
// one class: the classroom's paste key on the teacher's focused board puts
// a picture (no pointer: centred in the visible board), a text and a file
// (at the held pointer) on the shared board; each reaches the student, and
// removing the three on the teacher's board removes them on both sides.
//
// Unlike a plain check stop, a failed step first lets go of the held paste
// pointer and puts the person's clipboard item back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/room/board_check.h"
#include "kit/uuid.h"
#include "scene/model/board_object.h"
#include "workspace/cloud_scene/smoke.h"

namespace workspace::room::paste_check {

using board_check::Room;
using board_check::Show;
using quro_core::kit::Uuid;
namespace model = quro_core::scene::model;

// One text object of a board: id, text and the corner of its frame.
struct TextEntry {
  Uuid id;
  std::string text;
  model::XY position;
  friend bool operator==(const TextEntry& a, const TextEntry& b) {
    return a.id == b.id && a.text == b.text && a.position.x == b.position.x && a.position.y == b.position.y;
  }
};

// What `settled` reads of one side.
struct Side {
  std::uint64_t revision = 0;
  board_check::DisplayList list;
  cloud_scene::smoke::Files files;
  std::vector<TextEntry> texts;
};

// The text objects of the board, sorted by id; `texts` of the room's board.
std::vector<TextEntry> texts_of(const scene::Board& board);
std::vector<TextEntry> texts(const RoomView& room, const toolkit::App& app);
// The teacher's file count when both sides show the same display list
// (every member, labels too), stand at one revision, have loaded all their
// files, as many on each side, and hold the same texts; else none.
std::optional<std::uint64_t> agreed_files(const Side& teacher, const Side& student);
// `agreed_files` of both rooms, once the teacher's and (lists equal) the
// student's room are ready.
std::optional<std::uint64_t> settled(const Room& teacher, const Room& student, toolkit::App& app);

// The board point in the middle of the part of the board right of the
// inset: (((w + i) ÷ 2, h ÷ 2) − s) ÷ z.
model::XY centre_of(toolkit::Size size, float inset, model::XY scroll, float zoom);
// The corner of the drop box a material placed at `placed` lies centred in:
// the room fits a material dropped at a point to its content once it has
// loaded, centred in its drop box, so the box, not the fitted frame, keeps
// its corner at the pointer.
model::XY drop_corner(const board_check::scene_replica::Placement& placed);
// The board point under a pointer `p` window points from the board's corner.
model::XY under(toolkit::Point p, model::XY scroll, float zoom);

// The saved clipboard item (none when empty).
std::optional<toolkit::ClipboardItem> read_clipboard(toolkit::App& app);
// Puts a 1600 × 1000 test picture on the clipboard; the teacher's view centre.
quro_core::Result<model::XY> view_centre(const RoomView& teacher, toolkit::App& app);
// Shows the side, holds the paste pointer (none, or `p` from the board's
// corner), focuses its board and sends "cmd-v" to the window.
quro_core::Result<void> paste(const board_check::Sides& sides, const Room& side, std::optional<toolkit::Point> p,
                              toolkit::App& app);
// The teacher's top material is the pasted picture, centred on `centre`.
quro_core::Result<Uuid> picture_placed(const RoomView& teacher, const toolkit::App& app, model::XY centre);
void copy_text(toolkit::App& app);
// The teacher's pasted text, at the pointer (300, 220).
quro_core::Result<Uuid> text_placed(const RoomView& teacher, const toolkit::App& app);
bool student_has_text(const RoomView& student, const toolkit::App& app, const Uuid& text);
void copy_file(toolkit::App& app, const std::filesystem::path& fixture);
// The teacher's top material is the pasted file, by name, its drop box at
// the pointer (560, 24).
quro_core::Result<Uuid> file_placed(const RoomView& teacher, const toolkit::App& app,
                                    const std::filesystem::path& fixture);
void show(const board_check::Sides& sides, const Room& side, toolkit::App& app);
// The window as "{folder}/paste-{name}.png"; whether it was written.
bool shot(const board_check::Sides& sides, toolkit::App& app, const std::string& folder, std::string_view name);
// Removes the pasted objects from the teacher's board, lets go of the paste
// pointer and puts `saved` back (the clipboard keeps the file without one).
void clean_up(const Room& teacher, toolkit::App& app, const std::vector<Uuid>& pasted,
              const std::optional<toolkit::ClipboardItem>& saved);
bool teacher_lacks_text(const RoomView& teacher, const toolkit::App& app, const Uuid& text);

// The whole check; prints "PASTE_SYNC_STEP_OK screenshot", "… text",
// "… file" and "PASTE_SYNC_OK …".
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student, Show show);

inline constexpr std::string_view kPastedText = "课堂粘贴\n第二行";
inline constexpr std::string_view kPictureMissing = "the pasted screenshot did not reach both sides";
inline constexpr std::string_view kStudentLacksText =
    "assertion failed: handle.update(cx,\n        |_, _, cx| texts(student, cx).iter().any(|t| t.0 == text)).unwrap()";
inline constexpr std::string_view kTeacherHoldsText =
    "assertion failed: handle.update(cx,\n        |_, _, cx| texts(teacher, cx).iter().all(|t| t.0 != text)).unwrap()";

}  // namespace workspace::room::paste_check
