// The raise check of the two-process class: a material window the teacher
// presses or drags comes to the front on both sides, and a press by the
// student, who has no board rights, leaves the order as it was. The roles
// meet after each step through "raise-{step}-{role}".
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "checks/harness/barrier.h"
#include "kit/result.h"
#include "kit/uuid.h"
#include "model.h"
#include "scene/model/document.h"
#include "toolkit/toolkit.h"
#include "workspace/room/room_view.h"

namespace workspace::room::raise_check {

using quro_core::kit::Uuid;

struct RaiseStep {
  std::string_view name;
  Uuid target;
  checks::Role acting = checks::Role::Teacher;
  Uuid on_top;
};

// The four steps over the two windows, lower and upper in the board's
// z-order.
std::vector<RaiseStep> steps(const Uuid& lower, const Uuid& upper);

// The board's material objects, bottom first; text and ink are left out.
std::vector<Uuid> material_order(const quro_core::scene::model::Document& document);

// Whether a step's order holds: `expected` on top, and, when the student
// acted, for more than 1.5 s, so that its press had time to change it.
bool order_holds(const std::vector<Uuid>& order, const Uuid& expected, checks::Role acting,
                 std::chrono::nanoseconds since_start);

// A press with the select tool at the board point `point` on the room's
// board, finished at once: the board raises a material it may move.
void press(RoomView& view, toolkit::App& app, quro_core::model::XY point);

// Runs the check in the class `window` of `room`; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::raise_check
