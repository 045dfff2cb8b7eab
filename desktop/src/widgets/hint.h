// Tooltips of the kit: the small dark label the window shows while the
// pointer rests on a control, and the builders that controls attach.
//
// A builder holds what the render that attached it knew (a text, or a
// switch's label and state); the window calls it each time it shows the
// tooltip, and every call makes a new `ControlHint` view. Nothing is built
// before the window asks. Timing and placement are the window's.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/app.h"
#include "toolkit/div.h"
#include "toolkit/shared_string.h"

namespace workspace::ui {

// The tooltip's view: one text, fixed at creation, shared (never copied
// byte by byte).
struct ControlHint {
  toolkit::SharedString text;

  // A new hint holding `text`.
  static toolkit::Entity<ControlHint> create(toolkit::App& app, toolkit::SharedString text);
  // A new hint for a permission switch: `permission_text(label, on)`.
  static toolkit::Entity<ControlHint> for_permission(toolkit::App& app, std::string_view label, bool on);

  // White 12 px text on the tooltip colour, 0.75 rem × 0.5 rem of padding,
  // 0.375 rem corners and a soft two-layer shadow.
  toolkit::Div render(toolkit::Window& window, toolkit::Context<ControlHint>& context);
};

// What a permission switch's tooltip says a click does: "禁止" while on,
// "允许" while off, followed by the label less one leading "允许" (so the
// verb is never doubled).
std::string permission_text(std::string_view label, bool on);

// The builder of a tooltip that shows `text`; views attach it to their own
// controls with `Div::tooltip`.
toolkit::TooltipBuilder hint(toolkit::SharedString text);
// The builder a permission switch attaches: its label and state as drawn.
toolkit::TooltipBuilder permission_hint(toolkit::SharedString label, bool on);

}  // namespace workspace::ui
