// Focus: the focused element, the Tab order of the last frame, and the
// focus handles the window keeps for focusable elements.
#include "toolkit/window.h"

#include <algorithm>
#include <iterator>

#include "toolkit/div.h"
#include "toolkit/window_state.h"

namespace toolkit {

void Window::focus(const FocusHandle& handle) {
  if (!handle || focused_ == handle.id()) return;
  const std::optional<FocusId> lost = focused_;
  focused_ = handle.id();
  refresh();
  if (lost) focus_lost(*lost);
}

void Window::set_focus_visible(bool visible) {
  if (focus_visible_ == visible) return;
  focus_visible_ = visible;
  refresh();
}

void Window::blur() {
  if (!focused_) return;
  const FocusId lost = *focused_;
  focused_.reset();
  refresh();
  focus_lost(lost);
}

Subscription Window::on_blur(const FocusHandle& handle, std::function<void(Window&, App&)> on_blur) {
  if (!handle) return Subscription();
  const std::uint64_t id = blur_listeners_->next++;
  blur_listeners_->listeners.push_back(
      {id, handle.id(), std::make_shared<std::function<void(Window&, App&)>>(std::move(on_blur))});
  return Subscription([weak = std::weak_ptr<BlurListeners>(blur_listeners_), id] {
    if (auto table = weak.lock()) std::erase_if(table->listeners, [id](const BlurListener& listener) { return listener.id == id; });
  });
}

void Window::focus_lost(FocusId lost) {
  for (const BlurListener& listener : blur_listeners_->listeners) {
    if (listener.focus != lost) continue;
    // Deferred: focus often moves inside an update of the very entity that
    // listens, and the listener usually wants to update it.
    app_->defer([window_id = id_, weak = std::weak_ptr<std::function<void(Window&, App&)>>(listener.callback)](App& app) {
      auto callback = weak.lock();
      Window* window = app.window(window_id);
      if (callback && window != nullptr) (*callback)(*window, app);
    });
  }
}

bool Window::is_focus_within(const FocusHandle& handle) const {
  if (!handle || !focused_) return false;
  if (*focused_ == handle.id()) return true;
  for (auto index : focus_path()) {
    if (frame_->hitboxes[static_cast<std::size_t>(index)].focus == handle.id()) return true;
  }
  return false;
}

std::vector<FocusId> Window::tab_order() const { return frame_->tab_stops; }

std::optional<Bounds> Window::focus_bounds(FocusId id) const {
  for (const Hitbox& hitbox : frame_->hitboxes) {
    if (hitbox.focus == id) return hitbox.bounds;
  }
  return std::nullopt;
}

namespace {

// Whether the hitbox `index` is the hitbox `container` or inside it.
bool within(const std::vector<Hitbox>& hitboxes, std::size_t index, std::size_t container) {
  for (auto at = static_cast<std::int32_t>(index); at >= 0; at = hitboxes[static_cast<std::size_t>(at)].parent) {
    if (static_cast<std::size_t>(at) == container) return true;
  }
  return false;
}

}  // namespace

bool Window::has_modal_layer() const { return frame_ && frame_->modal_layer.has_value(); }

bool Window::covered(std::size_t index) const {
  const auto& hitboxes = frame_->hitboxes;
  const Hitbox& stop = hitboxes[index];
  const Point middle = stop.bounds.center();
  if (!stop.visible.contains(middle)) {
    // Scrolled out of its view, Tab scrolls it back (`reveal`); cut off by
    // a plain clip (as in the uncovered pieces a window under another is
    // drawn in, each with all of its controls), it can never show its
    // ring, and is passed by like one drawn over. The nearest view that
    // scrolls tells which: where it shows the middle, a clip inside it
    // hides the stop. (One both scrolled out and cut off inside the view
    // counts as scrolled out: the frame keeps no clip but the sum.)
    for (std::int32_t at = stop.parent; at >= 0; at = hitboxes[static_cast<std::size_t>(at)].parent) {
      const Hitbox& outer = hitboxes[static_cast<std::size_t>(at)];
      const bool scrolls = (outer.scrolls_x && outer.scroll_limit.x > 0) || (outer.scrolls_y && outer.scroll_limit.y > 0);
      if (scrolls) return outer.visible.contains(middle);
    }
    return true;
  }
  const auto path = hit_path(middle);
  return std::find(path.begin(), path.end(), static_cast<std::int32_t>(index)) == path.end();
}

std::vector<FocusId> Window::scoped_tab_stops() const {
  const auto layer = frame_->modal_layer;
  std::vector<FocusId> stops;
  for (const FocusId stop : frame_->tab_stops) {
    const auto index = focus_hitbox(stop);
    if (!index) continue;
    if (layer && !within(frame_->hitboxes, *index, *layer)) continue;
    if (covered(*index)) continue;
    stops.push_back(stop);
  }
  return stops;
}

void Window::follow_modal_layers(bool focus_was_drawn) {
  const auto& hitboxes = frame_->hitboxes;
  auto drawn = [&](std::uint64_t key) {
    return std::any_of(hitboxes.begin(), hitboxes.end(), [key](const Hitbox& hitbox) {
      return hitbox.key == key && hitbox.interactivity != nullptr && hitbox.interactivity->modal;
    });
  };
  // Layers that went give the focus back: when several go at once, the
  // lowest one's, which was the page's before any of them came.
  std::optional<FocusId> back;
  bool closed = false;
  for (auto it = modal_layers_.rbegin(); it != modal_layers_.rend(); ++it) {
    if (drawn(it->key)) continue;
    back = it->back;
    closed = true;
  }
  std::erase_if(modal_layers_, [&](const ModalLayer& layer) { return !drawn(layer.key); });
  // Only a focus that went with the layer is given back: one the layer's
  // own answer moved to a drawn element stays there.
  const bool lost = !focused_ || (focus_was_drawn && !focus_hitbox(*focused_));
  if (closed && back && lost && focus_hitbox(*back)) focus(FocusHandle(*back));

  const auto layer = frame_->modal_layer;
  if (!layer) return;
  const std::uint64_t key = hitboxes[*layer].key;
  if (modal_layers_.empty() || modal_layers_.back().key != key) {
    std::erase_if(modal_layers_, [key](const ModalLayer& open) { return open.key == key; });
    // A layer that came as another went (a form one of the menu's entries
    // opened) gives the focus back where that one would have: the entry
    // it came from went with the menu.
    std::optional<FocusId> from = frame_focus_;
    // A popup list the pointer opened gives the focus back to whoever held
    // it before the press (the text being typed, a board taking its tool
    // keys), not to the button the press landed on, as a menu does.
    const Interactivity* opened = hitboxes[*layer].interactivity;
    if (opened->arrow_walk && !app_->keys_pressed_last() && focus_before_press_ && focus_hitbox(*focus_before_press_)) {
      from = focus_before_press_;
    }
    if (closed && back && (!from || !focus_hitbox(*from))) from = back;
    modal_layers_.push_back({key, from});
  }
  if (focused_) {
    const auto index = focus_hitbox(*focused_);
    if (index && within(hitboxes, *index, *layer)) return;
  }
  // The focus comes in where a person starts on a dialog: its first text
  // field, else its default control, else its first control.
  const auto stops = scoped_tab_stops();
  if (stops.empty()) return;
  auto takes_text = [&](FocusId stop) {
    return std::any_of(frame_->inputs.begin(), frame_->inputs.end(), [stop](const InputRegistration& input) { return input.focus == stop; });
  };
  auto is_default = [&](FocusId stop) {
    const auto index = focus_hitbox(stop);
    const Interactivity* interactivity = index ? hitboxes[*index].interactivity : nullptr;
    return interactivity != nullptr && interactivity->default_control;
  };
  auto entry = std::find_if(stops.begin(), stops.end(), takes_text);
  if (entry == stops.end()) entry = std::find_if(stops.begin(), stops.end(), is_default);
  if (entry == stops.end()) entry = stops.begin();
  focus(FocusHandle(*entry));
  reveal(*entry);
}

std::optional<Window::TabPlace> Window::tab_place(const std::vector<FocusId>& stops) const {
  auto position = [&](FocusId id) -> std::optional<std::size_t> {
    const auto found = std::find(stops.begin(), stops.end(), id);
    if (found == stops.end()) return std::nullopt;
    return static_cast<std::size_t>(found - stops.begin());
  };
  if (focused_) {
    if (const auto at = position(*focused_)) return TabPlace{*at, false};
  }
  if (pressed_stop_) {
    if (const auto at = position(*pressed_stop_)) return TabPlace{*at, false};
  }
  if (!focused_) return std::nullopt;
  const auto focused_at = focus_hitbox(*focused_);
  if (!focused_at) return std::nullopt;
  // Hitboxes lie in tree order: Tab goes on after the stop the tree draws
  // last before the focused element, wherever the order put that stop (a
  // panel's, moved before a later bar, goes on with the panel's next).
  std::optional<std::size_t> before;
  std::size_t before_at = 0;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const auto stop_at = focus_hitbox(stops[i]);
    if (stop_at && *stop_at < *focused_at && (!before || *stop_at > before_at)) {
      before = i;
      before_at = *stop_at;
    }
  }
  return TabPlace{before ? *before + 1 : 0, true};
}

