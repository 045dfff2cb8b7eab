#include "widgets/control.h"

#include "toolkit/color.h"
#include "toolkit/length.h"
#include "widgets/palette.h"

namespace workspace::ui {

using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

bool activates(const toolkit::KeyDownEvent& event) {
  const auto& key = event.keystroke.key;
  return key == "enter" || key == "space";
}

void focus_ring(toolkit::StyleOverlay& overlay, std::uint32_t accent) {
  const auto& fill = overlay.style().background;
  if (!fill || fill->transparent()) {
    overlay.border_color(rgb(accent));
    return;
  }
  // On a fill of its own (a primary button, the dark pill a page chains) an
  // accent border may be the fill itself and show nothing: a white inner
  // ring, with the accent ring outside it, shows on any fill and surface.
  overlay.border_color(rgb(palette::kWhite));
  overlay.style().box_shadow.push_back(toolkit::BoxShadow{rgb(accent), {}, 0, kFocusRingWidth});
}

toolkit::Div control_look(toolkit::ElementId id, toolkit::SharedString label, bool filled, std::uint32_t accent) {
  auto element = toolkit::div().id(std::move(id));
  element.cursor_pointer()
      .padding_y(rems(0.5f))
      .padding_x(rems(1))
      .rounded(rems(0.375f))
      .border(px(1))
      .focusable()
      .tab_stop(toolkit::TabStop::Yes);
  if (filled) {
    element.border_color(rgb(accent)).background(rgb(accent)).text_color(rgb(palette::kWhite));
  } else {
    element.border_color(toolkit::transparent_black())
        .background(toolkit::transparent_black())
        .text_color(rgb(palette::kText));
  }
  element.text_size(px(12)).flex_shrink_0();
  element.focus_visible([accent](toolkit::StyleOverlay& overlay) { focus_ring(overlay, accent); });
  if (!label.empty()) {
    element.flex_row()
        .items_center()
        .justify_center()
        .self_start()
        .height(px(30))
        .padding_y(px(0))
        .padding_x(px(10))
        .whitespace_nowrap()
        .child(toolkit::AnyElement(std::move(label)));
  }
  return element;
}

}  // namespace workspace::ui
