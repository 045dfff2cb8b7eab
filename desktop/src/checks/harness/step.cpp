/*
 * Looks the window up by id on each call, so a stale handle gives false.
 */
#include "checks/harness/step.h"

namespace workspace::checks {

bool frame(toolkit::App& app, toolkit::AnyWindowHandle window) {
  toolkit::Window* shown = app.window(window.id());
  if (shown == nullptr || shown->removed()) return false;
  shown->refresh();
  shown->draw();
  return true;
}

}  // namespace workspace::checks
