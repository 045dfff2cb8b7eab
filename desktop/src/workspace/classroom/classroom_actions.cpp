// The teacher's per-student buttons and the board's tool buttons. Both act
// on what was drawn: a student's button raises the event with the right it
// showed, a tool button changes the board's tool state directly.
#include <memory>

#include "widgets/buttons.h"
#include "widgets/control.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::classroom {
namespace {

constexpr std::uint32_t kAlert = 0xE5958D;

}  // namespace

std::vector<toolkit::AnyElement> ClassroomView::student_actions(const Tile& tile, Context& cx) {
  std::vector<toolkit::AnyElement> buttons;
  const std::string id = tile.participant_id;
  const bool operation = tile.can_operate;
  const bool audio = tile.can_audio;
  buttons.emplace_back(ui::tinted_button(
      "action-operation", ui::Icon::Pen,
      toolkit::SharedString(std::string(operation ? "收回授权" : "授权学生操作：写字、点课件、播放视频")), operation, true,
      std::nullopt, cx, [id, operation](ClassroomView&, toolkit::Window&, Context& inner) {
        inner.emit(ClassroomEvent{event::Permission{id, "operation", !operation}});
      }));
  buttons.emplace_back(ui::tinted_button(
      "action-audio", audio ? ui::Icon::Mic : ui::Icon::MicOff,
      toolkit::SharedString(std::string(audio ? "关闭学生的麦克风" : "学生的麦克风已关闭，点击打开")), false, true,
      audio ? std::nullopt : std::optional<std::uint32_t>(kAlert), cx,
      [id, audio](ClassroomView&, toolkit::Window&, Context& inner) {
        inner.emit(ClassroomEvent{event::Permission{id, "audio", !audio}});
      }));
  buttons.emplace_back(ui::tinted_button("action-reward", ui::Icon::Star, toolkit::SharedString(std::string("奖励一颗小星星")),
                                         false, true, std::nullopt, cx,
                                         [id](ClassroomView&, toolkit::Window&, Context& inner) {
                                           inner.emit(ClassroomEvent{event::Reward{id}});
                                         }));
  return buttons;
}

namespace {

// Chooses a tool in one update of the board: the text being typed is
// committed first, the change is reported, and (unless `keys_stay`, for a
// menu the keyboard opens) the keys go to the board.
template <class F>
void choose(toolkit::Entity<Board>& board, toolkit::Window& window, toolkit::App& app, F set, bool keys_stay = false) {
  board.update(app, [&](Board& shown, toolkit::Context<Board>& inner) {
    shown.commit_text(inner);
    set(shown.model);
    if (!keys_stay) window.focus(shown.focus);
    shown.finish(inner);
  });
}

}  // namespace

toolkit::Div ClassroomView::tool_button(toolkit::ElementId id, ui::Icon icon, std::string tooltip, bool active,
                                        std::optional<std::uint8_t> options, ui::Handler<ClassroomView> choice, Context& cx) {
  auto button = ui::tinted_look(ui::control_look(std::move(id), toolkit::SharedString(), active, ui::palette::kAccent), icon,
                                toolkit::SharedString(std::move(tooltip)), active, true, std::nullopt);
  auto cell = std::make_shared<ui::Handler<ClassroomView>>(std::move(choice));
  // A click chooses the tool and hands the keys to the board, so that its
  // tool letters, undo and Delete work at once.
  button.on_click(cx.template listener<toolkit::ClickEvent>(
      [cell](ClassroomView& view, const toolkit::ClickEvent&, toolkit::Window& window, Context& inner) {
        view.keys_hold_menu = false;
        (*cell)(view, window, inner);
        inner.notify();
      }));
  // Enter or Space chooses it too; a tool with options opens them held by
  // the keyboard instead, the focus staying on the button until they come
  // and going back to it when they close.
  auto on_key = cx.template listener<toolkit::KeyDownEvent>(
      [cell, options](ClassroomView& view, const toolkit::KeyDownEvent&, toolkit::Window& window, Context& inner) {
        view.keys_hold_menu = options.has_value();
        (*cell)(view, window, inner);
        if (options) view.menu = *options;
        inner.notify();
        inner.app().stop_propagation();
      });
  button.on_key_down([on_key = std::move(on_key)](const toolkit::KeyDownEvent& event, toolkit::Window& window, toolkit::App& app) {
    if (ui::activates(event)) on_key(event, window, app);
  });
  return button;
}

