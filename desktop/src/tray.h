// The menu-bar item, hiding and quitting. Outside check mode the program
// lives on in the tray when its main (home) window is closed: closing hides
// the window, the tray's "打开 QuroClass" (or starting the program again, or
// a deep link) shows it, and every way to quit goes through `quit`, which
// first asks while class recordings are still uploading. Where no tray host
// shows the item (a plain X server, a desktop without one) a hidden window
// could not be found again, so closing it quits through `quit` instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "control/recordings/upload.h"
#include "kit/result.h"
#include "toolkit/task.h"
#include "toolkit/window.h"

namespace tray {

// The recording upload as `quit` sees it (the core's by default).
struct Uploads {
  std::function<bool()> uploading;
  std::function<std::optional<quro_core::control::recordings::Progress>()> pending;
};
// Replaces the upload state that `quit` reads (tests); empty members mean
// the core's.
void set_uploads(Uploads uploads);
// Replaces the answer to whether a tray host shows the item (tests); empty
// means the native layer's (`kelu_tray_shown`).
void set_tray_shown(std::function<bool()> shown);

// The share of the upload done, 0 to 100, rounded down: 0 without progress
// or with nothing to send, 100 once everything is sent (never more).
std::uint64_t upload_percent(std::optional<quro_core::control::recordings::Progress> progress);

// Makes `home` the home window: its close button hides it while the tray
// item is shown and quits otherwise, the tray item starts (once), the item
// goes when the application quits, and its clicks are polled every 250 ms.
void start(toolkit::AnyWindowHandle home, toolkit::App& app);
// Brings the home window back and to the front; nothing without one.
void show(toolkit::App& app);
// Quits at once, or without a home window; while recordings upload, asks
// on the home window first ("仍要退出" quits, "取消" keeps running).
void quit(toolkit::App& app);
// Hides the window of `view` and gives the first-hiding note once per process.
void hide(void* view);
// How many first-hiding notes were given (at most one).
std::uint64_t notes_given();
// The address of the window's view for the native functions; none when
// the window is gone.
std::optional<void*> pointer(toolkit::AnyWindowHandle window, toolkit::App& app);

// The menu-bar check's steps 1 to 5: the width of the tray picture, or
// the sentence that says what failed. The process's count of UI errors
// must still be `errors_before` (0 in the check of a whole run).
toolkit::Task<quro_core::Result<std::uint32_t>> check(toolkit::AnyWindowHandle home, toolkit::App& app,
                                                      std::uint64_t errors_before);
// The check started by "--tray-smoke": prints "TRAY_OK hide=true open=true
// own_icon={}" and quits through the tray's quit entry, or prints the
// failure and ends the process with status 1.
toolkit::Task<void> smoke(toolkit::AnyWindowHandle home, toolkit::App& app);

}  // namespace tray
