/*
 * Captures the window, then encodes the picture as PNG; a failed capture returns before
 * `write_png` is called.
 */
#include "checks/harness/ui_shot.h"

#include "toolkit/raster.h"
#include "toolkit/window.h"

namespace workspace {

bool ui_shot(toolkit::Window& window, const std::string& path) {
  auto picture = window.capture();
  if (!picture) return false;
  return toolkit::write_png(*picture, path).has_value();
}

}  // namespace workspace
