// Key bindings: a keystroke, the action it produces, and the key context in
// which it applies.
//
// Elements declare key contexts ("TextInput", "Workbench"). A keystroke is
// matched against the context path from the focused element up to the
// root: a binding with a context applies when some element on the path
// declares it; one without a context applies everywhere. Candidates are
// ordered by how close to the focus their context was declared (closest
// first; bindings without a context last), then by the order of binding
// (the later binding first). The window dispatches them in that order until
// one is handled.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/result.h"
#include "toolkit/action.h"
#include "toolkit/input.h"

namespace toolkit {

// The key contexts one element declares.
using KeyContext = std::vector<std::string>;

class KeyBinding {
 public:
  // Fails when `keystroke` does not parse ("mod-mod-key") or `context` is
  // an empty name.
  static quro_core::Result<KeyBinding> make(std::string_view keystroke, std::unique_ptr<Action> action,
                                            std::optional<std::string_view> context = std::nullopt);
  template <class A>
  static quro_core::Result<KeyBinding> make(std::string_view keystroke, std::optional<std::string_view> context = std::nullopt) {
    return make(keystroke, std::make_unique<A>(), context);
  }

  KeyBinding(const KeyBinding& other);
  KeyBinding& operator=(const KeyBinding& other);
  KeyBinding(KeyBinding&&) noexcept = default;
  KeyBinding& operator=(KeyBinding&&) noexcept = default;

  const Keystroke& keystroke() const { return keystroke_; }
  const Action& action() const { return *action_; }
  const std::optional<std::string>& context() const { return context_; }
  // Whether a pressed key matches: same key and modifiers, or (for a
  // binding without shift) the character that the key typed with shift.
  bool matches(const Keystroke& pressed) const;

 private:
  KeyBinding(Keystroke keystroke, std::unique_ptr<Action> action, std::optional<std::string> context);
  Keystroke keystroke_;
  std::unique_ptr<Action> action_;
  std::optional<std::string> context_;
};

class Keymap {
 public:
  void add(std::vector<KeyBinding> bindings);
  void clear() { bindings_.clear(); }
  std::span<const KeyBinding> bindings() const { return bindings_; }
  // The bindings for `pressed` under `contexts` (the focused element's
  // contexts first, the root's last), in dispatch order.
  std::vector<const KeyBinding*> match(const Keystroke& pressed, std::span<const KeyContext* const> contexts) const;
  // The bindings that produce an action equal to `action`, latest first
  // (for showing a shortcut next to a command).
  std::vector<const KeyBinding*> bindings_for(const Action& action) const;

 private:
  std::vector<KeyBinding> bindings_;
};

}  // namespace toolkit
