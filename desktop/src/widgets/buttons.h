// The kit's buttons, all built on `control` (so id, tab stop, focus border
// and activation are the control's) and restyled for their surface:
//
// - `button`: the text button of light surfaces, primary (accent fill, white
//   text) or secondary (no fill, dark text);
// - `dark_button`: the small text button of dark toolbars, with a selected
//   background; placed by its parent's alignment;
// - `tinted_button` and `icon_button`: the 34 px square icon button with
//   active, dark and tinted looks and a tooltip;
// - `permission_switch`: a full-width row with a label and an on/off track,
//   whose tooltip names what a click does.
//
// Each sets one hover look (a background only). Handlers are
// `(V&, Window&, Context<V>&)`, kept once per element and bound weakly to
// the view.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "toolkit/div.h"
#include "toolkit/element_id.h"
#include "toolkit/shared_string.h"
#include "widgets/control.h"
#include "widgets/icons.h"
#include "widgets/palette.h"

namespace workspace::ui {

// The colours of a tinted button in one state; the first rule that applies
// wins: active, then tint, then dark, then light.
struct TintedColors {
  std::optional<std::uint32_t> background;  // none: transparent
  std::uint32_t hover = 0;
  std::uint32_t icon = 0;
  std::uint32_t text = 0;
};
TintedColors tinted_colors(bool active, bool dark, std::optional<std::uint32_t> tint);

// Hover backgrounds of the three looks.
std::uint32_t text_button_hover(bool primary);
std::uint32_t tinted_hover(bool active, bool dark);
inline constexpr std::uint32_t kDarkButtonHover = palette::kDarkButtonHover;

// The restyling steps, applied to a control that is already built.
toolkit::Div button_look(toolkit::Div control, bool primary);
toolkit::Div dark_button_look(toolkit::Div control, bool selected);
toolkit::Div tinted_look(toolkit::Div control, Icon icon_name, toolkit::SharedString tooltip, bool active, bool dark,
                         std::optional<std::uint32_t> tint);
toolkit::Div switch_look(toolkit::Div button, toolkit::SharedString label, bool on);

template <class V, class F>
toolkit::Div button(toolkit::ElementId id, toolkit::SharedString label, bool primary, toolkit::Context<V>& context, F handler) {
  return button_look(control(std::move(id), std::move(label), primary, palette::kAccent, context, std::move(handler)), primary);
}

template <class V, class F>
toolkit::Div dark_button(toolkit::ElementId id, toolkit::SharedString label, bool selected, toolkit::Context<V>& context, F handler) {
  return dark_button_look(control(std::move(id), std::move(label), false, palette::kAccent, context, std::move(handler)), selected);
}

template <class V, class F>
toolkit::Div tinted_button(toolkit::ElementId id, Icon icon_name, toolkit::SharedString tooltip, bool active, bool dark,
                           std::optional<std::uint32_t> tint, toolkit::Context<V>& context, F handler) {
  return tinted_look(control(std::move(id), toolkit::SharedString(), active, palette::kAccent, context, std::move(handler)), icon_name,
                     std::move(tooltip), active, dark, tint);
}

template <class V, class F>
toolkit::Div icon_button(toolkit::ElementId id, Icon icon_name, toolkit::SharedString tooltip, bool active, bool dark,
                         toolkit::Context<V>& context, F handler) {
  return tinted_button(std::move(id), icon_name, std::move(tooltip), active, dark, std::nullopt, context, std::move(handler));
}

template <class V, class F>
toolkit::Div permission_switch(toolkit::ElementId id, toolkit::SharedString label, bool on, toolkit::Context<V>& context, F handler) {
  return switch_look(button(std::move(id), toolkit::SharedString(), false, context, std::move(handler)), std::move(label), on);
}

}  // namespace workspace::ui
