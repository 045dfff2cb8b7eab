/*
 * Builds the shared layout elements of the student's pages out of plain toolkit divs. The
 * functions keep no state: each takes its content by value, moves it into a new element and hands
 * that to the caller, who may go on styling it. `columns` is the one that arranges whole pages,
 * while the others make pieces to put inside.
 */
#include "workspace/product/family/layout.h"

#include <utility>

#include "widgets/helpers.h"

namespace workspace::product::family {

using toolkit::px;
using toolkit::rems;

// A closed tab keeps its 2 px bottom border and only makes it transparent, so the label does not
// move when the tab opens. The zero padding, corners and border clear whatever look the control
// came with; the bottom border must be set after `border(px(0))`, which would otherwise remove it.
toolkit::Div underlined_tab(toolkit::Div control, std::string_view label, bool open) {
  auto text = ui::text(std::string(label), open ? kFamilyInk : kFamilyMuted, 14);
  if (open) text.font_weight(toolkit::FontWeight::semibold());
  return std::move(control)
      .flex_row()
      .items_center()
      .height(px(40))
      .padding_x(px(14))
      .padding_y(px(0))
      .rounded(px(0))
      .border(px(0))
      .border_bottom(px(2))
      .border_color(open ? toolkit::rgb(kFamilyAccent) : toolkit::transparent_black())
      .child(std::move(text));
}

toolkit::Div panel() { return ui::card(toolkit::div().flex_col().padding(rems(1.25f))); }

toolkit::Div head(std::string title, std::optional<std::string> trailing) {
  auto row = toolkit::div()
                 .flex_row()
                 .items_end()
                 .gap(rems(0.75f))
                 .child(ui::text(std::move(title), kFamilyInk, 16)
                            .font_weight(toolkit::FontWeight::semibold())
                            .flex_1()
                            .min_width(px(0)));
  // The title's `flex_1` takes the free width, which pushes this text to the right edge.
  if (trailing) row.child(ui::text(std::move(*trailing), kFamilyMuted, 12));
  return row;
}

toolkit::Div columns(Wide wide, toolkit::AnyElement main, std::vector<toolkit::AnyElement> side,
                     std::optional<float> side_width) {
  // The narrow layout never reads `side_width`; the side elements follow the main one with the
  // same gap.
  if (wide == Wide::No) {
    auto column = toolkit::div().flex_col().gap(rems(1.25f)).child(std::move(main));
    for (auto& element : side) column.child(std::move(element));
    return column;
  }
  auto aside = toolkit::div().flex_col().gap(rems(1.25f));
  // The column is made even when `side` is empty, so a fixed width stays reserved beside the main
  // element.
  if (side_width) {
    aside.width(px(*side_width)).flex_shrink_0();
  } else {
    aside.flex_1().min_width(px(0));
  }
  for (auto& element : side) aside.child(std::move(element));
  return toolkit::div()
      .flex_row()
      .items_start()
      .gap(rems(1.25f))
      .child(toolkit::div().flex_col().flex_1().min_width(px(0)).child(std::move(main)))
      .child(std::move(aside));
}

// The fixed width lines up one-digit and two-digit days in a list.
toolkit::Div day_mark(unsigned day, std::string label, Lit lit) {
  return toolkit::div()
      .flex_col()
      .items_center()
      .width(px(40))
      .flex_shrink_0()
      .child(ui::text(std::to_string(day), lit == Lit::Yes ? kFamilyAccent : kFamilyInk, 17)
                 .font_weight(toolkit::FontWeight::semibold()))
      .child(ui::text(std::move(label), kFamilyMuted, 11));
}

}  // namespace workspace::product::family
