/*
 * Takes one text object on the board through its whole life: typed with composition, committed,
 * edited, undone, deleted, dragged, and reopened, with a second text on a far page at the end. A
 * detached task runs sixteen numbered steps in order with a pause between them, stops at the first
 * failed assertion and otherwise quits the app. A small shared state carries the text's id, known
 * from the first commit on, and the box position noted before a real press. The order matters,
 * since many steps start from the editor, typeface or position the one before left.
 */
#include "checks/scene/text_smoke.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "checks/harness/run.h"
#include "checks/harness/shot.h"
#include "checks/harness/stop.h"
#include "native/web/kelu_web.h"
#include "scene/viewport.h"
#include "text_input/multiline/row.h"

namespace scene::text {

namespace {

using namespace std::chrono_literals;
namespace steps = workspace::checks;
using model::XY;
using workspace::input::TextInput;

// The picture a step takes first, showing what the step before left.
const char* shot_of(int n) {
  switch (n) {
    case 4: return "text-kai-editing.png";
    case 8: return "text-toolbar.png";
    case 9: return "text-toolbar-fonts.png";
    // Null means no picture, and the step then does not ask for the picture folder at all.
    default: return nullptr;
  }
}

// Scales by the zoom and then adds the pan. With zoom 2 and pan (-100, 0), board point (120, 160)
// becomes (140, 320).
XY view_of(const Board& b, XY p) {
  const float zoom = b.model.zoom();
  return {p.x * zoom + b.model.pan().x, p.y * zoom + b.model.pan().y};
}

// The editor must be open. The code relies on stop not returning, since the next line reads the
// optional without another test; words lets a caller report what a closed editor means at that
// point.
const Editor& editor_of(const Board& b, std::string_view words = "b.text_editor.is_some()") {
  if (!b.editor) steps::stop("assertion failed: " + std::string(words));
  return *b.editor;
}

const model::Text& text_of(const model::BoardObject& object) {
  const auto* text = std::get_if<model::Text>(&object.content);
  if (text == nullptr) steps::stop("assertion failed: the object is a text");
  return *text;
}

// The reference points into the document, so callers fetch it again after an undo or a commit and
// do not hold on to the old one.
const model::BoardObject& object_of(const Board& b, const Uuid& id) {
  const model::BoardObject* object = b.model.doc.get(id);
  if (object == nullptr) steps::stop("the text under test is missing");
  return *object;
}

// Sum of the input's wrapped line heights as last painted, at least one
// line and a half of leading.
float text_height(const TextInput& input) {
  float sum = 0;
  for (const auto& row : input.rows) sum += row.height(input.line_height);
  return std::max(sum, kLineFactor * input.line_height);
}

// Distances in view points are divided by the zoom before they are compared, so a small rounding
// error is allowed for.
bool near(float a, float b) { return std::abs(a - b) < 0.01f; }

toolkit::Point window_point(const Board& b, XY view) { return {view.x + b.bounds.origin.x, view.y + b.bounds.origin.y}; }

toolkit::MouseMoveEvent moved(float x, float y) { return toolkit::MouseMoveEvent{{x, y}, toolkit::MouseButton::Left, {}}; }
toolkit::MouseUpEvent up(float x, float y) { return toolkit::MouseUpEvent{toolkit::MouseButton::Left, {x, y}, {}, 1}; }

template <class F>
auto on_board(toolkit::App& app, const toolkit::Entity<Board>& board, F&& body) {
  return board.update(app, std::forward<F>(body));
}

// The input is an entity of its own, which is why it is updated through the app even from inside
// an update of the board.
template <class F>
void on_input(const Board& b, toolkit::App& app, F&& body) {
  editor_of(b).input.update(app, std::forward<F>(body));
}

// The stroke goes through the window's own dispatch, not straight to the input, so a board
// shortcut would get its chance to take the key. Step 2 depends on that.
void press_key(toolkit::Window& window, std::string_view stroke) {
  auto keystroke = steps::unwrap(toolkit::Keystroke::parse(stroke));
  window.dispatch(toolkit::KeyDownEvent{keystroke, false});
  window.dispatch(toolkit::KeyUpEvent{keystroke});
}

// A real press through the platform's event queue at the window point, with
// a drag of (dx, dy).
void real_press(toolkit::Window& window, toolkit::Point at, float dx, float dy) {
  // The press is only posted here and its effect shows later, so the step that posts it cannot
  // judge it; the next one does.
  kelu_web_press(&window, at.x, at.y, dx, dy);
}

// The window point of the open box's top-left corner.
toolkit::Point box_corner(const Board& b) {
  // Steps 11 to 14 start with this call, so it also asserts that the press before did not close
  // the editor.
  const Editor& editor = editor_of(b, "a press committed the text");
  const auto frame = b.model.doc.frame(editor.object);
  if (!frame) steps::stop("a press committed the text");
  return window_point(b, view_of(b, frame->position));
}

void step_2(toolkit::Window& window, toolkit::App& app, const toolkit::Entity<Board>& board, SmokeState& state) {
  // Reads the input afresh and copies the text, so that old keeps the earlier words while the keys
  // below change the input.
  auto content = [&] { return std::string(editor_of(board.read(app)).input.read(app).content.view()); };
  const std::string old = content();
  press_key(window, "p");
  if (content() != old + "p") steps::stop("ordinary typing was swallowed");
  // The letter must reach the input and leave the tool alone; had the board taken it as a
  // shortcut, the tool would no longer be Text.
  if (board.read(app).model.tool() != Tool::Text) steps::stop("typing activated board shortcut");
  press_key(window, "enter");
  if (content() != old + "p\n") steps::stop("ordinary typing was swallowed");
  // The letter and the line break are undone one at a time, so it takes two undos to get back to
  // the old text.
  press_key(window, "cmd-z");
  press_key(window, "cmd-z");
  if (content() != old) steps::stop("input undo failed");
  on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
    // The text from step 1 has two lines, and their painted height together must pass 50.
    steps::expect(text_height(editor_of(b).input.read(app)) > 50,
                   "b.text_editor.as_ref().unwrap().input.read(cx).text_height() > 50.");
    b.text_style(TextAction::Bold, cx);
    b.commit_text(cx);
    // The commit leaves the new text as the board's target. Its id is noted here and the later
    // steps find the text by it.
    state.id = steps::unwrap(b.model.target(), "the committed text");
    const model::Text& text = text_of(object_of(b, *state.id));
    steps::expect(text.bold && text.text.find("你好") != std::string::npos && text.text.find('\n') != std::string::npos,
                   "matches!(&o.content, Content::Text { text, bold: true, .. } if text.contains(\"你好\") && text.contains('\\n'))");
  });
}

