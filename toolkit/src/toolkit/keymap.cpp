/*
 * Builds key bindings and picks those that apply to a pressed key. Bindings are kept in the order
 * they were added, and a position in that list serves as precedence: matching and the search by
 * action both put later bindings first. Matching also ranks by context depth, which outweighs that
 * order.
 */
#include "toolkit/keymap.h"

#include <algorithm>

namespace toolkit {

quro_core::Result<KeyBinding> KeyBinding::make(std::string_view keystroke, std::unique_ptr<Action> action,
                                               std::optional<std::string_view> context) {
  QURO_TRY(auto parsed, Keystroke::parse(keystroke));
  // Copying and action() dereference the action unchecked, so no binding may be made without one.
  if (!action) return quro_core::fail("key binding \"" + std::string(keystroke) + "\" has no action");
  // No context means the binding applies everywhere; an empty name is refused rather than taken as
  // that.
  if (context && context->empty()) return quro_core::fail("key binding \"" + std::string(keystroke) + "\" has an empty context");
  std::optional<std::string> owned_context;
  if (context) owned_context = std::string(*context);
  return KeyBinding(std::move(parsed), std::move(action), std::move(owned_context));
}

KeyBinding::KeyBinding(Keystroke keystroke, std::unique_ptr<Action> action, std::optional<std::string> context)
    : keystroke_(std::move(keystroke)), action_(std::move(action)), context_(std::move(context)) {}

// The action is held by unique_ptr, so each copy clones its own. The source must still hold its
// action, which a moved-from binding does not.
KeyBinding::KeyBinding(const KeyBinding& other)
    : keystroke_(other.keystroke_), action_(other.action_->clone()), context_(other.context_) {}

KeyBinding& KeyBinding::operator=(const KeyBinding& other) {
  if (this != &other) {
    keystroke_ = other.keystroke_;
    action_ = other.action_->clone();
    context_ = other.context_;
  }
  return *this;
}

bool KeyBinding::matches(const Keystroke& pressed) const {
  if (pressed.key == keystroke_.key && pressed.modifiers == keystroke_.modifiers) return true;
  // "?" is typed with shift on most layouts: a binding for "?" matches it.
  if (!keystroke_.modifiers.shift && pressed.modifiers.shift && pressed.key_char && *pressed.key_char == keystroke_.key) {
    // Shift is dropped because it went into producing the character; the other modifiers must
    // still agree. Shift with "/" giving "?" matches a binding for "?", but with ctrl also held it
    // does not.
    Modifiers without_shift = pressed.modifiers;
    without_shift.shift = false;
    return without_shift == keystroke_.modifiers;
  }
  return false;
}

void Keymap::add(std::vector<KeyBinding> bindings) {
  for (auto& binding : bindings) bindings_.push_back(std::move(binding));
}

// The returned pointers point into bindings_, so they hold only until the keymap is next changed.
std::vector<const KeyBinding*> Keymap::match(const Keystroke& pressed, std::span<const KeyContext* const> contexts) const {
  struct Candidate {
    std::size_t depth;
    std::size_t order;
    const KeyBinding* binding;
  };
  std::vector<Candidate> candidates;
  for (std::size_t order = 0; order < bindings_.size(); ++order) {
    const KeyBinding& binding = bindings_[order];
    if (!binding.matches(pressed)) continue;
    if (!binding.context()) {
      // Real depths end at contexts.size() - 1, so this one sorts after them all.
      candidates.push_back({contexts.size(), order, &binding});
      continue;
    }
    for (std::size_t depth = 0; depth < contexts.size(); ++depth) {
      const KeyContext* context = contexts[depth];
      if (context != nullptr && std::find(context->begin(), context->end(), *binding.context()) != context->end()) {
        candidates.push_back({depth, order, &binding});
        // Stopping at the first hit enters a binding once, at its closest depth.
        break;
      }
    }
  }
  // Order is unique, so there are no ties. Candidates (depth, order) of (2,0), (1,1), (0,2), (1,3)
  // come out with orders 2, 3, 1, 0.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.order > b.order;
  });
  std::vector<const KeyBinding*> result;
  result.reserve(candidates.size());
  for (const auto& candidate : candidates) result.push_back(candidate.binding);
  return result;
}

// Contexts are not checked here, so a result may not apply at the current focus.
std::vector<const KeyBinding*> Keymap::bindings_for(const Action& action) const {
  std::vector<const KeyBinding*> result;
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->action().equals(action)) result.push_back(&*it);
  }
  return result;
}

}  // namespace toolkit
