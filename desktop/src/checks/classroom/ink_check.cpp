/*
 * Drives the board through pen, eraser and box selection and judges it by its model and by pixels
 * read from the window. `run` paces the steps, and `step` wraps each one in two forced redraws
 * around `Step::body`. Most steps first judge what the step before them did, then post the input
 * or make the change that the next one judges, so their order is fixed. The stroke picture, object
 * ids and frames they need later travel in `State`. A failed expectation goes to `stop`, so the
 * result line at the end is reached just when everything held.
 */
#include "checks/classroom/ink_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "checks/classroom/classroom_check.h"
#include "checks/classroom/rules.h"
#include "checks/harness/format.h"
#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/ui_shot.h"
#include "checks/harness/wait.h"
#include "native/web/kelu_web.h"
#include "scene/board/board.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::classroom::ink_checks {

namespace {

namespace model = quro_core::scene::model;
using scene::Tool;
using workspace::checks::say;
using workspace::checks::stop;
using BoardContext = toolkit::Context<scene::Board>;

constexpr std::chrono::milliseconds kStepPause{180};
constexpr std::chrono::milliseconds kTilePause{50};
constexpr std::chrono::milliseconds kSettlePoll{20};
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::string_view kEraserLine = "INK_ERASER_UI_OK cursor=one_eraser centred=true partial=true undo=true";
constexpr std::string_view kResultLine =
    "CLASSROOM_INK_UI_OK finished_as_drawn=1x,2x eraser_cursor=true partial_erase=true box_select=true move=true "
    "backspace=true escape=true";
// Stop text for a value that has to be there and is not, such as an object's frame or an expected
// id.
constexpr std::string_view kNone = "called `Option::unwrap()` on a `None` value";

// An equality assertion that carries no sentence of its own.
[[noreturn]] void unequal(const std::string& seen, const std::string& wanted) {
  stop("assertion `left == right` failed\n  left: " + seen + "\n right: " + wanted);
}

std::string ids_text(const std::vector<Uuid>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ", ") + ids[i].to_string();
  return text + "]";
}

bool is_ink(const model::BoardObject& object) { return std::holds_alternative<model::Ink>(object.content); }

// What one step reads and changes.
struct Step {
  // `state` outlives this object and carries results on to later steps; the other members serve a
  // single step.
  State& state;
  toolkit::Entity<ClassroomView> view;
  toolkit::Entity<scene::Board> board;
  toolkit::Window& window;
  toolkit::App& app;

