// Input: platform events routed by type (keys continue in
// window_actions.cpp), hit testing against the last frame's hitboxes, hover
// and the cursor, and mouse and scroll events through window listeners,
// elements' outside listeners and the elements under the pointer.
#include "toolkit/window.h"

#include <algorithm>

#include "toolkit/div.h"
#include "toolkit/platform/platform.h"
#include "toolkit/window_state.h"

namespace toolkit {

// --- Events ------------------------------------------------------------------

void Window::dispatch(const PlatformInput& input) {
  auto keep = frame_;  // the listeners of this frame stay alive while they run
  app_->update([&](App& app) {
    // The flag lives on the app, so a stop left over from an earlier event would otherwise cut
    // this one short at its first check.
    app.set_propagation(true);
    std::visit(
        [&](const auto& event) {
          using E = std::decay_t<decltype(event)>;
          if constexpr (std::is_same_v<E, MouseDownEvent>) {
            handle_mouse_down(event);
          } else if constexpr (std::is_same_v<E, MouseUpEvent>) {
            handle_mouse_up(event);
          } else if constexpr (std::is_same_v<E, MouseMoveEvent>) {
            handle_mouse_move(event);
          } else if constexpr (std::is_same_v<E, MouseExitEvent>) {
            // With this false, update_hover collects no keys, so whatever was hovered hears that
            // it no longer is. pointer_ keeps its last position and must not be read as a live
            // one.
            pointer_inside_ = false;
            update_hover();
            if (run_window_listeners(input, DispatchPhase::Capture)) run_window_listeners(input, DispatchPhase::Bubble);
          } else if constexpr (std::is_same_v<E, ScrollWheelEvent>) {
            handle_scroll(event);
          } else if constexpr (std::is_same_v<E, KeyDownEvent>) {
            handle_key_down(event);
          } else if constexpr (std::is_same_v<E, KeyUpEvent>) {
            handle_key_up(event);
          }
        },
        input);
  });
}

void Window::add_mouse_listener(std::function<void(const PlatformInput&, DispatchPhase, Window&, App&)> listener) {
  // Outside a frame build, or while the overlay is drawn, the listener is dropped silently. It
  // belongs to the frame being built, not to the window.
  if (building_ && !drawing_overlay_) building_->mouse_listeners.push_back(std::move(listener));
}

// Capture runs in the order of registration and bubble in reverse: listeners A, B, C run as A, B,
// C and then C, B, A. False means a listener stopped the event, and callers skip their later
// steps. The flag is read only after a listener has run and is not reset here, so an empty list
// returns true whatever its state.
bool Window::run_window_listeners(const PlatformInput& input, DispatchPhase phase) {
  const auto& listeners = frame_->mouse_listeners;
  if (phase == DispatchPhase::Capture) {
    for (const auto& listener : listeners) {
      listener(input, phase, *this, *app_);
      if (!app_->propagating()) return false;
    }
  } else {
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
      (*it)(input, phase, *this, *app_);
      if (!app_->propagating()) return false;
    }
  }
  return true;
}

// --- Hit testing and hover ---------------------------------------------------

std::vector<std::int32_t> Window::hit_path(Point position) const {
  std::vector<std::int32_t> path;
  const auto& hitboxes = frame_->hitboxes;
  // Later hitboxes win over earlier ones, so the search runs from the end. The index is signed so
  // that it can pass below zero, and an empty frame starts at -1 and gives an empty path.
  for (auto i = static_cast<std::int32_t>(hitboxes.size()) - 1; i >= 0; --i) {
    if (hitboxes[static_cast<std::size_t>(i)].visible.contains(position)) {
      // From the hit the path follows parents, not geometry: an ancestor is included even when its
      // own visible area misses the point, and a covered sibling is left out. If 2 is hit, with
      // parent 1 and root 0, the path is 2, 1, 0.
      for (std::int32_t j = i; j >= 0; j = hitboxes[static_cast<std::size_t>(j)].parent) path.push_back(j);
      break;
    }
  }
  return path;
}

void Window::update_hover() {
  std::unordered_set<std::uint64_t> hovered;
  std::optional<CursorStyle> cursor;
  if (pointer_inside_) {
    for (auto index : hit_path(pointer_)) {
      const Hitbox& hitbox = frame_->hitboxes[static_cast<std::size_t>(index)];
      hovered.insert(hitbox.key);
      // The path runs from the innermost element out, so the first cursor found is the most
      // specific one.
      if (!cursor && hitbox.cursor) cursor = hitbox.cursor;
    }
  }
  bool changed = false;
  // Only keys listed as hover sensitive cost a redraw; moving between other elements changes the
  // set without one.
  for (auto key : frame_->hover_sensitive) {
    if (hovered.contains(key) != hovered_.contains(key)) {
      changed = true;
      break;
    }
  }
  // Changes are gathered against the old set before any listener runs, because the next step
  // overwrites that set.
  std::vector<std::pair<const Interactivity*, bool>> hover_changes;
  for (const Hitbox& hitbox : frame_->hitboxes) {
    if (hitbox.interactivity == nullptr || hitbox.interactivity->hover.empty()) continue;
    const bool now = hovered.contains(hitbox.key);
    if (now != hovered_.contains(hitbox.key)) hover_changes.emplace_back(hitbox.interactivity, now);
  }
  // Stored before the listeners are called, so a nested hover update compares with the new state
  // and does not report the same change twice.
  hovered_ = std::move(hovered);
  if (changed) refresh();
  const CursorStyle next = cursor.value_or(CursorStyle::Arrow);
  if (next != cursor_) {
    cursor_ = next;
    if (platform_) platform_->set_cursor(next);
  }
  for (const auto& [interactivity, now] : hover_changes) {
    for (const auto& listener : interactivity->hover) listener(now, *this, *app_);
  }
  update_tooltip();
}

