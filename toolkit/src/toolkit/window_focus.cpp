// Focus: the focused element, the Tab order of the last frame, and the
// focus handles the window keeps for focusable elements.
#include "toolkit/window.h"

#include <algorithm>

#include "toolkit/window_state.h"

namespace toolkit {

void Window::focus(const FocusHandle& handle) {
  if (!handle || focused_ == handle.id()) return;
  const std::optional<FocusId> lost = focused_;
  focused_ = handle.id();
  refresh();
  if (lost) focus_lost(*lost);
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

void Window::focus_next() {
  const auto& stops = frame_->tab_stops;
  if (stops.empty()) return;
  std::size_t next = 0;
  if (focused_) {
    auto found = std::find(stops.begin(), stops.end(), *focused_);
    if (found != stops.end()) next = (static_cast<std::size_t>(found - stops.begin()) + 1) % stops.size();
  }
  focus(FocusHandle(stops[next]));
}

void Window::focus_previous() {
  const auto& stops = frame_->tab_stops;
  if (stops.empty()) return;
  std::size_t previous = stops.size() - 1;
  if (focused_) {
    auto found = std::find(stops.begin(), stops.end(), *focused_);
    if (found != stops.end()) previous = (static_cast<std::size_t>(found - stops.begin()) + stops.size() - 1) % stops.size();
  }
  focus(FocusHandle(stops[previous]));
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

}  // namespace toolkit
