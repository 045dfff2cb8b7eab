#include "checks/room/layout_check.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <variant>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"

namespace workspace::room::layout_check {

using board_check::display_list;
namespace scene_replica = board_check::scene_replica;

namespace {

constexpr std::int64_t kStepLimitSeconds = 15;

board_check::Sides sides_of(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher, Room student) {
  return {&app, window, std::move(teacher), std::move(student), {}};
}

void draw(const board_check::Sides& sides, toolkit::App& app) {
  if (!checks::frame(app, sides.window)) checks::stop("window not found");
}

// "revision[window=its scene revision,...]", the windows by id.
std::string scene_revisions(const RoomView& room, const toolkit::App& app) {
  const auto& replica = room.cloud.read(app).replica;
  std::string text = std::to_string(replica.revision) + "[";
  for (const auto& [id, material] : replica.confirmed) {
    if (text.back() != '[') text += ",";
    text += id.to_string().substr(0, 8) + "=" + material.scene_revision;
  }
  return text + "]";
}

}  // namespace

board_check::Snapshot snapshot(const RoomView& teacher, const toolkit::App& app) {
  return board_check::snapshot(teacher, app);
}

board_check::DisplayList projection(const RoomView& teacher, const toolkit::App& app) { return display_list(teacher, app); }

bool converged(const board_check::Sides& sides, toolkit::App& app, std::uint64_t before) {
  draw(sides, app);
  return board_check::in_window(sides, app, [&](toolkit::App& inner) {
    const RoomView& teacher = sides.teacher.read(inner);
    const RoomView& student = sides.student.read(inner);
    const std::uint64_t revision = board_check::revision(teacher, inner);
    if (revision != board_check::revision(student, inner) || revision <= before) return false;
    if (display_list(teacher, inner) != display_list(student, inner)) return false;
    return board_check::ready(sides.teacher, inner) && board_check::ready(sides.student, inner);
  });
}

std::string not_converged(std::uint32_t code) {
  return "layout history step " + std::to_string(code) + " did not converge";
}

toolkit::Task<quro_core::Result<void>> perform(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                               Room student, std::uint32_t code) {
  const board_check::Sides sides = sides_of(app, window, teacher, student);
  const auto before = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return snapshot(teacher.read(inner), inner);
  });
  board_check::in_window(sides, app, [&](toolkit::App& inner) {
    teacher.update(inner, [&](RoomView& view, RoomView::Context& cx) { view.smoke_step(code, cx); });
  });
  std::function<bool(toolkit::App&)> probe = [sides, revision = before.revision](toolkit::App& inner) {
    return converged(sides, inner, revision);
  };
  CHECK_AWAIT(board_check::settle(sides, kStepLimitSeconds, std::move(probe), not_converged(code)));
  const auto after = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return projection(teacher.read(inner), inner);
  });
  checks::expect_ne("history did not change geometry/order", after, before.list);
  co_return quro_core::ok();
}

toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student) {
  const board_check::Sides sides = sides_of(app, window, teacher, student);
  const auto before = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return projection(teacher.read(inner), inner);
  });
  for (const std::uint32_t code : {33u, 34u, 3u, 33u, 34u, 33u}) {
    CHECK_AWAIT(perform(app, window, teacher, student, code));
  }
  const auto after = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return projection(teacher.read(inner), inner);
  });
  checks::expect_eq("undo/redo roundtrip drifted or changed object identity", after, before);
  checks::say("LAYOUT_HISTORY_UI_OK board_event=true move=true resize=true repeat_undo_redo=true peer_converged=true");
  co_return quro_core::ok();
}

toolkit::Task<quro_core::Result<void>> front(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                             Room student) {
  const board_check::Sides sides = sides_of(app, window, teacher, student);
  const auto before = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return snapshot(teacher.read(inner), inner);
  });
  const auto files = std::ranges::count_if(before.list, [](const scene_replica::Window& entry) {
    return std::holds_alternative<scene_replica::Asset>(entry.resource);
  });
  if (files != 2) {
    checks::stop("assertion `left == right` failed\n  left: " + std::to_string(files) + "\n right: 2");
  }
  // What each step left, told on stderr when the count is off: a commit
  // that was not the steps' own shows where it came in.
  std::string steps = std::to_string(before.revision);
  for (const std::uint32_t code : {36u, 33u, 34u, 33u}) {
    CHECK_AWAIT(perform(app, window, teacher, student, code));
    steps += " " + std::to_string(code) + ":" + board_check::in_window(sides, app, [&](toolkit::App& inner) {
      return scene_revisions(teacher.read(inner), inner);
    });
  }
  const auto after = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return snapshot(teacher.read(inner), inner);
  });
  if (after.revision != before.revision + 4) std::fprintf(stderr, "layout front commits: %s\n", steps.c_str());
  checks::expect_eq("z-order did not restore both objects exactly", after.list, before.list);
  checks::expect_eq("one front/undo/redo emitted multiple object commits", after.revision, before.revision + 4);
  checks::say("LAYOUT_FRONT_UI_OK two_objects=true one_commit=true unchanged_neighbour=true repeat_undo_redo=true");
  co_return quro_core::ok();
}

}  // namespace workspace::room::layout_check
