// The fifteen editing actions of a text input and their key bindings.
//
// Typed text and input-method compositions reach an input through the
// platform text input; these actions carry the editing keys (caret,
// selection, deletion, clipboard, undo, character palette). They are bound
// in the key context "TextInput", which every input's element declares, so
// they apply inside a focused input and nowhere else. "cmd" is the Control
// key on Linux.
#pragma once

#include "toolkit/action.h"

namespace toolkit {
class App;
}

namespace workspace::input {

TOOLKIT_ACTION(Left, "text_input::Left");
TOOLKIT_ACTION(Right, "text_input::Right");
TOOLKIT_ACTION(SelectLeft, "text_input::SelectLeft");
TOOLKIT_ACTION(SelectRight, "text_input::SelectRight");
TOOLKIT_ACTION(SelectAll, "text_input::SelectAll");
TOOLKIT_ACTION(Home, "text_input::Home");
TOOLKIT_ACTION(End, "text_input::End");
TOOLKIT_ACTION(Backspace, "text_input::Backspace");
TOOLKIT_ACTION(Delete, "text_input::Delete");
TOOLKIT_ACTION(Copy, "text_input::Copy");
TOOLKIT_ACTION(Cut, "text_input::Cut");
TOOLKIT_ACTION(Paste, "text_input::Paste");
TOOLKIT_ACTION(UndoText, "text_input::UndoText");
TOOLKIT_ACTION(RedoText, "text_input::RedoText");
TOOLKIT_ACTION(ShowCharacterPalette, "text_input::ShowCharacterPalette");

// The key context the bindings apply in.
inline constexpr char kKeyContext[] = "TextInput";

// Installs the fifteen bindings in one batch. Called once at start-up by the
// application's key installer, before the focus keys.
void bind_keys(toolkit::App& app);

}  // namespace workspace::input
