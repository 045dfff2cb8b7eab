/*
 * Builds the common frame of the classroom's menus in one pass: position from the anchor, colours
 * from the light option, then one of two handlers for a press outside, and last the occluder
 * child. The caller receives the element by value and fills it with rows.
 */
#include "workspace/classroom/menu_panel.h"

#include "toolkit/window.h"

namespace workspace::classroom {

toolkit::Div menu_panel(toolkit::ElementId id, Anchor anchor, std::optional<float> width, const scene::web::Occluders& occluders,
                        ClassroomView::Context& cx, MenuPanelOptions options) {
  auto panel = toolkit::div()
                   .id(std::move(id))
                   .absolute()
                   .flex_col()
                   .rounded(toolkit::rems(0.5f))
                   .shadow(toolkit::shadow_large());
  if (anchor.from_bottom) {
    panel.bottom(toolkit::px(anchor.top));
  } else {
    panel.top(toolkit::px(anchor.top));
  }
  if (anchor.side == Side::Left) {
    panel.left(toolkit::px(anchor.edge));
  } else {
    panel.right(toolkit::px(anchor.edge));
  }
  if (width) panel.width(toolkit::px(*width));
  if (options.light) {
    panel.background(toolkit::rgb(0xF4F7FB));
  } else {
    panel.background(toolkit::rgb(0x30383E)).border().border_color(toolkit::rgb(0x424D59));
  }
  // Copied out because the listener runs after this function has returned, when `options` no
  // longer exists.
  const std::uint8_t which = options.which;
  if (options.pass_press) {
    panel.on_mouse_down_out(cx.template listener<toolkit::MouseDownEvent>(
        [which](ClassroomView& view, const toolkit::MouseDownEvent&, toolkit::Window&, ClassroomView::Context& inner) {
          // Closes only the menu this panel was built for: if `menu` is empty or already names
          // another one, the press changes nothing.
          if (view.menu != which) return;
          view.menu.reset();
          inner.notify();
        }));
  } else {
    panel.on_mouse_down_out(cx.template listener<toolkit::MouseDownEvent>(
        [](ClassroomView& view, const toolkit::MouseDownEvent& event, toolkit::Window& window, ClassroomView::Context& inner) {
          view.dismiss_menu(event, window, inner);
        }));
  }
  panel.child(scene::web::occluder(occluders));
  return panel;
}

}  // namespace workspace::classroom
