/*
 * Drives a minimise and a restore through two room views in one window and judges them by what
 * both boards show. run picks the material and its flags, starts its video if it has one, then
 * follows the actions with a settle on a predicate: playing, hidden, restored. settle polls until
 * the two rooms agree and the predicate holds on both boards, while direct expectations between
 * the waits cover what must happen at once or not at all. The placement is read before the first
 * action, because the last step compares against it.
 */
#include "checks/room/minimize_check.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "checks/harness/format.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json_access.h"

namespace workspace::room::minimize_check {

using namespace std::chrono_literals;
using board_check::board_of;
using board_check::display_list;
using quro_core::kit::json_access::member_or_null;
namespace scene_replica = board_check::scene_replica;

namespace {

constexpr std::int64_t kSettleLimitSeconds = 20;

// The board lists exactly the material as minimised, else the equality stop.
void expect_only_minimized(const scene::Board& board, const Uuid& material, std::string_view message) {
  // The whole list is compared, so a second minimised window stops the check just as a missing one
  // does.
  const std::vector<Uuid> wanted{material};
  const auto& seen = board.model.doc.minimized;
  if (seen != wanted) {
    checks::stop(checks::comparison_failure("==", message, board_check::ids_text(seen), board_check::ids_text(wanted)));
  }
}

// Teacher and student go through this same call, so student_restore tests what the scene does with
// the request and not a different entry point.
void minimize_on(const Room& room, toolkit::App& app, const Uuid& material, bool minimized) {
  room.update(app, [&](RoomView& view, RoomView::Context&) {
    view.record().cloud.update(app, [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& cx) {
      scene.minimize(material, minimized, cx);
    });
  });
}

std::string flag(bool value) { return value ? "true" : "false"; }

std::string floats_text(const std::vector<float>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += checks::number_text(values[i]);
  }
  return text + "]";
}

}  // namespace

Material first_material(const RoomView& teacher, const toolkit::App& app) {
  // The first file in list order wins. Nothing is returned after the loop, so this relies on
  // checks::stop not coming back.
  for (const auto& window : display_list(teacher, app)) {
    if (std::holds_alternative<scene_replica::Asset>(window.resource)) return {window.id, window.placement};
  }
  checks::stop(kNoMaterial);
}

bool has_video(const RoomView& teacher, const toolkit::App& app, const Uuid& material) {
  return board_of(teacher, app).video_state(material).has_value();
}

bool has_courseware(const RoomView& teacher, const toolkit::App& app, const Uuid& material) {
  const auto& webs = board_of(teacher, app).webs;
  const auto found = webs.find(material);
  return found != webs.end() && found->second.courseware();
}

void play(const RoomView& teacher, toolkit::App& app, const Uuid& material) {
  board_check::board_entity(teacher, app).update(app, [&](scene::Board& board, toolkit::Context<scene::Board>& cx) {
    board.video_action(material, 1, 0.0, cx);
  });
}

// The expectation follows the call with no draw or wait between them, so it passes only when the
// teacher's own board changes without the room's answer.
void teacher_minimize(const Room& teacher, toolkit::App& app, const Uuid& material) {
  minimize_on(teacher, app, material, true);
  expect_only_minimized(board_of(teacher.read(app), app), material, "minimizing waited for the room");
}

// The room keeps its shared materials, with their playback, in its scene.
nlohmann::ordered_json room_materials(const RoomView& teacher) { return member_or_null(teacher.record().state.scene, "materials"); }

// One entry has to match on both id and playback, so a paused entry of another material does not
// count. An empty list gives false.
bool paused_in_room(const nlohmann::ordered_json& materials, const Uuid& material) {
  const std::string id = material.to_string();
  return std::ranges::any_of(materials, [&](const nlohmann::ordered_json& entry) {
    return quro_core::kit::json_access::text_member_is(entry, "id", id) &&
           quro_core::kit::json_access::boolean_member(member_or_null(entry, "playback"), "playing") == false;
  });
}

