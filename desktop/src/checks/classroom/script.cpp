/*
 * Plays a classroom UI check as a numbered series of steps on one live window. script runs one
 * step per call: it draws, measures the board's height, lets Step::body check and act, draws again
 * and may save a picture. Most steps first judge what the step before set in motion and then
 * prepare the next, so they must run in order from 0 with the same ScriptState, which carries ids,
 * frames and counts between calls. Any mismatch ends the run through stop, and the last step
 * prints the success marker.
 */
#include "checks/classroom/script.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "checks/classroom/chromes.h"
#include "checks/classroom/rules.h"
#include "checks/harness/format.h"
#include "checks/harness/stop.h"
#include "checks/harness/ui_shot.h"
#include "native/web/kelu_web.h"
#include "scene/board/board.h"
#include "scene/model/resize_handle.h"
#include "scene/stage.h"
#include "scene/viewport.h"
#include "scene/web/message.h"
#include "scene/web/picture.h"
#include "toolkit/window.h"
#include "widgets/icons.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::classroom::checks {

namespace {

namespace model = quro_core::scene::model;
namespace stage = quro_core::scene::stage;
namespace viewport = quro_core::scene::viewport;
using quro_core::kit::Uuid;
using quro_core::model::Tool;
using workspace::checks::expect;
using workspace::checks::expect_eq;
using workspace::checks::expect_ne;
using workspace::checks::stop;
using BoardContext = toolkit::Context<scene::Board>;
using ViewContext = toolkit::Context<ClassroomView>;
using MediaContext = toolkit::Context<scene::media::MediaSession>;

// An equality without a sentence of its own.
template <class A, class B>
void expect_same(const A& seen, const B& wanted, std::string_view seen_text, std::string_view wanted_text) {
  // Both texts are built by the caller even when the values match, so they must be valid to build
  // in either case.
  if (!(seen == wanted)) {
    stop("assertion `left == right` failed\n  left: " + std::string(seen_text) + "\n right: " + std::string(wanted_text));
  }
}
void expect_same_number(double seen, double wanted) {
  // The comparison is exact, with no tolerance; it suits values that were set or copied, not ones
  // that went through pixel arithmetic.
  expect_same(seen, wanted, workspace::checks::number_text(seen), workspace::checks::number_text(wanted));
}

std::string tool_text(Tool tool) {
  switch (tool) {
    case Tool::Pen: return "Pen";
    case Tool::Eraser: return "Eraser";
    case Tool::Text: return "Text";
    case Tool::Select: return "Select";
    case Tool::Pan: return "Pan";
    case Tool::BoxSelect: return "BoxSelect";
  }
  return "Tool";
}

std::string id_text(const std::optional<Uuid>& id) { return id ? "Some(" + id->to_string() + ")" : "None"; }

std::string ids_text(const std::vector<Uuid>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ", ") + ids[i].to_string();
  return text + "]";
}

std::string count_text(std::optional<std::uint64_t> count) {
  return count ? "Some(" + std::to_string(*count) + ")" : "None";
}

// A notice line's icon as the script names it: its picture's file name.
std::string icon_name(ui::Icon icon) {
  std::string_view file = ui::icon_file(icon);
  // mic-off.svg becomes mic-off, the form the expected lists use. A name with another ending stays
  // whole.
  if (file.ends_with(".svg")) file.remove_suffix(4);
  return std::string(file);
}

// None means the view holds no notice list at all, which differs from a list with no lines in it.
// The printed forms keep the two apart as well.
std::optional<std::vector<std::string>> notice_icons(const ClassroomView& view) {
  if (!view.notices) return std::nullopt;
  std::vector<std::string> icons;
  for (const auto& notice : *view.notices) icons.push_back(icon_name(notice.icon));
  return icons;
}

using IconOn = std::pair<std::string, bool>;
// Also carries the granted flag, so a permission taken away can be told from one given.
std::optional<std::vector<IconOn>> notice_pairs(const ClassroomView& view) {
  if (!view.notices) return std::nullopt;
  std::vector<IconOn> pairs;
  for (const auto& notice : *view.notices) pairs.emplace_back(icon_name(notice.icon), notice.granted);
  return pairs;
}

std::string icons_text(const std::optional<std::vector<std::string>>& icons) {
  if (!icons) return "None";
  std::string text = "Some([";
  for (std::size_t i = 0; i < icons->size(); ++i) text += (i == 0 ? "\"" : ", \"") + (*icons)[i] + "\"";
  return text + "])";
}

std::string pairs_text(const std::optional<std::vector<IconOn>>& pairs) {
  if (!pairs) return "None";
  std::string text = "Some([";
  for (std::size_t i = 0; i < pairs->size(); ++i) {
    text += (i == 0 ? "(\"" : ", (\"") + (*pairs)[i].first + "\", " + ((*pairs)[i].second ? "true" : "false") + ")";
  }
  return text + "])";
}

// Objects are kept in stacking order, so the last is the newest and topmost just after an
// insertion. The reference points into the board's own list; copy the object before changing that
// list, as step 34 does.
const model::BoardObject& last_object(const scene::Board& board) {
  if (board.model.doc.objects.empty()) stop("the board holds no object");
  return board.model.doc.objects.back();
}

const model::Ink* ink_of(const model::BoardObject& object) { return std::get_if<model::Ink>(&object.content); }

// Stops when the object has no frame, which is the case for a minimized window. Steps that
// minimize must therefore save the frame beforehand.
model::Frame frame_of(const scene::Board& board, const Uuid& id) {
  const model::BoardObject* object = board.model.doc.get(id);
  if (object == nullptr) stop("the board has no object " + id.to_string());
  auto frame = board.model.doc.frame(*object);
  if (!frame) stop("the object " + id.to_string() + " has no board frame");
  return *frame;
}

