// The material windows (material_windows.h) as the classroom draws them
// over the board, and minimizing. Nothing here writes the shared document:
// moves and resizes begin as board gestures, removing goes through the
// board, minimizing a shared material through the cloud scene.
#include <algorithm>
#include <array>
#include <cmath>

#include "scene/board/ink_paint.h"
#include "scene/viewport.h"
#include "scene/web/occluder.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/material_windows.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::classroom {
namespace windows {

// The title strip and the minimized bar both take their icon from here, so a window keeps its icon
// when it becomes a bar. Content that is neither image, video nor web falls through to the File
// icon.
ui::Icon kind_icon(const model::BoardObject& object) {
  if (std::holds_alternative<model::Image>(object.content)) return ui::Icon::Image;
  if (std::holds_alternative<model::Video>(object.content)) return ui::Icon::Play;
  if (const auto* web = std::get_if<model::Web>(&object.content)) {
    return web->kind.type == model::WebKind::Type::Plain ? ui::Icon::Globe : ui::Icon::Slides;
  }
  return ui::Icon::File;
}

// Turns a frame in board units into pixels of the board area. Position is scaled and then shifted
// by the pan, while size is only scaled: at zoom 2 and pan (10, 20), a frame at (100, 50) sized
// 300 by 200 gives left 210, top 120, width 600, height 400.
toolkit::Bounds content_rect(const model::Frame& frame, float zoom, model::XY pan) {
  return {{frame.position.x * zoom + pan.x, frame.position.y * zoom + pan.y}, {frame.size.x * zoom, frame.size.y * zoom}};
}

// Adds the bars around the content: the title sits above its top edge, so the window starts
// kTitleHeight higher, and the control row sits below it. The bars keep their pixel height at
// every zoom. Content narrower than kMinimumWidth gets a wider window that sticks out to the
// right, since the left edges stay aligned.
toolkit::Bounds window_rect(const model::Frame& frame, float zoom, model::XY pan, bool with_controls) {
  const toolkit::Bounds content = content_rect(frame, zoom, pan);
  return {{content.left(), content.top() - kTitleHeight},
          {std::max(content.size.width, kMinimumWidth),
           content.size.height + kTitleHeight + (with_controls ? kControlHeight : 0)}};
}

bool on_screen(const toolkit::Bounds& rect, float width, float height) {
  // Written as the conditions under which it is drawn, so that NaN anywhere
  // leaves it off.
  return rect.top() <= height && rect.left() <= width && rect.right() >= 0 && rect.bottom() >= 0;
}

namespace {

// The resize handles stick out past the window by kHandleReach, so the area a window occupies is
// larger than its rectangle by that much on all four sides.
toolkit::Bounds reach_of(const toolkit::Bounds& rect) {
  return {{rect.left() - kHandleReach, rect.top() - kHandleReach},
          {rect.size.width + 2 * kHandleReach, rect.size.height + 2 * kHandleReach}};
}

}  // namespace

// Tells whether `cover` overlaps the window or its handles. Both overlaps must be above zero, so
// rectangles that only share an edge do not count and such a window is not cut into pieces for
// nothing.
bool covers(const toolkit::Bounds& rect, const toolkit::Bounds& cover) {
  const toolkit::Bounds reach = reach_of(rect);
  const float width = std::min(reach.right(), cover.right()) - std::max(reach.left(), cover.left());
  const float height = std::min(reach.bottom(), cover.bottom()) - std::max(reach.top(), cover.top());
  return width > 0 && height > 0;
}

// The pieces are cut from the window with its handle reach, not from the bare rectangle; otherwise
// the clip boxes made from them would cut off the outer part of the handles.
std::vector<toolkit::Bounds> uncovered(const toolkit::Bounds& rect, std::span<const toolkit::Bounds> above) {
  return scene::subtract(reach_of(rect), above);
}

// Gives a handle's place relative to the window's own top left corner. A sign of -1 starts
// kHandleReach before the near edge, 1 ends kHandleReach past the far edge, and 0 runs along the
// side with 4 pixels left free at both ends: for a length of 200 it covers 4 to 196.
toolkit::Bounds handle_rect(model::ResizeHandle handle, float width, float height) {
  const bool corner = handle.horizontal != 0 && handle.vertical != 0;
  const float thickness = corner ? 10 : 9;
  auto span = [&](std::int8_t sign, float length) -> std::pair<float, float> {
    if (sign < 0) return {-kHandleReach, thickness};
    if (sign > 0) return {length + kHandleReach - thickness, thickness};
    return {4, length - 8};
  };
  const auto [left, w] = span(handle.horizontal, width);
  const auto [top, h] = span(handle.vertical, height);
  return {{left, top}, {w, h}};
}

// The sides are sorted out first, so the last test sees only corners. Equal signs, {-1, -1} or {1,
// 1}, lie on the diagonal from top left to bottom right; unequal signs such as {1, -1} lie on the
// other one.
toolkit::CursorStyle handle_cursor(model::ResizeHandle handle) {
  if (handle.vertical == 0) return toolkit::CursorStyle::ResizeLeftRight;
  if (handle.horizontal == 0) return toolkit::CursorStyle::ResizeUpDown;
  return handle.horizontal == handle.vertical ? toolkit::CursorStyle::ResizeUpLeftDownRight
                                              : toolkit::CursorStyle::ResizeUpRightDownLeft;
}

// Clockwise from the top left corner. There is no {0, 0} entry: moving the whole window is
// expressed by passing no handle at all. The array is static, so the returned span stays valid
// after the call.
std::span<const model::ResizeHandle> handles() {
  static constexpr std::array<model::ResizeHandle, 8> kHandles{{
      {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};
  return kHandles;
}

// Places the row of minimized bars at the lower left of the shared view, or of the whole area when
// there is none. For an area of 1000 by 600 without a shared view this gives left 8, top 562 and a
// width limit of 984.
BarsPlace bars_place(const std::optional<model::Frame>& shared, float zoom, model::XY pan, float width, float height) {
  float left = 0;
  float span = width;
  float bottom = height;
  if (shared) {
    left = shared->position.x * zoom + pan.x;
    span = shared->size.x * zoom;
    // A shared view that reaches below the area is cut at the area's foot, so the bars stay
    // visible instead of following it out of sight.
    bottom = std::min(height, (shared->position.y + shared->size.y) * zoom + pan.y);
  }
  // The 38 pixels are a bar's height of 30 plus a gap of 8. The limit never falls below 180, the
  // widest a single bar may be, even when the shared view is zoomed very small.
  return {std::max(left, 0.0f) + 8, std::max(bottom - 38, 0.0f), std::max(span - 16, 180.0f)};
}

// The lock for the control row can differ from the lock for moving and closing. An object in the
// shared layout follows materials_editable alone; any other object follows its own lock.
bool controls_locked(const scene::Board& board, const model::Uuid& id) {
  if (board.shared_layout.contains(id)) return !board.materials_editable;
  return board.object_locked(id);
}

}  // namespace windows

namespace {

namespace model = quro_core::scene::model;

// Begins moving (no handle) or resizing the object at the press; the
// board reads the lock again.
void begin_material_move(ClassroomView& view, const model::Uuid& id, std::optional<model::ResizeHandle> handle, toolkit::Point press,
                toolkit::Window& window, toolkit::App& app) {
  // The board takes the keys before the gesture starts, so key presses during and after the drag
  // go to it. The press point is handed on just as the event gave it, with no zoom or pan applied
  // here.
  window.focus(view.board.read(app).focus);
  view.board.update(app, [&](Board& shown, toolkit::Context<Board>& inner) {
    shown.begin_move(id, handle, model::XY{press.x, press.y}, inner);
  });
}

}  // namespace

// Works in two passes: the first collects every window that is to be shown, in document order, and
// the second draws them, cutting each around the content of those that come later. The second pass
// needs the full list, because what covers a window stands after it.
std::vector<toolkit::AnyElement> ClassroomView::material_windows(Context& cx) {
  struct Placed {
    std::size_t index;
    // Points into the document's object list, so the list must not change before the drawing is
    // done.
    const model::BoardObject* object;
    toolkit::Bounds rect;
    toolkit::Bounds content;
  };
  const auto& shown = board.read(cx.app());
  const auto& doc = shown.model.doc;
  const float zoom = shown.model.zoom();
  const model::XY pan = shown.model.pan();
  const float area_width = shown.bounds.size.width;
  const float area_height = shown.bounds.size.height;

  std::vector<Placed> placed;
  for (std::size_t index = 0; index < doc.objects.size(); ++index) {
    const auto& object = doc.objects[index];
    // Marks get no window, and an object being erased loses its bars at once. Minimized objects
    // are left out below because minimized_row shows them as bars instead.
    if (model::is_mark(object) || shown.model.erasing(object.id)) continue;
    if (std::find(doc.minimized.begin(), doc.minimized.end(), object.id) != doc.minimized.end()) continue;
    const auto frame = doc.frame(object);
    if (!frame) continue;
    // The controls are built here only to learn whether there will be a row, as that decides the
    // window's height. material_window builds them again with the same lock; if the two calls used
    // different locks, the height could disagree with what is drawn.
    const bool with_controls = !material_controls(index, object, windows::controls_locked(shown, object.id), cx).empty();
    placed.push_back({index, &object, windows::window_rect(*frame, zoom, pan, with_controls),
                      windows::content_rect(*frame, zoom, pan)});
  }

  const scene::web::Occluders occluders = shown.occluders;
  std::vector<toolkit::AnyElement> drawn;
  // Counts on across all windows rather than starting again for each, so that no two pieces in one
  // drawing share an id.
  std::uint64_t part = 0;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const auto& window = placed[i];
    if (!windows::on_screen(window.rect, area_width, area_height)) continue;
    std::vector<toolkit::Bounds> above;
    // Later objects lie above earlier ones. Only their content is cut out: it is painted by the
    // board, underneath all of these parts, so a lower window's title would otherwise show on top
    // of it. Their own bars need no cutting, as they are added later and cover what lies below.
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      if (windows::covers(window.rect, placed[j].content)) above.push_back(placed[j].content);
    }
    const auto& r = window.rect;
    // A window whose foot lies under the bottom bar keeps its page and play
    // controls in the area, just above the bar, over its own content.
    const float lift =
        std::clamp(r.bottom() - area_height, 0.0f, std::max(r.size.height - windows::kTitleHeight - windows::kControlHeight, 0.0f));
    // The usual case: nothing lies over the window, so it is added once, at its place in the area
    // and without a clip box.
    if (above.empty()) {
      drawn.push_back(
          material_window(window.index, *window.object, occluders, r.left(), r.top(), r.size.width, r.size.height, lift, cx));
      continue;
    }
    // Each visible piece becomes a clip box holding the whole window, shifted back by the piece's
    // own position so that the parts line up. With the window at left 100 and a piece at left 160,
    // the window is placed at -60 inside the box and still appears at 100. A window that leaves no
    // pieces is not drawn.
    for (const auto& piece : windows::uncovered(r, above)) {
      drawn.emplace_back(toolkit::div()
                             .id(toolkit::ElementId("material-part", ++part))
                             .absolute()
                             .left(toolkit::px(piece.left()))
                             .top(toolkit::px(piece.top()))
                             .width(toolkit::px(piece.size.width))
                             .height(toolkit::px(piece.size.height))
                             .overflow_hidden()
                             .pass_through()
                             .child(material_window(window.index, *window.object, occluders, r.left() - piece.left(),
                                                    r.top() - piece.top(), r.size.width, r.size.height, lift, cx)));
    }
  }
  return drawn;
}

