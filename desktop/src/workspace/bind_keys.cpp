#include "workspace/bind_keys.h"

#include "toolkit/app.h"

namespace workspace {

void bind_keys(toolkit::App& app) {
  // The text input's own bindings join here, before the focus keys.
  std::vector<toolkit::KeyBinding> bindings;
  bindings.push_back(*toolkit::KeyBinding::make<NextFocus>("tab", "Workbench"));
  bindings.push_back(*toolkit::KeyBinding::make<PreviousFocus>("shift-tab", "Workbench"));
  app.bind_keys(std::move(bindings));
}

}  // namespace workspace
