#include "checks/room/layout_check.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>
#include <variant>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "workspace/cloud_scene/scene_json.h"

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

// "revision[window=scene revision,...] others[...]", the windows by id.
std::string commits_text(const Commits& state) {
  std::string text = std::to_string(state.revision) + "[";
  for (const auto& [id, revision] : state.windows) {
    if (text.back() != '[') text += ",";
    text += id.to_string().substr(0, 8) + "=" + std::to_string(revision);
  }
  text += "] others[";
  for (const std::uint64_t revision : state.others) {
    if (text.back() != '[') text += ",";
    text += std::to_string(revision);
  }
  return text + "]";
}

}  // namespace

Commits commits(const RoomView& teacher, const toolkit::App& app) {
  const auto& scene = teacher.record().cloud.read(app);
  Commits state;
  state.revision = scene.replica.revision;
  for (const auto& [id, material] : scene.replica.confirmed) {
    state.windows[id] = scene_replica::read_revision(material.scene_revision).value_or(0);
  }
  for (const auto& [id, view] : scene.reading.replicas) state.others.push_back(view.committed().revision);
  const auto& scene_record = cloud_scene::scene_json::member(teacher.record().state.scene, "viewport");
  if (const auto viewport = cloud_scene::scene_json::decimal(cloud_scene::scene_json::member(scene_record, "revision"))) {
    state.others.push_back(*viewport);
  }
  return state;
}

std::optional<std::string> stray_commits(const quro_core::kit::Uuid& object, const std::vector<Commits>& steps) {
  if (steps.empty()) return std::nullopt;
  std::set<std::uint64_t> accounted;
  for (std::size_t step = 1; step < steps.size(); ++step) {
    const Commits& start = steps[step - 1];
    const Commits& end = steps[step];
    const auto own = end.windows.find(object);
    const auto was = start.windows.find(object);
    if (own == end.windows.end() || was == start.windows.end() || own->second <= start.revision ||
        own->second > end.revision) {
      return "step " + std::to_string(step) + " did not commit its object: " + commits_text(start) + " -> " +
             commits_text(end);
    }
    if (end.windows.size() != start.windows.size()) {
      return "step " + std::to_string(step) + " added or removed a window: " + commits_text(start) + " -> " +
             commits_text(end);
    }
    for (const auto& [id, revision] : end.windows) {
      const auto before = start.windows.find(id);
      if (id != object && (before == start.windows.end() || before->second != revision)) {
        return "step " + std::to_string(step) + " committed another window: " + commits_text(start) + " -> " +
               commits_text(end);
      }
    }
    accounted.insert(own->second);
    accounted.insert(end.others.begin(), end.others.end());
  }
  std::string stray;
  for (std::uint64_t revision = steps.front().revision + 1; revision <= steps.back().revision; ++revision) {
    if (!accounted.contains(revision)) stray += " " + std::to_string(revision);
  }
  if (stray.empty()) return std::nullopt;
  std::string states;
  for (const Commits& state : steps) states += " " + commits_text(state);
  return "revisions that are no step's own commit nor another record's write:" + stray + "; states:" + states;
}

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
  // The object the steps move: the one below, brought to the front, then
  // the undo and redo of that.
  const auto object = std::ranges::find_if(before.list, [](const scene_replica::Window& entry) {
    return std::holds_alternative<scene_replica::Asset>(entry.resource);
  })->id;
  // The document's revision counts every write, also those the teacher's
  // client makes on its own timers meanwhile (a PDF view's lease renewal):
  // what each step left shows which revisions were the object's commits.
  std::vector<Commits> steps{board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return commits(teacher.read(inner), inner);
  })};
  for (const std::uint32_t code : {36u, 33u, 34u, 33u}) {
    CHECK_AWAIT(perform(app, window, teacher, student, code));
    steps.push_back(board_check::in_window(sides, app, [&](toolkit::App& inner) {
      return commits(teacher.read(inner), inner);
    }));
  }
  // A view write whose revision the steps saw may not have answered yet:
  // once none is on its way, its record's revision is known too.
  std::function<bool(toolkit::App&)> answered = [sides](toolkit::App& inner) {
    draw(sides, inner);
    return board_check::in_window(sides, inner, [&](toolkit::App& again) {
      return !sides.teacher.read(again).record().cloud.read(again).reading.in_flight;
    });
  };
  CHECK_AWAIT(board_check::settle(sides, kStepLimitSeconds, std::move(answered), "a PDF view write did not answer"));
  const auto later = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return commits(teacher.read(inner), inner).others;
  });
  steps.back().others.insert(steps.back().others.end(), later.begin(), later.end());
  const auto after = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return snapshot(teacher.read(inner), inner);
  });
  const auto stray = stray_commits(object, steps);
  if (stray) {
    std::fprintf(stderr, "layout front commits: %s\n", stray->c_str());
  } else if (steps.back().revision != steps.front().revision + 4) {
    std::string states;
    for (const Commits& state : steps) states += " " + commits_text(state);
    std::fprintf(stderr, "layout front commits: four, beside other records' writes:%s\n", states.c_str());
  }
  checks::expect_eq("z-order did not restore both objects exactly", after.list, before.list);
  checks::expect_eq("one front/undo/redo emitted multiple object commits", stray.has_value(), false);
  checks::say("LAYOUT_FRONT_UI_OK two_objects=true one_commit=true unchanged_neighbour=true repeat_undo_redo=true");
  co_return quro_core::ok();
}

}  // namespace workspace::room::layout_check
