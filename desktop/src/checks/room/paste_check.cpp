/*
 * Pastes a screenshot, a text and a copied file on the teacher's board, follows each to the
 * student's side, then removes all three. steps measures progress by the number of materials,
 * which settled gives only while both sides match. Each paste uses whatever was last put on the
 * clipboard and the place where the pointer is held, so filling the clipboard, pasting and testing
 * the placement must stay in that order. run saves the clipboard before steps overwrites it and
 * puts it back when a step fails.
 */
#include "checks/room/paste_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <variant>

#include "checks/classroom/paste_check.h"
#include "checks/harness/format.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/room/text_check.h"
#include "kit/text.h"
#include "scene/web/picture.h"
#include "workspace/cloud_scene/drop_box.h"
#include "workspace/paste/paste.h"

namespace workspace::room::paste_check {

using namespace std::chrono_literals;
using quro_core::fail;
using quro_core::Result;
namespace scene_replica = board_check::scene_replica;

namespace {

// Both points count from the board's top left corner: paste adds the board's origin to hold the
// pointer there, and under turns the same point into board coordinates for the placement test.
constexpr toolkit::Point kTextPointer{300, 220};
constexpr toolkit::Point kFilePointer{560, 24};
constexpr std::string_view kPictureName = "粘贴图片 ";

std::string xy_text(model::XY point) {
  return "XY { x: " + checks::number_text(point.x) + ", y: " + checks::number_text(point.y) + " }";
}

std::string placement_text(const scene_replica::Placement& placement) {
  return "Placement { x: " + checks::number_text(placement.x) + ", y: " + checks::number_text(placement.y) +
         ", width: " + checks::number_text(placement.width) + ", height: " + checks::number_text(placement.height) +
         ", z_index: " + std::to_string(placement.z_index) + " }";
}

std::string frame_text(const model::Frame& frame) {
  return "Frame { position: " + xy_text(frame.position) + ", size: " + xy_text(frame.size) + " }";
}

// Allows less than one board unit on each axis, which absorbs rounding: 10 and 10.9 are near, 10
// and 11 are not.
bool near(model::XY a, model::XY b) { return std::fabs(a.x - b.x) < 1 && std::fabs(a.y - b.y) < 1; }

// The entry with the greatest zIndex, the last of equals.
std::optional<scene_replica::Window> top_entry(const board_check::DisplayList& list) {
  std::optional<scene_replica::Window> top;
  for (const auto& entry : list) {
    if (!top || entry.placement.z_index >= top->placement.z_index) top = entry;
  }
  return top;
}

// Gathers all that the two sides have to agree on, so agreed_files can compare them without going
// back to the rooms.
Side side_of(const RoomView& room, const toolkit::App& app) {
  const auto& scene = room.record().cloud.read(app);
  return {scene.replica.revision, scene.replica.projection(), scene.smoke_files(), texts(room, app)};
}

// The test's condition shown first, the student after the teacher.
bool count_is(const board_check::Sides& sides, toolkit::App& app, std::uint64_t expected) {
  show(sides, sides.teacher, app);
  show(sides, sides.student, app);
  // An empty answer equals no number, so the wait goes on while the sides still differ.
  return settled(sides.teacher, sides.student, app) == expected;
}

// The fixture path, or the reason there is none.
Result<std::filesystem::path> fixture() {
  const char* value = std::getenv("KELU_MATERIAL_FIXTURE");
  if (value == nullptr) return fail(std::string("material fixture: KELU_MATERIAL_FIXTURE is not set"));
  if (!quro_core::kit::is_valid_utf8(value)) {
    return fail(std::string("material fixture: KELU_MATERIAL_FIXTURE is not valid Unicode"));
  }
  return std::filesystem::path(value);
}

// The steps from the settle to the removal; on failure the caller cleans up.
toolkit::Task<Result<void>> steps(const board_check::Sides& sides, const std::filesystem::path& file,
                                  const std::optional<toolkit::ClipboardItem>& saved) {
  // The parameters are references; they stay valid because run keeps all three in its own frame
  // until this task has ended.
  toolkit::App& app = *sides.app;
  const Room& teacher = sides.teacher;
  const Room& student = sides.student;
  std::vector<Uuid> pasted;
  // The number of materials both sides agree on before the first paste. Every later wait is stated
  // from it: with n = 3 they look for 4 after the screenshot, still 4 after the text, 5 after the
  // file and 3 after the removal.
  std::uint64_t n = 0;
  CHECK_AWAIT(paste::check::until(app, sides.window, "the board did not settle before pasting", 30,
                                  [&](toolkit::Window&, toolkit::App& inner) {
                                    show(sides, teacher, inner);
                                    const auto count = settled(teacher, student, inner);
                                    if (count) n = *count;
                                    return count.has_value();
                                  }));
  // expected is copied into the returned test because it is a parameter that ends with this call,
  // while sides outlives every wait.
  const auto waiting_for = [&](std::uint64_t expected) {
    return [&sides, expected](toolkit::Window&, toolkit::App& inner) { return count_is(sides, inner, expected); };
  };

  // This also puts the screenshot on the clipboard for the paste below. The centre is taken before
  // that paste, so the picture is judged against the view it was pasted into.
  CHECK_TRY(const model::XY centre, board_check::in_window(sides, app, [&](toolkit::App& inner) {
              return view_centre(teacher.read(inner), inner);
            }));
  CHECK_TRY_VOID(paste(sides, teacher, std::nullopt, app));
  CHECK_AWAIT(paste::check::until(app, sides.window, std::string(kPictureMissing), 40, waiting_for(n + 1)));
  CHECK_TRY(const Uuid picture, board_check::in_window(sides, app, [&](toolkit::App& inner) {
              return picture_placed(teacher.read(inner), inner, centre);
            }));
  pasted.push_back(picture);
  checks::say("PASTE_SYNC_STEP_OK screenshot");

  copy_text(app);
  CHECK_TRY_VOID(paste(sides, teacher, kTextPointer, app));
  CHECK_TRY(const Uuid text, board_check::in_window(sides, app, [&](toolkit::App& inner) {
              return text_placed(teacher.read(inner), inner);
            }));
  pasted.push_back(text);
  // A text is no material, so the number stays at n + 1. What holds this wait up is that settled
  // gives no number while the texts of the two sides differ.
  CHECK_AWAIT(paste::check::until(app, sides.window, "the pasted text did not reach the student", 30, waiting_for(n + 1)));
  // Equal texts could also mean that both sides lost it, so the student is asked for this very id.
  const bool arrived = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return student_has_text(student.read(inner), inner, text);
  });
  if (!arrived) co_return fail(std::string(kStudentLacksText));
  checks::say("PASTE_SYNC_STEP_OK text");