void Window::focus_step(bool forward) {
  set_focus_visible(true);
  const auto stops = scoped_tab_stops();
  if (stops.empty()) return;
  const std::size_t count = stops.size();
  std::size_t reached = forward ? 0 : count - 1;
  if (const auto place = tab_place(stops)) {
    if (forward) {
      reached = place->between ? place->index % count : (place->index + 1) % count;
    } else {
      reached = (place->index + count - 1) % count;
    }
  }
  pressed_stop_.reset();
  focus(FocusHandle(stops[reached]));
  reveal(stops[reached]);
}

void Window::arrow_step(std::size_t list, bool forward) {
  std::vector<FocusId> stops;
  for (const FocusId stop : scoped_tab_stops()) {
    const auto index = focus_hitbox(stop);
    if (index && within(frame_->hitboxes, *index, list)) stops.push_back(stop);
  }
  if (stops.empty()) return;
  const std::size_t count = stops.size();
  const auto at = focused_ ? std::find(stops.begin(), stops.end(), *focused_) : stops.end();
  std::size_t reached = forward ? 0 : count - 1;
  if (at != stops.end()) {
    const auto place = static_cast<std::size_t>(at - stops.begin());
    reached = forward ? (place + 1) % count : (place + count - 1) % count;
  }
  set_focus_visible(true);
  pressed_stop_.reset();
  focus(FocusHandle(stops[reached]));
  reveal(stops[reached]);
}