const stage::VideoWindow& first_window(const scene::Board& board) {
  return workspace::checks::at(board.model.doc.windows, 0, "the board's stage windows");
}

// The rectangle of the first stage window in board-local pixels, directly comparable with
// view_size. Add origin() to press on it.
model::Frame picture_rect(const scene::Board& board) { return stage::window_rect(board.model, first_window(board).frame); }

// One side is enough: in a 1000 × 600 view, a picture 600 wide or 420 high counts as large.
bool opens_large(const model::Frame& rect, model::XY view) { return rect.size.x >= 0.6f * view.x || rect.size.y >= 0.7f * view.y; }

toolkit::Point plus(toolkit::Point a, model::XY b) { return {a.x + b.x, a.y + b.y}; }

std::optional<std::string> shot_folder_set() {
  const char* folder = std::getenv("KELU_UI_SHOT_DIR");
  if (folder == nullptr) return std::nullopt;
  return std::string(folder);
}

// A picture that could not be written is reported as failed but does not end the script. The tail
// must bring its own leading space.
void shot_line(bool written, const std::string& path, std::string_view tail) {
  std::string line = std::string("UI_SHOT ") + (written ? "ok " : "failed ") + path;
  line += tail;
  workspace::checks::say(line);
}

// What a step reads and changes, and its means of input.
struct Step {
  // A Step lasts for one call of script, so anything a later step needs has to be stored in state.
  ScriptState& state;
  const toolkit::Entity<ClassroomView>& view;
  toolkit::Entity<scene::Board> board;
  toolkit::Entity<scene::media::MediaSession> media;
  toolkit::Window& window;
  toolkit::App& app;

  const ClassroomView& shown() const { return view.read(app); }
  // Reads the board afresh at each call. Call it again after an update instead of relying on
  // values copied earlier.
  const scene::Board& b() const { return board.read(app); }
  template <class F>
  decltype(auto) on_view(F f) {
    return view.update(app, [&](ClassroomView& v, ViewContext& cx) { return f(v, cx); });
  }
  template <class F>
  decltype(auto) on_board(F f) {
    return board.update(app, [&](scene::Board& v, BoardContext& cx) { return f(v, cx); });
  }
  template <class F>
  void on_media(F f) {
    // The event and the notification follow the change, so listeners see the new session state
    // when they react.
    media.update(app, [&](scene::media::MediaSession& m, MediaContext& cx) {
      f(m);
      cx.emit(scene::media::SessionChanged{});
      cx.notify();
    });
  }
  void notify_view() {
    on_view([](ClassroomView&, ViewContext& cx) { cx.notify(); });
  }
  void notify_board() {
    on_board([](scene::Board&, BoardContext& cx) { cx.notify(); });
  }
  void chrome(SessionChrome next) {
    on_view([&](ClassroomView& v, ViewContext& cx) { v.set_session(std::move(next), cx); });
  }
  // Controls register their rectangles when they are drawn. Without this, covered and the search
  // for the menu in step 24 would work on the previous frame.
  void redraw() {
    window.refresh();
    window.draw();
  }
  toolkit::Point origin() const { return b().bounds.origin; }
  model::XY view_size() const { return b().model.viewport(); }
  std::size_t objects() const { return b().model.doc.objects.size(); }
  MaterialWindow material_window(const model::Frame& f) const { return {f, b().model.zoom(), b().model.pan()}; }

  // Takes a window point and the distance to drag; a distance of (0, 0) is a plain click. The
  // steps judge the effect of a press in the step that follows.
  void press(toolkit::Point at, float dx, float dy) { kelu_web_press(&window, at.x, at.y, dx, dy); }
  void hover(toolkit::Point at) { kelu_web_hover(&window, at.x, at.y); }

  // The pen cursor's colour counted in a 24 × 24 square at the pointer.
  bool cursor_shows() {
    // The pointer as the window last saw it: synthetic moves reach the
    // toolkit without moving the display's own pointer.
    const toolkit::Point at = window.pointer_position();
    // The square reaches from 4 left of the pointer to 20 right, and from 22 above to 2 below.
    // cursor_colour drops the alpha byte, so pen and highlighter are both looked for by plain RGB.
    // Fewer than 8 matching pixels, or no count at all, means the cursor is not showing.
    const auto count = scene::web::pixels_of(window, at.x - 4, at.y - 22, 24, 24, cursor_colour(b().model.pen_color()));
    return count && *count >= 8;
  }

  bool covered(toolkit::Point point) const {
    // The rectangles are in window coordinates, so the point must already include the board's
    // origin.
    const auto& rects = b().occluders->rects();
    return std::any_of(rects.begin(), rects.end(), [&](const toolkit::Bounds& rect) { return covers(rect, point); });
  }

  void wheel(model::XY delta, bool command) {
    toolkit::ScrollWheelEvent event;
    // The centre is stored in step 24, so the wheel can be used only from then on.
    event.position = state.board_centre;
    event.delta = {delta.x, delta.y};
    // The flag named command sets the control modifier of the event.
    event.modifiers.control = command;
    on_board([&](scene::Board& v, BoardContext& cx) { v.wheel(event, cx); });
  }

  void key(std::string_view text) {
    auto stroke = toolkit::Keystroke::parse(text);
    if (!stroke) stop("called `Result::unwrap()` on an `Err` value: " + stroke.error());
    // Goes through the window, so the key reaches whatever has focus. Step 38 focuses the board
    // before step 39 sends its keys.
    window.dispatch(toolkit::PlatformInput(toolkit::KeyDownEvent{*stroke, false}));
  }