// --- Mouse and scroll --------------------------------------------------------

namespace {

std::unordered_set<std::uint64_t> keys_of(const std::vector<Hitbox>& hitboxes, const std::vector<std::int32_t>& path) {
  std::unordered_set<std::uint64_t> keys;
  for (auto index : path) keys.insert(hitboxes[static_cast<std::size_t>(index)].key);
  return keys;
}

}  // namespace

void Window::handle_mouse_down(const MouseDownEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
  // A pointer press ends keyboard navigation: no ring shows where the
  // pointer already points, nor on a neighbour it focuses.
  set_focus_visible(false);
  app_->set_keys_pressed_last(false);
  hide_tooltip();
  update_hover();
  // The path is taken once, before focus moves or listeners run, so every later step of this press
  // works on the same elements.
  const auto path = hit_path(event.position);
  const auto& hitboxes = frame_->hitboxes;
  if (event.button == MouseButton::Left) {
    // Must be saved before the focus loop below, which may replace focused_.
    focus_before_press_ = focused_;
    pressed_stop_.reset();
    // Finds the innermost tab stop under the pointer. Unlike the focus loop that follows, this
    // search is not ended by keep_focus or a modal layer.
    for (auto index : path) {
      const auto stop = hitboxes[static_cast<std::size_t>(index)].focus;
      if (stop && std::find(frame_->tab_stops.begin(), frame_->tab_stops.end(), *stop) != frame_->tab_stops.end()) {
        pressed_stop_ = stop;
        break;
      }
    }
    for (auto index : path) {
      const Hitbox& hitbox = hitboxes[static_cast<std::size_t>(index)];
      // Tested before the element's own focus, so keep_focus also shields focusable ancestors. The
      // modal test comes after it, so a modal that is itself focusable still takes the focus.
      if (hitbox.interactivity != nullptr && hitbox.interactivity->keep_focus) break;
      if (auto focus_id = hitbox.focus) {
        focus(FocusHandle(*focus_id));
        break;
      }
      // A press on a modal layer focuses nothing it covers.
      if (hitbox.interactivity != nullptr && hitbox.interactivity->modal) break;
    }
    // This only arms a drag, for the innermost draggable element; handle_mouse_move decides
    // whether it starts.
    pending_drag_.reset();
    for (auto index : path) {
      const Hitbox& hitbox = hitboxes[static_cast<std::size_t>(index)];
      if (hitbox.interactivity != nullptr && hitbox.interactivity->drag) {
        pending_drag_ = PendingDrag{hitbox.key, event.position};
        break;
      }
    }
  }
  // Keys are stored, not indexes, because the release may be matched against another frame's
  // hitboxes. This happens before any listener runs, so a mouse_down listener that stops the event
  // does not prevent the click.
  pressed_.clear();
  for (auto index : path) pressed_.insert(hitboxes[static_cast<std::size_t>(index)].key);
  pressed_event_ = event;
  refresh();

  const PlatformInput input(event);
  if (!run_window_listeners(input, DispatchPhase::Capture)) return;
  const auto inside = keys_of(hitboxes, path);
  for (const Hitbox& hitbox : hitboxes) {
    // Outside listeners run for each hitbox off the path, in frame order. Propagation is checked
    // once per element, so all listeners of one element run even if the first stops the event.
    if (hitbox.interactivity == nullptr || hitbox.interactivity->mouse_down_out.empty() || inside.contains(hitbox.key)) continue;
    for (const auto& listener : hitbox.interactivity->mouse_down_out) listener(event, *this, *app_);
    if (!app_->propagating()) {
      // A press an outside listener consumed (a menu closing) reaches no
      // element: its release makes no click and starts no drag either.
      pressed_.clear();
      pressed_event_.reset();
      pending_drag_.reset();
      refresh();
      return;
    }
  }
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& [button, listener] : interactivity->mouse_down) {
      if (button == event.button) listener(event, *this, *app_);
    }
    if (!app_->propagating()) return;
  }
  run_window_listeners(input, DispatchPhase::Bubble);
}