// Works on the editor that step 6 left open. The first argument of press_text tells the toolbar
// (true) from the border band (false), and the sequence tries a drag on each before it tries
// presses that stay put.
void step_7(Board& b, toolkit::Context<Board>& cx, const Uuid& id) {
  const float zoom = b.model.zoom();
  const XY p = editor_of(b).object.frame.position;
  const float size = text_of(editor_of(b).object).font_size;
  b.press_text(false, TextAction::Done, {400, 300}, cx);
  // A move of 2 by 1 must already be taken by the drag and yet leave the box where it is, so a
  // slightly shaky click does not shift the text.
  if (!b.drag_text(moved(402, 301), cx)) steps::stop("the band press did not take the pointer");
  if (!(editor_of(b).object.frame.position == p)) steps::stop("a press that hardly moved moved the box");
  (void)b.drag_text(moved(460, 330), cx);
  const XY q = editor_of(b).object.frame.position;
  // The distance counts from the press at (400, 300), not from the small move before: 60 by 30
  // view points, which at zoom 2 is 30 by 15 board units.
  if (!near(q.x - p.x, 60 / zoom) || !near(q.y - p.y, 30 / zoom)) steps::stop("the band did not move the box");
  steps::expect(b.release_text(up(460, 330), cx), "b.release_text(&up(460., 330.), w, cx)");
  // The band press carried the Done action, which must not act; the editor has to be open still,
  // on the same text.
  if (!b.editor || b.editor->object.id != id) steps::stop("moving the box closed the editor");
  b.press_text(true, TextAction::Larger, {400, 300}, cx);
  (void)b.drag_text(moved(440, 300), cx);
  (void)b.release_text(up(440, 300), cx);
  // The same kind of press either drags or clicks, never both: after 40 points of travel the box
  // has moved and the size is unchanged.
  if (text_of(editor_of(b).object).font_size != size) steps::stop("a toolbar press that dragged the box fired its button");
  if (!near(editor_of(b).object.frame.position.x - q.x, 40 / zoom)) steps::stop("the toolbar did not move the box");
  b.press_text(true, TextAction::Larger, {400, 300}, cx);
  (void)b.release_text(up(400, 300), cx);
  // Pressed and released on one spot, the button acts at the release and adds 2 to the size.
  if (text_of(editor_of(b).object).font_size != size + 2) steps::stop("a button that stayed put did not act on release");
  b.press_text(true, TextAction::FontMenu, {400, 300}, cx);
  (void)b.release_text(up(400, 300), cx);
  if (!editor_of(b).font_menu_open) steps::stop("the typeface list stayed shut");
  b.press_text(true, font_action(model::TextFont::Song), {400, 320}, cx);
  (void)b.release_text(up(400, 320), cx);
  if (editor_of(b).font_menu_open || text_of(editor_of(b).object).font != model::TextFont::Song) {
    steps::stop("the list did not choose 宋体");
  }
  // The input has a font of its own beside the object's, so both are checked; otherwise the typing
  // could show another face than the one saved.
  if (editor_of(b).input.read(cx.app()).font != model::TextFont::Song) steps::stop("the editor types in the chosen face");
}

}  // namespace