  // Writes through the model rather than the pointer, so the window's pointer stays where the last
  // hover or press left it. Without a width the current one is kept, which lets step 11 draw with
  // the highlighter's own width. The points are board-local pixels.
  void pen_stroke(model::XY from, model::XY to, std::optional<float> width) {
    on_board([&](scene::Board& v, BoardContext& cx) {
      v.model.set_tool(Tool::Pen);
      if (width) v.model.set_pen_width(*width);
      v.model.begin(from.x, from.y);
      v.model.motion(to.x, to.y);
      v.finish(cx);
    });
  }

  void choose_tool(Tool tool) {
    on_board([&](scene::Board& v, BoardContext& cx) {
      v.model.set_tool(tool);
      v.finish(cx);
    });
  }

  // The built-in demo PDF, placed under the board-local pixel `pixel`.
  void insert_demo_pdf(model::XY pixel) {
    on_board([&](scene::Board& v, BoardContext& cx) {
      const model::XY pan = v.model.pan();
      const float zoom = v.model.zoom();
      // The inverse of the mapping in MaterialWindow::top_left: pixel 300 with pan 100 and zoom 2
      // is board position 100.
      v.insert_pdf(std::nullopt, model::XY{(pixel.x - pan.x) / zoom, (pixel.y - pan.y) / zoom}, cx);
    });
  }

  void body(std::uint32_t step, float height);
};