  // Looks the board up afresh on each call, so a read after `on_board` sees the change just made.
  const scene::Board& b() const { return board.read(app); }
  template <class F>
  decltype(auto) on_board(F f) {
    return board.update(app, [&](scene::Board& v, BoardContext& cx) { return f(v, cx); });
  }
  void redraw() {
    // Draws at once instead of waiting for the next frame, so that pixels and paint counters read
    // afterwards belong to the current model.
    window.refresh();
    window.draw();
  }
  // The window point of board offset (x, y).
  toolkit::Point at(float x, float y) const { return {b().bounds.origin.x + x, b().bounds.origin.y + y}; }
  toolkit::Bounds rect(float x, float y, float w, float h) const { return {at(x, y), {w, h}}; }
  std::uint64_t count(const toolkit::Bounds& r, std::uint32_t colour) {
    // A picture that cannot be read counts as 0 pixels. Checks that want a colour absent should
    // therefore be paired with one that wants it present, as steps 7 and 8 do.
    return scene::web::pixels_of(window, r.origin.x, r.origin.y, r.size.width, r.size.height, colour).value_or(0);
  }
  void press(toolkit::Point p, float dx, float dy) { kelu_web_press(&window, p.x, p.y, dx, dy); }
  void hover(toolkit::Point p) { kelu_web_hover(&window, p.x, p.y); }
  void key(std::string_view text) {
    auto stroke = toolkit::Keystroke::parse(text);
    if (!stroke) stop("called `Result::unwrap()` on an `Err` value: " + stroke.error());
    window.dispatch(toolkit::PlatformInput(toolkit::KeyDownEvent{*stroke, false}));
  }
  void shot(std::string_view name) {
    const auto folder = workspace::checks::shot_folder();
    // Pictures are optional: without a folder nothing is written, and a failed write is reported
    // but does not fail the check.
    if (!folder) return;
    const std::string path = *folder + "/" + std::string(name);
    say(std::string("UI_SHOT ") + (workspace::ui_shot(window, path) ? "ok " : "failed ") + path);
  }
  Image grab_stroke() {
    // At zoom 1 the test stroke runs from x 300 to 600 and stays between y 250 and 350, so this
    // crop leaves 20 points around its path. The width of 340 is also the row length `compare`
    // counts on; change both together.
    auto image = grab(window, rect(280, 230, 340, 140));
    if (!image) stop("window capture");
    return std::move(*image);
  }
  std::size_t inks() const {
    return static_cast<std::size_t>(std::count_if(b().model.doc.objects.begin(), b().model.doc.objects.end(), is_ink));
  }
  Frame frame_of(const model::BoardObject& object) const {
    const auto frame = b().model.doc.frame(object);
    if (!frame) stop(kNone);
    return *frame;
  }
  const model::BoardObject& object(const Uuid& id) const {
    const model::BoardObject* found = b().model.doc.get(id);
    if (found == nullptr) stop(kNone);
    return *found;
  }
  void reselect() {
    // Sets the selection directly instead of dragging a box, so the Escape and click steps start
    // from a known one. It goes by position: the moved strokes and text still start short of x
    // 600, while the far stroke starts near 700.
    on_board([&](scene::Board& v, BoardContext& cx) {
      std::vector<Uuid> ids;
      for (const auto& o : v.model.doc.objects) {
        if (const auto f = v.model.doc.frame(o); f && reselected(*f)) ids.push_back(o.id);
      }
      v.model.set_selection(std::move(ids));
      cx.notify();
    });
  }
  void expect_objects(std::string_view sentence, std::size_t wanted) {
    workspace::checks::expect_eq(sentence, b().model.doc.objects.size(), wanted);
  }
  // One stroke through `points`, finished.
  void stroke(std::initializer_list<model::XY> points) {
    // The first point begins the stroke and the others extend it. `finish` belongs in the same
    // update, so no frame shows the stroke half drawn.
    on_board([&](scene::Board& v, BoardContext& cx) {
      bool first = true;
      for (const model::XY& p : points) {
        if (first) {
          v.model.begin(p.x, p.y);
        } else {
          v.model.motion(p.x, p.y);
        }
        first = false;
      }
      v.finish(cx);
    });
  }

  // Draws a wave but leaves it unfinished, so that the next step can picture it live. Sixty moves
  // of 5 points end at x = 600; the first goes to x = 305, where 300 + 50 · sin(305 / 23) gives y
  // of about 332.
  void live_stroke(float zoom) {
    on_board([&](scene::Board& v, BoardContext& cx) {
      v.model.set_view({0, 0}, zoom);
      v.model.set_tool(Tool::Pen);
      v.model.begin(300, 300);
      for (int m = 1; m <= 60; ++m) {
        const float x = 300.0f + 5.0f * static_cast<float>(m);
        v.model.motion(x, 300.0f + 50.0f * std::sin(x / 23.0f));
      }
      cx.notify();
    });
  }
  void capture_live() {
    Image live = grab_stroke();
    // At least one pixel must differ from the first. Otherwise an empty board would pass here and
    // then match an equally empty finished picture.
    const bool varied = !live.empty() && std::any_of(live.begin(), live.end(), [&](const auto& p) { return p != live.front(); });
    if (!varied) stop("the live stroke shows");
    state.live = std::move(live);
    // The picture has to be taken before this: finishing ends the live drawing, and the next step
    // compares against what was kept.
    on_board([](scene::Board& v, BoardContext& cx) { v.finish(cx); });
  }
  void compare_finished(int zoom) {
    // Checked before the capture, because a stroke still painted as a path would be compared with
    // its own live look and prove nothing about the tiles.
    if (!tiles_ready(b())) stop("the finished stroke shows from a tile");
    const Image finished = grab_stroke();
    if (inks() != 1) unequal(std::to_string(inks()), "1");
    const Comparison result = compare(state.live, finished, window.scale_factor());
    if (!result.passes()) stop(result.failure());
    say(result.line(zoom));
    on_board([](scene::Board& v, BoardContext& cx) {
      v.model.doc.objects.clear();
      // Follows each direct clearing of the object list in these steps, telling the document that
      // its objects were changed from outside.
      v.model.doc.rewrote_objects();
      // Back to zoom 1 with the pan kept, since the eraser steps after the second comparison use
      // plain board offsets.
      v.model.set_view(v.model.pan(), 1);
      v.model.set_tool(Tool::Eraser);
      v.model.set_eraser_radius(10);
      cx.notify();
    });
    // Step 7 looks for the eraser cursor at exactly this point, so the hover is posted one step
    // ahead.
    if (zoom == 2) hover(at(450, 300));
  }