void Window::focus_next() { focus_step(true); }

void Window::focus_previous() { focus_step(false); }

std::optional<std::size_t> Window::focus_hitbox(FocusId id) const {
  const auto& hitboxes = frame_->hitboxes;
  for (std::size_t i = 0; i < hitboxes.size(); ++i) {
    if (hitboxes[i].focus == id) return i;
  }
  return std::nullopt;
}

namespace {

// Whether the hitbox `index` is the hitbox of key `container` or inside it.
bool inside(const std::vector<Hitbox>& hitboxes, std::size_t index, std::uint64_t container) {
  for (auto at = static_cast<std::int32_t>(index); at >= 0; at = hitboxes[static_cast<std::size_t>(at)].parent) {
    if (hitboxes[static_cast<std::size_t>(at)].key == container) return true;
  }
  return false;
}

// The scroll offset that shows [low, high] within [view_low, view_high] by
// the least move; a span longer than the view shows its start.
float least_move(float offset, float low, float high, float view_low, float view_high) {
  if (low < view_low || high - low > view_high - view_low) return offset - (view_low - low);
  if (high > view_high) return offset + (high - view_high);
  return offset;
}

}  // namespace

bool Window::focus_first_within(std::uint64_t container) {
  for (const FocusId stop : frame_->tab_stops) {
    const auto index = focus_hitbox(stop);
    if (!index || !inside(frame_->hitboxes, *index, container)) continue;
    focus(FocusHandle(stop));
    reveal(stop);
    return true;
  }
  return false;
}

bool Window::focus_lies_within(std::uint64_t container) const {
  if (!focused_) return false;
  const auto index = focus_hitbox(*focused_);
  return index && inside(frame_->hitboxes, *index, container);
}

void Window::reveal(FocusId id) {
  const auto found = focus_hitbox(id);
  if (!found) return;
  const auto& hitboxes = frame_->hitboxes;
  Bounds box = hitboxes[*found].bounds;
  for (std::int32_t at = hitboxes[*found].parent; at >= 0; at = hitboxes[static_cast<std::size_t>(at)].parent) {
    const Hitbox& scroller = hitboxes[static_cast<std::size_t>(at)];
    const bool along_x = scroller.scrolls_x && scroller.scroll_limit.x > 0;
    const bool along_y = scroller.scrolls_y && scroller.scroll_limit.y > 0;
    if ((!along_x && !along_y) || scroller.visible.empty()) continue;
    const Bounds view = scroller.visible;
    const Point before = scroll_offset(scroller.key);
    Point after = before;
    if (along_x) after.x = std::clamp(least_move(before.x, box.left(), box.right(), view.left(), view.right()), 0.0f, scroller.scroll_limit.x);
    if (along_y) after.y = std::clamp(least_move(before.y, box.top(), box.bottom(), view.top(), view.bottom()), 0.0f, scroller.scroll_limit.y);
    if (after == before) continue;
    set_scroll_offset(scroller.key, after);
    refresh();
    // An outer scroller sees the box where this one moved it.
    box = box.offset(Point{before.x - after.x, before.y - after.y});
  }
}

