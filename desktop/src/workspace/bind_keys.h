// The application's key bindings, installed once at launch.
#pragma once

#include "toolkit/action.h"

namespace toolkit {
class App;
}

namespace workspace {

// Moving the keyboard focus through the window (Tab order).
TOOLKIT_ACTION(NextFocus, "workbench::NextFocus");
TOOLKIT_ACTION(PreviousFocus, "workbench::PreviousFocus");

// The text input's bindings, then "tab" and "shift-tab" to the two focus
// actions in the key context "Workbench".
void bind_keys(toolkit::App& app);

}  // namespace workspace