// Has to run between teacher_minimize and teacher_restore: the list is expected to still hold the
// material, which shows that the student's request had no effect on its own board.
void student_restore(const Room& student, toolkit::App& app, const Uuid& material) {
  minimize_on(student, app, material, false);
  expect_only_minimized(board_of(student.read(app), app), material, "a student restored a window");
}

// Nothing is expected at once here; the settle on restored that follows in run judges both boards.
void teacher_restore(const Room& teacher, toolkit::App& app, const Uuid& material) {
  minimize_on(teacher, app, material, false);
}

scene_replica::Placement restored_placement(const RoomView& teacher, const toolkit::App& app, const Uuid& material) {
  for (const auto& window : display_list(teacher, app)) {
    if (window.id == material) return window.placement;
  }
  checks::stop("the material " + material.to_string() + " is missing from the display list");
}

// There is no tolerance: a window that comes back a fraction of a unit off counts as moved.
bool in_place(const scene_replica::Placement& now, const scene_replica::Placement& initial) {
  return now.x == initial.x && now.y == initial.y && now.width == initial.width && now.height == initial.height;
}

// A material without a shared video state counts as not playing.
bool video_playing(const scene::Board& board, const Uuid& material) {
  const auto states = board.shared_video_states();
  const auto found = states.find(material);
  return found != states.end() && found->second.playing;
}

// Minimising keeps the object in the document but takes its frame away, so a missing object fails
// here just as one that still has a frame does. The video and courseware tests apply only when the
// flags say the material has them.
bool hidden(const scene::Board& board, const Uuid& material, Flags flags) {
  const auto& doc = board.model.doc;
  if (doc.minimized != std::vector<Uuid>{material}) return false;
  const auto* object = doc.get(material);
  if (object == nullptr || doc.frame(*object)) return false;
  // Whatever is attached to the material must lose its frame with it, or it would stay on the
  // board after its window went. Objects with another parent are passed over.
  for (const auto& attached : doc.objects) {
    if (attached.attachment && attached.attachment->parent == material && doc.frame(attached)) return false;
  }
  if (flags.video && video_playing(board, material)) return false;
  if (flags.courseware && !board.courseware_hushed(material)) return false;
  return true;
}

// The minimised list must be empty, not merely free of this material. Courseware must also be
// unmuted again, and a board that holds no web view for it passes.
bool restored(const scene::Board& board, const Uuid& material, Flags flags) {
  if (!board.model.doc.minimized.empty()) return false;
  if (!flags.courseware) return true;
  const auto found = board.webs.find(material);
  return found == board.webs.end() || !found->second.muted;
}

bool poll(const board_check::Sides& sides, toolkit::App& app, const Predicate& predicate, std::string* waiting) {
  // Always answers false, so a failed test can record its reason and end the poll in one return.
  const auto wait_for = [waiting](const char* what) {
    if (waiting != nullptr) *waiting = what;
    return false;
  };
  board_check::show_and_draw(sides, sides.student, app);
  board_check::show_and_draw(sides, sides.teacher, app);
  return board_check::in_window(sides, app, [&](toolkit::App& inner) {
    // Readiness is tested before any comparison, because two rooms that have not loaded yet could
    // agree on empty lists, and restored accepts an empty minimised list.
    if (!board_check::ready(sides.teacher, inner) || !board_check::ready(sides.student, inner)) {
      return wait_for("a room not ready");
    }
    const RoomView& teacher = sides.teacher.read(inner);
    const RoomView& student = sides.student.read(inner);
    if (display_list(teacher, inner) != display_list(student, inner)) return wait_for("display lists that differ");
    const scene::Board& teacher_board = board_of(teacher, inner);
    const scene::Board& student_board = board_of(student, inner);
    if (teacher_board.model.doc.minimized != student_board.model.doc.minimized) {
      return wait_for("minimised lists that differ");
    }
    if (!predicate(teacher_board)) return wait_for("the teacher's board not there yet");
    if (!predicate(student_board)) return wait_for("the student's board not there yet");
    return true;
  });
}