// Each case relies on what earlier cases left behind, so inserting or reordering one means
// checking the values its neighbours read from the state. The height is the board's height after a
// fresh draw, taken before the case runs, and so reflects the changes of the previous step.
void Step::body(std::uint32_t step, float height) {
  auto& s = state;
  switch (step) {
    // --- Live tiles and the pen -------------------------------------------------
    case 0: {
      // The baseline for steps 1 to 5, which require exactly this height whatever is added,
      // expanded or removed.
      s.board_height = height;
      const auto sources = media.read(app).sources();
      const auto source = workspace::checks::at(sources, 0, "the live sources");
      const Uuid id = on_board([&](scene::Board& v, BoardContext& cx) { return v.insert_live(source, std::nullopt, cx); });
      // The order of the ids matters: step 4 removes the second live window, and the picture steps
      // from 8 on work with the first.
      s.live_ids.push_back(id);
      return;
    }
    case 1: {
      expect_eq("one remaining participant needs a preview", height, s.board_height);
      const auto sources = media.read(app).sources();
      const auto source = workspace::checks::at(sources, 1, "the live sources");
      const Uuid id = on_board([&](scene::Board& v, BoardContext& cx) { return v.insert_live(source, std::nullopt, cx); });
      s.live_ids.push_back(id);
      return;
    }
    case 2:
      // Judges the insertion of step 1, then expands the strip for step 3 to judge.
      expect_eq("floating pictures never change the board height", height, s.board_height);
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.strip_expanded = true;
        cx.notify();
      });
      return;
    case 3:
      expect_eq("manual expansion keeps the board height", height, s.board_height);
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.strip_expanded = false;
        cx.notify();
      });
      return;
    case 4: {
      expect_same_number(height, s.board_height);
      const Uuid student = workspace::checks::at(s.live_ids, 1, "the live windows");
      // Leaves one stage window, the one first_window finds and whose count of 1 step 23 expects.
      on_board([&](scene::Board& v, BoardContext& cx) { v.remove_window(student, cx); });
      return;
    }
    case 5:
      expect_eq("removing a live object must restore its preview", height, s.board_height);
      // An explicit width of 16 that step 6 looks for in the finished ink.
      pen_stroke({80, 280}, {280, 300}, 16.0f);
      return;
    case 6: {
      const model::Ink* ink = ink_of(last_object(b()));
      expect(ink != nullptr && ink->width == 16, "the board's last object is ink 16 wide");
      choose_tool(Tool::Eraser);
      return;
    }
    case 7:
      choose_tool(Tool::Select);
      return;

    // --- Resize, microphone menu, reward and highlighter ------------------------
    case 8: {
      const model::Frame r = picture_rect(b());
      if (!opens_large(r, view_size())) stop("a picture on the board opens large: " + frame_text(r));
      const Uuid live = workspace::checks::at(s.live_ids, 0, "the live windows");
      on_board([&](scene::Board& v, BoardContext& cx) {
        const model::XY corner = r.far();
        // Grabs the bottom-right corner through the model and moves it to 320 pixels right of the
        // picture's left edge at the same height, so the new width must be 320. The smaller
        // picture also leaves room for the drags in steps 19 to 22.
        stage::begin_window(v.model, live, model::ResizeHandle{1, 1}, corner.x, corner.y);
        v.model.motion(r.position.x + 320, corner.y);
        v.finish(cx);
      });
      const model::Frame resized = picture_rect(b());
      expect(std::abs(resized.size.x - 320) < 1, "the live window's width is 320 within 1");
      // Two microphones with the second selected, set before the menu opens so that it has a list
      // to show.
      on_media([](scene::media::MediaSession& m) {
        m.state["micDevices"] = nlohmann::json::array({nlohmann::json{{"id", "internal"}, {"name", "内置麦克风"}},
                                                       nlohmann::json{{"id", "usb"}, {"name", "USB 麦克风"}}});
        m.state["micSelectedId"] = "usb";
      });
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.menu = kMicrophoneMenu;
        cx.notify();
      });
      return;
    }
    case 9:
      expect(shown().menu == kMicrophoneMenu, "the microphone menu is still open");
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.menu.reset();
        cx.notify();
      });
      on_media([](scene::media::MediaSession& m) {
        m.state["mic"] = true;
        m.state["micVolume"] = 40;
        m.state["remoteVolume"] = 60;
        m.state["rtt"] = 420;
        m.state["downLoss"] = 18;
      });
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.strip_expanded = true;
        // The first chrome is drawn before the second replaces it, so the view goes from
        // teacher(0) to teacher(1) as a visible change. Step 10 expects that change to have
        // started the star animation.
        v.set_session(teacher(0), cx);
      });
      redraw();
      chrome(teacher(1));
      return;
    case 10:
      if (!shown().star_flash) stop("a new star must play the reward animation");
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.set_highlighter(true, cx);
        cx.notify();
      });
      // Puts the pointer over the board so that the cursor is drawn there. Steps 12 and 13 look
      // for it at this same point, because the strokes between them do not move the pointer.
      hover(b().bounds.center());
      return;
    case 11: {
      const std::uint32_t alpha = b().model.pen_color() >> 24;
      expect_eq("highlighter sets a translucent alpha", alpha, std::uint32_t{92});
      expect_same_number(b().model.pen_width(), 16);
      on_view([](ClassroomView& v, ViewContext& cx) {
        // Ends the star animation before the highlighter stroke is drawn.
        v.star_flash.reset();
        cx.notify();
      });
      pen_stroke({80, 340}, {300, 340}, std::nullopt);
      return;
    }
    case 12: {
      const model::Ink* ink = ink_of(last_object(b()));
      // Only the alpha bytes are compared, so the check holds whatever ink colour is in use.
      expect(ink != nullptr && ink->width == 16 && (ink->color >> 24) == (kHighlighterAlpha >> 24),
             "the board's last object is ink 16 wide in the highlighter's alpha");
      if (!cursor_shows()) stop("the highlighter shows as a highlighter in its colour at the pointer");
      return;
    }

    // --- Pen cursor and a student's permissions ---------------------------------
    case 13:
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.set_highlighter(false, cx);
        cx.notify();
      });
      expect_same_number(b().model.pen_color() >> 24, 0);
      // Leaving the highlighter is expected to give width 3, not the 16 that step 5 set on the
      // pen.
      expect_same_number(b().model.pen_width(), 3);
      redraw();
      if (!cursor_shows()) stop("the pen shows as a pen in its colour at the pointer");
      // Puts a writing tool in hand before permission is missing, so step 14 can see the board
      // change it to Select.
      choose_tool(Tool::Pen);
      chrome(student("上课中 00:12 · 操作需老师授权", false, true));
      return;
    case 14:
      if (b().tools_enabled || b().model.tool() != Tool::Select) stop("a student without authorization keeps no writing tool");
      // The student chrome of step 13 is the first one, so its flags are a starting state and not
      // a change to announce.
      if (shown().notices && !shown().notices->empty()) stop("joining with permissions already set shows no notice");
      return;
    case 15:
      // Only the first flag differs from step 13, (false, true) to (true, true), so step 16
      // expects a single notice, the pen.
      chrome(student("上课中 00:13 · 老师已授权操作", true, true));
      return;
    case 16: {
      if (!b().tools_enabled) stop("a granted student gets the writing tools");
      const auto icons = notice_icons(shown());
      const std::optional<std::vector<std::string>> wanted{{"pen"}};
      expect_same(icons, wanted, icons_text(icons), icons_text(wanted));
      return;
    }
    case 17:
      // Both flags fall together, from (true, true) to (false, false). Step 18 therefore expects
      // two notices in this order, lock then mic-off, each marked as not granted.
      chrome(student("上课中 00:14 · 操作需老师授权", false, false));
      return;
    case 18: {
      expect(!b().tools_enabled, "the board's tools are off");
      const auto pairs = notice_pairs(shown());
      const std::optional<std::vector<IconOn>> wanted{{{"lock", false}, {"mic-off", false}}};
      expect_same(pairs, wanted, pairs_text(pairs), pairs_text(wanted));
      // Saved before the next chrome brings a notice text, so step 19 can tell whether the notice
      // moved or resized the board.
      s.board_bounds = b().bounds;
      chrome(bare_teacher("上课中 00:15", "对方画面到达不稳（检查）"));
      on_board([](scene::Board& v, BoardContext& cx) {
        // The pen must be in hand for the picture steps: a check that a drag draws nothing proves
        // little with a tool that cannot draw.
        v.model.set_selection({});
        v.model.set_tool(Tool::Pen);
        cx.notify();
      });
      return;
    }

    // --- Picture windows -----------------------------------------------------------
    case 19: {
      const toolkit::Bounds now = b().bounds;
      if (!s.board_bounds || !(*s.board_bounds == now)) {
        stop(workspace::checks::comparison_failure("==", "a notice changed the board's size, and so the area the teacher shares",
                                                   bounds_text(now), s.board_bounds ? bounds_text(*s.board_bounds) : "None"));
      }
      chrome(bare_teacher("上课中 00:15", ""));
      // The object count is the baseline for steps 20 and 22, which require that dragging and
      // scaling add no ink.
      s.object_count = objects();
      const model::Frame r = picture_rect(b());
      s.frame = r;
      const model::XY size = view_size();
      // Drags the picture by its centre into the bottom-left corner. A 320 × 180 picture at (200,
      // 100) in a 1000 × 600 view moves by (-200, 320) and ends at (0, 420), with its bottom edge
      // at 600.
      press(plus(origin(), {r.position.x + r.size.x * 0.5f, r.position.y + r.size.y * 0.5f}), -r.position.x,
            size.y - r.position.y - r.size.y);
      return;
    }
    case 20: {
      const model::Frame r = picture_rect(b());
      if (!(std::abs(r.position.x) <= 1 && std::abs(r.far().y - view_size().y) <= 1)) {
        stop("the picture follows the drag: " + frame_text(r));
      }
      expect_eq("dragging a picture draws nothing", objects(), s.object_count);
      // A click without movement at the picture's centre, which leaves the pointer over it for the
      // hover check in step 21.
      press(plus(origin(), {r.position.x + r.size.x * 0.5f, r.position.y + r.size.y * 0.5f}), 0, 0);
      return;
    }
    case 21: {
      const Uuid live = workspace::checks::at(s.live_ids, 0, "the live windows");
      const std::string key = windows::window_key(live);
      const auto& hover = shown().hover;
      // Either the picture or its action bar may hold the hover; both carry the same window key.
      const bool over = (hover.window && hover.window->view() == key) || (hover.bar && hover.bar->view() == key);
      if (!over) stop("the picture under the pointer shows its actions");
      const model::Frame r = picture_rect(b());
      s.frame = r;
      // Starts 5 pixels inside the bottom-right corner and pulls 80 to the right. The picture
      // already touches the bottom edge, so step 22 can also see that scaling keeps it inside the
      // board.
      press(plus(origin(), {r.far().x - 5, r.far().y - 5}), 80, 0);
      return;
    }
    case 22: {
      const model::Frame r = picture_rect(b());
      if (!(std::abs(r.size.x - s.frame.size.x - 80) < 2 && std::abs(r.far().y - view_size().y) <= 1)) {
        stop("the corner scales the picture inside the board: " + frame_text(r));
      }
      expect_same(objects(), s.object_count, std::to_string(objects()), std::to_string(s.object_count));
      // Kept until step 33, which requires the picture to be exactly here after all the material
      // steps.
      s.picture = r;
      const model::XY size = view_size();
      s.drop_point = plus(origin(), {size.x * 0.6f, size.y * 0.5f});
      const toolkit::Point start = plus(origin(), {122, 74});
      // The distance is the difference of two window points, so the drag ends at drop_point
      // whatever the board's origin.
      press(start, s.drop_point.x - start.x, s.drop_point.y - start.y);
      return;
    }
    case 23: {
      expect_eq("with no room a dropped tile opens nothing", b().model.doc.windows.size(), std::size_t{1});
      const toolkit::Point at{s.drop_point.x - origin().x, s.drop_point.y - origin().y};
      // Asks where a picture dropped at this point would open, without adding one to the board.
      // The stored point is in window coordinates, so the origin is taken off first. The half
      // pixel allowed below applies to the right and bottom edges.
      const model::Frame r = stage::window_rect(b().model, stage::open_window(b().model, model::XY{at.x, at.y}));
      const model::XY size = view_size();
      if (!opens_large(r, size)) stop("a dropped picture opens large: " + frame_text(r));
      expect(r.position.x >= 0 && r.position.y >= 0 && r.far().x <= size.x + 0.5f && r.far().y <= size.y + 0.5f,
             "the dropped picture's place lies inside the board");
      return;
    }

    // --- Menus ------------------------------------------------------------------------
    case 24: {
      // A copy, because the draw that follows changes the board's list. The rectangle found in the
      // new list but not in this one is taken as the menu's.
      const std::vector<toolkit::Bounds> before = b().occluders->rects();
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.menu = kImportMenu;
        cx.notify();
      });
      redraw();
      const auto& rects = b().occluders->rects();
      const auto added = std::find_if(rects.begin(), rects.end(), [&](const toolkit::Bounds& rect) {
        return std::find(before.begin(), before.end(), rect) == before.end();
      });
      if (added == rects.end()) stop("the open menu registers its bounds");
      const toolkit::Point menu_origin = added->origin;
      const toolkit::Bounds bounds = b().bounds;
      // In window coordinates. It must be free of controls, since later steps draw there and the
      // wheel events use it as their position.
      s.board_centre = {bounds.origin.x + bounds.size.width * 0.5f, bounds.origin.y + bounds.size.height * 0.5f};
      if (covered(s.board_centre)) stop("the board centre is clear of floating controls");
      s.object_count = objects();
      // Starts 6 pixels inside the menu's corner and moves only 4, so the whole press stays within
      // the menu's corner area.
      press({menu_origin.x + 6, menu_origin.y + 6}, 4, 0);
      return;
    }
    case 25:
      if (shown().menu != kImportMenu) stop("a press inside the menu keeps it open");
      // Steps 25 and 26 send the identical stroke. The first closes the menu and must draw
      // nothing; the second, with no menu open, must add one object. Both are measured against the
      // count from step 24, which rules out a stroke that simply could not draw.
      press(s.board_centre, 40, 24);
      return;
    case 26:
      if (shown().menu) stop("a press outside the menu closes it");
      expect_eq("the press that closes a menu draws nothing", objects(), s.object_count);
      press(s.board_centre, 40, 24);
      return;
    case 27:
      expect_eq("the same stroke draws once no menu is open", objects(), s.object_count + 1);
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.menu = kDrawerMenu;
        cx.notify();
      });
      // Sends the board's web pointer event directly, in place of a real click inside a page.
      on_board([](scene::Board&, BoardContext& cx) { cx.emit(scene::web::WebPointer{}); });
      return;
    case 28: {
      if (shown().menu) stop("a click inside a page closes the open menu");
      on_view([](ClassroomView& v, ViewContext& cx) {
        v.notices.reset();
        cx.notify();
      });
      // Step 29 requires loading to be over, so the PDF has no more than the time between two
      // steps.
      insert_demo_pdf({0.45f * view_size().x, 80});
      return;
    }

    // --- A material window --------------------------------------------------------
    case 29: {
      if (b().loading) stop("the demo PDF loads within a step");
      const Uuid id = last_object(b()).id;
      on_board([&](scene::Board& v, BoardContext& cx) {
        // The target is set for this one resize and then cleared, so later actions do not stay
        // aimed at the material.
        v.model.set_target(id);
        v.resize(0.5f, cx);
        v.model.set_target(std::nullopt);
      });
      expect_eq("inserting keeps the tool in hand", tool_text(b().model.tool()), tool_text(Tool::Pen));
      s.material = id;
      redraw();
      s.object_count = objects();
      // Read after the resize and the draw, because the press below is aimed from this frame and
      // step 30 measures the movement from it.
      s.frame = frame_of(b(), id);
      press(plus(origin(), material_window(s.frame).title_bar(30)), 60, 40);
      return;
    }
    case 30: {
      const Uuid id = *s.material;
      const model::Frame f = frame_of(b(), id);
      const float z = b().model.zoom();
      // Frames are in board units and the drag was in pixels, so the difference is multiplied by
      // the zoom. At zoom 2, a drag of 60 pixels moves the frame by 30 units.
      const model::XY moved{(f.position.x - s.frame.position.x) * z, (f.position.y - s.frame.position.y) * z};
      if (!(std::abs(moved.x - 60) < 1 && std::abs(moved.y - 40) < 1)) stop("the title bar drags the material: " + point_text(moved));
      expect_eq("a press on the title bar draws nothing", objects(), s.object_count);
      const auto page = b().pdf_page(id);
      // Pages count from 0. SIZE_MAX stands for a missing page and cannot match the 0 wanted here
      // or the 1 wanted in step 31.
      const std::size_t current = page ? page->first : SIZE_MAX;
      expect_same(current, std::size_t{0}, page ? std::to_string(current) : "None", "0");
      press(plus(origin(), material_window(f).next_page()), 0, 0);
      return;
    }
    case 31: {
      const Uuid id = *s.material;
      const auto page = b().pdf_page(id);
      const std::size_t current = page ? page->first : SIZE_MAX;
      if (current != 1) {
        stop(workspace::checks::comparison_failure("==", "the page bar turns the page with the pen in hand",
                                                   page ? std::to_string(current) : "None", "1"));
      }
      expect_eq("a press on the page bar draws nothing", objects(), s.object_count);
      const model::Frame f = frame_of(b(), id);
      s.frame = f;
      // Pulls the corner 60 pixels sideways. Step 32 expects the width to grow by that much, with
      // the top-left corner unmoved and the ratio of the sides kept to within 0.01.
      press(plus(origin(), material_window(f).corner()), 60, 0);
      return;
    }
    case 32: {
      const model::Frame f = frame_of(b(), *s.material);
      const float z = b().model.zoom();
      if (!(std::abs((f.size.x - s.frame.size.x) * z - 60) < 1 && f.position == s.frame.position)) {
        stop("the window's corner resizes the material: " + frame_text(s.frame) + " -> " + frame_text(f));
      }
      if (!(std::abs(f.size.x / f.size.y - s.frame.size.x / s.frame.size.y) < 0.01f)) stop("a corner keeps the material's shape");
      expect_eq("a press on the window's frame draws nothing", objects(), s.object_count);
      on_view([](ClassroomView& v, ViewContext& cx) {
        // The pen's menu behaves differently from the import menu of step 25: the press that
        // closes it must also write, so step 33 expects one object more.
        v.menu = kPenMenu;
        cx.notify();
      });
      redraw();
      // Checked again with the new menu drawn, since a menu over the centre would swallow the
      // press.
      if (covered(s.board_centre)) stop("the board centre is clear of floating controls");
      press(s.board_centre, 40, 24);
      return;
    }
    case 33: {
      if (shown().menu) stop("a press on the board closes the pen's menu");
      expect_eq("the press that closes the pen's menu writes", objects(), s.object_count + 1);
      const model::Frame r = picture_rect(b());
      if (!(r == s.picture)) {
        stop(workspace::checks::comparison_failure("==", "material checks left the picture alone", frame_text(r),
                                                   frame_text(s.picture)));
      }
      if (media.read(app).realtime) stop("UI checks must never open RTC");
      insert_demo_pdf({0.2f * view_size().x, 300});
      return;
    }

    // --- Stacked and minimized materials ------------------------------------------
    case 34: {
      const Uuid first = *s.material;
      // Copied, not referenced, because the update below changes objects in the list it came from.
      const model::BoardObject second = last_object(b());
      expect_ne("the second material was inserted", second.id.to_string(), first.to_string());
      const model::Frame f1 = frame_of(b(), first);
      const auto pages = b().model.doc.pdf_frames(second);
      const model::Frame p0 = workspace::checks::at(pages, 0, "the second material's pages").second;
      on_board([&](scene::Board& v, BoardContext& cx) {
        const float z = v.model.zoom();
        for (auto& object : v.model.doc.objects) {
          if (object.id != second.id) continue;
          // Puts the second material's first page 40 pixels right of the first material and 68
          // above it, by taking the page's offset within its own frame off the target. With zoom
          // 2, the first material at (100, 200) and a page offset of (0, 10), the frame goes to
          // (120, 156) and the page to (120, 166).
          object.frame.position = {f1.position.x + 40 / z - (p0.position.x - second.frame.position.x),
                                   f1.position.y - 68 / z - (p0.position.y - second.frame.position.y)};
        }
        // The loop changed frames directly in the list, so the document is told of it before
        // anything reads them again.
        v.model.doc.rewrote_objects();
        cx.notify();
      });
      s.object_count = objects();
      // From here to step 36 the saved frame belongs to the lower material while s.material names
      // the upper one.
      s.frame = f1;
      const auto& all = b().model.doc.objects;
      const auto at_first = std::find_if(all.begin(), all.end(), [&](const auto& o) { return o.id == first; });
      const auto at_second = std::find_if(all.begin(), all.end(), [&](const auto& o) { return o.id == second.id; });
      // Later in the list means in front, so the comparison of positions checks the stacking
      // order.
      if (!(at_first < at_second)) stop("the new material is on top");
      s.material = second.id;
      return;
    }
    case 35: {
      const float z = b().model.zoom();
      const model::XY pan = b().model.pan();
      // A point on the lower window's title bar: 100 right of its frame and 14 above it. The page
      // above starts at 40 right and 68 above, so the point lies 60 in and 54 down on that page.
      const toolkit::Point spot =
          plus(origin(), {pan.x + s.frame.position.x * z + 100, pan.y + s.frame.position.y * z - 14});
      if (auto folder = shot_folder_set()) {
        // Saved here rather than through shot_name, so that it shows the stack before the press
        // and can name the probed point.
        const std::string path = *folder + "/classroom-materials-over.png";
        shot_line(workspace::ui_shot(window, path), path, " spot=" + point_text(spot));
      }
      // A 12 × 12 square centred on the point. It has to be nearly all white page; a title bar
      // showing through would lower the count.
      const auto count = scene::web::pixels_of(window, spot.x - 6, spot.y - 6, 12, 12, 0xFFFFFF);
      const std::uint64_t expected = square_pixels(window.scale_factor());
      if (!mostly_white(count, expected)) {
        stop("the lower title bar shows over the page above it: " + count_text(count) + " of " + std::to_string(expected) +
             " pixels white");
      }
      press(spot, 30, 20);
      return;
    }
    case 36: {
      const auto& doc = b().model.doc;
      const bool still = std::any_of(doc.objects.begin(), doc.objects.end(), [&](const model::BoardObject& o) {
        const auto f = doc.frame(o);
        // Some object must still have exactly the lower material's saved frame. If the press had
        // reached the title bar underneath, that frame would have moved.
        return f && *f == s.frame;
      });
      if (!still) stop("a press on the material above dragged the window below it");
      expect_eq("the press writes", objects(), s.object_count + 1);
      const Uuid upper = *s.material;
      const bool attached = std::any_of(doc.objects.begin(), doc.objects.end(), [&](const model::BoardObject& o) {
        // The stroke must be attached to the upper material, not merely lie over it.
        return ink_of(o) != nullptr && o.attachment && o.attachment->parent == upper;
      });
      if (!attached) stop("the stroke is written on the material above");
      const model::Frame f = frame_of(b(), upper);
      // Saved while the window still has a frame. Step 37 needs its centre and step 38 its place,
      // and a minimized window has no frame to ask for.
      s.frame = f;
      press(plus(origin(), material_window(f).minimize_button()), 0, 0);
      return;
    }
    case 37: {
      const Uuid upper = *s.material;
      const auto& doc = b().model.doc;
      const std::vector<Uuid> wanted{upper};
      if (!(doc.minimized == wanted)) {
        stop(workspace::checks::comparison_failure("==", "the minimize button minimized the window", ids_text(doc.minimized),
                                                   ids_text(wanted)));
      }
      const model::BoardObject* object = doc.get(upper);
      if (object == nullptr) stop("the board has no object " + upper.to_string());
      if (doc.frame(*object)) stop("a minimized window still shows");
      // The middle of where the window was. Something else may be hit there, but not the minimized
      // window.
      const model::XY centre{s.frame.position.x + s.frame.size.x * 0.5f, s.frame.position.y + s.frame.size.y * 0.5f};
      const auto hit = doc.hit(centre, model::Marks::Include);
      if (hit == upper) stop(workspace::checks::comparison_failure("!=", "a minimized window takes presses", id_text(hit), id_text(upper)));
      const bool ink_shows = std::any_of(doc.objects.begin(), doc.objects.end(), [&](const model::BoardObject& o) {
        // Ink attached to the window must lose its frame along with it, or strokes would hang over
        // an empty board.
        return ink_of(o) != nullptr && o.attachment && o.attachment->parent == upper && doc.frame(o);
      });
      if (ink_shows) stop("ink on a minimized window still shows");
      const auto& selection = b().model.selection();
      expect_same(selection, std::vector<Uuid>{}, ids_text(selection), "[]");
      // 32 pixels from the left edge and 23 above the bottom. The click there has to bring the
      // window back for step 38.
      const toolkit::Point bar{origin().x + 32, origin().y + view_size().y - 23};
      if (!covered(bar)) stop("the bar shows at the bottom-left corner");
      press(bar, 0, 0);
      return;
    }

    // --- Restore and the follower camera ------------------------------------------
    case 38: {
      const Uuid upper = *s.material;
      if (!b().model.doc.minimized.empty()) stop("the bar did not bring the window back");
      const model::Frame f = frame_of(b(), upper);
      if (!(f == s.frame)) {
        stop(workspace::checks::comparison_failure("==", "the window came back elsewhere", frame_text(f), frame_text(s.frame)));
      }
      std::optional<Uuid> top;
      for (const auto& o : b().model.doc.objects) {
        // Each match replaces the one before, so the loop ends with the frontmost object that is
        // neither text nor ink. Strokes written on the material lie later in the list and must not
        // count.
        if (!std::holds_alternative<model::Text>(o.content) && ink_of(o) == nullptr) top = o.id;
      }
      if (top != upper) stop(workspace::checks::comparison_failure("==", "the window came back in front", id_text(top), id_text(upper)));
      on_board([&](scene::Board& v, BoardContext& cx) {
        const model::XY pan = v.model.pan();
        const float z = v.model.zoom();
        const model::XY size = v.model.viewport();
        // Builds a shared view of the present size and zoom, moved 1500 board units down. The left
        // edge in board units is -pan / zoom: pan -200 at zoom 2 gives 100.
        viewport::follow_view(v.model, model::Frame{{-pan.x / z, 1500 - pan.y / z}, {size.x / z, size.y / z}});
        window.focus(v.focus);
        cx.notify();
      });
      return;
    }
    case 39: {
      const model::XY pan = b().model.pan();
      const float zoom = b().model.zoom();
      // Tries the ways to move the camera one after another: wheel with and without control, page
      // keys, zoom, page jump and fit. Pan and zoom are compared only after the last one and must
      // be exactly equal, since a followed camera is to ignore them all.
      wheel({30, -300}, false);
      wheel({30, -300}, true);
      key("pagedown");
      key("pageup");
      on_board([](scene::Board& v, BoardContext& cx) {
        const toolkit::Size painted = v.bounds.size;
        viewport::zoom_at(v.model, painted.width * 0.5f, painted.height * 0.5f, 1.5f);
        v.changed(cx);
        viewport::go_to_page(v.model, std::min(viewport::visible_pages(v.model).first + 3, 19u));
        v.changed(cx);
        v.fit_content(cx);
      });
      redraw();
      const model::XY pan_now = b().model.pan();
      const float zoom_now = b().model.zoom();
      if (!(pan_now == pan && zoom_now == zoom)) {
        stop(workspace::checks::comparison_failure(
            "==", "a student moved the camera it follows",
            "(" + point_text(pan_now) + ", " + workspace::checks::number_text(zoom_now) + ")",
            "(" + point_text(pan) + ", " + workspace::checks::number_text(zoom) + ")"));
      }
      on_board([](scene::Board& v, BoardContext& cx) {
        // Ends the following, which step 40 depends on: the same kind of wheel event must now move
        // the board. That shows the wheel in step 39 was held back by the shared view and not
        // simply ineffective.
        v.model.set_shared_view(std::nullopt);
        cx.notify();
      });
      return;
    }
    case 40: {
      const model::XY pan = b().model.pan();
      wheel({0, -300}, false);
      const model::XY pan_now = b().model.pan();
      if (pan_now == pan) {
        stop(workspace::checks::comparison_failure("!=", "the wheel no longer scrolls a board of one's own", point_text(pan_now),
                                                   point_text(pan)));
      }
      workspace::checks::say(kScriptMarker);
      return;
    }
    default:
      stop("internal error: entered unreachable code");
  }
}

}  // namespace

