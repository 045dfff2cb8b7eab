// The builders the product pages make their cards and list rows with, in one
// place, so a card on one page looks and behaves as the same card on another.
#pragma once

#include <utility>

#include "toolkit/div.h"
#include "toolkit/style.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"

namespace workspace::product {

// The column of a card's or a row's lines beside its other parts (an icon,
// an avatar, a button): it takes the width they leave and may shrink below
// its lines' own width, so a long line is cut short instead of pushing the
// parts beside it out of the card. Gaps and padding are the caller's.
inline toolkit::Div lines_column() { return toolkit::div().flex_col().flex_1().min_width(toolkit::px(0)); }

// A card of the pages' side lists (the to-do panel's lessons): a row of its
// lines and controls, centred across, 0.75 rem apart and within 0.75 rem.
// Keeps the element's id and listeners.
inline toolkit::Div row_card(toolkit::Div element) {
  return ui::card(std::move(element)).flex_row().items_center().gap(toolkit::rems(0.75f)).padding(toolkit::rems(0.75f));
}

// The box of a chooser's drop-down list, laid over the page: a white,
// bordered, rounded column with a large shadow. Where it stands, its width
// and the press outside that closes it are the caller's.
inline toolkit::Div menu_box(toolkit::Div element) {
  element.absolute()
      .flex_col()
      .padding_y(toolkit::rems(0.25f))
      .background(toolkit::white())
      .border(toolkit::px(1))
      .border_color(toolkit::rgb(ui::palette::kBorder))
      .rounded(toolkit::rems(0.5f))
      .shadow(toolkit::shadow_large());
  return element;
}

// One entry of a drop-down list: `label` in a 34 px row across the list
// (the entry's `surface` keeps its id and press).
inline toolkit::Div menu_entry(toolkit::Div surface, toolkit::Div label) {
  surface.flex_row()
      .items_center()
      .width_full()
      .height(toolkit::px(34))
      .padding_x(toolkit::rems(0.75f))
      .padding_y(toolkit::px(0))
      .rounded(toolkit::px(0))
      .child(std::move(label));
  return surface;
}

}  // namespace workspace::product
