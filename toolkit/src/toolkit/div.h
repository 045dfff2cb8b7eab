// `div`: the container element, with style, children, an optional id, and
// the behaviour every interactive element shares (pointer and key
// listeners, hover/focus/press style overlays, focus tracking and tab
// stops, key contexts and action handlers, drag sources and drop targets,
// tooltips, scrolling).
//
// Pointer events go to the topmost element under the pointer and bubble up
// through its ancestors (innermost first); `App::stop_propagation` ends the
// bubbling. "Outside" listeners run in the capture phase, before any
// element, for a press or release anywhere not over the element. A click
// is a press and release of the left button over the same element, with no
// drag in between. Key events and actions go from the root to the focused
// element (capture), then back up (bubble); see window.h. Scroll positions
// are kept under the element's id (an element without an id does not keep
// one between frames).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "toolkit/action.h"
#include "toolkit/element.h"
#include "toolkit/focus.h"
#include "toolkit/input.h"
#include "toolkit/keymap.h"
#include "toolkit/style.h"
#include "toolkit/view.h"

namespace toolkit {

template <class E>
using Listener = std::function<void(const E&, Window&, App&)>;

// Whether a focusable element takes part in the window's Tab order.
enum class TabStop { Yes, No };

// Builds the view shown as an element's tooltip, each time it is shown.
using TooltipBuilder = std::function<AnyView(Window&, App&)>;

// What an element hands to a drag when one starts from it.
struct DragSource {
  std::type_index type = typeid(void);
  std::shared_ptr<const void> payload;
  // The preview drawn under the pointer; `offset` is where the press was,
  // relative to the element's top-left corner.
  std::function<AnyView(const void* payload, Point offset, Window&, App&)> preview;
};

// The listeners and overlays of one element for one frame.
class Interactivity {
 public:
  using ActionListener = std::function<void(const Action&, Window&, App&)>;
  template <class T>
  struct Typed {
    std::type_index type;
    T value;
  };