toolkit::Div ClassroomView::tool(std::string id, ui::Icon icon, std::string tooltip, scene::Tool chosen, Context& cx) {
  const auto& model = board.read(cx.app()).model;
  const bool active = model.tool() == chosen && (chosen != scene::Tool::Pen || !model.box_pen());
  std::optional<std::uint8_t> options;
  if (chosen == scene::Tool::Pen) options = kPenMenu;
  if (chosen == scene::Tool::Eraser) options = kSizeMenu;
  auto button = tool_button(toolkit::ElementId(id), icon, std::move(tooltip), active, options,
                            [chosen](ClassroomView& view, toolkit::Window& window, Context& inner) {
                              choose(view.board, window, inner.app(),
                                     [chosen](scene::model::BoardModel& model) { model.set_tool(chosen); }, view.keys_hold_menu);
                            },
                            cx);
  if (chosen == scene::Tool::Pen) {
    // The press comes before the click: a press while the pen is already
    // chosen opens its menu; from another tool the drawing between press
    // and release closes it again (see `adjust_for_frame`).
    button.on_mouse_down(toolkit::MouseButton::Left,
                         cx.template listener<toolkit::MouseDownEvent>(
                             [](ClassroomView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
                               view.keys_hold_menu = false;
                               view.menu = kPenMenu;
                               inner.notify();
                             }));
  } else if (chosen == scene::Tool::Eraser) {
    // Also by a click: the board's letter chooses the eraser without it.
    button.on_click(cx.template listener<toolkit::ClickEvent>(
        [](ClassroomView& view, const toolkit::ClickEvent&, toolkit::Window&, Context& inner) {
          view.keys_hold_menu = false;
          view.menu = kSizeMenu;
          inner.notify();
        }));
  }
  return button;
}

toolkit::Div ClassroomView::box_pen(Context& cx) {
  const auto& model = board.read(cx.app()).model;
  const bool active = model.tool() == scene::Tool::Pen && model.box_pen();
  auto button = tool_button(toolkit::ElementId("box-pen"), ui::Icon::Rect, "矩形框 · R", active, kPenMenu,
                            [](ClassroomView& view, toolkit::Window& window, Context& inner) {
                              choose(view.board, window, inner.app(),
                                     [](scene::model::BoardModel& model) { model.set_box_pen(); }, view.keys_hold_menu);
                            },
                            cx);
  button.on_mouse_down(toolkit::MouseButton::Left,
                       cx.template listener<toolkit::MouseDownEvent>(
                           [](ClassroomView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
                             view.keys_hold_menu = false;
                             view.menu = kPenMenu;
                             inner.notify();
                           }));
  return button;
}

void ClassroomView::set_highlighter(bool on, Context& cx) {
  board.update(cx.app(), [on](Board& shown, toolkit::Context<Board>& inner) {
    // A stroke under way ends in the colour and width it began with.
    shown.finish(inner);
    auto& model = shown.model;
    const std::uint32_t rgb = model.pen_color() & 0xFFFFFFu;
    if (on) {
      model.set_pen_color(rgb | kHighlighterAlpha);
      if (model.pen_width() < 10) model.set_pen_width(16);
    } else {
      model.set_pen_color(rgb);
      if (model.pen_width() >= 10) model.set_pen_width(3);
    }
    inner.notify();
  });
  cx.notify();
}

}  // namespace workspace::classroom
