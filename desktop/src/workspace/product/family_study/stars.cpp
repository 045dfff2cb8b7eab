/*
 * Draws a fixed row of three stars and colours each by comparing its index with the count: 2 gives
 * gold, gold, grey, and a count above 3 simply makes all three gold.
 */
#include "widgets/section.h"
#include "workspace/product/family_study/pieces.h"

namespace workspace::product::family_study {

toolkit::Div stars(std::uint8_t count, float size) {
  auto row = toolkit::div().flex_row().items_center().gap(toolkit::px(2)).flex_shrink_0();
  for (unsigned index = 0; index < 3; ++index) {
    row.child(ui::icon(ui::Icon::Star)
                  .size(toolkit::px(size))
                  .flex_shrink_0()
                  .text_color(toolkit::rgb(index < count ? kStarGold : kStarGrey)));
  }
  return row;
}

}  // namespace workspace::product::family_study
