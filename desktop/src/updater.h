// The app menu, the quit keystroke and the updater. Here the package
// manager updates the program: the updater starts nothing, and its check
// says where updates come from. There is no global menu bar either: the
// menu is kept as the application's menu model, and "cmd-q" is Ctrl+Q.
#pragma once

#include "toolkit/action.h"

namespace toolkit {
class App;
}

namespace updater {

TOOLKIT_ACTION(CheckForUpdates, "updates::CheckForUpdates");
TOOLKIT_ACTION(Quit, "updates::Quit");

inline constexpr char kMenuName[] = "QuroClass · 库罗中文";
inline constexpr char kCheckEntry[] = "检查更新…";
inline constexpr char kQuitEntry[] = "退出 QuroClass · 库罗中文";

// Binds Ctrl+Q to `Quit` everywhere, handles both actions application-wide
// (`CheckForUpdates` → the native check, `Quit` → `tray::quit`), sets the
// app menu and starts the native updater.
void start(toolkit::App& app);

}  // namespace updater
