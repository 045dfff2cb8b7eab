// `div`: the container element, with style, children, an optional id, and
// the behaviour every interactive element shares (pointer and key
// listeners, hover/focus/press style overlays, focus tracking, scrolling).
//
// Pointer events go to the topmost element under the pointer and bubble up
// through its ancestors (innermost first); `App::stop_propagation` ends the
// bubbling. A click is a press and release of the left button over the same
// element. Key events bubble from the focused element up. Scroll positions
// are kept under the element's id (an element without an id does not keep
// one between frames).
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/focus.h"
#include "toolkit/input.h"
#include "toolkit/style.h"

namespace toolkit {

template <class E>
using Listener = std::function<void(const E&, Window&, App&)>;

// The listeners and overlays of one element for one frame.
class Interactivity {
 public:
  std::optional<ElementId> id;
  std::optional<FocusHandle> focus_handle;
  std::function<void(StyleOverlay&)> hover_style;
  std::function<void(StyleOverlay&)> focus_style;
  std::function<void(StyleOverlay&)> active_style;
  std::vector<Listener<ClickEvent>> click;
  std::vector<std::pair<MouseButton, Listener<MouseDownEvent>>> mouse_down;
  std::vector<std::pair<MouseButton, Listener<MouseUpEvent>>> mouse_up;
  std::vector<Listener<MouseMoveEvent>> mouse_move;
  std::vector<Listener<ScrollWheelEvent>> scroll_wheel;
  std::vector<Listener<KeyDownEvent>> key_down;
  std::vector<Listener<KeyUpEvent>> key_up;
};

#define TOOLKIT_DIV_METHOD(name, parameters, ...) \
  Div& name parameters& {                        \
    {__VA_ARGS__}                                \
    return *this;                                \
  }                                              \
  Div&& name parameters&& {                      \
    {__VA_ARGS__}                                \
    return std::move(*this);                     \
  }

class Div : public Element, public Styled<Div>, public ParentElement<Div> {
 public:
  Div() = default;
  Div(Div&&) noexcept = default;
  Div& operator=(Div&&) noexcept = default;

  Style& style() { return style_; }
  const Style& style() const { return style_; }
  const Interactivity& interactivity() const { return interactivity_; }
  const ElementId* id() const override { return interactivity_.id ? &*interactivity_.id : nullptr; }

  TOOLKIT_DIV_METHOD(id, (ElementId element_id), interactivity_.id = std::move(element_id);)
  // Runs on a click of the left button.
  TOOLKIT_DIV_METHOD(on_click, (Listener<ClickEvent> listener), interactivity_.click.push_back(std::move(listener));)
  TOOLKIT_DIV_METHOD(on_mouse_down, (MouseButton button, Listener<MouseDownEvent> listener),
                     interactivity_.mouse_down.emplace_back(button, std::move(listener));)
  TOOLKIT_DIV_METHOD(on_mouse_up, (MouseButton button, Listener<MouseUpEvent> listener),
                     interactivity_.mouse_up.emplace_back(button, std::move(listener));)
  TOOLKIT_DIV_METHOD(on_mouse_move, (Listener<MouseMoveEvent> listener), interactivity_.mouse_move.push_back(std::move(listener));)
  TOOLKIT_DIV_METHOD(on_scroll_wheel, (Listener<ScrollWheelEvent> listener),
                     interactivity_.scroll_wheel.push_back(std::move(listener));)
  // Key listeners run while this element or one inside it has focus.
  TOOLKIT_DIV_METHOD(on_key_down, (Listener<KeyDownEvent> listener), interactivity_.key_down.push_back(std::move(listener));)
  TOOLKIT_DIV_METHOD(on_key_up, (Listener<KeyUpEvent> listener), interactivity_.key_up.push_back(std::move(listener));)
  // The element takes focus when pressed and receives keys while focused.
  TOOLKIT_DIV_METHOD(track_focus, (const FocusHandle& handle), interactivity_.focus_handle = handle;)
  // Style overlays while hovered, focused (the tracked handle) or pressed.
  TOOLKIT_DIV_METHOD(hover, (std::function<void(StyleOverlay&)> overlay), interactivity_.hover_style = std::move(overlay);)
  TOOLKIT_DIV_METHOD(focus, (std::function<void(StyleOverlay&)> overlay), interactivity_.focus_style = std::move(overlay);)
  TOOLKIT_DIV_METHOD(active, (std::function<void(StyleOverlay&)> overlay), interactivity_.active_style = std::move(overlay);)

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

 private:
  Style style_;
  Style effective_;
  Interactivity interactivity_;
  std::uint64_t key_ = 0;
  Edges<float> borders_;
  Corners<float> radii_;
  bool clips_ = false;
  Bounds clip_box_;
};

#undef TOOLKIT_DIV_METHOD

inline Div div() { return Div(); }

}  // namespace toolkit