  std::optional<ElementId> id;
  std::optional<FocusHandle> focus_handle;
  // Takes a focus handle kept by the window under the element's id.
  bool focusable = false;
  TabStop tab_stop = TabStop::No;
  // The element whose tab stops this element's come just before (see
  // `Div::tab_before`).
  std::optional<ElementId> tab_before;
  // A press here (or inside) leaves the focus where it is.
  bool keep_focus = false;
  // Takes no part in hit testing: the pointer reaches what lies beneath,
  // while the children still take it.
  bool pass_through = false;
  // A modal layer (see `Div::modal`).
  bool modal = false;
  // A form: the scope of a default control (see `Div::form`).
  bool form = false;
  // The default control of the enclosing form or modal layer.
  bool default_control = false;
  // Down and Up walk its tab stops (see `Div::walk_by_arrows`).
  bool arrow_walk = false;
  KeyContext key_context;
  std::shared_ptr<TooltipBuilder> tooltip;
  std::optional<DragSource> drag;
  std::vector<Typed<std::function<void(const void*, Window&, App&)>>> drop;
  std::vector<Typed<std::function<void(StyleOverlay&)>>> drag_over_style;
  std::vector<Typed<ActionListener>> action_capture;
  std::vector<Typed<ActionListener>> action_bubble;
  std::vector<Listener<bool>> hover;
  std::vector<Listener<MouseDownEvent>> mouse_down_out;
  std::vector<std::pair<MouseButton, Listener<MouseUpEvent>>> mouse_up_out;
  std::vector<Listener<KeyDownEvent>> key_down_capture;
  std::function<void(StyleOverlay&)> hover_style;
  std::function<void(StyleOverlay&)> focus_style;
  std::function<void(StyleOverlay&)> focus_visible_style;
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
  // Marks the div a live part kept under `live_id` (unique in its window):
  // a frame drawn for live parts alone (`Context::notify_live`) paints the
  // div's box and shadows again, children included, when `version` differs
  // from the last frame's, and nothing of it otherwise. What the div shows
  // lies within that box and changes only with `version`.
  TOOLKIT_DIV_METHOD(live_part, (ElementId live_id, std::uint64_t version), live_ = LivePart{std::move(live_id), version};)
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
  // The element takes focus through a handle the window keeps under its id
  // (so focus survives frames as long as the id does).
  TOOLKIT_DIV_METHOD(focusable, (), interactivity_.focusable = true;)
  // A press on this element or inside it moves no focus: controls that act
  // on the focused element (a text toolbar) keep it focused.
  TOOLKIT_DIV_METHOD(keep_focus, (), interactivity_.keep_focus = true;)
  // A focusable element in the Tab order (tree order), or taken out of it.
  TOOLKIT_DIV_METHOD(tab_stop, (TabStop stop), interactivity_.tab_stop = stop;)
  // The tab stops inside this element come, together, just before the
  // first stop inside the element `later` instead of where the tree puts
  // them: a panel drawn over a page, later in the tree, that a person reads
  // before the page's bottom row. Without a stop in `later` the order is the
  // tree's.
  TOOLKIT_DIV_METHOD(tab_before, (ElementId later), interactivity_.tab_before = std::move(later);)
  // A modal layer (a dialog over a page): while it is drawn it holds the
  // keyboard. Tab and Shift+Tab cycle its own tab stops only; keys reach it
  // and its ancestors, never what it covers, wherever the focus was; the
  // focus moves into it when it comes (to its first text field, else its
  // default control, else its first stop) and back to where it was when it
  // goes. The topmost of several holds the keyboard.
  TOOLKIT_DIV_METHOD(modal, (), interactivity_.modal = true;)
  // A form: Enter that nothing inside took (a single-line field's) acts on
  // its default control. A modal layer is a form too.
  TOOLKIT_DIV_METHOD(form, (), interactivity_.form = true;)
  // The element the enclosing form's Enter acts on: the key press goes to
  // this element's own key listeners as if it held the focus (a disabled
  // control, which listens to no key, leaves it at that).
  TOOLKIT_DIV_METHOD(default_control, (), interactivity_.default_control = true;)
  // A list walked by the arrow keys, as a menu is: Down and Up that nothing
  // inside took move the focus to the next or previous tab stop inside it,
  // round at the ends, and scroll it into view. A popup list is a modal
  // layer walked by arrows: the focus comes in on its default control (the
  // current choice), Tab stays in it, and the focus goes back to the
  // control that opened it when it closes.
  TOOLKIT_DIV_METHOD(walk_by_arrows, (), interactivity_.arrow_walk = true;)
  // Declares a key context for key bindings while focus is here or within.
  TOOLKIT_DIV_METHOD(key_context, (std::string name), interactivity_.key_context.push_back(std::move(name));)
  // Capture-phase key listener: runs root first, before any bubbling one.
  TOOLKIT_DIV_METHOD(capture_key_down, (Listener<KeyDownEvent> listener),
                     interactivity_.key_down_capture.push_back(std::move(listener));)
  // A press of any button anywhere in the window not over this element.
  TOOLKIT_DIV_METHOD(on_mouse_down_out, (Listener<MouseDownEvent> listener),
                     interactivity_.mouse_down_out.push_back(std::move(listener));)
  // A release of `button` anywhere in the window not over this element.
  TOOLKIT_DIV_METHOD(on_mouse_up_out, (MouseButton button, Listener<MouseUpEvent> listener),
                     interactivity_.mouse_up_out.emplace_back(button, std::move(listener));)
  // Lets the pointer through to what lies beneath (the children still take
  // it); an element that only frames or clips others over a live surface.
  TOOLKIT_DIV_METHOD(pass_through, (), interactivity_.pass_through = true;)
  // Runs with true when the pointer comes over the element, false when it leaves.
  TOOLKIT_DIV_METHOD(on_hover, (Listener<bool> listener), interactivity_.hover.push_back(std::move(listener));)
  // The tooltip shown after the pointer rests on the element (replaces any
  // earlier one).
  TOOLKIT_DIV_METHOD(tooltip, (TooltipBuilder builder),
                     interactivity_.tooltip = std::make_shared<TooltipBuilder>(std::move(builder));)
  // Style overlays while hovered, focused (the tracked handle) or pressed.
  TOOLKIT_DIV_METHOD(hover, (std::function<void(StyleOverlay&)> overlay), interactivity_.hover_style = std::move(overlay);)
  TOOLKIT_DIV_METHOD(focus, (std::function<void(StyleOverlay&)> overlay), interactivity_.focus_style = std::move(overlay);)
  // The focus ring: an overlay while focused and the window shows the focus
  // (`Window::focus_visible`), so a press with the pointer leaves none. It
  // is laid over the element's own look before the hover overlay, so the
  // ring does not change as the pointer comes and goes.
  TOOLKIT_DIV_METHOD(focus_visible, (std::function<void(StyleOverlay&)> overlay),
                     interactivity_.focus_visible_style = std::move(overlay);)
  TOOLKIT_DIV_METHOD(active, (std::function<void(StyleOverlay&)> overlay), interactivity_.active_style = std::move(overlay);)

