// The application's menus as a model: named menus of entries that dispatch
// actions, and separators. A platform with a global menu bar would show
// them; on the others they stay a model that tests and checks read and
// choose from (`Driver::choose_menu_item`).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/action.h"

namespace toolkit {

struct MenuItem {
  enum class Kind { Action, Separator };
  Kind kind = Kind::Separator;
  std::string name;
  std::shared_ptr<const Action> action;

  static MenuItem entry(std::string name, std::unique_ptr<Action> action) {
    return MenuItem{Kind::Action, std::move(name), std::shared_ptr<const Action>(std::move(action))};
  }
  template <class A>
  static MenuItem entry(std::string name) {
    return entry(std::move(name), std::make_unique<A>());
  }
  static MenuItem separator() { return MenuItem{}; }
};

struct Menu {
  std::string name;
  std::vector<MenuItem> items;
};

}  // namespace toolkit
