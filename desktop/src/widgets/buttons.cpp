/*
 * Restyles controls that are already built. Each look function takes the element by value,
 * overrides what `control_look` set and moves the element out again, so callers must go on with
 * the returned one. For icon buttons the colours are chosen first, in `tinted_colors`, and then
 * painted by `tinted_look`.
 */
#include "widgets/buttons.h"

#include "toolkit/color.h"
#include "toolkit/length.h"
#include "widgets/helpers.h"
#include "widgets/hint.h"
#include "widgets/section.h"

namespace workspace::ui {

using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

namespace {

// The colour is captured by value because the closure outlives this call.
std::function<void(toolkit::StyleOverlay&)> kit_hover_background(std::uint32_t color) {
  return [color](toolkit::StyleOverlay& style) { style.background(rgb(color)); };
}

}  // namespace

// An active button ignores both `tint` and `dark`. Otherwise the tint reaches the icon alone: text
// and hover still follow `dark`, and the background stays empty, which `tinted_look` paints as
// transparent.
TintedColors tinted_colors(bool active, bool dark, std::optional<std::uint32_t> tint) {
  TintedColors colors;
  colors.hover = tinted_hover(active, dark);
  if (active) {
    colors.background = palette::kAccent;
    colors.icon = palette::kIconOnAccent;
    colors.text = palette::kIconOnAccent;
    return colors;
  }
  colors.text = dark ? palette::kIconOnDark : palette::kText;
  colors.icon = tint.value_or(colors.text);
  return colors;
}

std::uint32_t text_button_hover(bool primary) { return primary ? palette::kAccentHover : palette::kLightHover; }

std::uint32_t tinted_hover(bool active, bool dark) {
  if (active) return palette::kAccentHover;
  return dark ? palette::kDarkIconHover : palette::kLightHover;
}

// Changes only the hover; the fill and text colour come from the control.
toolkit::Div button_look(toolkit::Div control, bool primary) {
  return std::move(control).hover(kit_hover_background(text_button_hover(primary)));
}

// Resetting `align_self` undoes the `self_start` that `control_look` sets on labelled controls.
toolkit::Div dark_button_look(toolkit::Div control, bool selected) {
  // Placed by the parent's alignment, as toolbars centre their items.
  control.style().align_self.reset();
  if (selected) {
    control.background(rgb(palette::kDarkToolbar));
  } else {
    control.background(toolkit::transparent_black());
  }
  return std::move(control)
      .border_color(toolkit::transparent_black())
      .text_color(rgb(palette::kDarkButtonText))
      .text_size(px(11))
      .hover(kit_hover_background(kDarkButtonHover));
}

toolkit::Div tinted_look(toolkit::Div control, Icon icon_name, toolkit::SharedString tooltip, bool active, bool dark,
                         std::optional<std::uint32_t> tint) {
  const TintedColors colors = tinted_colors(active, dark, tint);
  // Replaces the control's padding, and clears the accent border that an active control is built
  // with.
  control.flex().items_center().justify_center().size(px(34)).padding(px(0)).border_color(toolkit::transparent_black());
  if (colors.background) {
    control.background(rgb(*colors.background));
  } else {
    control.background(toolkit::transparent_black());
  }
  return std::move(control)
      .text_color(rgb(colors.text))
      .hover(kit_hover_background(colors.hover))
      .child(icon(icon_name).size(px(17)).text_color(rgb(colors.icon)))
      .tooltip(hint(std::move(tooltip)));
}

toolkit::Div switch_look(toolkit::Div button, toolkit::SharedString label, bool on) {
  // The knob sits at the start of the track when off; `justify_end` moves it to the other end when
  // on.
  auto track = toolkit::div()
                   .flex_row()
                   .items_center()
                   .width(px(28))
                   .height(px(16))
                   .padding_x(px(2))
                   .rounded(px(9999))
                   .background(rgb(on ? palette::kAccent : palette::kSwitchOff))
                   .when(on, [](toolkit::Div& d) { d.justify_end(); })
                   .child(toolkit::div().size(px(12)).rounded(px(9999)).background(rgb(palette::kWhite)));
  // Must come before the chain below, which moves `label` away.
  auto tooltip = permission_hint(label, on);
  // `permission_switch` builds the button with an empty label, so the text added here is the only
  // one.
  return std::move(button)
      .width_full()
      .height(px(28))
      .padding_x(rems(0.5f))
      .padding_y(px(0))
      .flex_row()
      .items_center()
      .justify_between()
      .child(text(std::move(label), palette::kText, 12))
      .child(std::move(track))
      .tooltip(std::move(tooltip));
}

}  // namespace workspace::ui
