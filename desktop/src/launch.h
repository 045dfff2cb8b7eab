// The launch sequence: what the application runs once when it has started.
// It registers the board fonts, binds the keys, makes sure every pointer
// position of a drag reaches the window, starts the watchdog of two checks,
// opens the main window and then, as the mode says, the tray item or the
// rule that the last closed window quits, activation and the app menu with
// the updater; and, for the life of the process, hands the allocator's free
// pages back once a minute.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kit/result.h"
#include "launch_mode.h"

namespace toolkit {
class App;
class Window;
}  // namespace toolkit

// The watchdog of "--smoke" and "--classroom-ui-smoke", on the
// application's clock: after `limit` it runs `fire`, by default
// "SMOKE_TIMEOUT" on standard error and the end of the process with status
// 2. Never cancelled.
inline constexpr std::chrono::seconds kSmokeLimit{30};
// The classroom check walks its script, two materials' volume controls, the
// paste check and the ink checks: under the sanitizers on a loaded machine
// that takes longer than the 30 s the other checks get.
inline constexpr std::chrono::seconds kClassroomCheckLimit{120};
void start_watchdog(toolkit::App& app, std::function<void()> fire = {}, std::chrono::seconds limit = kSmokeLimit);

// Checks that the window receives every pointer position (no motion
// compression): prints the "DENSE_INPUT_OK" line, or stops the start.
void enable_dense_pointer_input(toolkit::Window& window);

// The rule of check mode without "--tray-smoke": when a window closes and
// none is left, the application quits.
void quit_with_last_window(toolkit::App& app);

// Registers the three board fonts in one call; fails with the text
// system's reason.
quro_core::Result<void> register_board_fonts(toolkit::App& app);
// Makes the board fonts' files for the text system ahead of
// `register_board_fonts` (any thread): some twenty megabytes copied, which
// an ordinary start does on the background pool once its first frame is
// drawn.
void prepare_board_fonts();

void launch(toolkit::App& app, LaunchMode mode, std::vector<std::string> arguments);
