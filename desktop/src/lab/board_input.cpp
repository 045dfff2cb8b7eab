// Pointer, wheel and key handlers of the lab board. On Linux the Control key
// plays the platform modifier: Ctrl+Z undoes, Ctrl+Shift+Z redoes and
// Ctrl+wheel zooms, as the rest of the program maps the Command key.
#include <chrono>
#include <cmath>
#include <variant>

#include "lab/board.h"

namespace lab {

namespace {

// Turns wheel steps reported in lines into pixels: 3 lines move the view by 60.
constexpr float kPixelsPerLine = 20;

bool idle(const quro_core::model::PageGesture& gesture) {
  return std::holds_alternative<quro_core::model::page_gesture::Idle>(gesture);
}

}  // namespace

void Board::press(toolkit::Point at, toolkit::Window& window, toolkit::Context<Board>& cx) {
  window.focus(focus);
  // A new stroke must start with `live_points` at 0, or its first points would be taken as already
  // built.
  clear_live();
  model.begin(local(at));
  cx.notify();
}

void Board::move(const toolkit::MouseMoveEvent& event, toolkit::Context<Board>& cx) {
  // Moves with no gesture open are plain hovering and cost neither a report nor a redraw.
  if (idle(model.gesture)) return;
  if (event.pressed_button == toolkit::MouseButton::Left) {
    model.motion(local(event.position));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(cx.app().clock().now() - summary_at).count();
    // Keeps paint figures coming during a long drag without one report per move; exactly 500 ms is
    // still too early.
    if (elapsed > 500) summary(cx);
    cx.notify();
    return;
  }
  // The button went up where no listener saw it.
  model.finish();
  settle(cx);
}

void Board::release(toolkit::Point at, toolkit::Context<Board>& cx) {
  // Feeds in the release position before finishing, so the stroke or drag reaches the point where
  // the button went up.
  model.motion(local(at));
  model.finish();
  settle(cx);
}

void Board::release_outside(toolkit::Context<Board>& cx) {
  model.finish();
  settle(cx);
}

void Board::wheel(const toolkit::ScrollWheelEvent& event, toolkit::Context<Board>& cx) {
  const bool lines = event.unit == toolkit::ScrollUnit::Lines;
  const float dy = lines ? event.delta.y * kPixelsPerLine : event.delta.y;
  if (event.modifiers.control) {
    // The exponential keeps the factor positive and makes opposite turns cancel: 20 pixels give
    // about 0.887, minus 20 about 1.127.
    const float factor = std::exp(-0.006f * dy);
    model.zoom_at(local(event.position), factor);
  } else {
    model.finish();
    const float dx = lines ? event.delta.x * kPixelsPerLine : event.delta.x;
    model.pan.x += dx;
    model.pan.y += dy;
  }
  settle(cx);
}

bool Board::key(const toolkit::Keystroke& keystroke, toolkit::Context<Board>& cx) {
  using quro_core::model::Tool;
  const std::string& name = keystroke.key;
  const std::size_t shown = model.page();
  if (name == "z") {
    // A plain z is left to others, before anything on the board has changed.
    if (!keystroke.modifiers.control) return false;
    undo(keystroke.modifiers.shift, cx);
  } else if (name == "p") {
    model.set_tool(Tool::Pen);
  } else if (name == "v") {
    model.set_tool(Tool::Select);
  } else if (name == "h") {
    model.set_tool(Tool::Pan);
  } else if (name == "left" || name == "pageup") {
    // The index is unsigned, so subtracting from page 0 would wrap to a huge number.
    page(shown == 0 ? 0 : shown - 1, cx);
  } else if (name == "right" || name == "pagedown") {
    // May point one past the last page; the page change clamps it.
    page(shown + 1, cx);
  } else if (name == "escape") {
    // Escape finishes the gesture as a release would, then drops the selection.
    model.finish();
    model.selected.reset();
  } else {
    return false;
  }
  // Undo and page changes have already reported by now, so those keys send one more `Summary`, of
  // the same final state.
  settle(cx);
  return true;
}

}  // namespace lab