void smoke_step(toolkit::Window& window, toolkit::App& app, const toolkit::Entity<Board>& board, int n, SmokeState& state) {
  if (const char* name = shot_of(n)) {
    // Pictures are taken only when a picture folder is set. The result is dropped, so a failed
    // picture does not fail the step.
    if (const auto folder = steps::shot_folder()) {
      (void)steps::shot(app, toolkit::AnyWindowHandle(window.id()), *folder + "/" + name, false);
    }
  }
  // Asked for only where it is called, because steps 0 to 2 run before an id has been noted.
  const auto id = [&] { return steps::unwrap(state.id, "the text under test"); };
  switch (n) {
    case 0:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        b.model.set_tool(Tool::Text);
        // Passing nullopt starts a new text, where an id opens an existing one.
        b.begin_text(std::nullopt, {120, 160}, window, cx);
      });
      break;
    case 1:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>&) {
        on_input(b, app, [](TextInput& i, TextInput::Context& icx) {
          // First a composition is marked, with the caret after its five letters, then the final
          // words replace it. The mark must exist after the first call and be gone after the
          // second.
          i.replace_and_mark_text_in_range(std::nullopt, "nihao", toolkit::Utf16Range{5, 5}, icx);
          steps::expect(i.marked_range.has_value(), "i.composing()");
          i.replace_text_in_range(std::nullopt, "你好，世界！\nHello 😀", icx);
          steps::expect(!i.marked_range.has_value(), "!i.composing()");
        });
        // Until the commit the draft lives in the editor alone, and the document must still be
        // empty.
        if (!b.model.doc.objects.empty()) steps::stop("draft persisted before commit");
      });
      break;
    case 2:
      step_2(window, app, board, state);
      break;
    case 3:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        b.begin_text(id(), {120, 160}, window, cx);
        on_input(b, app, [](TextInput& i, TextInput::Context& icx) { i.set(toolkit::SharedString("改过的文字"), icx); });
        b.text_style(font_action(model::TextFont::Kai), cx);
        // Bold is a toggle: step 2 switched it on, so this switches it off, and step 4 expects the
        // saved text without it.
        b.text_style(TextAction::Bold, cx);
        if (editor_of(b).input.read(app).font != model::TextFont::Kai) steps::stop("the editor types in Kai");
      });
      break;
    case 4:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        b.commit_text(cx);
        const model::Text& text = text_of(object_of(b, id()));
        if (text.font != model::TextFont::Kai || text.bold) steps::stop("Kai saved, without bold");
        // Still one object: the commit has to change the text that was opened, not add another.
        steps::expect_eq("objects after the edit", b.model.doc.objects.size(), std::size_t{1});
        // A single undo must return to the words with Hello, and the redo after it to the edited
        // ones.
        b.undo(false, cx);
        steps::expect(text_of(object_of(b, id())).text.find("Hello") != std::string::npos, "text.contains(\"Hello\")");
        b.undo(true, cx);
        steps::expect(text_of(object_of(b, id())).text == "改过的文字", "text == \"改过的文字\"");
      });
      break;
    case 5:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        b.model.set_target(id());
        b.remove(cx);
        steps::expect(b.model.doc.objects.empty(), "b.model.doc.objects.is_empty()");
        // The undo has to restore the text under its old id, since the steps after this one look
        // it up by the same id.
        b.undo(false, cx);
        steps::expect_eq("objects after undoing the delete", b.model.doc.objects.size(), std::size_t{1});
      });
      break;
    case 6:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        // The position is copied before the drag. The press goes 20 by 10 into the text and ends
        // at 60 by 40, so the text must move by the difference, 40 by 30 board units.
        const XY p = object_of(b, id()).frame.position;
        b.model.set_tool(Tool::Select);
        const XY from = view_of(b, {p.x + 20, p.y + 10});
        const XY to = view_of(b, {p.x + 60, p.y + 40});
        // The hit test wants a board point, so the view point is converted back, while begin_press
        // takes the view point itself.
        b.begin_press(b.model.doc.hit(b.model.board_point(from.x, from.y), model::Marks::Include), from, cx);
        b.model.motion(to.x, to.y);
        b.finish(cx);
        const model::BoardObject& moved_text = object_of(b, id());
        if (!(moved_text.frame.position == XY{p.x + 40, p.y + 30})) steps::stop("the Select tool no longer drags a text");
        if (moved_text.attachment) steps::stop("the move changed the attachment");
        // This leaves the editor open for step 7.
        b.begin_text(id(), to, window, cx);
        if (!b.editor || b.editor->object.id != id()) steps::stop("a double click no longer edits a text");
      });
      break;
    case 7:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) { step_7(b, cx, id()); });
      break;
    case 8:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        // The list is opened and left so, because the picture taken at the start of step 9 is to
        // show it.
        b.press_text(true, TextAction::FontMenu, {400, 300}, cx);
        (void)b.release_text(up(400, 300), cx);
        steps::expect(editor_of(b).font_menu_open, "b.text_editor.as_ref().unwrap().font_menu");
      });
      break;
    case 9:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        // Where step 7's drags left the box. The drags moved the editor's copy of the object, so
        // the commit must carry both that position and the chosen typeface into the document.
        const XY kept = editor_of(b).object.frame.position;
        b.commit_text(cx);
        const model::BoardObject& object = object_of(b, id());
        if (!(object.frame.position == kept)) steps::stop("the commit lost the move");
        if (text_of(object).font != model::TextFont::Song) steps::stop("the commit lost the typeface");
      });
      break;
    case 10:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        const XY p = object_of(b, id()).frame.position;
        // Opens the text again; the real presses in steps 11 to 13 need an open box to aim at.
        b.begin_text(id(), view_of(b, {p.x + 20, p.y + 10}), window, cx);
        steps::expect(b.editor && b.editor->object.id == id(), "b.editing_text(id)");
      });
      break;
    case 11:
    case 12:
    case 13:
    // Each of steps 11 to 13 notes the box position and then posts a real press, and the step
    // after it judges the result before posting its own. Step 14 only judges and then commits the
    // text.
    case 14: {
      const Board& b = board.read(app);
      const toolkit::Point corner = box_corner(b);
      const XY at = editor_of(b).object.frame.position;
      const float zoom = b.model.zoom();
      // Step 11 dragged the band by 50 by 20 view points, so at zoom 2 the box must stand 25 by 10
      // board units from the mark. A missing mark fails as well.
      if (n == 12 && !(state.mark && near(at.x - state.mark->x, 50 / zoom) && near(at.y - state.mark->y, 20 / zoom))) {
        steps::stop("a real press on the border band did not move the box");
      }
      if (n == 13) {
        if (!(state.mark && near(at.x - state.mark->x, 40 / zoom) && near(at.y - state.mark->y, 0))) {
          steps::stop("a real press on the toolbar did not move the box");
        }
        if (editor_of(b).font_menu_open) steps::stop("a toolbar press that dragged the box opened the typeface list");
      }
      if (n == 14) {
        if (!(state.mark && near(at.x - state.mark->x, 0) && near(at.y - state.mark->y, 0))) {
          steps::stop("a toolbar press that stayed put moved the box");
        }
        // The press that stayed put must have opened the typeface list, just as the dragged one in
        // step 12 must not have.
        if (!editor_of(b).font_menu_open) steps::stop("a real toolbar press that stayed put did not act on release");
        on_board(app, board, [&](Board& inner, toolkit::Context<Board>& cx) {
          inner.text_style(TextAction::FontMenu, cx);
          inner.commit_text(cx);
        });
        break;
      }
      // Set after the checks above, which still need the earlier position, and before the press
      // below, so that the next step measures only that press.
      state.mark = at;
      // Two points above the box is the border band; the presses 20 points above it land on the
      // toolbar.
      if (n == 11) real_press(window, {corner.x + 30, corner.y - 2}, 50, 20);
      if (n == 12) real_press(window, {corner.x + 8, corner.y - 20}, 40, 0);
      if (n == 13) real_press(window, {corner.x + 8, corner.y - 20}, 0, 0);
      break;
    }
    default:
      on_board(app, board, [&](Board& b, toolkit::Context<Board>& cx) {
        // Pages count from 0, so 19 is the twentieth. The text is placed by view point, so its
        // board position shows whether the view really went there: y must pass 19000.
        quro_core::scene::viewport::go_to_page(b.model, 19);
        b.begin_text(std::nullopt, {100, 100}, window, cx);
        on_input(b, app, [](TextInput& i, TextInput::Context& icx) { i.set(toolkit::SharedString("第二十页"), icx); });
        b.commit_text(cx);
        const model::BoardObject& last = b.model.doc.objects.back();
        steps::expect(last.frame.position.y > 19000., "b.model.doc.objects.last().unwrap().frame.position.y > 19000.");
        // The typeface chosen in step 7 must carry over to a text that is started fresh.
        if (text_of(last).font != model::TextFont::Song) steps::stop("a new text keeps the last typeface");
      });
      // Reached only if nothing before it stopped the run, so this line stands for all the steps.
      steps::say(
          "TEXT_UI_OK keyboard=true ime_composition=true multiline=true edit_same_id=true undo_redo=true page20=true "
          "fonts=true move_band=true move_toolbar=true button_on_release=true select_drag=true");
      break;
  }
}

// Starts the run and returns at once. The task is detached, so nobody waits for it and it has to
// quit the app itself.
void smoke(toolkit::App& app, scene::checks::Harness harness) {
  app.spawn([harness](toolkit::App& cx) -> toolkit::Task<void> {
       // Shared between this task and the step callback, because the id and the mark must last
       // from one step to the next.
       auto state = std::make_shared<SmokeState>();
       const toolkit::Entity<Board> board = harness.board;
       // Steps 11 to 13 post real presses that the next step judges; on a
       // loaded machine GDK can still hold them after the pause.
       auto run = scene::checks::counted(
           cx, harness, 16, 140ms,
           [state, board](toolkit::Window& window, toolkit::App& inner, int n) { smoke_step(window, inner, board, n, *state); },
           [] { return !kelu_web_input_pending(); });
       // A run that failed is reported here, before the quit that ends a good one.
       workspace::checks::unwrap(co_await std::move(run));
       workspace::checks::quit_after_check(cx);
     })
      .detach();
}

}  // namespace scene::text