  copy_file(app, file);
  CHECK_TRY_VOID(paste(sides, teacher, kFilePointer, app));
  CHECK_AWAIT(paste::check::until(app, sides.window, "the copied file did not reach both sides", 40, waiting_for(n + 2)));
  CHECK_TRY(const Uuid copied, board_check::in_window(sides, app, [&](toolkit::App& inner) {
              return file_placed(teacher.read(inner), inner, file);
            }));
  pasted.push_back(copied);
  checks::say("PASTE_SYNC_STEP_OK file");

  // The pictures are optional and taken only when a folder is set; a failed capture does not fail
  // the check.
  if (const char* folder = std::getenv("KELU_UI_SHOT_DIR"); folder != nullptr) {
    for (const auto& [side, name] : {std::pair{teacher, "teacher"}, std::pair{student, "student"}}) {
      // Ten draws 50 ms apart give the side about half a second to finish drawing before it is
      // captured.
      for (int i = 0; i < 10; ++i) {
        co_await checks::pause(app, 50ms);
        show(sides, side, app);
      }
      (void)shot(sides, app, folder, name);
    }
  }

  // Must come after the pictures, which are meant to show the pasted objects. The wait that
  // follows sees the removal reach the student.
  board_check::in_window(sides, app, [&](toolkit::App& inner) { clean_up(teacher, inner, pasted, saved); });
  CHECK_AWAIT(paste::check::until(app, sides.window, "the pasted objects were not removed on both sides", 30, waiting_for(n)));
  // The number does not cover the text, so its removal is tested by id. Asking the teacher is
  // enough, because settled has just found the texts of both sides equal.
  const bool gone = board_check::in_window(sides, app, [&](toolkit::App& inner) {
    return teacher_lacks_text(teacher.read(inner), inner, text);
  });
  if (!gone) co_return fail(std::string(kTeacherHoldsText));
  co_return quro_core::ok();
}

}  // namespace

std::vector<TextEntry> texts(const RoomView& room, const toolkit::App& app) {
  return texts_of(board_check::board_of(room, app));
}

std::vector<TextEntry> texts_of(const scene::Board& board) {
  std::vector<TextEntry> list;
  for (auto& entry : text_check::texts_of(board)) list.push_back({entry.id, std::move(entry.text), {entry.x, entry.y}});
  return list;
}

// A file that is listed but not loaded yet keeps the answer empty: 4 materials with 4 loaded on
// both sides give 4, but 3 loaded on the student's side give nothing.
std::optional<std::uint64_t> agreed_files(const Side& teacher, const Side& student) {
  if (teacher.list != student.list || teacher.revision != student.revision) return std::nullopt;
  if (teacher.files.materials != teacher.files.loaded || student.files.materials != student.files.loaded) {
    return std::nullopt;
  }
  if (teacher.files.materials != student.files.materials || teacher.texts != student.texts) return std::nullopt;
  return teacher.files.materials;
}

