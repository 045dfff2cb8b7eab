/*
 * Grants and revokes the "operation" right on two room views held in one window and stops at the
 * first thing that differs from what is expected. run sets the order: read the student's id,
 * grant, settle, snapshot, student steps, second snapshot, revoke, inspect the student. A change
 * made in one view may take time to reach the other, so settle follows the grant, the revocation
 * and each step between the snapshots. It polls not_converged, whose latest finding is kept in a
 * shared string and added to the timeout's message.
 */
#include "checks/room/material_permission_check.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json_access.h"
#include "widgets/icons.h"

namespace workspace::room::material_permission_check {

using board_check::board_of;
using board_check::display_list;
using quro_core::kit::json_access::member_or_null;

namespace {

constexpr std::int64_t kSettleLimitSeconds = 15;
// Each board holds a playing video within 0.35 s of the shared clock and a
// paused one within 0.08 s, so two boards in step can stand up to twice
// that apart: on a loaded machine the teacher's player runs ahead of the
// clock by the time its intent took to commit while the student's lags it.
// A student that does not follow drifts by far more.
constexpr double kPlayingApart = 0.7;
constexpr double kPausedApart = 0.35;

void draw(const board_check::Sides& sides, toolkit::App& app) {
  if (!checks::frame(app, sides.window)) checks::stop("window not found");
}

// Keeps a missing notice and a notice without icons apart in a failure: nullopt gives None, an
// empty list Some([]), one icon Some(["pen"]).
std::string notice_text(const std::optional<std::vector<std::string>>& ids) {
  if (!ids) return "None";
  std::string text = "Some([";
  for (std::size_t i = 0; i < ids->size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + (*ids)[i] + "\"";
  }
  return text + "])";
}

void expect_notice(const RoomView& student, const toolkit::App& app, std::string_view id, std::string_view message) {
  const auto seen = notice_ids(student, app);
  const std::optional<std::vector<std::string>> wanted{std::vector<std::string>{std::string(id)}};
  if (seen != wanted) checks::stop(checks::comparison_failure("==", message, notice_text(seen), notice_text(wanted)));
}

void grant(const Room& teacher, toolkit::App& app, const nlohmann::ordered_json& id, bool on) {
  teacher.update(app, [&](RoomView& view, RoomView::Context& cx) { view.set_permission(id, "operation", on, cx); });
}

void step(const Room& room, toolkit::App& app, std::uint32_t code) {
  room.update(app, [&](RoomView& view, RoomView::Context& cx) { view.smoke_step(code, cx); });
}

// The revoked student holds the select tool, no writing tools, a locked
// selection and the lock notice.
void expect_revoked(const RoomView& student, const toolkit::App& app) {
  const scene::Board& board = board_of(student, app);
  if (board.tools_enabled || board.model.tool() != quro_core::model::Tool::Select) {
    checks::stop("a revoked student keeps a writing tool");
  }
  // The targeted object goes first, the front of the selection is the fallback. With neither, the
  // check stops as well, so the student must still hold a selection after the revocation.
  std::optional<quro_core::kit::Uuid> selected = board.model.target();
  if (!selected && !board.model.selection().empty()) selected = board.model.selection().front();
  if (!selected || !board.object_locked(*selected)) checks::stop("a revoked student's selection is still editable");
  expect_notice(student, app, "lock", "a revoked student sees the notice");
}

}  // namespace

nlohmann::ordered_json participant_id(const RoomView& student) { return member_or_null(student.record().state.participant, "id"); }

bool writing_tools(const RoomView& student, const toolkit::App& app) { return board_of(student, app).tools_enabled; }

std::optional<std::vector<std::string>> notice_ids(const RoomView& student, const toolkit::App& app) {
  const auto& notices = student.record().classroom.read(app).notices;
  if (!notices) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& notice : *notices) {
    std::string_view file = ui::icon_file(notice.icon);
    if (file.ends_with(".svg")) file.remove_suffix(4);
    ids.emplace_back(file);
  }
  return ids;
}

board_check::Snapshot snapshot(const RoomView& teacher, const toolkit::App& app) {
  return board_check::snapshot(teacher, app);
}

bool has_rights(const nlohmann::ordered_json& record, bool expected) {
  for (const char* key : {"canWriteBoard", "canEditMaterials"}) {
    // A missing or non-boolean member is a mismatch for either value of expected, so a revocation
    // is met by two explicit false entries and not by an empty record.
    const auto& value = member_or_null(record, key);
    if (!value.is_boolean() || value.get<bool>() != expected) return false;
  }
  return true;
}

std::optional<std::string> videos_apart(const VideoStates& teacher, const VideoStates& student) {
  // Ids are unique in a map, so equal sizes plus finding each teacher's id on the student's side
  // prove that both hold the same videos; no second pass from the student's side is needed.
  if (teacher.size() != student.size()) return fmt::format("videos teacher={} student={}", teacher.size(), student.size());
  for (const auto& [id, mine] : teacher) {
    const auto theirs = student.find(id);
    if (theirs == student.end()) return "a teacher's video missing on the student's side";
    const scene::video::State& other = theirs->second;
    // The limit follows mine.playing, which equals other.playing by the time it is read. Teacher
    // 10.0 s and student 10.5 s pass while playing (0.5 < 0.7) but are apart when paused (0.5 >
    // 0.35). The negated less-than also makes a NaN position count as apart.
    if (mine.playing != other.playing || mine.seeking || other.seeking ||
        !(std::abs(mine.position - other.position) < (mine.playing ? kPlayingApart : kPausedApart))) {
      return fmt::format("video teacher={:.2f}s playing={} seeking={} student={:.2f}s playing={} seeking={}", mine.position,
                         mine.playing, mine.seeking, other.position, other.playing, other.seeking);
    }
  }
  return std::nullopt;
}