toolkit::Task<quro_core::Result<void>> settle(board_check::Sides sides, Predicate predicate) {
  // The sentence is fixed, so what the last poll still waited for goes to
  // stderr: a failure under load otherwise leaves nothing to go on.
  auto waiting = std::make_shared<std::string>();
  // The probe is moved into board_check::settle, so the text is shared between it and this
  // coroutine and can still be read after the wait has ended.
  std::function<bool(toolkit::App&)> probe = [sides, predicate = std::move(predicate), waiting](toolkit::App& app) {
    return poll(sides, app, predicate, waiting.get());
  };
  auto settled = co_await board_check::settle(sides, kSettleLimitSeconds, std::move(probe), std::string(kNotConverged));
  if (!settled) std::fprintf(stderr, "minimize: the last poll found %s\n", waiting->c_str());
  co_return settled;
}

toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher,
                                           Room student, Show show) {
  const board_check::Sides sides{&app, window, teacher, student, std::move(show)};
  // The flags are read once, before any change, so a player or web view that goes away with the
  // minimise cannot switch off its own test.
  const auto [material, flags] = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    const RoomView& view = teacher.read(inner);
    const Material picked = first_material(view, inner);
    return std::pair{picked, Flags{has_video(view, inner, picked.id), has_courseware(view, inner, picked.id)}};
  });
  const Uuid id = material.id;

  // The video must be seen playing on both boards first; otherwise hidden would find it stopped
  // without the minimise having done anything.
  if (flags.video) {
    board_check::in_window(sides, app, [&](toolkit::App& inner) { play(teacher.read(inner), inner, id); });
    const Predicate playing = [id](const scene::Board& board) { return video_playing(board, id); };
    CHECK_AWAIT(settle(sides, playing));
  }
  board_check::in_window(sides, app, [&](toolkit::App& inner) { teacher_minimize(teacher, inner, id); });
  const Predicate gone = [id, flags](const scene::Board& board) { return hidden(board, id, flags); };
  CHECK_AWAIT(settle(sides, gone));
  // The boards have settled by now, so this asks the room's own scene whether it recorded the
  // pause. room_materials gives null when there is no list, hence the array test before the
  // search.
  if (flags.video) {
    const auto materials = board_check::in_window(sides, app, [&](toolkit::App& inner) {
      return room_materials(teacher.read(inner));
    });
    if (!materials.is_array()) checks::stop("the room's materials are not a list: " + materials.dump());
    if (!paused_in_room(materials, id)) checks::stop(kStillPlaying);
  }
  board_check::in_window(sides, app, [&](toolkit::App& inner) { student_restore(student, inner, id); });
  board_check::in_window(sides, app, [&](toolkit::App& inner) { teacher_restore(teacher, inner, id); });
  const Predicate back = [id, flags](const scene::Board& board) { return restored(board, id, flags); };
  CHECK_AWAIT(settle(sides, back));

  // Read only after the boards have settled on the restore, since a minimised window's placement
  // would say nothing about where it came back.
  const auto now = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return restored_placement(teacher.read(inner), inner, id);
  });
  if (!in_place(now, material.placement)) {
    const auto& was = material.placement;
    checks::stop(checks::comparison_failure("==", "the window came back elsewhere",
                                            floats_text({now.x, now.y, now.width, now.height}),
                                            floats_text({was.x, was.y, was.width, was.height})));
  }
  // A false for video_paused or courseware_silent means that the material had none and the test
  // was skipped; a failed test ends the run before this line.
  checks::say("MINIMIZE_UI_OK teacher=true student_sees=true hidden=true ink_hidden=true video_paused=" +
              flag(flags.video) + " courseware_silent=" + flag(flags.courseware) +
              " student_restore=false restored_in_place=true");
  co_return quro_core::ok();
}

}  // namespace workspace::room::minimize_check