// An empty answer means not yet rather than an error, so callers poll it.
std::optional<std::uint64_t> settled(const Room& teacher, const Room& student, toolkit::App& app) {
  const Side mine = side_of(teacher.read(app), app);
  const Side theirs = side_of(student.read(app), app);
  if (!board_check::ready(teacher, app)) return std::nullopt;
  if (mine.list != theirs.list || !board_check::ready(student, app)) return std::nullopt;
  return agreed_files(mine, theirs);
}

// The inset covers the left of the board, so the middle of the visible part lies at (width +
// inset) / 2. For a size of 1000 by 600, inset 200, scroll {100, 50} and zoom 2, that gives {250,
// 125}.
model::XY centre_of(toolkit::Size size, float inset, model::XY scroll, float zoom) {
  return {((size.width + inset) / 2 - scroll.x) / zoom, (size.height / 2 - scroll.y) / zoom};
}

// Works back from a placement to the corner of the drop box it is centred in. A file 100 narrower
// than the box and placed at x = 150 gives a corner at x = 100.
model::XY drop_corner(const scene_replica::Placement& placed) {
  return {placed.x + (placed.width - cloud_scene::kDropWidth) * 0.5f,
          placed.y + (placed.height - cloud_scene::kDropHeight) * 0.5f};
}

// Takes the scroll off and divides by the zoom, which must not be zero: {300, 220} with scroll
// {100, 20} and zoom 2 gives {100, 100}.
model::XY under(toolkit::Point p, model::XY scroll, float zoom) {
  return {(p.x - scroll.x) / zoom, (p.y - scroll.y) / zoom};
}

std::optional<toolkit::ClipboardItem> read_clipboard(toolkit::App& app) { return app.read_from_clipboard(); }

// Does two things: it replaces the clipboard with a 1600 by 1000 PNG and returns the point where
// the pasted picture should be centred. The bounds it uses are those of the board as last drawn.
Result<model::XY> view_centre(const RoomView& teacher, toolkit::App& app) {
  auto png = paste::check::screenshot(1600, 1000);
  if (!png) return fail(png.error());
  app.write_to_clipboard(toolkit::ClipboardItem{{toolkit::ClipboardEntry(toolkit::ClipboardPicture{toolkit::PictureFormat::Png, std::move(*png)})}});
  const scene::Board& board = board_check::board_of(teacher, app);
  return centre_of(board.bounds.size, board.left_inset, board.model.pan(), board.model.zoom());
}

Result<void> paste(const board_check::Sides& sides, const Room& side, std::optional<toolkit::Point> p,
                   toolkit::App& app) {
  // The side is drawn first, so the origin read below belongs to the layout on screen and the
  // focus goes to a board that is shown.
  show(sides, side, app);
  const auto board = board_check::board_entity(side.read(app), app);
  const toolkit::Point corner = board.read(app).bounds.origin;
  // The pointer is held in window coordinates, hence the added origin. Without a point none is
  // held, and the paste is expected at the centre of the view.
  paste::check::hold_pointer(p ? std::optional(corner + *p) : std::nullopt);
  auto keystroke = toolkit::Keystroke::parse("cmd-v");
  if (!keystroke) return fail(keystroke.error());
  // The paste goes through key events rather than a direct call, so the board must have the focus
  // before the key goes down.
  checks::step(app, sides.window, [&](toolkit::Window& shown, toolkit::App& inner) {
    shown.focus(board.read(inner).focus);
    shown.dispatch(toolkit::KeyDownEvent{*keystroke, false});
    shown.dispatch(toolkit::KeyUpEvent{*keystroke});
  });
  return quro_core::ok();
}

Result<Uuid> picture_placed(const RoomView& teacher, const toolkit::App& app, model::XY centre) {
  // Takes the topmost entry for the pasted one, which is why the caller first waits for the new
  // material to arrive.
  const auto top = top_entry(board_check::display_list(teacher, app));
  if (!top) return fail(std::string("the top entry of the display list is missing"));
  const std::string& label = top->label;
  // The label guards against judging some other window that happens to lie on top.
  if (!label.starts_with(kPictureName) || !label.ends_with(".png")) return fail("the screenshot went as " + label);
  const auto& placed = top->placement;
  // The middle is compared and not the corner, so the test does not depend on the size the picture
  // was given.
  const model::XY middle{placed.x + placed.width * 0.5f, placed.y + placed.height * 0.5f};
  if (!near(middle, centre)) {
    return fail("the screenshot is not centred in view: " + placement_text(placed) + " vs " + xy_text(centre));
  }
  return top->id;
}

void copy_text(toolkit::App& app) { app.write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string(kPastedText))); }