std::optional<std::string> not_converged(const board_check::Sides& sides, toolkit::App& app, bool expected) {
  draw(sides, app);
  return board_check::in_window(sides, app, [&](toolkit::App& inner) -> std::optional<std::string> {
    if (!has_rights(sides.student.read(inner).record().state.participant, expected)) return "the student's rights";
    // Readiness is tested before the lists and videos are compared, so a report of "the display
    // lists" means that the rights and both rooms had passed in that poll.
    if (!board_check::ready(sides.teacher, inner)) return "the teacher's room not ready";
    if (!board_check::ready(sides.student, inner)) return "the student's room not ready";
    const RoomView& teacher = sides.teacher.read(inner);
    const RoomView& student = sides.student.read(inner);
    if (display_list(teacher, inner) != display_list(student, inner)) return "the display lists";
    return videos_apart(teacher.smoke_video_states(inner), student.smoke_video_states(inner));
  });
}

namespace {

// The settle's failure followed by what its last poll found apart.
toolkit::Task<quro_core::Result<void>> saying_what_was_apart(toolkit::Task<quro_core::Result<void>> settling,
                                                              std::shared_ptr<const std::string> apart) {
  // apart is read after the await, when polling has ended, so it holds the last poll's words. An
  // error other than kNotConverged goes through unchanged.
  auto settled = co_await std::move(settling);
  if (!settled && settled.error() == kNotConverged) co_return quro_core::fail(fmt::format("{}: {}", kNotConverged, *apart));
  co_return settled;
}

}  // namespace

toolkit::Task<quro_core::Result<void>> settle(board_check::Sides sides, bool expected) {
  // settle is no coroutine and may return before the polling is done, so the string is shared: the
  // poll writes it and saying_what_was_apart reads it, with no tie to this frame.
  auto apart = std::make_shared<std::string>();
  auto poll = [sides, expected, apart](toolkit::App& app) {
    auto found = not_converged(sides, app, expected);
    *apart = found.value_or("");
    return !found;
  };
  return saying_what_was_apart(board_check::settle(sides, kSettleLimitSeconds, std::move(poll), std::string(kNotConverged)),
                               apart);
}

std::vector<std::uint32_t> student_steps(bool video_scene) {
  if (video_scene) return {41, 13, 14, 15};
  return {41};
}

toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student) {
  const board_check::Sides sides{&app, window, teacher, student, {}};
  const auto id = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return participant_id(student.read(inner));
  });
  board_check::in_window(sides, app, [&](toolkit::App& inner) { grant(teacher, inner, id, true); });
  CHECK_AWAIT(settle(sides, true));
  board_check::in_window(sides, app, [&](toolkit::App& inner) {
    if (!writing_tools(student.read(inner), inner)) checks::stop("a granted student has the writing tools");
    expect_notice(student.read(inner), inner, "pen", "a granted student sees the notice");
  });

  // Taken from the teacher's view once the grant has settled, so whatever the student's steps
  // change in the teacher's layout shows as a difference to the second snapshot.
  const auto before = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return snapshot(teacher.read(inner), inner);
  });
  // The variable's presence decides, not its content: set to 0 it still adds 13, 14 and 15.
  for (const std::uint32_t code : student_steps(std::getenv("KELU_VIDEO_SCENE_TEST") != nullptr)) {
    board_check::in_window(sides, app, [&](toolkit::App& inner) { step(student, inner, code); });
    // Keeps one step's effects from mixing with the next and requires both sides to agree again. A
    // change that reached both sides alike would pass here; the comparison of the snapshots is
    // what catches it.
    CHECK_AWAIT(settle(sides, true));
  }
  const auto after = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return snapshot(teacher.read(inner), inner);
  });
  checks::expect_eq("an authorized student changed the layout", after.list, before.list);

  board_check::in_window(sides, app, [&](toolkit::App& inner) { grant(teacher, inner, id, false); });
  // Waits for both rights to read false, so step 6 meets a student that already knows of the
  // revocation. No settle follows that step: what expect_revoked asks for has to hold as soon as
  // it returns.
  CHECK_AWAIT(settle(sides, false));
  board_check::in_window(sides, app, [&](toolkit::App& inner) { step(student, inner, 6); });
  board_check::in_window(sides, app, [&](toolkit::App& inner) { expect_revoked(student.read(inner), inner); });
  checks::say(
      "MATERIAL_PERMISSION_UI_OK authorized_drag=false authorized_resize=false authorized_close=false "
      "shared_state=true revoked_tools=false permit_notice=true");
  co_return quro_core::ok();
}

}  // namespace workspace::room::material_permission_check
