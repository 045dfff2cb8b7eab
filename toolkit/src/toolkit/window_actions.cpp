// Actions and keys: actions dispatched along the focus path, and key
// presses turned into key bindings, key listeners and typed text.
#include "toolkit/window.h"

#include "toolkit/div.h"
#include "toolkit/platform/platform.h"
#include "toolkit/window_state.h"

namespace toolkit {

// --- Actions -----------------------------------------------------------------

std::vector<KeyContext> Window::context_stack() const {
  std::vector<KeyContext> stack;
  for (auto index : key_path()) {
    const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity != nullptr && !interactivity->key_context.empty()) stack.push_back(interactivity->key_context);
  }
  return stack;
}

DispatchOutcome Window::dispatch_action(const Action& action) {
  auto keep = frame_;
  const auto path = key_path();
  return app_->update([&](App&) { return dispatch_action_on_path(action, path); });
}

DispatchOutcome Window::dispatch_action_on_path(const Action& action, const std::vector<std::int32_t>& path) {
  const auto& hitboxes = frame_->hitboxes;
  const auto type = action.type();
  app_->set_propagation(true);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(*it)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& entry : interactivity->action_capture) {
      if (entry.type != type) continue;
      entry.value(action, *this, *app_);
      if (!app_->propagating()) return DispatchOutcome::Handled;
    }
  }
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& entry : interactivity->action_bubble) {
      if (entry.type != type) continue;
      app_->set_propagation(false);  // handled unless the handler declines
      entry.value(action, *this, *app_);
      if (!app_->propagating()) return DispatchOutcome::Handled;
    }
  }
  const bool handled = app_->dispatch_global_action(action);
  app_->set_propagation(true);
  return handled ? DispatchOutcome::Handled : DispatchOutcome::Unhandled;
}

// --- Keys --------------------------------------------------------------------

void Window::handle_key_down(const KeyDownEvent& event) {
  hide_tooltip();
  app_->set_keys_pressed_last(true);
  // Whatever handled the key (a binding, an arrow key's listener, Enter on
  // a control that opens a form) moved the focus for the keyboard: it shows.
  const std::optional<FocusId> before = focused_;
  route_key_down(event);
  if (focused_ != before) set_focus_visible(true);
}

void Window::route_key_down(const KeyDownEvent& event) {
  const auto path = key_path();
  const auto& hitboxes = frame_->hitboxes;

  // 1. Key bindings, under the contexts from the focused element up.
  std::vector<const KeyContext*> contexts;
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    contexts.push_back(interactivity != nullptr && !interactivity->key_context.empty() ? &interactivity->key_context : nullptr);
  }
  for (const KeyBinding* binding : app_->keymap().match(event.keystroke, contexts)) {
    if (dispatch_action_on_path(binding->action(), path) == DispatchOutcome::Handled) return;
  }

  // 2. Key listeners: capture from the root, then bubble from the focus.
  app_->set_propagation(true);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(*it)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_down_capture) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }
  const Modifiers& held = event.keystroke.modifiers;
  const bool plain = !held.control && !held.alt && !held.shift && !held.platform;
  const bool plain_enter = plain && event.keystroke.key == "enter";
  const bool plain_arrow = plain && (event.keystroke.key == "down" || event.keystroke.key == "up");
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_down) listener(event, *this, *app_);
    if (!app_->propagating()) return;
    // Enter that nothing inside a form took is the form's: its default
    // control's, and never the page's around it.
    if (plain_enter && (interactivity->form || interactivity->modal) && activate_default(static_cast<std::size_t>(index), event)) return;
    if (plain_arrow && interactivity->arrow_walk) return arrow_step(static_cast<std::size_t>(index), event.keystroke.key == "down");
  }

  // 3. Typed text goes to the focused text input.
  const Modifiers& modifiers = event.keystroke.modifiers;
  if (event.keystroke.key_char && !modifiers.control && !modifiers.alt && !modifiers.platform) {
    if (PlatformInputHandler* handler = input_handler()) handler->replace_text_in_range(std::nullopt, *event.keystroke.key_char);
  }
}

bool Window::activate_default(std::size_t form, const KeyDownEvent& event) {
  // An Enter that ends an input-method composition only commits the text.
  if (PlatformInputHandler* input = input_handler(); input != nullptr && input->marked_text_range()) return false;
  const auto& hitboxes = frame_->hitboxes;
  auto scope_of = [&](std::size_t index) {
    auto at = hitboxes[index].parent;
    while (at >= 0) {
      const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(at)].interactivity;
      if (interactivity != nullptr && (interactivity->form || interactivity->modal)) break;
      at = hitboxes[static_cast<std::size_t>(at)].parent;
    }
    return at;
  };
  for (std::size_t i = form + 1; i < hitboxes.size(); ++i) {
    const Interactivity* interactivity = hitboxes[i].interactivity;
    if (interactivity == nullptr || !interactivity->default_control) continue;
    if (scope_of(i) != static_cast<std::int32_t>(form)) continue;
    app_->set_propagation(true);
    for (const auto& listener : interactivity->key_down) {
      listener(event, *this, *app_);
      if (!app_->propagating()) break;
    }
    // Taken even when the control let it be (a disabled default).
    app_->set_propagation(true);
    return true;
  }
  return false;
}

void Window::handle_key_up(const KeyUpEvent& event) {
  const auto& hitboxes = frame_->hitboxes;
  for (auto index : key_path()) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_up) listener(event, *this, *app_);
    if (!app_->propagating()) break;
  }
}

}  // namespace toolkit
