// The board's element tree: one focusable element with the canvas, the text
// overlay and the remote pointers; the cursor rules; the drawn pen and eraser
// cursors; the per-frame publication of this participant's pointer.
#include <cmath>
#include <cstdio>

#include "native/services.h"
#include "toolkit/pictures.h"
#include "scene/board/board.h"

namespace scene {

namespace {

namespace gesture = model::gesture;

constexpr std::uint32_t kSleeve = 0x4D7396;
constexpr std::uint32_t kLine = 0x1F3347;

// A light colour would vanish on the white outline: such icons use the sleeve blue.
std::uint32_t view_icon_color(std::uint32_t color) {
  const std::uint32_t r = (color >> 16) & 0xFF;
  const std::uint32_t g = (color >> 8) & 0xFF;
  const std::uint32_t b = color & 0xFF;
  // A brightness test with weights 3, 6 and 1, where white reaches 2550. Yellow gives 765 + 1530 =
  // 2295 and is replaced, while pure red gives 765 and stays. The mask removes the top byte, which
  // marks a highlighter and is not part of the colour.
  return 3 * r + 6 * g + b >= 2001 ? kSleeve : (color & 0xFFFFFF);
}

using workspace::ui::Icon;

// Draws an icon straight onto the painter, for the cursors painted inside the canvas. The picture
// is rendered in device pixels, so a 24 point icon at scale 2 is made 48 pixels wide and stays
// sharp. The lower limit of 1 keeps a tiny target from asking for an empty picture.
void view_paint_icon(toolkit::Window& window, toolkit::App& app, Icon icon, toolkit::Bounds target,
                     std::uint32_t color) {
  toolkit::Painter& painter = window.painter();
  const float scale = painter.scale();
  const int width = std::max(1, static_cast<int>(std::lround(target.size.width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(target.size.height * scale)));
  auto raster = app.pictures().render_svg(workspace::ui::icon_file(icon), width, height, toolkit::rgb(color));
  if (!raster) return;  // icons that fail to paint are skipped
  painter.paint_raster(**raster, target, toolkit::ObjectFit::Fill);
}

// The offsets count from the containing box, here the icon's box, so the label travels with the
// cursor it belongs to. The name is kept on one line however long it is.
toolkit::AnyElement view_label(std::string text, float left, float top) {
  return toolkit::div()
      .absolute()
      .left(toolkit::px(left))
      .top(toolkit::px(top))
      .padding_x(toolkit::px(5))
      .padding_y(toolkit::px(1))
      .rounded(toolkit::px(4))
      .background(toolkit::rgba(0x1B2633D9))
      .text_color(toolkit::white())
      .text_size(toolkit::px(10))
      .whitespace_nowrap()
      .child(std::move(text));
}

// The element counterpart of view_paint_icon, for cursors that live in the element tree. It is
// placed against its parent box, so 0, 0 is the corner of the icon's box.
toolkit::AnyElement view_icon(Icon icon, float size, float left, float top, std::uint32_t color) {
  return toolkit::svg()
      .path(toolkit::SharedString(std::string(workspace::ui::icon_file(icon))))
      .text_color(toolkit::rgb(color))
      .absolute()
      .left(toolkit::px(left))
      .top(toolkit::px(top))
      .size(toolkit::px(size));
}

// A handle on an edge has one direction at zero. On a corner, equal signs lie on the diagonal from
// upper left to lower right, so (1, 1) and (-1, -1) share a cursor, while (1, -1) gets the other
// one.
toolkit::CursorStyle view_resize_cursor(const model::ResizeHandle& handle) {
  if (handle.horizontal == 0) return toolkit::CursorStyle::ResizeUpDown;
  if (handle.vertical == 0) return toolkit::CursorStyle::ResizeLeftRight;
  return handle.horizontal == handle.vertical ? toolkit::CursorStyle::ResizeUpLeftDownRight
                                              : toolkit::CursorStyle::ResizeUpRightDownLeft;
}

}  // namespace

// Builds another participant's cursor at x, y, given in the board element's own coordinates. The
// eraser has its own drawing; otherwise an arrow or pen icon is shifted so that its tip, not its
// corner, falls on the point.
toolkit::AnyElement remote_pen(const quro_core::scene::pen_preview::RemotePen& pen, float x, float y) {
  if (pen.eraser) return ink_paint::remote_eraser(pen.who, x, y);
  auto box = toolkit::div().absolute();
  Icon icon = Icon::Cursor;
  float size = 20;
  std::uint32_t color = 0x2F6FB3;
  toolkit::Point at{x - 4.2f, y - 2.1f};
  // Above the arrow's tip: below it lies what the arrow points at, the
  // text box being typed into first of all.
  toolkit::Point label_at{18, -16};
  if (!pen.arrow) {
    // A nonzero top byte marks a highlighter: 0x80FFFF00 is one, 0x00FF0000 is an ordinary pen.
    const bool highlighter = (pen.color >> 24) != 0;
    icon = highlighter ? Icon::Highlighter : Icon::Pen;
    size = 24;
    color = view_icon_color(pen.color);
    // The same offsets place this participant's own pen in render. They must change together, or a
    // remote pen would seem to write beside its ink.
    at = highlighter ? toolkit::Point{x - 5.5f, y - 18.5f} : toolkit::Point{x - 4, y - 20};
    label_at = {24, -6};
  }
  box.left(toolkit::px(at.x)).top(toolkit::px(at.y)).size(toolkit::px(size));
  const float shifts[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  // Four white copies, each one point off in a different direction, form the outline. They have to
  // be added before the coloured icon, because later children are drawn on top.
  for (const auto& shift : shifts) box.child(view_icon(icon, size, shift[0], shift[1], 0xFFFFFF));
  box.child(view_icon(icon, size, 0, 0, color));
  box.child(view_label(pen.who, label_at.x, label_at.y));
  return box;
}

// Builds the element tree, while the canvas callbacks created here run later, during layout and
// painting. The tool, sizes and colours are captured by value, so the cursor they paint matches
// the cursor style chosen here.
toolkit::AnyElement Board::render(toolkit::Window& window, toolkit::Context<Board>& cx) {
  const Tool tool = model.tool();
  const bool eraser_cursor = tool == Tool::Eraser;
  const bool pen_cursor = tool == Tool::Pen && writing_allowed();
  const bool writing = writing_allowed();
  const float eraser_size = model.eraser_radius();
  const std::uint32_t pen_color = model.pen_color();

  // Cursor rules, the later winning.
  toolkit::CursorStyle cursor = toolkit::CursorStyle::Arrow;
  if (eraser_cursor || pen_cursor) cursor = toolkit::CursorStyle::None;  // the canvas draws one
  const model::XY hovered = canvas_point(window.pointer_position());
  if (tool == Tool::BoxSelect) {
    const auto frame = model.selection_frame();
    // A running move keeps the open hand even when the pointer gets ahead of the selection frame;
    // otherwise the hand would flicker to a crosshair during fast drags.
    const bool inside = std::holds_alternative<gesture::MoveSelection>(model.gesture()) ||
                        (frame && frame->contains(model.board_point(hovered.x, hovered.y)));
    cursor = inside ? toolkit::CursorStyle::OpenHand : toolkit::CursorStyle::Crosshair;
  }
  // Tested last so that a resize handle wins over the open hand and the crosshair. A locked
  // object's handles leave the cursor as it was.
  if (const auto handle = model.resize_target(hovered.x, hovered.y); handle && !object_locked(handle->first)) {
    cursor = view_resize_cursor(handle->second);
  }

  // The callbacks hold the board weakly, so a frame or listener that outlives it does not keep it
  // alive. Their update calls then do nothing, and the discarded results reflect that.
  auto weak = cx.weak_entity();
  auto canvas = toolkit::canvas(
      [occluders = occluders, weak](toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) {
        // Starts this frame's list of areas lying over the board before painting begins.
        // place_webs reads that list to cut holes into the native pages, which would otherwise
        // cover those areas.
        occluders->begin(window.frame_count());
        (void)weak.update(app, [&](Board& board, toolkit::Context<Board>&) { board.report_damage(bounds, window); });
        // Lets the window ask for the areas that need drawing. The list stays empty if the board
        // is gone by then.
        window.follow_areas([weak](toolkit::App& inner) {
          std::vector<toolkit::Bounds> areas;
          (void)weak.update(inner, [&](Board& board, toolkit::Context<Board>&) { areas = board.take_damage(); });
          return areas;
        });
        return bounds;
      },
      [weak, eraser_cursor, pen_cursor, writing, eraser_size, pen_color](toolkit::Bounds bounds, toolkit::Bounds&,
                                                                          toolkit::Window& window, toolkit::App& app) {
        (void)weak.update(app, [&](Board& board, toolkit::Context<Board>& inner) { board.paint(bounds, window, inner); });
        // Listens on the whole window in the capture phase, so a drag goes on when the pointer
        // leaves the board or crosses something on top of it. Capture also runs before the
        // element's own move handler, which relies on the stroke having been extended already.
        window.on_mouse_event<toolkit::MouseMoveEvent>(
            [weak](const toolkit::MouseMoveEvent& event, toolkit::DispatchPhase phase, toolkit::Window&, toolkit::App& app) {
              if (phase != toolkit::DispatchPhase::Capture) return;
              (void)weak.update(app, [&](Board& board, toolkit::Context<Board>& inner) { board.drag_continue(event, inner); });
            });
        // Heard window-wide for the same reason as the move: a button let go outside the board
        // must still end the gesture.
        window.on_mouse_event<toolkit::MouseUpEvent>(
            [weak](const toolkit::MouseUpEvent& event, toolkit::DispatchPhase phase, toolkit::Window&, toolkit::App& app) {
              if (phase != toolkit::DispatchPhase::Capture) return;
              (void)weak.update(app, [&](Board& board, toolkit::Context<Board>& inner) { board.release(event, inner); });
            });
        const toolkit::Point mouse = window.pointer_position();
        // The last pointer position stays inside after the pointer left the
        // window or went onto what lies over the board; the hover says so.
        bool hovered_now = false;
        (void)weak.update(app, [&](Board& board, toolkit::Context<Board>&) { hovered_now = board.pointer_over; });
        // Both tests are needed. The rectangle alone would accept a stale position or one under a
        // side panel, and the hover flag is what rules those out.
        const bool over = bounds.contains(mouse) && hovered_now;
        if ((eraser_cursor || pen_cursor) && over) kelu_cursor_hidden();
        if (eraser_cursor && over) {
          // The picture is 34 points wide and centred on the pointer, hence the 17. Its three
          // layers go from the bottom up: fill, sleeve, line.
          const toolkit::Bounds square{{mouse.x - 17, mouse.y - 17}, {34, 34}};
          view_paint_icon(window, app, Icon::EraserCursorFill, square, 0xFFFFFF);
          view_paint_icon(window, app, Icon::EraserCursorSleeve, square, kSleeve);
          view_paint_icon(window, app, Icon::EraserCursorLine, square, kLine);
          toolkit::Painter& painter = window.painter();
          // A corner radius of half the side turns each square into a circle. For a radius of 20,
          // a white ring 42 across is painted first and a thin dark one 40 across over it, so the
          // eraser's reach shows on light and dark ground.
          const float outer = eraser_size + 1;
          painter.paint_quad({{{mouse.x - outer, mouse.y - outer}, {2 * outer, 2 * outer}},
                              {outer, outer, outer, outer}, std::nullopt, {3, 3, 3, 3}, toolkit::white()});
          painter.paint_quad({{{mouse.x - eraser_size, mouse.y - eraser_size}, {2 * eraser_size, 2 * eraser_size}},
                              {eraser_size, eraser_size, eraser_size, eraser_size}, std::nullopt, {1, 1, 1, 1},
                              toolkit::rgb(kLine)});
        }
        (void)weak.update(app, [&](Board& board, toolkit::Context<Board>&) {
          // Settles the pointer position the others see. Without permission to write there is
          // none; an override comes before the real mouse; and leaving the board clears it. The
          // board's origin is subtracted because board_point expects coordinates relative to the
          // board: 300 with an origin at 100 becomes 200.
          if (!writing) {
            board.pointer.reset();
          } else if (board.pointer_override.set) {
            board.pointer = board.pointer_override.point;
          } else if (over) {
            board.pointer = board.model.board_point(mouse.x - board.bounds.origin.x, mouse.y - board.bounds.origin.y);
          } else {
            board.pointer.reset();
          }
        });
        if (pen_cursor && over) {
          // The same test as in remote_pen: values from 0x1000000 upwards have a nonzero top byte
          // and belong to the highlighter.
          const bool highlighter = pen_color >= 0x1000000;
          const toolkit::Point corner =
              highlighter ? toolkit::Point{mouse.x - 5.5f, mouse.y - 18.5f} : toolkit::Point{mouse.x - 4, mouse.y - 20};
          const Icon icon = highlighter ? Icon::Highlighter : Icon::Pen;
          const float shifts[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
          for (const auto& shift : shifts) {
            view_paint_icon(window, app, icon, {{corner.x + shift[0], corner.y + shift[1]}, {24, 24}}, 0xFFFFFF);
          }
          view_paint_icon(window, app, icon, {corner, {24, 24}}, view_icon_color(pen_color));
        }
      });
  canvas.size_full();

  // The relative position makes this element the reference for the absolutely placed pens. Hiding
  // the overflow cuts off remote cursors and labels that lie beyond the visible board.
  auto element = toolkit::div()
                     .id("object-board")
                     .size_full()
                     .relative_position()
                     .overflow_hidden()
                     .track_focus(focus)
                     .key_context("Board")
                     .cursor(cursor)
                     .on_mouse_down(toolkit::MouseButton::Left,
                                    cx.listener<toolkit::MouseDownEvent>([](Board& board, const toolkit::MouseDownEvent& event,
                                                                            toolkit::Window& window, toolkit::Context<Board>& inner) {
                                      board.pointer_moves += 1;
                                      board.mouse_down(event, window, inner);
                                    }))
                     .on_mouse_move(cx.listener<toolkit::MouseMoveEvent>(
                         [](Board& board, const toolkit::MouseMoveEvent& event, toolkit::Window&, toolkit::Context<Board>& inner) {
                           board.pointer_moves += 1;
                           // The own stroke's motion redrew its areas alone
                           // (`drag_continue`, before this).
                           if (event.pressed_button == toolkit::MouseButton::Left && board.stroke_under_way()) return;
                           // Any other movement asks for a redraw, because the cursor style, the
                           // drawn cursor and the published pointer are all worked out while
                           // rendering and painting.
                           inner.notify();
                         }))
                     // Leaving for what lies on top (a side panel over the
                     // board area) draws again, so the pointer the others
                     // see goes with it.
                     .on_hover(cx.listener<bool>([](Board& board, const bool& over, toolkit::Window&, toolkit::Context<Board>& inner) {
                       board.pointer_over = over;
                       board.pointer_moves += 1;
                       inner.notify();
                     }))
                     .on_scroll_wheel(cx.listener<toolkit::ScrollWheelEvent>(
                         [](Board& board, const toolkit::ScrollWheelEvent& event, toolkit::Window&, toolkit::Context<Board>& inner) {
                           board.pointer_moves += 1;
                           board.wheel(event, inner);
                           // The board has used the wheel itself; without this, something around
                           // it could scroll as well.
                           inner.app().stop_propagation();
                         }))
                     .on_key_down(cx.listener<toolkit::KeyDownEvent>(
                         [](Board& board, const toolkit::KeyDownEvent& event, toolkit::Window& window,
                            toolkit::Context<Board>& inner) { board.key_down(event, window, inner); }))
                     .child(std::move(canvas));
  // The order of the children is the stacking order: canvas, then text box, then remote pens. A
  // remote cursor can therefore lie over the text being typed.
  if (auto overlay = text_overlay(window, cx)) element.child(std::move(*overlay));
  const float zoom = model.zoom();
  for (const auto& pen : remote_pens) {
    // Converts the pen from board to view coordinates: at x 100 with zoom 2 and a pan of 10 it
    // stands at 210. Its size does not follow the zoom.
    element.child(remote_pen(pen, pen.at.x * zoom + model.pan().x, pen.at.y * zoom + model.pan().y));
  }
  return element;
}

// Finds the first object at or above index skip that overlaps rect, and returns that object's
// whole screen rectangle rather than the shared part. To look strictly above an object, skip is
// its index plus one. Marks, objects being erased and objects without a frame do not count.
std::optional<toolkit::Bounds> Board::covered(std::size_t skip, const toolkit::Bounds& rect) const {
  std::size_t index = 0;
  for (const auto& object : model.doc.objects) {
    if (index++ < skip) continue;
    if (model::is_mark(object) || model.erasing(object.id)) continue;
    const auto frame = model.doc.frame(object);
    if (!frame) continue;
    const toolkit::Bounds screen = screen_rect(*frame);
    // The comparisons are strict, so rectangles that merely share an edge do not overlap.
    if (screen.left() < rect.right() && screen.right() > rect.left() && screen.top() < rect.bottom() &&
        screen.bottom() > rect.top()) {
      return screen;
    }
  }
  return std::nullopt;
}

}  // namespace scene

namespace scene::ink_paint {

// Uses the same three layers and the same centring as this participant's own eraser, but without
// the ring that shows the eraser's size.
toolkit::AnyElement remote_eraser(std::string label, float x, float y) {
  auto box = toolkit::div().absolute().left(toolkit::px(x - 17)).top(toolkit::px(y - 17)).size(toolkit::px(34));
  box.child(view_icon(Icon::EraserCursorFill, 34, 0, 0, 0xFFFFFF));
  box.child(view_icon(Icon::EraserCursorSleeve, 34, 0, 0, kSleeve));
  box.child(view_icon(Icon::EraserCursorLine, 34, 0, 0, kLine));
  box.child(view_label(std::move(label), 30, -4));
  return box;
}

}  // namespace scene::ink_paint