void Window::handle_mouse_up(const MouseUpEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
  const auto path = hit_path(event.position);
  const auto& hitboxes = frame_->hitboxes;
  // Copies are taken before the press is cleared: listeners then see it as over, while the click
  // step below can still compare against it.
  const std::optional<MouseDownEvent> pressed = pressed_event_;
  const auto pressed_keys = pressed_;
  pressed_.clear();
  pressed_event_.reset();
  refresh();
  if (event.button == MouseButton::Left) {
    pending_drag_.reset();
    drop(event.position);
  }

  const PlatformInput input(event);
  // Starts afresh, whatever state the flag was in after the drop.
  app_->set_propagation(true);
  auto finish = [&] { update_hover(); };
  if (!run_window_listeners(input, DispatchPhase::Capture)) return finish();
  const auto inside = keys_of(hitboxes, path);
  for (const Hitbox& hitbox : hitboxes) {
    if (hitbox.interactivity == nullptr || hitbox.interactivity->mouse_up_out.empty() || inside.contains(hitbox.key)) continue;
    for (const auto& [button, listener] : hitbox.interactivity->mouse_up_out) {
      if (button == event.button) listener(event, *this, *app_);
    }
    // Leaving here, or after the capture above, also skips the click, and the press is already
    // forgotten.
    if (!app_->propagating()) return finish();
  }
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& [button, listener] : interactivity->mouse_up) {
      if (button == event.button) listener(event, *this, *app_);
    }
    // Breaks where the checks above return: a stopped mouse_up must not suppress the click.
    if (!app_->propagating()) break;
  }
  if (pressed && pressed->button == event.button && event.button == MouseButton::Left) {
    app_->set_propagation(true);
    const ClickEvent click{*pressed, event};
    for (auto index : path) {
      const Hitbox& hitbox = hitboxes[static_cast<std::size_t>(index)];
      if (hitbox.interactivity == nullptr || hitbox.interactivity->click.empty()) continue;
      // Both press and release must have the element on their path. Press a button inside a card
      // and release on the card beside it: the card is clicked, the button is not.
      if (!pressed_keys.contains(hitbox.key)) continue;
      for (const auto& listener : hitbox.interactivity->click) listener(click, *this, *app_);
      if (!app_->propagating()) break;
    }
  }
  // Window listeners get their bubble phase even when an element stopped the release or the click.
  app_->set_propagation(true);
  run_window_listeners(input, DispatchPhase::Bubble);
  finish();
}

void Window::handle_mouse_move(const MouseMoveEvent& event) {
  pointer_ = event.position;
  pointer_inside_ = true;
  // Either source is enough: the button reported with the move, or the press remembered from
  // handle_mouse_down.
  const bool left_down =
      event.pressed_button == MouseButton::Left || (pressed_event_ && pressed_event_->button == MouseButton::Left);
  if (left_down) start_drag_if_moved(event.position);
  if (active_drag_) refresh();  // the preview follows the pointer
  update_hover();
  const PlatformInput input(event);
  if (!run_window_listeners(input, DispatchPhase::Capture)) return;
  // Looked up after the capture listeners, against the frame current at that point.
  const auto path = hit_path(event.position);
  for (auto index : path) {
    const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->mouse_move) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }
  run_window_listeners(input, DispatchPhase::Bubble);
}

void Window::handle_scroll(const ScrollWheelEvent& event) {
  const PlatformInput input(event);
  if (!run_window_listeners(input, DispatchPhase::Capture)) return;
  const auto path = hit_path(event.position);
  const auto& hitboxes = frame_->hitboxes;
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->scroll_wheel) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }
  // Built-in scrolling is the last resort: any listener that stops the event, in either phase,
  // prevents it.
  if (!run_window_listeners(input, DispatchPhase::Bubble)) return;
  // One line counts as 20 units, so a delta of 3 lines moves the offset by 60.
  const float unit = event.unit == ScrollUnit::Lines ? 20.0f : 1.0f;
  const Point delta{event.delta.x * unit, event.delta.y * unit};
  for (auto index : path) {
    const Hitbox& hitbox = hitboxes[static_cast<std::size_t>(index)];
    // An axis takes part only if the element scrolls that way, the wheel moved along it and there
    // is room to scroll.
    const bool can_x = hitbox.scrolls_x && delta.x != 0 && hitbox.scroll_limit.x > 0;
    const bool can_y = hitbox.scrolls_y && delta.y != 0 && hitbox.scroll_limit.y > 0;
    if (!can_x && !can_y) continue;
    const Point before = scroll_offset(hitbox.key);
    Point after = before;
    if (can_x) after.x = std::clamp(before.x + delta.x, 0.0f, hitbox.scroll_limit.x);
    if (can_y) after.y = std::clamp(before.y + delta.y, 0.0f, hitbox.scroll_limit.y);
    // At its limit an element passes the wheel on to its ancestors. With a limit of 100, an offset
    // of 90 and a delta of 60 it stops at 100 and the other 50 are dropped; the next such event
    // finds no change and moves outward.
    if (after == before) continue;
    set_scroll_offset(hitbox.key, after);
    refresh();
    return;
  }
}

}  // namespace toolkit
