/*
 * Draws characters as a wrapping row of squares in two steps. `plain_squares` or `mark_squares`
 * first turns its input into `Square` values, then `squares` lays them out and picks colours from
 * the `wrong` flag alone.
 */
#include "scene/board_font.h"
#include "workspace/product/family_study/pieces.h"

namespace workspace::product::family_study {

namespace {
constexpr std::uint32_t kSquareInk = 0x26374B;
}  // namespace

std::vector<Square> plain_squares(std::span<const std::string> characters) {
  std::vector<Square> made;
  made.reserve(characters.size());
  for (const auto& character : characters) made.push_back(Square{character, false});
  return made;
}

std::vector<Square> mark_squares(std::span<const quro_core::control::study::Mark> marks) {
  std::vector<Square> made;
  made.reserve(marks.size());
  // The flag is inverted: a mark says whether the character was correct, a square whether it was
  // wrong.
  for (const auto& mark : marks) made.push_back(Square{mark.hanzi, !mark.correct});
  return made;
}

toolkit::Div squares(std::span<const Square> items, std::uint32_t background, float size) {
  // The gap is chosen by a strict comparison: size 50 still gets 6 px, size 60 gets 10 px. The
  // corner radius and text scale with size, so 60 gives 12 px and 34.8 px.
  auto row = toolkit::div().flex_row().flex_wrap().gap(toolkit::px(size > 50 ? 10.0f : 6.0f));
  for (const auto& item : items) {
    row.child(toolkit::div()
                  .size(toolkit::px(size))
                  .flex_shrink_0()
                  .flex()
                  .items_center()
                  .justify_center()
                  .rounded(toolkit::px(0.2f * size))
                  .border(toolkit::px(1))
                  .border_color(toolkit::rgb(item.wrong ? kWrongBorder : kSquareBorder))
                  .background(toolkit::rgb(item.wrong ? kWrongFill : background))
                  .font_family(scene::text::kKaiFamily)
                  .text_size(toolkit::px(0.58f * size))
                  .text_color(toolkit::rgb(item.wrong ? kWrongInk : kSquareInk))
                  .child(toolkit::AnyElement(toolkit::SharedString(item.text))));
  }
  return row;
}

}  // namespace workspace::product::family_study