void Window::keep_focus_in_place(const std::vector<FocusId>& was) {
  if (!focused_ || focus_hitbox(*focused_)) return;
  const auto at = std::find(was.begin(), was.end(), *focused_);
  // Focused before any frame drew it (a field of a page still to come), or
  // never a tab stop: left as it is.
  if (at == was.end()) return;
  const auto& stops = frame_->tab_stops;
  auto drawn = [&](FocusId stop) { return std::find(stops.begin(), stops.end(), stop) != stops.end(); };
  for (auto before = at; before != was.begin();) {
    --before;
    if (drawn(*before)) return focus(FocusHandle(*before));
  }
  for (auto after = std::next(at); after != was.end(); ++after) {
    if (drawn(*after)) return focus(FocusHandle(*after));
  }
}

FocusHandle Window::element_focus_handle(std::uint64_t key) {
  if (building_) building_->focusable_keys.insert(key);
  auto found = element_focus_.find(key);
  if (found != element_focus_.end()) return found->second;
  FocusHandle handle = app_->focus_handle();
  element_focus_.emplace(key, handle);
  return handle;
}

void Window::register_tab_stop(FocusId id) {
  if (building_ && !drawing_overlay_) building_->tab_stops.push_back(id);
}

void Window::register_tab_move(std::uint64_t key, const ElementId& later) {
  if (building_ && !drawing_overlay_) building_->tab_moves.push_back({key, later});
}

void Window::apply_tab_moves() {
  auto& stops = frame_->tab_stops;
  const auto& hitboxes = frame_->hitboxes;
  for (const FrameData::TabMove& move : frame_->tab_moves) {
    const auto record = std::find_if(frame_->elements.begin(), frame_->elements.end(),
                                     [&](const FrameData::Record& element) { return element.id == move.later; });
    if (record == frame_->elements.end() || record->key == move.key) continue;
    auto within_key = [&](FocusId stop, std::uint64_t key) {
      const auto index = focus_hitbox(stop);
      return index && inside(hitboxes, *index, key);
    };
    std::vector<FocusId> moved;
    std::vector<FocusId> rest;
    for (const FocusId stop : stops) (within_key(stop, move.key) ? moved : rest).push_back(stop);
    if (moved.empty()) continue;
    const auto target = std::find_if(rest.begin(), rest.end(), [&](FocusId stop) { return within_key(stop, record->key); });
    if (target == rest.end()) continue;
    rest.insert(target, moved.begin(), moved.end());
    stops = std::move(rest);
  }
}

std::size_t Window::tab_stop_count() const {
  if (building_) return building_->tab_stops.size();
  return frame_ ? frame_->tab_stops.size() : 0;
}

std::vector<std::int32_t> Window::focus_path() const {
  std::vector<std::int32_t> path;
  const auto& hitboxes = frame_->hitboxes;
  std::int32_t start = hitboxes.empty() ? -1 : 0;
  if (focused_) {
    for (std::size_t i = 0; i < hitboxes.size(); ++i) {
      if (hitboxes[i].focus == focused_) {
        start = static_cast<std::int32_t>(i);
        break;
      }
    }
  }
  for (std::int32_t j = start; j >= 0; j = hitboxes[static_cast<std::size_t>(j)].parent) path.push_back(j);
  return path;
}

std::vector<std::int32_t> Window::key_path() const {
  std::vector<std::int32_t> path = focus_path();
  const auto layer = frame_->modal_layer;
  if (!layer || std::find(path.begin(), path.end(), static_cast<std::int32_t>(*layer)) != path.end()) return path;
  path.clear();
  const auto& hitboxes = frame_->hitboxes;
  for (auto j = static_cast<std::int32_t>(*layer); j >= 0; j = hitboxes[static_cast<std::size_t>(j)].parent) path.push_back(j);
  return path;
}

}  // namespace toolkit
