// The material permission check on a teacher's and a student's room view of
// one class: the teacher's "operation" grant reaches the student (its own
// record, the writing tools, the "pen" notice), the granted student still
// cannot arrange the teacher's materials while its playback keeps both
// rooms in step, and the revocation leaves it with the select tool, its
// selection locked and the "lock" notice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/room/board_check.h"
#include "scene/video/state.h"

namespace workspace::room::material_permission_check {

using board_check::Room;
using VideoStates = std::unordered_map<quro_core::kit::Uuid, scene::video::State, quro_core::scene::model::UuidHash>;

// A copy of the "id" of the student's own participant record (null without one).
nlohmann::ordered_json participant_id(const RoomView& student);
// The student's board offers its writing tools.
bool writing_tools(const RoomView& student, const toolkit::App& app);
// The icon names of the student's permission notice; none without a notice.
std::optional<std::vector<std::string>> notice_ids(const RoomView& student, const toolkit::App& app);
board_check::Snapshot snapshot(const RoomView& teacher, const toolkit::App& app);

// The record holds "canWriteBoard" and "canEditMaterials" as booleans both
// equal to `expected`.
bool has_rights(const nlohmann::ordered_json& record, bool expected);
// As many videos on both sides, each of the teacher's on the student's side
// too, neither seeking, playing alike, positions less than 0.7 s apart while
// playing (each side's own hold on the shared clock, twice) and 0.35 s while
// paused; otherwise what was apart.
std::optional<std::string> videos_apart(const VideoStates& teacher, const VideoStates& student);
// One poll of the settle: the window drawn, then the student's rights, both
// rooms ready, equal display lists, videos in step. Nothing when converged,
// else which of them is still apart.
std::optional<std::string> not_converged(const board_check::Sides& sides, toolkit::App& app, bool expected);
// Polls every 50 ms; "material permission or student edit did not
// converge" after 15 s, followed by what the last poll found apart, so
// that a failure on a busy machine says which side lagged.
toolkit::Task<quro_core::Result<void>> settle(board_check::Sides sides, bool expected);

// The student's check steps between the snapshots: 41, and with a video
// scene 13, 14 and 15 after it.
std::vector<std::uint32_t> student_steps(bool video_scene);

// The whole check; prints "MATERIAL_PERMISSION_UI_OK …" when it passed.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student);

inline constexpr std::string_view kNotConverged = "material permission or student edit did not converge";

}  // namespace workspace::room::material_permission_check
