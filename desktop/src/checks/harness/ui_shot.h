// Pictures of a window for the built-in checks: what the display shows of
// the window, read back in process and written as a PNG file. The callers
// print "UI_SHOT ok|failed {path}" after each.
#pragma once

#include <string>

namespace toolkit {
class Window;
}

namespace workspace {

// True when the picture was written to `path`; false (and nothing printed)
// when the window has nothing to show or the file cannot be written.
bool ui_shot(toolkit::Window& window, const std::string& path);

}  // namespace workspace
