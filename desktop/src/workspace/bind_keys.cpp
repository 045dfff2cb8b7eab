#include "workspace/bind_keys.h"

#include "text_input/actions.h"
#include "toolkit/app.h"
#include "toolkit/window.h"

namespace workspace {

void bind_keys(toolkit::App& app) {
  // The text input's keys first: a focused field takes its own keys before
  // the focus keys of the page around it.
  input::bind_keys(app);
  std::vector<toolkit::KeyBinding> bindings;
  bindings.push_back(*toolkit::KeyBinding::make<NextFocus>("tab", "Workbench"));
  bindings.push_back(*toolkit::KeyBinding::make<PreviousFocus>("shift-tab", "Workbench"));
  app.bind_keys(std::move(bindings));
}

toolkit::Div& walk_by_tab(toolkit::Div& root) {
  return root.key_context("Workbench")
      .on_action<NextFocus>([](const NextFocus&, toolkit::Window& window, toolkit::App&) { window.focus_next(); })
      .on_action<PreviousFocus>([](const PreviousFocus&, toolkit::Window& window, toolkit::App&) { window.focus_previous(); });
}

}  // namespace workspace
