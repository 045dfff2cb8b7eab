// The live pen check of the two-process class: where one side points on the
// board reaches the other while the pointer still moves (the pen, its
// eraser and arrow marks, its leaving), and an eraser the teacher holds down
// cuts a stroke on the student's board before the cut is saved, then both
// keep the two ends. The observer of each pointer step marks "pen-{step}";
// the roles meet through "{name}-{role}" and "erase-seen".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/harness/barrier.h"
#include "kit/result.h"
#include "kit/uuid.h"
#include "model.h"
#include "scene/board/board.h"
#include "scene/board/ink_paint.h"
#include "scene/live/pen_preview.h"
#include "scene/model/document.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::pen_live_check {

using quro_core::kit::Uuid;
using quro_core::scene::pen_preview::RemotePen;

// One step of the pointer walk: who points, where on the board (none takes
// the pointer off it), with which tool.
struct PenStep {
  checks::Role actor = checks::Role::Teacher;
  std::optional<quro_core::model::XY> point;
  quro_core::model::Tool tool = quro_core::model::Tool::Pen;
};
const std::array<PenStep, 9>& steps();

// The label the board shows by a pointer of `actor`: "老师" or "学生".
std::string_view label_of(checks::Role actor);

// Whether the observer sees `step` on its board: without a point, no
// remote pen at all; with one, some accepted packets and exactly one pen,
// the actor's, with the step's marks, within 0.01 board units on each axis.
bool seen(const PenStep& step, std::span<const RemotePen> pens, std::uint64_t packets);

// Whether the actor may place its pointer for `step` with its own record
// `own`: a step with a point needs "canWriteBoard" true.
bool may_act(const PenStep& step, const nlohmann::ordered_json& own);

// The pens as a failure line shows them.
std::string pens_text(std::span<const RemotePen> pens);

// The ids of the document's ink objects, in document order.
std::vector<Uuid> ink_ids(const quro_core::scene::model::Document& document);

// The strokes the trails cut, summed over the trails.
std::size_t cut_strokes(std::span<const scene::ink_paint::RemoteTrail> trails);

// The state of one pointer step between its polls.
struct StepPoll {
  std::size_t index = 0;
  checks::Role role = checks::Role::Student;
  bool acted = false;
  quro_core::kit::MonotonicTime start{};
};

// One poll of a pointer step in the class window: acts once as the actor,
// draws, asserts the call still runs, then answers whether the step is
// done (the actor: the observer's "pen-{step}" is there; the observer: it
// sees the step). The observer stops after 15 s, seen or not.
[[nodiscard]] quro_core::Result<bool> pen_step(toolkit::App& app, toolkit::AnyWindowHandle window,
                                               const toolkit::Entity<RoomView>& room, const checks::Barrier& barrier,
                                               StepPoll& poll);

// The board of the room's classroom.
toolkit::Entity<scene::Board> board_of(toolkit::App& app, toolkit::AnyWindowHandle window,
                                       const toolkit::Entity<RoomView>& room);
// The first ink object's id; none when the board holds no ink.
std::optional<Uuid> stroke_id(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room);
// After a frame: one ink object and the room ready.
bool stroke_ready(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room);
// After a frame: a remote eraser trail cuts some stroke while the document
// still holds the whole `stroke` alone.
bool cut_seen(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
              const Uuid& stroke);
// After a frame: two ink objects, neither `stroke`, and the room ready.
bool ends_ready(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
                const Uuid& stroke);

// The two roles meet at "{name}-teacher" and "{name}-student".
toolkit::Task<quro_core::Result<void>> meet(toolkit::App& app, const checks::Barrier& barrier, std::string name);
// Waits for `holds` every 50 ms, `sentence` after 15 s.
toolkit::Task<quro_core::Result<void>> until(toolkit::App& app, std::string sentence, std::function<bool()> holds);

// Runs the check in the class `window` of `room`; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::pen_live_check