  void body(std::uint32_t number) {
    // Steps 1 to 3 run the live, capture and compare round at zoom 1, and steps 4 to 6 repeat it
    // at zoom 2. A number past the last case does nothing.
    switch (number) {
      case 0: {
        view.update(app, [](ClassroomView& v, toolkit::Context<ClassroomView>& cx) {
          v.menu.reset();
          cx.notify();
        });
        on_board([](scene::Board& v, BoardContext& cx) {
          v.model.doc.objects.clear();
          v.model.doc.rewrote_objects();
          v.model.doc.windows.clear();
          v.model.set_selection({});
          v.model.set_target(std::nullopt);
          cx.notify();
        });
        // Parks the pointer at x = 120, left of the crop that starts at 280, so no cursor gets
        // into the stroke pictures.
        hover(at(120, b().bounds.size.height - 30));
        return;
      }
      case 1:
        return live_stroke(1);
      case 4:
        return live_stroke(2);
      case 2:
      case 5:
        return capture_live();
      case 3:
        return compare_finished(1);
      case 6:
        return compare_finished(2);
      case 7: {
        // With the pointer at (450, 300), this square spans x 451 to 467 and y 283 to 299. The
        // next one mirrors it down left, and the rubber is sought in the 4-point square around the
        // pointer.
        const std::uint64_t up_right = count(rect(450 + 1, 300 - 17, 16, 16), checks::kCursorAccent);
        const std::uint64_t down_left = count(rect(450 - 17, 300 + 1, 16, 16), checks::kCursorAccent);
        const std::uint64_t rubber = count(rect(450 - 2, 300 - 2, 4, 4), kWhite);
        shot("eraser-cursor.png");
        if (!eraser_cursor_shows(up_right, down_left, rubber)) {
          stop("the eraser cursor: sleeve " + std::to_string(up_right) + " up right, " + std::to_string(down_left) +
               " down left, rubber " + std::to_string(rubber) + " at the pointer");
        }
        on_board([](scene::Board& v, BoardContext& cx) {
          v.model.set_tool(Tool::Pen);
          v.model.begin(300, 300);
          // A level line from x 300 to 600 at y 300. The drag posted below goes from (450, 250)
          // down to (450, 350) and so crosses it in the middle.
          for (int x = 310; x <= 600; x += 10) v.model.motion(static_cast<float>(x), 300);
          v.finish(cx);
          v.model.set_tool(Tool::Eraser);
        });
        const auto& objects = b().model.doc.objects;
        const auto first = std::find_if(objects.begin(), objects.end(), is_ink);
        if (first == objects.end()) stop(kNone);
        // Remembered before the erasing: step 8 expects this id to be gone, and step 9 expects
        // undo to bring back the same one.
        state.ids = {first->id};
        press(at(450, 250), 0, 100);
        return;
      }
      case 8: {
        std::vector<std::pair<float, float>> spans;
        for (const auto& o : b().model.doc.objects) {
          if (!is_ink(o)) continue;
          const Frame f = frame_of(o);
          // Each piece becomes its left and right x, which is what the cut is judged by.
          spans.emplace_back(f.position.x, f.position.x + f.size.x);
        }
        workspace::checks::expect_eq("a drag across the middle leaves both ends", spans.size(), std::size_t{2});
        if (state.ids.empty()) stop(kNone);
        if (b().model.doc.get(state.ids[0]) != nullptr) stop("assertion failed: b.model.doc.get(ids[0]).is_none()");
        if (!cut_in_two(spans, b().model.eraser_radius())) stop(spans_text(spans));
        const std::uint32_t colour = checks::cursor_colour(b().model.pen_color());
        // This square covers x 445 to 455, within the eraser's radius of 10 around x = 450, so no
        // pen pixel may be left. The second square, at x 320 to 330, shows that the colour is
        // still found where the eraser did not pass.
        const std::uint64_t erased = count(rect(445, 295, 10, 10), colour);
        const std::uint64_t kept = count(rect(320, 295, 10, 10), colour);
        shot("eraser-partial.png");
        if (erased != 0 || kept < 1) {
          stop("erased where it passed (" + std::to_string(erased) + " pixels left), kept elsewhere (" +
               std::to_string(kept) + ")");
        }
        on_board([](scene::Board& v, BoardContext& cx) { v.undo(false, cx); });
        return;
      }
      case 9: {
        std::vector<Uuid> found;
        for (const auto& o : b().model.doc.objects) {
          if (is_ink(o)) found.push_back(o.id);
        }
        // Compares whole lists, so a leftover piece beside the restored stroke fails as well as a
        // missing or renamed one.
        if (found != state.ids) {
          stop(workspace::checks::comparison_failure("==", "undo brings the whole stroke back", ids_text(found),
                                                     ids_text(state.ids)));
        }
        say(kEraserLine);
        on_board([](scene::Board& v, BoardContext& cx) {
          v.model.doc.objects.clear();
          v.model.doc.rewrote_objects();
          v.model.set_tool(Tool::Pen);
          cx.notify();
        });
        // Two strokes and the text below lie inside the box dragged from (280, 180) to (430, 350);
        // the stroke at x 700 to 760, y 450 lies outside it.
        stroke({{300, 200}, {400, 200}});
        stroke({{300, 260}, {400, 280}});
        stroke({{700, 450}, {760, 450}});
        on_board([&](scene::Board& v, BoardContext& cx) {
          (void)v.model.doc.insert(model::Text{"框选", 24, kWhite, false, model::TextFont::Sans}, "文字",
                                   Frame{{320, 310}, {60, 34}}, std::nullopt);
          // Filled again from the document once all four objects are in, so the ids of the eraser
          // steps do not linger.
          state.ids.clear();
          for (const auto& o : v.model.doc.objects) state.ids.push_back(o.id);
          v.model.set_tool(Tool::BoxSelect);
          cx.notify();
        });
        press(at(280, 180), 150, 170);
        return;
      }
      case 10: {
        std::optional<Uuid> far;
        for (const Uuid& id : state.ids) {
          const model::BoardObject* o = b().model.doc.get(id);
          if (o == nullptr) continue;
          // Finds the outside stroke by its place, not by its index. If none starts past x 600,
          // the step stops.
          if (const auto f = b().model.doc.frame(*o); f && far_away(*f)) {
            far = id;
            break;
          }
        }
        if (!far) stop(kNone);
        std::vector<Uuid> expected;
        for (const Uuid& id : state.ids) {
          if (id != *far) expected.push_back(id);
        }
        std::vector<Uuid> selected = b().model.selection();
        // Both lists are sorted because the check is about which objects are selected, not in what
        // order.
        std::sort(selected.begin(), selected.end());
        std::sort(expected.begin(), expected.end());
        if (selected != expected) {
          stop(workspace::checks::comparison_failure(
              "==", "the rectangle selects the two strokes and the text it touches, not the one away",
              ids_text(selected), ids_text(expected)));
        }
        shot("box-select.png");
        state.frames.clear();
        // Frames are kept for all four objects in the order of `state.ids`; the next step pairs
        // the two lists by index.
        for (const Uuid& id : state.ids) state.frames.push_back(frame_of(object(id)));
        // Grabs the first stroke, which lies at y 200, one point below its line and drags by (60,
        // 40), which should carry the whole selection.
        press(at(350, 201), 60, 40);
        return;
      }
      case 11: {
        const auto& selection = b().model.selection();
        for (std::size_t i = 0; i < std::min(state.ids.size(), state.frames.size()); ++i) {
          const Frame now = frame_of(object(state.ids[i]));
          const Frame& was = state.frames[i];
          const model::XY d{now.position.x - was.position.x, now.position.y - was.position.y};
          if (std::find(selection.begin(), selection.end(), state.ids[i]) != selection.end()) {
            // Half a point of slack for the moved objects: the text should go from (320, 310) to
            // about (380, 350). The object left out must keep exactly its old frame.
            if (!(std::fabs(d.x - 60) < 0.5f && std::fabs(d.y - 40) < 0.5f)) {
              stop("the selection moves together: " + checks::point_text(d));
            }
          } else if (!(now == was)) {
            stop(workspace::checks::comparison_failure("==", "what is not selected stays", checks::frame_text(now),
                                                       checks::frame_text(was)));
          }
        }
        // The key is dispatched through the window, so the board takes the focus first to be the
        // one that receives Backspace.
        window.focus(b().focus);
        key("backspace");
        return;
      }
      case 12:
        expect_objects("Backspace deletes the selection, and only it", 1);
        // The single undo that the next step judges: the count must go from 1 back to 4.
        on_board([](scene::Board& v, BoardContext& cx) { v.undo(false, cx); });
        return;
      case 13:
        expect_objects("one undo brings the selection back", 4);
        reselect();
        key("escape");
        return;
      case 14:
        // Counted again after Escape, which must drop the selection without deleting anything.
        expect_objects("one undo brings the selection back", 4);
        if (!b().model.selection().empty()) stop("Esc lets the selection go");
        reselect();
        // A press with no movement is a click. The point (600, 120) is empty, since no object lies
        // above y 200.
        press(at(600, 120), 0, 0);
        return;
      case 15:
        if (!b().model.selection().empty()) stop("a click elsewhere lets the selection go");
        on_board([](scene::Board& v, BoardContext& cx) {
          v.model.doc.objects.clear();
          v.model.doc.rewrote_objects();
          // Leaves an empty board with the selection tool, not the box tool, for whatever runs
          // next.
          v.model.set_tool(Tool::Select);
          cx.notify();
        });
        return;
      case 16:
        say(kResultLine);
        return;
      default:
        return;
    }
  }
};

}  // namespace

