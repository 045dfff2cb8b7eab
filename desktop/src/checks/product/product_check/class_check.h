// The product check's class with two sides in one process: the teacher's
// room as the product holds it after the product steps, and a student's
// room over a second connection of the same lesson, linked to the teacher's
// by an in-memory event pair. What the class phases read and decide is
// here as plain functions, so they are tried on canned values.
//
// Sources: product_check/class_pair.cpp (the two sides: the student's
// sign-in, enrolment and entry, the student room, the pairing),
// product_check/class_phases.cpp (the chrome, the device list and the
// reward), product_check/board_plan.cpp (which board phases run),
// product_check/stage_bar.cpp (the lesson stage bar and its poll's rules),
// product_check/board_phases.cpp (the numbered phases, the rejoin and the
// class import), product_check/board_extras.cpp (the room board checks a
// phase runs after it and the summary lines), product_check/student_ink.cpp
// (the student's ink), product_check/convergence.h (when both sides agree).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/harness/environment.h"
#include "checks/product/product_check/walk.h"
#include "checks/room/board_check.h"
#include "control/client.h"
#include "control/materials/preparation.h"
#include "control/members.h"
#include "control/room/connection.h"
#include "control/scene/access.h"
#include "kit/result.h"
#include "scene/web/picture.h"
#include "toolkit/toolkit.h"
#include "workspace/cloud_scene/smoke.h"
#include "workspace/cloud_scene/stages.h"
#include "workspace/product/product_root.h"
#include "workspace/room/room_view.h"

