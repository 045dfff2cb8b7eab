// The application's key bindings, installed once at launch.
#pragma once

#include "toolkit/action.h"
#include "toolkit/div.h"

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

// Makes `root`, a window's whole view, the context in which Tab and
// Shift+Tab walk the window's controls: every screen a window shows (the
// workbench, the sign-in, a class, the preparation space, the members
// panel) is walked alike.
toolkit::Div& walk_by_tab(toolkit::Div& root);


}  // namespace workspace