std::optional<Image> grab(toolkit::Window& window, const toolkit::Bounds& rect) {
  const auto picture = scene::web::screen(window);
  // No picture at all gives nullopt, whereas a rectangle outside the picture gives an empty image.
  if (!picture) return std::nullopt;
  return grab(*picture, rect);
}

bool tiles_ready(const scene::Board& board) {
  const auto& tiles = board.ink.ink_tiles;
  // An empty board has no tiled layers and so does not count as ready, even though no path is
  // waiting.
  return tiles.tiled_layers > 0 && tiles.path_layers == 0;
}

bool tiles_ready(toolkit::Window& window, toolkit::App& app, const toolkit::Entity<ClassroomView>& view) {
  // The counters describe the last paint, so each poll has to force a new one to see tiles
  // finished since.
  window.refresh();
  window.draw();
  return tiles_ready(view.read(app).board.read(app));
}

void step(State& state, const toolkit::Entity<ClassroomView>& view, std::uint32_t number, toolkit::Window& window,
          toolkit::App& app) {
  Step s{state, view, view.read(app).board, window, app};
  // The first redraw lets the body read a frame that includes input taken during the pause; the
  // second paints what the body changed.
  s.redraw();
  s.body(number);
  s.redraw();
}

toolkit::Task<void> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<ClassroomView> view) {
  // Lives in the coroutine's frame, so it keeps its contents across every wait between steps.
  State state;
  for (std::uint32_t number = 0; number <= kLastStep; ++number) {
    co_await app.timer(kStepPause);
    // The hover and the eraser drag a step posts are judged by the next
    // one; on a loaded machine GDK can still hold them after the pause.
    const std::function<bool()> taken = [] { return !kelu_web_input_pending(); };
    auto settled = co_await workspace::checks::settle(
        app, taken, workspace::checks::kInputSettleLimit, kSettlePoll,
        fmt::format("ink step {}: the posted input was not taken within {} s", number,
                    workspace::checks::kInputSettleLimit.count() / 1000));
    if (!settled) stop(settled.error());
    if (number == 3 || number == 6) {
      // Steps 3 and 6 compare finished strokes, whose tiles may come late. The wait is at most 40
      // × 50 ms, about 2 s besides the drawing; if it runs out, the step still runs and
      // `compare_finished` reports the missing tile.
      for (int poll = 0; poll < kTilePolls; ++poll) {
        const bool ready = workspace::checks::step(
            app, window, [&](toolkit::Window& shown, toolkit::App& inner) { return tiles_ready(shown, inner, view); });
        if (ready) break;
        co_await app.timer(kTilePause);
      }
    }
    auto done = workspace::checks::try_step(app, window, [&](toolkit::Window& shown, toolkit::App& inner) {
      step(state, view, number, shown, inner);
    });
    if (!done) stop(checks::kWindowClosed);
  }
}

}  // namespace workspace::classroom::ink_checks
