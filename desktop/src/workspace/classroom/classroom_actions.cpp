// The teacher's per-student buttons and the board's tool buttons. Both act
// on what was drawn: a student's button raises the event with the right it
// showed, a tool button changes the board's tool state directly.
#include "widgets/buttons.h"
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
// committed first, the keys go to the board, and the change is reported.
template <class F>
void choose(toolkit::Entity<Board>& board, toolkit::Window& window, toolkit::App& app, F set) {
  board.update(app, [&](Board& shown, toolkit::Context<Board>& inner) {
    shown.commit_text(inner);
    set(shown.model);
    window.focus(shown.focus);
    shown.finish(inner);
  });
}

}  // namespace

toolkit::Div ClassroomView::tool(std::string id, ui::Icon icon, std::string tooltip, scene::Tool chosen, Context& cx) {
  const auto& model = board.read(cx.app()).model;
  const bool active = model.tool() == chosen && (chosen != scene::Tool::Pen || !model.box_pen());
  auto button = ui::tinted_button(toolkit::ElementId(id), icon, toolkit::SharedString(std::move(tooltip)), active, true,
                                  std::nullopt, cx, [chosen](ClassroomView& view, toolkit::Window& window, Context& inner) {
                                    choose(view.board, window, inner.app(),
                                           [chosen](scene::model::BoardModel& model) { model.set_tool(chosen); });
                                  });
  if (chosen == scene::Tool::Pen) {
    // The press comes before the click: a press while the pen is already
    // chosen opens its menu; from another tool the drawing between press
    // and release closes it again (see `adjust_for_frame`).
    button.on_mouse_down(toolkit::MouseButton::Left,
                         cx.template listener<toolkit::MouseDownEvent>(
                             [](ClassroomView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
                               view.menu = kPenMenu;
                               inner.notify();
                             }));
  } else if (chosen == scene::Tool::Eraser) {
    // By a click only: the keys choose the eraser without its menu.
    button.on_click(cx.template listener<toolkit::ClickEvent>(
        [](ClassroomView& view, const toolkit::ClickEvent&, toolkit::Window&, Context& inner) {
          view.menu = kSizeMenu;
          inner.notify();
        }));
  }
  return button;
}

toolkit::Div ClassroomView::box_pen(Context& cx) {
  const auto& model = board.read(cx.app()).model;
  const bool active = model.tool() == scene::Tool::Pen && model.box_pen();
  auto button = ui::tinted_button("box-pen", ui::Icon::Rect, toolkit::SharedString(std::string("矩形框 · R")), active, true,
                                  std::nullopt, cx, [](ClassroomView& view, toolkit::Window& window, Context& inner) {
                                    choose(view.board, window, inner.app(),
                                           [](scene::model::BoardModel& model) { model.set_box_pen(); });
                                  });
  button.on_mouse_down(toolkit::MouseButton::Left,
                       cx.template listener<toolkit::MouseDownEvent>(
                           [](ClassroomView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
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
