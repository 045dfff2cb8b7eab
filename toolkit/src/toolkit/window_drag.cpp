// Drag and drop, and tooltips: both follow the pointer over the last frame's
// hitboxes and draw as overlays.
#include "toolkit/window.h"

#include <cmath>

#include "toolkit/div.h"
#include "toolkit/window_state.h"

namespace toolkit {

// --- Drag and drop -----------------------------------------------------------

std::optional<std::type_index> Window::active_drag_type() const {
  // An in-app drag is asked about first, so it hides an external one should both be set.
  if (active_drag_) return active_drag_->type;
  if (external_drag_) return std::type_index(typeid(ExternalPaths));
  return std::nullopt;
}

// Ends a drag at either stage. Only a started one has a preview on screen, so a mere press that is
// forgotten needs no refresh.
void Window::cancel_drag() {
  pending_drag_.reset();
  if (active_drag_) {
    active_drag_.reset();
    refresh();
  }
}

void Window::start_drag_if_moved(Point position) {
  if (!pending_drag_ || active_drag_) return;
  const Point moved = position - pending_drag_->start;
  // Each axis is tested alone: with a threshold T, a move of (T, 0) starts the drag, while one
  // just short of T on both axes does not, though the diagonal is longer.
  if (std::abs(moved.x) < kDragThreshold && std::abs(moved.y) < kDragThreshold) return;
  // Copied out because the reset destroys it. The press is used up even if no hitbox matches
  // below, so later moves do not try again.
  const PendingDrag pending = *pending_drag_;
  pending_drag_.reset();
  for (const Hitbox& hitbox : frame_->hitboxes) {
    // The source is found again by key, since the frame may have been replaced since the press.
    if (hitbox.key != pending.key || hitbox.interactivity == nullptr || !hitbox.interactivity->drag) continue;
    const DragSource& source = *hitbox.interactivity->drag;
    // Measured from the press, not from the current position: an element at (100, 40) pressed at
    // (112, 45) gives (12, 5), and with the pointer at (200, 100) the preview is drawn at (188,
    // 95).
    const Point offset = pending.start - hitbox.bounds.origin;
    AnyView view = source.preview(source.payload.get(), offset, *this, *app_);
    active_drag_ = ActiveDrag{source.type, source.payload, std::move(view), offset};
    // A drag is no click: the release will not click what was pressed.
    pressed_.clear();
    pressed_event_.reset();
    hide_tooltip();
    refresh();
    return;
  }
}

void Window::drop(Point position) {
  if (!active_drag_) return;
  // Taken out of the window before any listener runs, so listeners find no active drag, while this
  // local keeps the payload alive for them.
  const ActiveDrag drag = std::move(*active_drag_);
  active_drag_.reset();
  refresh();
  for (auto index : hit_path(position)) {
    const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    bool dropped = false;
    // All entries of the matching type run on this element; only then does the search stop, so
    // outer elements get nothing.
    for (const auto& entry : interactivity->drop) {
      if (entry.type != drag.type) continue;
      entry.value(drag.payload.get(), *this, *app_);
      dropped = true;
    }
    if (dropped) return;
  }
}

namespace {

bool takes(const Interactivity& interactivity, std::type_index type) {
  for (const auto& entry : interactivity.drop) {
    if (entry.type == type) return true;
  }
  return false;
}

}  // namespace

// Files from another program follow the pointer as an in-app drag does:
// the hover state moves with them, so drag-over styles apply, and the
// innermost element that takes them wins.
bool Window::drag_external_paths(Point position) {
  bool taken = false;
  app_->update([&](App&) {
    // The flag is set before the hover update, so `active_drag_type` already answers with the
    // external type there. Later moves of the same drag skip this block.
    if (!external_drag_) {
      external_drag_ = true;
      hide_tooltip();
      refresh();
    }
    pointer_ = position;
    pointer_inside_ = true;
    update_hover();
    for (auto index : hit_path(position)) {
      const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
      if (interactivity != nullptr && takes(*interactivity, typeid(ExternalPaths))) {
        taken = true;
        break;
      }
    }
  });
  return taken;
}

void Window::leave_external_drag() {
  if (!external_drag_) return;
  app_->update([&](App&) {
    external_drag_ = false;
    pointer_inside_ = false;
    update_hover();
    refresh();
  });
}

bool Window::drop_external_paths(Point position, ExternalPaths paths) {
  auto keep = frame_;  // the listeners of this frame stay alive while they run
  bool taken = false;
  app_->update([&](App&) {
    if (external_drag_) {
      external_drag_ = false;
      refresh();
    }
    pointer_ = position;
    pointer_inside_ = true;
    update_hover();
    // Checked after the drag state is cleared, so an empty drop still ends the drag but reports
    // false.
    if (paths.paths.empty()) return;
    for (auto index : hit_path(position)) {
      const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
      if (interactivity == nullptr || !takes(*interactivity, typeid(ExternalPaths))) continue;
      for (const auto& entry : interactivity->drop) {
        // The listener gets a pointer to this call's own parameter, which is gone once the
        // function returns.
        if (entry.type == typeid(ExternalPaths)) entry.value(&paths, *this, *app_);
      }
      taken = true;
      return;
    }
  });
  return taken;
}

// --- Tooltips ----------------------------------------------------------------

std::optional<Bounds> Window::tooltip_bounds() const { return frame_->tooltip_bounds; }

// The key is left alone, so `update_tooltip` does not start a new wait while its target stays the
// same.
void Window::hide_tooltip() {
  ++tooltip_.generation;  // a pending show is off
  if (tooltip_.view) {
    tooltip_.view = AnyView();
    refresh();
  }
}

void Window::update_tooltip() {
  std::optional<std::uint64_t> target;
  if (pointer_inside_ && !active_drag_ && !external_drag_ && !pressed_event_) {
    for (auto index : hit_path(pointer_)) {
      const Hitbox& hitbox = frame_->hitboxes[static_cast<std::size_t>(index)];
      if (hitbox.interactivity != nullptr && hitbox.interactivity->tooltip) {
        target = hitbox.key;
        break;
      }
    }
  }
  // Moving within one element ends here and does not restart the delay.
  if (target == tooltip_.key) return;
  hide_tooltip();
  tooltip_.key = target;
  if (!target) return;
  // Read after `hide_tooltip` has raised it: from 7 it becomes 8, and the timer carries 8. A
  // change of target makes it 9, and the late call with 8 does nothing.
  const std::uint64_t generation = tooltip_.generation;
  // The timer holds the window's id rather than `this`, as the window may be gone when it fires.
  app_->post_after(kTooltipDelay, [window_id = id_, generation](App& app) {
    if (Window* window = app.window(window_id); window != nullptr && !window->removed()) window->show_tooltip(generation);
  });
}

void Window::show_tooltip(std::uint64_t generation) {
  if (generation != tooltip_.generation || !tooltip_.key || tooltip_.view) return;
  for (const Hitbox& hitbox : frame_->hitboxes) {
    if (hitbox.key != *tooltip_.key || hitbox.interactivity == nullptr || !hitbox.interactivity->tooltip) continue;
    // The builder of the latest frame: it holds what that frame showed.
    auto builder = hitbox.interactivity->tooltip;
    tooltip_.view = (*builder)(*this, *app_);
    // The place is fixed when the tooltip appears, not when the wait began, and later pointer
    // moves do not shift it.
    tooltip_.anchor = pointer_;
    refresh();
    return;
  }
}

}  // namespace toolkit
