// Board input: the press routing by tool, drags continued anywhere in the
// window, the release, the wheel (PDF reading, zoom, scroll) and the keys.
#include <cmath>

#include "scene/board/board.h"
#include "scene/viewport.h"

namespace scene {

namespace {

namespace viewport = quro_core::scene::viewport;
namespace gesture = model::gesture;

constexpr char kPlainWebNotice[] = "普通网页的内容和滚动各自独立，暂不能附着共享笔迹";
constexpr char kInkRefusedNotice[] = "现在不能在白板上写字，需要老师允许（或等连接恢复）";
// Pixels per wheel line.
constexpr float kPixelsPerLine = 20;
// Exponent per pixel of wheel travel: one line is 20 px, so dy = -20 zooms by exp(0.12), about
// 1.127, and dy = 20 by about 0.887.
constexpr float kWheelZoomRate = 0.006f;

bool input_is_plain_web(const model::BoardObject& object) {
  const auto* web = std::get_if<model::Web>(&object.content);
  return web != nullptr && web->kind.type == model::WebKind::Type::Plain;
}

bool gesture_idle(const model::BoardModel& board) { return std::holds_alternative<gesture::Idle>(board.gesture()); }

}  // namespace

void Board::show_notice(std::string text, toolkit::Context<Board>& cx) {
  notice = std::move(text);
  notice_at = cx.app().clock().now();
  cx.notify();
}

// An open text edit is committed before the hit test, so the hit is looked up in the document as
// the commit leaves it. The board takes the focus because key_down ignores keys without it.
void Board::mouse_down(const toolkit::MouseDownEvent& event, toolkit::Window& window, toolkit::Context<Board>& cx) {
  if (event.button != toolkit::MouseButton::Left) return;
  interactive.reset();
  commit_text(cx);
  window.focus(focus);
  // The whole frame of the press draws the pen cursor here.
  stroke_cursor = event.position;
  const model::XY p = canvas_point(event.position);
  std::optional<Uuid> hit;
  // A resize handle wins over whatever object lies under the point. It is tested in canvas
  // coordinates, the document in board coordinates.
  if (const auto handle = model.resize_target(p.x, p.y)) {
    hit = handle->first;
  } else {
    hit = model.doc.hit(model.board_point(p.x, p.y), model::Marks::Include);
  }
  const model::BoardObject* object = hit ? model.doc.get(*hit) : nullptr;
  text_undo = object != nullptr && std::holds_alternative<model::Text>(object->content);
  const Tool tool = model.tool();
  // The Text tool calls begin_text on every press, even with no hit; Select needs a double click
  // on a text object.
  if (tool == Tool::Text || (tool == Tool::Select && event.click_count == 2 && text_undo)) {
    begin_text(hit, p, window, cx);
    cx.app().stop_propagation();
    return;
  }
  // Tested before the ink policy, so a pen press on a plain page gets this notice even while ink
  // is refused.
  if (tool == Tool::Pen && object != nullptr && input_is_plain_web(*object)) {
    show_notice(kPlainWebNotice, cx);
    return;
  }
  if ((tool == Tool::Pen || tool == Tool::Eraser) && ink_allowed == Policy::Refused) {
    show_notice(kInkRefusedNotice, cx);
    return;
  }
  begin_press(hit, p, cx);
}

void Board::begin_press(std::optional<Uuid> hit, model::XY point, toolkit::Context<Board>& cx) {
  // A locked object can still become the target, but no new gesture begins, so later motion has
  // nothing to drag.
  if (model.tool() == Tool::Select && hit && object_locked(*hit)) {
    finish_gesture();
    model.set_target(hit);
  } else {
    model.begin(point.x, point.y);
    // A locked object must not move even when the model picked it itself.
    if (const auto* transform = std::get_if<gesture::Transform>(&model.gesture());
        transform != nullptr && object_locked(transform->object)) {
      model.abandon();
    }
    // Does nothing unless the press began an Erasing gesture; then a click without motion already
    // erases.
    erase(point);
  }
  if (model.tool() == Tool::Select && model.target()) (void)raise(*model.target());
  changed(cx);
}

void Board::begin_move(const Uuid& id, std::optional<model::ResizeHandle> handle, model::XY window_point,
                       toolkit::Context<Board>& cx) {
  if (object_locked(id)) return;
  commit_text(cx);
  // Window to canvas coordinates: with the bounds at (100, 50), the point (130, 90) becomes (30,
  // 40).
  const model::XY p{window_point.x - bounds.origin.x, window_point.y - bounds.origin.y};
  model.begin_move(id, handle, p.x, p.y);
  const model::BoardObject* object = model.doc.get(id);
  // The Transform is checked first because the aspect belongs to a running one; marks are left
  // free to change theirs.
  if (object != nullptr && !model::is_mark(*object) && std::holds_alternative<gesture::Transform>(model.gesture())) {
    if (const auto aspect = content_aspect(id)) model.keep_aspect(*aspect);
  }
  model.set_target(id);
  (void)raise(id);
  cx.notify();
}

void Board::erase(model::XY point) {
  if (!std::holds_alternative<gesture::Erasing>(model.gesture()) || ink_allowed == Policy::Refused) return;
  // Only unlocked ink may be cut. The set is built again for each point, so a lock set during the
  // drag counts at the next move.
  IdSet erasable;
  for (const auto& object : model.doc.objects) {
    if (std::holds_alternative<model::Ink>(object.content) && !object_locked(object.id)) erasable.insert(object.id);
  }
  (void)model.erase_to([&](const Uuid& id) { return erasable.contains(id); }, point.x, point.y);
  const auto& trail = std::get<gesture::Erasing>(model.gesture()).trail;
  if (!trail.cuts().empty()) {
    // One shared ink among the cuts is enough. While the trail has no cuts, ink_touched keeps its
    // old value.
    bool shared = false;
    for (const auto& [id, spans] : trail.cuts()) shared = shared || shared_inks.contains(id);
    ink_touched = shared;
  }
}

void Board::drag_continue(const toolkit::MouseMoveEvent& event, toolkit::Context<Board>& cx) {
  if (drag_text(event, cx)) return;
  if (gesture_idle(model)) return;
  // A move with no button down means the release never arrived, so the gesture is finished here.
  // With another button held it is left as it is.
  if (event.pressed_button == toolkit::MouseButton::Left) {
    const model::XY p = canvas_point(event.position);
    model.motion(p.x, p.y);
    erase(p);
    if (!stroke_grew(event.position, cx)) cx.notify();
  } else if (!event.pressed_button) {
    finish(cx);
  }
}

void Board::release(const toolkit::MouseUpEvent& event, toolkit::Context<Board>& cx) {
  if (release_text(event, cx)) return;
  if (event.button != toolkit::MouseButton::Left || gesture_idle(model)) return;
  const model::XY p = canvas_point(event.position);
  // The release point is applied like a last move, so the gesture ends where the button came up.
  model.motion(p.x, p.y);
  erase(p);
  finish(cx);
}

void Board::wheel(const toolkit::ScrollWheelEvent& event, toolkit::Context<Board>& cx) {
  float dx = event.delta.x;
  float dy = event.delta.y;
  if (event.unit == toolkit::ScrollUnit::Lines) {
    dx *= kPixelsPerLine;
    dy *= kPixelsPerLine;
  }
  const model::XY p = canvas_point(event.position);
  const model::XY at = model.board_point(p.x, p.y);
  const bool command = event.modifiers.control || event.modifiers.platform;
  // Unlike a press, the wheel leaves marks out of the hit test, so ink lying over a PDF does not
  // keep the wheel from it.
  const auto hit = model.doc.hit(at, model::Marks::Skip);
  const model::BoardObject* object = hit ? model.doc.get(*hit) : nullptr;
  if (object != nullptr && std::holds_alternative<model::Pdf>(object->content) && model.tool() != Tool::Pan) {
    std::optional<model::PdfZoom> zoom;
    if (command) zoom = model::PdfZoom{at.x, at.y, std::exp(-kWheelZoomRate * dy)};
    (void)read_pdf(*hit, zoom, dx / model.zoom(), dy / model.zoom(), cx);
    // Whatever read_pdf returns, the wheel ends here and the board does not scroll. The deltas
    // were divided by the zoom: 60 px at zoom 2 is 30 board units.
    return;
  }
  if (command) {
    viewport::zoom_at(model, p.x, p.y, std::exp(-kWheelZoomRate * dy));
  } else {
    viewport::scroll_board(model, dx, dy);
  }
  changed(cx);
}

void Board::key_down(const toolkit::KeyDownEvent& event, toolkit::Window& window, toolkit::Context<Board>& cx) {
  if (!window.is_focused(focus)) return;
  const auto& key = event.keystroke.key;
  const bool command = event.keystroke.modifiers.control || event.keystroke.modifiers.platform;
  const bool shift = event.keystroke.modifiers.shift;
  auto tool = [&](Tool next) {
    if (!tools_enabled) return;
    model.set_tool(next);
    changed(cx);
  };
  if (key == "z" && command) {
    if (tools_enabled) undo(shift, cx);
  } else if (key == "v" && command) {
    // Pasting belongs to the classroom view.
  } else if (key == "p") {
    tool(Tool::Pen);
  } else if (key == "r") {
    if (!tools_enabled) return;
    model.set_box_pen();
    changed(cx);
  } else if (key == "e") {
    tool(Tool::Eraser);
  } else if (key == "t") {
    tool(Tool::Text);
  } else if (key == "v") {
    // Command+v was taken by the empty branch above; without that branch a paste would also switch
    // to Select.
    tool(Tool::Select);
  } else if (key == "h") {
    tool(Tool::Pan);
  } else if (key == "m") {
    tool(Tool::BoxSelect);
  } else if (key == "left" || key == "right") {
    if (model.target()) page(*model.target(), key == "left" ? -1 : 1, cx);
    changed(cx);
  } else if (key == "pageup") {
    const unsigned first = viewport::visible_pages(model).first;
    // The page number is unsigned, so 0 - 1 would wrap to a huge value: page 3 goes to 2, page 0
    // stays.
    viewport::go_to_page(model, first == 0 ? 0 : first - 1);
    changed(cx);
  } else if (key == "pagedown") {
    viewport::go_to_page(model, viewport::visible_pages(model).first + 1);
    changed(cx);
  } else if (key == "escape") {
    finish_gesture();
    model.set_target(std::nullopt);
    model.set_selection({});
    changed(cx);
  } else if (key == "delete" || key == "backspace") {
    if (!tools_enabled) return;
    remove(cx);
    changed(cx);
  }
}

}  // namespace scene