  // Handles action A in the bubble phase: the action counts as handled
  // unless the listener calls `App::propagate` (declines).
  template <class A>
  Div& on_action(Listener<A> listener) & {
    interactivity_.action_bubble.push_back({typeid(A), typed_action(std::move(listener))});
    return *this;
  }
  template <class A>
  Div&& on_action(Listener<A> listener) && {
    return std::move(on_action<A>(std::move(listener)));
  }
  // Sees action A in the capture phase (root first); it goes on unless the
  // listener calls `App::stop_propagation`.
  template <class A>
  Div& capture_action(Listener<A> listener) & {
    interactivity_.action_capture.push_back({typeid(A), typed_action(std::move(listener))});
    return *this;
  }
  template <class A>
  Div&& capture_action(Listener<A> listener) && {
    return std::move(capture_action<A>(std::move(listener)));
  }
  // Starts a drag of `payload` when the left button is pressed here and the
  // pointer moves; `preview(payload, offset, window, app)` makes the view
  // drawn under the pointer.
  template <class T, class F>
  Div& on_drag(T payload, F preview) & {
    DragSource source;
    source.type = typeid(T);
    source.payload = std::make_shared<const T>(std::move(payload));
    source.preview = [preview = std::move(preview)](const void* value, Point offset, Window& window, App& app) mutable -> AnyView {
      return AnyView(preview(*static_cast<const T*>(value), offset, window, app));
    };
    interactivity_.drag = std::move(source);
    return *this;
  }
  template <class T, class F>
  Div&& on_drag(T payload, F preview) && {
    return std::move(on_drag<T>(std::move(payload), std::move(preview)));
  }
  // Takes drops of payloads of type T released over this element.
  template <class T>
  Div& on_drop(Listener<T> listener) & {
    interactivity_.drop.push_back({typeid(T), [listener = std::move(listener)](const void* value, Window& window, App& app) {
                                     listener(*static_cast<const T*>(value), window, app);
                                   }});
    return *this;
  }
  template <class T>
  Div&& on_drop(Listener<T> listener) && {
    return std::move(on_drop<T>(std::move(listener)));
  }
  // A style overlay while a drag of type T is over this element.
  template <class T>
  Div& drag_over(std::function<void(StyleOverlay&)> overlay) & {
    interactivity_.drag_over_style.push_back({typeid(T), std::move(overlay)});
    return *this;
  }
  template <class T>
  Div&& drag_over(std::function<void(StyleOverlay&)> overlay) && {
    return std::move(drag_over<T>(std::move(overlay)));
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

 private:
  template <class A>
  static Interactivity::ActionListener typed_action(Listener<A> listener) {
    return [listener = std::move(listener)](const Action& action, Window& window, App& app) {
      listener(static_cast<const A&>(action), window, app);
    };
  }

  struct LivePart {
    ElementId id;
    std::uint64_t version = 0;
  };
  // Tells the window whether the part changed since the last frame.
  void report_live(Bounds bounds, Window& window);

  Style style_;
  Style effective_;
  Interactivity interactivity_;
  std::optional<LivePart> live_;
  std::uint64_t key_ = 0;
  Edges<float> borders_;
  Corners<float> radii_;
  bool clips_ = false;
  Bounds clip_box_;
};

#undef TOOLKIT_DIV_METHOD

inline Div div() { return Div(); }

}  // namespace toolkit