// `x` and `y` are relative to the parent, which is either the board area or a clip box, while
// `width` and `height` are always those of the full window. It may run several times for one
// object in a single drawing, so it must not change any state.
toolkit::AnyElement ClassroomView::material_window(std::size_t index, const model::BoardObject& object,
                                                   const scene::web::Occluders& occluders, float x, float y, float width,
                                                   float height, float lift, Context& cx) {
  const auto& shown = board.read(cx.app());
  // This lock governs dragging, minimizing, closing and resizing. A locked window still has its
  // title and may still have controls, whose lock is worked out separately below.
  const bool locked = shown.object_locked(object.id);
  const bool selected = shown.model.target() == object.id;
  const model::Uuid id = object.id;

  auto grip = toolkit::div()
                  .flex_row()
                  .flex_1()
                  .height_full()
                  .min_width(toolkit::px(0))
                  .padding_left(toolkit::rems(0.5f))
                  .items_center()
                  .gap(toolkit::rems(0.5f))
                  .child(ui::icon(windows::kind_icon(object)).size(toolkit::px(13)).text_color(toolkit::rgb(windows::kKindIcon)))
                  .child(ui::text(toolkit::SharedString(object.name), windows::kLabel, 12).min_width(toolkit::px(0)).truncate());
  // Only the grip starts a move. The buttons are its siblings in the title, so pressing one does
  // not reach this handler.
  if (!locked) {
    grip.cursor(toolkit::CursorStyle::OpenHand)
        .on_mouse_down(toolkit::MouseButton::Left,
                       cx.template listener<toolkit::MouseDownEvent>(
                           [id](ClassroomView& view, const toolkit::MouseDownEvent& event, toolkit::Window& window, Context& inner) {
                             // The handler runs after this drawing, so it holds a copy of the id
                             // and not the object reference, which may no longer be valid by then.
                             begin_material_move(view, id, std::nullopt, event.position, window, inner.app());
                           }));
  }
  auto title = toolkit::div()
                   .absolute()
                   .left(toolkit::px(0))
                   .top(toolkit::px(0))
                   .width_full()
                   .height(toolkit::px(windows::kTitleHeight))
                   .flex_row()
                   .items_center()
                   .padding_right(toolkit::rems(0.25f))
                   .rounded_top_left(toolkit::rems(0.375f))
                   .rounded_top_right(toolkit::rems(0.375f))
                   .background(toolkit::rgb(windows::kPanel))
                   .child(scene::web::occluder(occluders))
                   .child(std::move(grip));
  if (!locked) {
    title.child(ui::tinted_button(toolkit::ElementId("material-minimize", index), ui::Icon::Minimize,
                                  toolkit::SharedString(std::string("最小化")), false, true, std::nullopt, cx,
                                  [id](ClassroomView& view, toolkit::Window&, Context& inner) { view.minimize(id, true, inner); })
                    .size(toolkit::px(24)));
    title.child(ui::tinted_button(toolkit::ElementId("material-close", index), ui::Icon::Close,
                                  toolkit::SharedString(std::string("移除")), false, true, std::nullopt, cx,
                                  [id](ClassroomView& view, toolkit::Window&, Context& inner) {
                                    // Removal goes straight to the board, whereas minimizing goes
                                    // through the cloud scene when there is one.
                                    view.board.update(inner.app(), [&](Board& b, toolkit::Context<Board>& in_board) {
                                      b.remove_object(id, in_board);
                                    });
                                  })
                    .size(toolkit::px(24)));
  }

  auto frame = toolkit::div()
                   .absolute()
                   .left(toolkit::px(x))
                   .top(toolkit::px(y))
                   .width(toolkit::px(width))
                   .height(toolkit::px(height))
                   .pass_through()
                   .child(std::move(title));
  auto controls = material_controls(index, object, windows::controls_locked(shown, object.id), cx);
  if (!controls.empty()) {
    // The row is raised from the window's foot by `lift`. In an area 600 high, a window whose
    // bottom is at 650 gets a lift of 50, which puts the row right at the area's edge. The caller
    // limits the lift so that the row never climbs over the title.
    auto row = toolkit::div()
                   .absolute()
                   .left(toolkit::px(0))
                   .bottom(toolkit::px(lift))
                   .width_full()
                   .height(toolkit::px(windows::kControlHeight))
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .content_center()
                   .gap(toolkit::rems(0.25f))
                   .padding_x(toolkit::rems(0.5f))
                   .rounded_bottom_left(toolkit::rems(0.375f))
                   .rounded_bottom_right(toolkit::rems(0.375f))
                   .background(toolkit::rgb(windows::kPanel))
                   .child(scene::web::occluder(occluders));
    for (auto& control : controls) row.child(std::move(control));
    frame.child(std::move(row));
  }
  // The content between the bars is the board's: the frame and its outline
  // let the pointer through to it.
  frame.child(toolkit::div()
                  .absolute()
                  .inset(toolkit::px(0))
                  .pass_through()
                  .rounded(toolkit::rems(0.375f))
                  .border(toolkit::px(selected ? 2 : 1))
                  .border_color(toolkit::rgb(selected ? windows::kSelected : windows::kOutline)));
  // The edges are added last, so they lie over the title, the controls and the outline wherever
  // they overlap them.
  if (!locked) {
    for (const auto& handle : windows::handles()) frame.child(resize_edge(handle, id, width, height, occluders, cx));
  }
  return toolkit::AnyElement(std::move(frame));
}

