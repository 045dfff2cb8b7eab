// The least product window: what the main window shows until the product's
// pages arrive. It carries the "Workbench" key context (Tab and Shift-Tab
// move the focus through its controls) and watches the deep-link waiting
// list, bringing the window forward for every link that comes in.
#pragma once

#include <optional>
#include <string>

#include "toolkit/app.h"
#include "toolkit/element.h"

namespace toolkit {
class Window;
}

namespace workspace {

class HomeRoot;
toolkit::Task<void> watch_links(toolkit::WeakEntity<HomeRoot> root, toolkit::App& app);

class HomeRoot {
 public:
  // A new home root with its link watcher running.
  static toolkit::Entity<HomeRoot> create(toolkit::App& app);

  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<HomeRoot>& cx);
  // The last deep link taken, if any.
  const std::optional<std::string>& last_link() const { return last_link_; }

 private:
  friend toolkit::Task<void> watch_links(toolkit::WeakEntity<HomeRoot> root, toolkit::App& app);
  toolkit::FocusHandle focus_;
  std::optional<std::string> last_link_;
};

// The link watcher: takes the waiting links at once and then every 300 ms;
// each brings the home window forward. Ends when the root is gone.
toolkit::Task<void> watch_links(toolkit::WeakEntity<HomeRoot> root, toolkit::App& app);

}  // namespace workspace
