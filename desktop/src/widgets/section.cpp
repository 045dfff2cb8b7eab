/*
 * Assembles the section heading, icon and toolbar rule from toolkit elements, taking colours from
 * the palette and icon file names from `kIcons`.
 */
#include "widgets/section.h"

#include <string>
#include <utility>

#include "toolkit/color.h"
#include "toolkit/font.h"
#include "toolkit/length.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"

namespace workspace::ui {

using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

// The empty last child takes the free width, so it must stay the last one added here: what a
// caller appends follows it.
toolkit::Div section(toolkit::SharedString title_text) {
  return toolkit::div()
      .flex_row()
      .items_center()
      .gap(rems(0.75f))
      .margin_top(rems(1.5f))
      .margin_bottom(rems(1))
      .child(text(std::move(title_text), palette::kText, 17).font_weight(toolkit::FontWeight::semibold()))
      .child(toolkit::div().flex_1());
}

// `text_color` is the colour the picture is drawn in; a caller recolours an icon by setting it
// again.
toolkit::Svg icon(Icon icon) {
  return toolkit::svg().path(toolkit::SharedString(std::string(icon_file(icon)))).text_color(rgb(palette::kText)).size(px(18)).flex_shrink_0();
}

toolkit::Div divider(bool dark) {
  return toolkit::div()
      .width(px(1))
      .height(px(18))
      .margin_x(rems(0.25f))
      .flex_shrink_0()
      .background(rgb(dark ? palette::kDarkRule : palette::kLightRule));
}

}  // namespace workspace::ui