toolkit::AnyElement ClassroomView::resize_edge(model::ResizeHandle handle, const model::Uuid& id, float width, float height,
                                               const scene::web::Occluders& occluders, Context& cx) {
  // The rectangle is relative to the window, and so is the element's position, because its parent
  // is the window's frame.
  const toolkit::Bounds rect = windows::handle_rect(handle, width, height);
  return toolkit::AnyElement(
      toolkit::div()
          .absolute()
          .left(toolkit::px(rect.left()))
          .top(toolkit::px(rect.top()))
          .width(toolkit::px(rect.size.width))
          .height(toolkit::px(rect.size.height))
          .cursor(windows::handle_cursor(handle))
          .child(scene::web::occluder(occluders))
          .on_mouse_down(toolkit::MouseButton::Left,
                         cx.template listener<toolkit::MouseDownEvent>(
                             [id, handle](ClassroomView& view, const toolkit::MouseDownEvent& event, toolkit::Window& window,
                                          Context& inner) {
                               begin_material_move(view, id, handle, event.position, window, inner.app());
                               // The press ends here; otherwise other handlers along its way could
                               // act on it as well, after the resize has already begun.
                               inner.app().stop_propagation();
                             })));
}

// Serves both directions: the title's button passes true, a minimized bar passes false. With a
// cloud scene the change is left to it; without one the board makes it directly.
void ClassroomView::minimize(const model::Uuid& id, bool minimized, Context& cx) {
  if (cloud) {
    cloud->update(cx.app(), [&](cloud_scene::CloudScene& scene, cloud_scene::CloudScene::Context& inner) {
      scene.minimize(id, minimized, inner);
    });
  } else {
    board.update(cx.app(), [&](Board& shown, toolkit::Context<Board>& inner) { shown.minimize(id, minimized, inner); });
  }
  cx.notify();
}