// Called right after the paste without a wait, so the teacher's board must hold the text as soon
// as the key events are handled. The first object with exactly this text decides; if it lies
// elsewhere, the search does not go on.
Result<Uuid> text_placed(const RoomView& teacher, const toolkit::App& app) {
  const scene::Board& board = board_check::board_of(teacher, app);
  for (const auto& object : board.model.doc.objects) {
    const auto* text = std::get_if<model::Text>(&object.content);
    if (text == nullptr || text->text != kPastedText) continue;
    const auto frame = board.model.doc.frame(object);
    if (!frame) return fail(std::string("the pasted text's frame is missing"));
    const model::XY expected = under(kTextPointer, board.model.pan(), board.model.zoom());
    if (!near(frame->position, expected)) {
      return fail("the text is not at the pointer: " + frame_text(*frame) + " vs " + xy_text(expected));
    }
    return object.id;
  }
  return fail(std::string("no pasted text"));
}

bool student_has_text(const RoomView& student, const toolkit::App& app, const Uuid& text) {
  return std::ranges::any_of(texts(student, app), [&](const TextEntry& entry) { return entry.id == text; });
}

void copy_file(toolkit::App& app, const std::filesystem::path& fixture) {
  app.write_to_clipboard(toolkit::ClipboardItem{{toolkit::ClipboardEntry(toolkit::ClipboardFiles{{fixture}})}});
}

Result<Uuid> file_placed(const RoomView& teacher, const toolkit::App& app, const std::filesystem::path& fixture) {
  const auto top = top_entry(board_check::display_list(teacher, app));
  if (!top) return fail(std::string("the top entry of the display list is missing"));
  // A path that ends in a separator has no file name to compare with the label.
  if (!fixture.has_filename()) return fail(std::string("the fixture's file name is missing"));
  const std::string name = quro_core::kit::replace_invalid_utf8(fixture.filename().string());
  if (top->label != name) {
    return fail(checks::comparison_failure("==", "the copied file went under another name", top->label, name));
  }
  const scene::Board& board = board_check::board_of(teacher, app);
  const model::XY expected = under(kFilePointer, board.model.pan(), board.model.zoom());
  const auto& placed = top->placement;
  // The pointer marks the corner of the drop box and not of the file itself, which may be smaller
  // and centred in it.
  if (!near(drop_corner(placed), expected)) {
    return fail("the file is not at the pointer: " + placement_text(placed) + " vs " + xy_text(expected));
  }
  return top->id;
}

void show(const board_check::Sides& sides, const Room& side, toolkit::App& app) {
  board_check::show_and_draw(sides, side, app);
}

bool shot(const board_check::Sides& sides, toolkit::App& app, const std::string& folder, std::string_view name) {
  return checks::step(app, sides.window, [&](toolkit::Window& shown, toolkit::App&) {
    return scene::web::capture(shown, folder + "/paste-" + std::string(name) + ".png");
  });
}

// With an empty list this only releases the pointer and restores the clipboard, which is how run
// uses it after a failure. Without a saved item the clipboard is left alone.
void clean_up(const Room& teacher, toolkit::App& app, const std::vector<Uuid>& pasted,
              const std::optional<toolkit::ClipboardItem>& saved) {
  const auto board = board_check::board_entity(teacher.read(app), app);
  board.update(app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
    // remove takes no id, so each object is made the selection and the target just before its own
    // removal.
    for (const Uuid& id : pasted) {
      shown.model.set_selection({id});
      shown.model.set_target(id);
      shown.remove(cx);
    }
  });
  paste::CHECK_POINTER.release();
  if (saved) app.write_to_clipboard(*saved);
}

bool teacher_lacks_text(const RoomView& teacher, const toolkit::App& app, const Uuid& text) {
  return !std::ranges::any_of(texts(teacher, app), [&](const TextEntry& entry) { return entry.id == text; });
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, Room teacher, Room student,
                                Show show) {
  const board_check::Sides sides{&app, window, teacher, student, std::move(show)};
  // The fixture is looked up before the clipboard is touched, so a missing one ends the check with
  // nothing to put back.
  auto file = fixture();
  if (!file) co_return fail(file.error());
  // Must be read before steps starts, because view_centre overwrites the clipboard before the
  // first paste.
  const auto saved = board_check::in_window(sides, app, [](toolkit::App& inner) { return read_clipboard(inner); });
  auto task = steps(sides, *file, saved);
  Result<void> done = co_await std::move(task);
  if (!done) {
    // A failed step leaves the person's clipboard and pointer as they were.
    board_check::in_window(sides, app, [&](toolkit::App& inner) { clean_up(teacher, inner, {}, saved); });
    co_return done;
  }
  checks::say("PASTE_SYNC_OK screenshot=true text=true file=true student=true");
  co_return quro_core::ok();
}

}  // namespace workspace::room::paste_check
