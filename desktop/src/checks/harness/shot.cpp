/*
 * Finds the picture folder and turns a window handle into a live window to photograph, reporting
 * the outcome on standard error.
 */
#include "checks/harness/shot.h"

#include <cstdio>
#include <cstdlib>

#include "checks/harness/ui_shot.h"

namespace workspace::checks {

std::optional<std::string> shot_folder() {
  const char* folder = std::getenv("KELU_UI_SHOT_DIR");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::string(folder);
}

bool shot(toolkit::App& app, toolkit::AnyWindowHandle window, const std::string& path, bool announce) {
  toolkit::Window* shown = app.window(window.id());
  // A handle can outlast its window, so null and removed are ruled out before `*shown` is used.
  const bool written = shown != nullptr && !shown->removed() && workspace::ui_shot(*shown, path);
  if (announce) {
    const std::string line = std::string("UI_SHOT ") + (written ? "ok " : "failed ") + path + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return written;
}

}  // namespace workspace::checks
