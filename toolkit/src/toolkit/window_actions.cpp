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
  for (auto index : focus_path()) {
    const Interactivity* interactivity = frame_->hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity != nullptr && !interactivity->key_context.empty()) stack.push_back(interactivity->key_context);
  }
  return stack;
}

DispatchOutcome Window::dispatch_action(const Action& action) {
  auto keep = frame_;
  const auto path = focus_path();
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
  if (prompt_) return;  // a modal prompt takes no keys away from its buttons
  hide_tooltip();
  // Whatever handled the key (a binding, an arrow key's listener, Enter on
  // a control that opens a form) moved the focus for the keyboard: it shows.
  const std::optional<FocusId> before = focused_;
  route_key_down(event);
  if (focused_ != before) set_focus_visible(true);
}

void Window::route_key_down(const KeyDownEvent& event) {
  const auto path = focus_path();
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
  for (auto index : path) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_down) listener(event, *this, *app_);
    if (!app_->propagating()) return;
  }

  // 3. Typed text goes to the focused text input.
  const Modifiers& modifiers = event.keystroke.modifiers;
  if (event.keystroke.key_char && !modifiers.control && !modifiers.alt && !modifiers.platform) {
    if (PlatformInputHandler* handler = input_handler()) handler->replace_text_in_range(std::nullopt, *event.keystroke.key_char);
  }
}

void Window::handle_key_up(const KeyUpEvent& event) {
  if (prompt_) return;
  const auto& hitboxes = frame_->hitboxes;
  for (auto index : focus_path()) {
    const Interactivity* interactivity = hitboxes[static_cast<std::size_t>(index)].interactivity;
    if (interactivity == nullptr) continue;
    for (const auto& listener : interactivity->key_up) listener(event, *this, *app_);
    if (!app_->propagating()) break;
  }
}

}  // namespace toolkit
