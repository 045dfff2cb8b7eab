// `control`: the basic clickable, keyboard-focusable element that every
// button, row, tab and toggle of the views stands on.
//
// A control is a rounded box with a 1 px border, a stable element id, an
// optional one-line caption and a focus ring in its accent colour, shown only
// while the window shows the focus (after Tab, not after a click). A click,
// or "enter" or "space" while it holds keyboard focus, runs the view's
// handler and then notifies the view so that it redraws. The key press that
// activated it goes no further; a click travels on. Modifiers and key repeats
// are not looked at: each press of the two keys activates.
//
// The handler is kept once per control, shared by the click and the key
// listener, and both hold only a weak handle of the view: once the view is
// released, a control still on screen does nothing. Nothing is kept between
// renders; the window keeps focus and press state under the id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "toolkit/app.h"
#include "toolkit/div.h"
#include "toolkit/element_id.h"
#include "toolkit/input.h"
#include "toolkit/shared_string.h"
#include "toolkit/style.h"

namespace workspace::ui {

// What a view runs when one of its controls is activated; it receives no
// event data (what it needs is captured when the view builds it).
template <class V>
using Handler = std::function<void(V&, toolkit::Window&, toolkit::Context<V>&)>;

// Whether a key press activates a control: exactly "enter" or "space".
bool activates(const toolkit::KeyDownEvent& event);

// The focus ring, applied over the control's own look (its hover look is
// laid on afterwards, so the ring keeps its shape under the pointer): on a
// see-through control the border turns `accent`; on a control with a fill
// of any colour the border turns white and a ring of `kFocusRingWidth` px
// in `accent` shows outside it.
inline constexpr float kFocusRingWidth = 2;
void focus_ring(toolkit::StyleOverlay& overlay, std::uint32_t accent);

// The control's element without listeners: look, caption, tab stop and
// focus border. `filled` paints background and border in `accent` with white
// text; otherwise both are transparent and the text is the kit's text colour.
toolkit::Div control_look(toolkit::ElementId id, toolkit::SharedString label, bool filled, std::uint32_t accent);

// Attaches the click and key listeners that run `handler` on the view of
// `context` and then notify it.
template <class V>
toolkit::Div attach_activation(toolkit::Div element, toolkit::Context<V>& context, Handler<V> handler) {
  auto cell = std::make_shared<Handler<V>>(std::move(handler));
  element.on_click(context.template listener<toolkit::ClickEvent>(
      [cell](V& view, const toolkit::ClickEvent&, toolkit::Window& window, toolkit::Context<V>& cx) {
        (*cell)(view, window, cx);
        cx.notify();
      }));
  auto on_key = context.template listener<toolkit::KeyDownEvent>(
      [cell](V& view, const toolkit::KeyDownEvent&, toolkit::Window& window, toolkit::Context<V>& cx) {
        (*cell)(view, window, cx);
        cx.notify();
        cx.app().stop_propagation();
      });
  // Other keys never reach the view: they travel on untouched.
  element.on_key_down([on_key = std::move(on_key)](const toolkit::KeyDownEvent& event, toolkit::Window& window, toolkit::App& app) {
    if (activates(event)) on_key(event, window, app);
  });
  return element;
}

// The control: `id` (a name, a shared text, or a name with an index),
// `label` (empty for none), `filled` and `accent` as above, the rendering
// view's context and its handler `(V&, Window&, Context<V>&)`.
template <class V, class F>
toolkit::Div control(toolkit::ElementId id, toolkit::SharedString label, bool filled, std::uint32_t accent,
                     toolkit::Context<V>& context, F handler) {
  return attach_activation<V>(control_look(std::move(id), std::move(label), filled, accent), context,
                              Handler<V>(std::move(handler)));
}

}  // namespace workspace::ui
