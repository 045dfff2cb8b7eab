/*
 * Builds the kit's text elements and box looks by chaining style setters on toolkit elements. The
 * text makers all go through `text`; the box stylers take their element by value, move it through
 * the chain and hand it back, so a caller gives the element up and goes on with the result. No
 * state is kept between calls.
 */
#include "widgets/helpers.h"

#include <utility>

#include "toolkit/color.h"
#include "toolkit/font.h"
#include "toolkit/length.h"
#include "toolkit/style.h"
#include "widgets/palette.h"

namespace workspace::ui {

using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

// The string becomes the child of a wrapper, and the wrapper is what returns: weight, margin or
// padding chained on by a caller lands there.
toolkit::Div text(toolkit::SharedString content, std::uint32_t color, float size) {
  return toolkit::div().text_size(px(size)).text_color(rgb(color)).child(toolkit::AnyElement(std::move(content)));
}

toolkit::Div title(toolkit::SharedString content) {
  return text(std::move(content), palette::kText, 24).font_weight(toolkit::FontWeight::semibold());
}

// The heading is built here and not through `title`, so a change of size or weight there has to be
// repeated here to keep the two alike.
toolkit::Div page_title(toolkit::SharedString title_text, toolkit::SharedString subtitle) {
  return toolkit::div()
      .flex_col()
      .margin_bottom(rems(1.5f))
      .child(text(std::move(title_text), palette::kText, 24).font_weight(toolkit::FontWeight::semibold()))
      .child(text(std::move(subtitle), palette::kSecondaryText, 13).margin_top(rems(0.5f)));
}

toolkit::Div badge(toolkit::SharedString label) {
  return text(std::move(label), palette::kAccent, 11)
      .padding_x(rems(0.5f))
      .padding_y(rems(0.25f))
      .background(rgb(palette::kSoftBackground))
      .rounded(rems(0.375f));
}

toolkit::Div card(toolkit::Div element) {
  return std::move(element).background(rgb(palette::kWhite)).border(px(1)).border_color(rgb(palette::kBorder)).rounded(rems(0.5f));
}

// The palette's colours carry no alpha, so this one is written with its own: the last byte, 0x66,
// is 102 of 255, or 40 % opacity, which leaves the page visible underneath.
toolkit::Div backdrop(toolkit::Div element) {
  return std::move(element)
      .modal()
      .absolute()
      .inset(px(0))
      .flex_col()
      .items_center()
      .justify_center()
      .background(toolkit::rgba(0x1F2A3366));
}

toolkit::Div dialog_box(toolkit::Div element) {
  return std::move(element)
      .flex_col()
      .padding(rems(1.5f))
      .gap(rems(0.75f))
      .background(rgb(palette::kWhite))
      .rounded(rems(0.5f))
      .shadow(toolkit::shadow_large());
}

toolkit::Div lead(toolkit::Div element) {
  return std::move(element)
      .padding(rems(1.25f))
      .gap(rems(1))
      .rounded(rems(0.5f))
      .background(rgb(palette::kSoftBackground))
      .border(px(1))
      .border_color(rgb(palette::kLeadBorder));
}

toolkit::Div beside(toolkit::Div element) {
  return std::move(element)
      .width(px(220))
      .flex_shrink_0()
      .border_left(px(1))
      .border_color(rgb(palette::kBorder))
      .padding_left(rems(1.25f));
}

}  // namespace workspace::ui
