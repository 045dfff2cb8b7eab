/*
 * Turns a text, or a switch's label and state, into tooltip views made on demand. The builders
 * capture their data by value and, when called, reach `ControlHint::create`, either directly or
 * through `for_permission`, which first has `permission_text` compose the wording. `render` then
 * draws the stored text.
 */
#include "widgets/hint.h"

#include <utility>
#include <vector>

#include "toolkit/color.h"
#include "toolkit/length.h"
#include "toolkit/style.h"
#include "toolkit/view.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"

namespace workspace::ui {

using toolkit::px;
using toolkit::rems;
using toolkit::rgb;

namespace {

constexpr std::string_view kPermissionAllowWord = "允许";
constexpr std::string_view kPermissionForbidWord = "禁止";

std::vector<toolkit::BoxShadow> hint_shadow() {
  const toolkit::Rgba shade = toolkit::black().with_alpha(0.1f);
  return {toolkit::BoxShadow{shade, {0, 4}, 6, -1}, toolkit::BoxShadow{shade, {0, 2}, 4, -2}};
}

}  // namespace

toolkit::Entity<ControlHint> ControlHint::create(toolkit::App& app, toolkit::SharedString text) {
  return app.make_entity<ControlHint>(ControlHint{std::move(text)});
}

toolkit::Entity<ControlHint> ControlHint::for_permission(toolkit::App& app, std::string_view label, bool on) {
  return create(app, toolkit::SharedString(permission_text(label, on)));
}

// `ui::` is needed because the member `text` hides the helper function of the same name in here.
toolkit::Div ControlHint::render(toolkit::Window&, toolkit::Context<ControlHint>&) {
  return ui::text(text, palette::kWhite, 12)
      .padding_x(rems(0.75f))
      .padding_y(rems(0.5f))
      .background(rgb(palette::kTooltip))
      .rounded(rems(0.375f))
      .shadow(hint_shadow());
}

// The verb names what a click will do, hence the opposite of `on`: the label "允许发言" gives "禁止发言"
// while on and "允许发言" while off. A label of just "允许" leaves the verb alone.
std::string permission_text(std::string_view label, bool on) {
  // Exactly the six bytes of the word, once; a shorter label stays whole.
  if (label.starts_with(kPermissionAllowWord)) label.remove_prefix(kPermissionAllowWord.size());
  std::string composed(on ? kPermissionForbidWord : kPermissionAllowWord);
  composed += label;
  return composed;
}

// The lambda is not mutable, so its `text` stays in place and the builder can be called again for
// the next showing.
toolkit::TooltipBuilder hint(toolkit::SharedString text) {
  return [text = std::move(text)](toolkit::Window&, toolkit::App& app) -> toolkit::AnyView { return ControlHint::create(app, text); };
}

// `on` is frozen when the builder is made, so after the switch changes a new builder must be
// attached for the wording to follow.
toolkit::TooltipBuilder permission_hint(toolkit::SharedString label, bool on) {
  return [label = std::move(label), on](toolkit::Window&, toolkit::App& app) -> toolkit::AnyView {
    return ControlHint::for_permission(app, label.view(), on);
  };
}

}  // namespace workspace::ui