void stage_live_class(scene::media::MediaSession& media, const std::optional<std::string>& room_tag, MediaContext& cx) {
  const std::string room = room_tag.value_or(std::string());
  media.room = room;
  // The classroom draws a call only when the session's owner is its own
  // class; a check without a room makes it so by hand.
  media.owner = room;
  media.user = "teacher";
  // Replaces the whole session state, so anything stored there before is gone.
  media.state = nlohmann::json{{"phase", 2}, {"remotePresent", true}, {"remoteUser", "student"}, {"mic", false}, {"camera", false}};
  cx.emit(scene::media::SessionChanged{});
  cx.notify();
}

// The picture is taken after the step has acted and the window has been drawn again, so it shows
// what the step leaves behind and not what it found. Steps without an entry give none.
std::optional<std::string_view> shot_name(std::uint32_t step) {
  static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 14> kShots{{
      {10, "classroom-tiles-reward"},
      {12, "classroom-highlighter"},
      {14, "classroom-student-unauthorized"},
      {16, "classroom-student-granted"},
      {18, "classroom-student-revoked"},
      {19, "classroom-picture-open"},
      {21, "classroom-picture-actions"},
      {23, "classroom-picture-dropped"},
      {29, "classroom-material-inserted"},
      {30, "classroom-material-bars"},
      {32, "classroom-pen-menu"},
      {33, "classroom-material-resized"},
      {36, "classroom-materials-stacked"},
      {37, "classroom-minimized"},
  }};
  for (const auto& [number, name] : kShots) {
    if (number == step) return name;
  }
  return std::nullopt;
}

void script(ScriptState& state, const toolkit::Entity<ClassroomView>& view, std::uint32_t step, toolkit::Window& window,
            toolkit::App& app) {
  if (step > kLastStep) stop("internal error: entered unreachable code");
  const ClassroomView& read = view.read(app);
  Step run{state, view, read.board, read.media, window, app};
  if (step == 0) {
    const std::optional<std::string> tag = read.room_tag;
    // Stages the call before the first draw and before step 0 asks for the live sources.
    run.media.update(app, [&](scene::media::MediaSession& media, MediaContext& cx) { stage_live_class(media, tag, cx); });
  }
  // This draw brings in whatever changed since the last call, so both the height and the controls'
  // rectangles are current when the body reads them.
  run.redraw();
  const float height = run.b().bounds.size.height;
  run.body(step, height);
  run.redraw();
  if (auto name = shot_name(step)) {
    if (auto folder = shot_folder_set()) {
      const std::string path = *folder + "/" + std::string(*name) + ".png";
      shot_line(workspace::ui_shot(window, path), path, "");
    }
  }
}

}  // namespace workspace::classroom::checks