std::vector<toolkit::AnyElement> ClassroomView::minimized_bars(Context& cx) {
  const auto& shown = board.read(cx.app());
  std::vector<toolkit::AnyElement> bars;
  std::uint64_t n = 0;
  for (const auto& id : shown.model.doc.minimized) {
    // The list may name an object that no longer exists; it gets no bar. The bars keep the order
    // of the list.
    const model::BoardObject* object = shown.model.doc.get(id);
    if (object == nullptr) continue;
    auto bar = toolkit::div()
                   .id(toolkit::ElementId("minimized", n++))
                   .flex_row()
                   .items_center()
                   .height(toolkit::px(30))
                   .min_width(toolkit::px(0))
                   .max_width(toolkit::px(180))
                   .padding_x(toolkit::rems(0.5f))
                   .gap(toolkit::rems(0.5f))
                   .rounded(toolkit::rems(0.375f))
                   .background(toolkit::rgb(windows::kPanel))
                   .border()
                   .border_color(toolkit::rgb(windows::kOutline))
                   .shadow(toolkit::shadow_medium())
                   .child(ui::icon(windows::kind_icon(*object)).size(toolkit::px(14)).text_color(toolkit::rgb(windows::kKindIcon)))
                   .child(ui::text(toolkit::SharedString(object->name), windows::kLabel, 12).min_width(toolkit::px(0)).truncate());
    // A locked object still shows its bar, so the class can see it is there, but without the
    // pointer, the hover colour or the handler that restores it.
    if (!shown.object_locked(id)) {
      bar.cursor_pointer()
          .hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(windows::kBarHover)); })
          .on_mouse_down(toolkit::MouseButton::Left,
                         cx.template listener<toolkit::MouseDownEvent>(
                             [id](ClassroomView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
                               view.minimize(id, false, inner);
                               inner.app().stop_propagation();
                             }));
    }
    bars.emplace_back(std::move(bar));
  }
  return bars;
}