namespace workspace::product::product_check {

using quro_core::Result;
using Room = toolkit::Entity<room::RoomView>;

inline constexpr std::string_view kStudentRoomTitle = "学生同步验证";
inline constexpr std::string_view kRejoinedRoomTitle = "重新入课恢复";

// --- The two sides (class_pair.cpp) ---------------------------------------------

// The teacher's side as the product holds it once the check lesson is open.
struct LiveClass {
  quro_core::control::Client client;
  std::string tenant;
  std::string course;
  std::string lesson;
  Room teacher;
  toolkit::Entity<scene::media::MediaSession> media;
};
// The signed-in client, the chosen tenant, the check lesson's course and
// own id (first lesson of that title in catalog order), the open class and
// the media session; "{what} is missing" for the first one absent.
[[nodiscard]] Result<LiveClass> live_class_handles(const ProductRoot& s);

// Where and as whom the student enters: the service address, the lesson,
// and the device id kept for both of the student's entries.
struct StudentSeat {
  std::string address;
  std::string tenant;
  std::string course;
  std::string lesson;
  std::string device;
};
// The service address of `KELU_CLASSROOM_URL`; "KELU_CLASSROOM_URL is
// missing" when unset or not UTF-8.
[[nodiscard]] Result<std::string> classroom_address(const checks::Lookup& lookup);
// The enrolment the teacher writes for a new student: active, expected
// version "0" whatever the service holds (its answer decides).
quro_core::control::members::Enrollment student_enrollment(std::string user);

// Off the UI thread: a new client for the address, the development
// sign-in as "student", its catalog for the user id, the teacher's
// enrolment of that user in the course, then the entry into the lesson
// (waiting for the teacher) under the seat's device. Every refusal is the
// service's own message.
[[nodiscard]] Result<quro_core::control::room::Connection> enter_as_student(quro_core::control::Client teacher,
                                                                            const StudentSeat& seat);
// Off the UI thread: the same student again, without the enrolment.
[[nodiscard]] Result<quro_core::control::room::Connection> reenter_as_student(const StudentSeat& seat);

// Both sides of the class once the student is in.
struct ClassPair {
  Walk* walk = nullptr;
  LiveClass live;
  StudentSeat seat;
  Room student;
  // The teacher connection's scene access, taken by the stage bar.
  std::optional<quro_core::control::scene::Access> access;
};

// Makes `room` the class the product window draws, and notifies the root.
[[nodiscard]] Result<void> show_room(Walk& walk, const Room& room);
// A room view over `connection` in the product window's application,
// titled `title`, of the pair's course and media session.
[[nodiscard]] Result<Room> open_student_room(Walk& walk, const LiveClass& live,
                                             quro_core::control::room::Connection connection, std::string title);
// What the room board checks are handed to show a room: `show_room`
// without its answer, the product window being the one they draw.
room::board_check::Show room_show(Walk& walk);
// `RoomView::smoke_pair` of the two sides, in one update of the window.
[[nodiscard]] Result<void> pair_rooms(Walk& walk, const Room& teacher, const Room& student);
// `body(RoomView&, Context&)` on `room` in one update of the product window.
template <class F>
auto on_room(Walk& walk, const Room& room, F&& body) {
  return on_root(walk, [&](ProductRoot&, ProductRoot::Context& cx) { return room.update(cx.app(), body); });
}

// The teacher's side, the student's sign-in and entry in the background,
// the student room and the pairing.
toolkit::Task<Result<ClassPair>> bring_in_student(Walk& walk);

// --- The class phases (class_phases.cpp) -----------------------------------------

// The chrome, the student, the device list and, with a picture folder, the
// device check, the reward and the import menu.
toolkit::Task<Result<ClassPair>> classroom_phases(Walk& walk);

// The board text check on both sides, each shown as the product's class
// before it is read; the last phase of a text run.
toolkit::Task<Result<void>> text_run(ClassPair& pair);

// --- Which board phases run (board_plan.cpp) -------------------------------------

// What the environment asks of the board phases.
struct BoardPlan {
  // The text check runs in place of every board phase, and the check ends
  // with it.
  bool text = false;
  bool courseware = false;
  bool presentation = false;
  std::optional<std::string> shot_folder;
  std::vector<std::uint64_t> phases;
};
// Presence decides (an empty value counts); a value that is not UTF-8
// counts as absent where its text is read.
BoardPlan board_plan(const checks::Lookup& lookup);
// A courseware fixture is a presentation when its name, ASCII letters in
// lower case, is longer than 4 bytes and ends in ".pptx".
bool presentation_fixture(const std::optional<std::string>& fixture);


// --- The lesson stage bar (stage_bar.cpp) ----------------------------------------

inline constexpr int kOpeningPolls = 200;
inline constexpr std::string_view kNoSteps = "the teacher's class keeps no steps";

// What the teacher's scene keeps of its lesson steps; none when it keeps none.
struct OpeningSteps {
  std::optional<quro_core::control::materials::LessonStage> stage;
  bool opened = false;   // the newest preparation was opened
  bool loading = false;  // a preparation is being read or pinned
  friend bool operator==(const OpeningSteps&, const OpeningSteps&) = default;
};
std::optional<OpeningSteps> opening_steps(const cloud_scene::stages::Steps& steps, bool loading);
// The debug form of a probe's answer, for the opening sentence.
std::string opening_text(const std::optional<OpeningSteps>& steps);
// One answer of the opening poll, the `poll`th (1 to kOpeningPolls):
// true in warmup with the preparation opened and nothing loading; a scene
// that keeps no steps yet is not ready until the last poll, where it is
// `kNoSteps`; any other state is not ready.
[[nodiscard]] Result<bool> opening_ready(const std::optional<OpeningSteps>& steps, int poll);
// Whether a student's scene keeps no steps: none kept, or no preparation
// opened.
bool keeps_no_steps(const cloud_scene::stages::Steps& steps);

// "Warmup", "Review", "Teach" or "Wrapup", as the sentences show a stage.
std::string_view stage_name(quro_core::control::materials::LessonStage stage);

// Warmup first with the preparation, no steps on the student's side, and
// the switch to review recorded by the service.
toolkit::Task<Result<void>> stage_bar(ClassPair& pair);

// --- The numbered board phases (board_phases.cpp) ------------------------------------

// What one phase keeps between its action and its checks.
struct PhaseState {
  std::uint64_t phase = 0;
  bool menu = false;
  // Presses that reached a web page on the teacher's board before the action.
  std::uint64_t baseline = 0;
  std::uint64_t file_count = 0;
  std::optional<std::uint64_t> revision_floor;
};

// Off the UI thread: the stages of the items of the course's class-import
// preparation ("课堂导入"), in item order; "课堂导入 is missing" without it.
[[nodiscard]] Result<std::vector<quro_core::control::materials::LessonStage>> class_import_stages(
    quro_core::control::Client client, const std::string& tenant, const std::string& course);
// What the class was sent during review went into review: a list that is
// not empty and holds review only.
bool all_in_review(const std::vector<quro_core::control::materials::LessonStage>& stages);
// Every phase of the plan in order: the action, the convergence of both
// sides, the extras and "CLOUD_BOARD_UI_STEP_OK {}"; phase 4 first runs
// the student's rejoin; then the summary lines.
toolkit::Task<Result<void>> board_phases(ClassPair& pair, const BoardPlan& plan);

// --- A presentation's deck (deck_phases.cpp) -------------------------------------------

inline constexpr float kNarrowBy = 200;
// How far each channel of the stroke's pixel may be from the pen colour.
inline constexpr int kColourSlack = 47;
// Strokes on the teacher's board and presses that reached a page on it.
struct InkCount {
  std::uint64_t strokes = 0;
  std::uint64_t presses = 0;
  friend bool operator==(const InkCount&, const InkCount&) = default;
};
std::string ink_count_text(const InkCount& count);
// Both coordinates less than 1 px from the target.
bool pointer_reached(toolkit::Point seen, quro_core::model::XY target);
// A colour seen, each channel within `kColourSlack` of the pen's 0xRRGGBB.
bool colour_near(const std::optional<scene::web::Rgb>& seen, std::uint32_t pen);
// The width less than 1 px from `kNarrowBy` below the one before.
bool narrowed(float before, float after);
// A see-through count taken, and none seen.
bool opaque(const std::optional<std::uint64_t>& see_through);
// Two sides' board windows the same one for one, in order: id and placement
// (position, size and stacking) exactly.
bool layouts_agree(const room::board_check::DisplayList& mine, const room::board_check::DisplayList& theirs);
// The rejoined student's first deck: its page state's "data" is page 3
// without steps, and its page shows the state of the record.
[[nodiscard]] Result<void> deck_restored(const std::vector<nlohmann::ordered_json>& states,
                                         const std::vector<cloud_scene::smoke::Deck>& decks);
// A hover 2 px right of the deck's right edge must reach the window.
toolkit::Task<Result<void>> page_focus_hover(ClassPair& pair);
// The pen over the live page, the deck narrowed from its right edge, and
// with a picture folder the reward and device check the student sees.
toolkit::Task<Result<void>> deck_window_checks(ClassPair& pair, const BoardPlan& plan);
// The rejoined student's deck on page 3, and with a picture folder its picture.
toolkit::Task<Result<void>> rejoined_deck(ClassPair& pair, const BoardPlan& plan);

// --- After a phase (courseware_phases.cpp, board_extras.cpp, student_ink.cpp) -------

// A deck picture of a phase: its name and the side whose room it shows.
struct DeckShot {
  std::string_view name;
  bool teacher = true;
};
// The deck pictures of `phase`, in order; none for a phase without.
std::vector<DeckShot> deck_shots(bool presentation, std::uint64_t phase);
// What follows the courseware phases' convergence: the menu page click
// (61, 65), then with a picture folder the phase's deck pictures.
toolkit::Task<Result<void>> courseware_extras(ClassPair& pair, const BoardPlan& plan, const PhaseState& state);

// The room board checks that follow `phase`, in this order: the paste
// after 52, the layout front after 8, the layout history after 2, the
// material permission and the first minimise after 3 (no web scene), the
// second minimise after 66 of a presentation, the student's step 6 after
// 1, the ink history and the student's ink after 10.
toolkit::Task<Result<void>> phase_extras(ClassPair& pair, const BoardPlan& plan, std::uint64_t phase);

// The summary lines of the board features the environment's list ran, in
// print order; the environment is read again, presence only.
std::vector<std::string_view> summary_lines(const checks::Lookup& lookup);

inline constexpr std::string_view kInkLine =
    "INK_UI_OK immediate=true teacher_student=true ownership=true resize=true revoke=true";
inline constexpr int kInkGrantPolls = 200;
inline constexpr int kInkSyncPolls = 300;
// The teacher's strokes after each student ink phase: its own and the
// student's.
inline constexpr std::size_t kSyncedStrokes = 2;

// Whether a participant record holds "canWriteBoard" as the JSON value true.
bool may_write_board(const nlohmann::ordered_json& record);
// Exactly `kSyncedStrokes` teacher strokes, the student's the same ones
// (ids, attachments, pages, frames compared exactly).
bool ink_synced(const std::vector<cloud_scene::smoke::Stroke>& teacher,
                const std::vector<cloud_scene::smoke::Stroke>& student);
// The teacher grants the student the board, the student draws (11), the
// ink history runs again, the student changes its own stroke (12), each
// reaching the teacher unchanged, and the revocation reaches the student.
toolkit::Task<Result<void>> student_ink(ClassPair& pair);

}  // namespace workspace::product::product_check
