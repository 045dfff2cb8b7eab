// Actions: named commands that key bindings produce and elements handle.
//
// An action is a value of its own type. Unit actions (no data) are declared
// with TOOLKIT_ACTION, which also enters them, by name, into the process-wide
// registry before `main` runs, so built-in checks and key maps can name them
// ("text_input::Paste"). Two unit actions are equal when they are of the
// same type.
//
// Only unit actions can be built from a name; an action that carries data is
// made by the code that dispatches it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "kit/result.h"

namespace toolkit {

class Action {
 public:
  virtual ~Action() = default;
  // The registered name, "namespace::Name"; static text.
  virtual std::string_view name() const = 0;
  virtual std::type_index type() const = 0;
  virtual std::unique_ptr<Action> clone() const = 0;
  virtual bool equals(const Action& other) const = 0;
};

// The base of a unit action type `Self`, which names itself in `kName`.
template <class Self>
class UnitAction : public Action {
 public:
  std::string_view name() const override { return Self::kName; }
  std::type_index type() const override { return typeid(Self); }
  std::unique_ptr<Action> clone() const override { return std::make_unique<Self>(); }
  bool equals(const Action& other) const override { return other.type() == type(); }
};

// The registry of action names. Filled at start-up, read afterwards.
using ActionBuilder = std::function<std::unique_ptr<Action>()>;
// Enters `name`; the same name for another type is a bug and stops the
// process (two actions would answer to one name).
void register_action(std::string_view name, std::type_index type, ActionBuilder build);
// A new action of the type registered under `name`; fails "unknown action: …".
quro_core::Result<std::unique_ptr<Action>> build_action(std::string_view name);
// Every registered name, sorted.
std::vector<std::string> registered_action_names();

template <class A>
bool register_unit_action() {
  register_action(A::kName, typeid(A), [] { return std::make_unique<A>(); });
  return true;
}

}  // namespace toolkit

// Declares the unit action `Type` named `Name` in the current namespace and
// registers it. Use at namespace scope: TOOLKIT_ACTION(Paste, "text_input::Paste");
#define TOOLKIT_ACTION(Type, Name)                          \
  struct Type final : ::toolkit::UnitAction<Type> {         \
    static constexpr std::string_view kName = Name;         \
  };                                                        \
  inline const bool Type##_action_registered = ::toolkit::register_unit_action<Type>()
