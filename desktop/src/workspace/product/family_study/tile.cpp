/*
 * Builds the material tile's empty column and its two-line caption separately, so the caller adds
 * the content; the caption's minimum width of 0 lets it shrink inside a narrow row.
 */
#include "widgets/helpers.h"
#include "workspace/product/family_study/pieces.h"

namespace workspace::product::family_study {

toolkit::Div tile() {
  return toolkit::div().flex_col().padding(toolkit::px(16)).rounded(toolkit::px(8)).background(toolkit::rgb(kPale));
}

toolkit::Div caption(std::string title, std::string text) {
  return toolkit::div()
      .flex_col()
      .gap(toolkit::px(2))
      .min_width(toolkit::px(0))
      .child(ui::text(std::move(title), 0x26374B, 14).font_weight(toolkit::FontWeight::semibold()))
      .child(ui::text(std::move(text), 0x718195, 12));
}

}  // namespace workspace::product::family_study
