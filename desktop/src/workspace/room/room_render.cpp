// The class window's content, rebuilt on every frame: the session chrome is
// pushed into the classroom first (an equal one costs the classroom one
// comparison), then the confirmation bars and the end-of-class banner are
// stacked above the classroom, which the side panel and the device check
// lie over.
//
// The bars push the classroom down rather than float over it, so they need
// no occluder; the side panel and the device check lie over the board and
// each carry one first, so that the board's native web pages and videos
// beneath them do not draw there or take the mouse.
#include "scene/web/occluder.h"
#include "toolkit/deferred.h"
#include "toolkit/div.h"
#include "toolkit/window.h"
#include "workspace/bind_keys.h"
#include "workspace/room/room_view.h"

namespace workspace::room {

toolkit::AnyElement RoomView::render(toolkit::Window& shown, Context& cx) {
  window = toolkit::AnyWindowHandle(shown.id());
  const StarTable table = stars();
  classroom::SessionChrome chrome = build_chrome(state, table, chrome_inputs(shown.scale_factor(), cx.app()));
  drawn_phase = chrome.phase_text;
  classroom.update(cx.app(), [&chrome](classroom::ClassroomView& screen, auto& inner) {
    screen.set_session(std::move(chrome), inner);
  });
  const scene::web::Occluders occluders = classroom.read(cx.app()).board.read(cx.app()).occluders;

  auto root = toolkit::div()
                  .id("room")
                  .size_full()
                  .flex_col()
                  .font_family(".AppleSystemUIFont")
                  .on_key_down(cx.listener<toolkit::KeyDownEvent>(
                      [](RoomView& view, const toolkit::KeyDownEvent& event, toolkit::Window&, Context& inner) {
                        if (event.keystroke.key == "escape" && view.escape(inner)) inner.app().stop_propagation();
                      }));
  walk_by_tab(root);
  for (auto& bar : confirm_bars(cx)) root.child(std::move(bar));
  if (state.ended() && !state.solo()) root.child(ended_banner(star_summary(state, table)));
  auto area = toolkit::div().flex_grow(1).height_full().relative_position().child(toolkit::AnyElement(classroom));
  if (panel != Panel::None) {
    // Over the board's right side, above the bottom bar: its controls come
    // together before the bottom bar's when Tab walks the window.
    auto side = toolkit::div()
                    .id("side-panel")
                    .tab_before(toolkit::ElementId(classroom::kBottomBarId))
                    .absolute()
                    .right(toolkit::px(0))
                    .top(toolkit::px(40))
                    .bottom(toolkit::px(48))
                    .width(toolkit::px(272))
                    .flex_col()
                    .background(toolkit::rgb(0xF4F7FB))
                    .border_left(toolkit::px(1))
                    .border_color(toolkit::rgb(0xDDE5EE))
                    .shadow(toolkit::shadow_large())
                    .child(scene::web::occluder(occluders));
    if (panel == Panel::Members) {
      members_panel(side, table, cx);
    } else {
      chat_panel(side, cx);
    }
    area.child(std::move(side));
  }
  if (device_check && !state.ended()) {
    // A dialog over the class, drawn above the classroom's open menu too:
    // it holds the keyboard until it closes.
    auto layer = toolkit::div()
                     .id("device-check-layer")
                     .modal()
                     .absolute()
                     .inset(toolkit::px(0))
                     .flex_col()
                     .items_center()
                     .justify_center()
                     .background(toolkit::rgba(0x1B2026F0))
                     .child(scene::web::occluder(occluders))
                     .child(device_check_view(cx));
    area.child(toolkit::deferred(toolkit::AnyElement(std::move(layer))).priority(classroom::kDialogLayer));
  }
  root.child(toolkit::div().flex().flex_grow(1).flex_shrink(1).flex_basis(toolkit::px(0)).child(std::move(area)));
  return root;
}

bool RoomView::escape(Context& cx) {
  // The device check is a dialog over everything else: it closes alone.
  if (device_check) {
    device_check = false;
    cx.notify();
    return true;
  }
  if (panel == Panel::None && !confirm_end && !confirm_leave && !unsaved_leave) return false;
  panel = Panel::None;
  confirm_end = false;
  confirm_leave = false;
  unsaved_leave.reset();
  cx.notify();
  return true;
}

}  // namespace workspace::room