std::optional<toolkit::Div> ClassroomView::minimized_row(const scene::web::Occluders& occluders, Context& cx) {
  auto bars = minimized_bars(cx);
  // Without bars there is no row at all, so no empty occluder is left marking an area over the
  // board.
  if (bars.empty()) return std::nullopt;
  const auto& shown = board.read(cx.app());
  const windows::BarsPlace place = windows::bars_place(shown.model.shared_view(), shown.model.zoom(), shown.model.pan(),
                                                       shown.bounds.size.width, shown.bounds.size.height);
  auto row = toolkit::div()
                 .id("minimized-bars")
                 .absolute()
                 .left(toolkit::px(place.left))
                 .top(toolkit::px(place.top))
                 .max_width(toolkit::px(place.max_width))
                 .flex_row()
                 .items_center()
                 .gap(toolkit::px(6))
                 .child(scene::web::occluder(occluders));
  for (auto& bar : bars) row.child(std::move(bar));
  return row;
}

// Darkens what lies outside the shared view with black at about 35 percent (0x59 of 255). The
// strips are used as pixels of the area without further scaling, and they let the pointer through,
// so the board beneath still works. `render` adds them after the windows and before the minimized
// bars, so windows are shaded and bars are not.
std::vector<toolkit::AnyElement> ClassroomView::outside_shared(Context& cx) {
  std::vector<toolkit::AnyElement> strips;
  for (const auto& strip : quro_core::scene::viewport::outside_shared(board.read(cx.app()).model)) {
    strips.emplace_back(toolkit::div()
                            .absolute()
                            .left(toolkit::px(strip.position.x))
                            .top(toolkit::px(strip.position.y))
                            .width(toolkit::px(strip.size.x))
                            .height(toolkit::px(strip.size.y))
                            .background(toolkit::rgba(0x00000059))
                            .pass_through());
  }
  return strips;
}

}  // namespace workspace::classroom
