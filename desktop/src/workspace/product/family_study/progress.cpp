/*
 * Draws the bar as two flex children whose grow factors are the done and remaining counts, so the
 * layout engine works out the widths.
 */
#include <algorithm>

#include "workspace/product/family_study/pieces.h"

namespace workspace::product::family_study {

toolkit::Div progress(std::uint32_t done, std::uint32_t total) {
  // Capping first keeps `total - filled` from wrapping below zero: 5 of 3 gives 3 filled and no
  // rest.
  const std::uint32_t filled = std::min(done, total);
  auto bar = toolkit::div()
                 .flex_row()
                 .width_full()
                 .height(toolkit::px(8))
                 .rounded(toolkit::px(4))
                 .overflow_hidden()
                 .background(toolkit::rgb(kSoftTile));
  // Two parts in the ratio filled : rest; a total of 0 leaves the bar empty.
  if (filled > 0) {
    // With a basis of 0 the width comes from the grow factors alone: 3 of 12 gives 3 : 9, a
    // quarter of the bar.
    bar.child(toolkit::div().flex_grow(static_cast<float>(filled)).flex_basis(toolkit::px(0)).height_full().background(
        toolkit::rgb(0x4D7396)));
  }
  if (total > filled) {
    bar.child(toolkit::div().flex_grow(static_cast<float>(total - filled)).flex_basis(toolkit::px(0)).height_full());
  }
  return bar;
}

}  // namespace workspace::product::family_study
