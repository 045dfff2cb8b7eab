// The `kelu_` functions of the platform layer that the application shell
// uses, implemented for Linux. They are called on the UI thread unless a
// comment says otherwise; texts go in as NUL-terminated UTF-8.
//
// A "view" is the address of a toolkit window (`toolkit::Window*`), as the
// shell's `tray::pointer` gives it. The window functions post their work to
// the UI thread's queue and return at once; the posted work finds the
// window again by its id, so a window closed meanwhile is left alone. They
// work on headless windows too.
#pragma once

#include <cstdint>

extern "C" {

// --- Start-up hook ---------------------------------------------------------

// Claims the single running instance (see single_instance.h). 1: go on
// starting (this process is the first, or there is no runtime folder);
// 0: another instance runs and has been handed `link` (or asked to show
// its window when `link` is null); start-up ends.
std::int32_t kelu_single_instance(const char* link);
// Waits up to `timeout_ms` for what a later start handed over. 1: a message
// was copied into `buffer` (its `length` bytes; an empty message asks for
// the window); 0: nothing came; -1: this process holds no instance. The
// later start waits for `kelu_single_instance_answer`. The thread that
// waits.
std::int32_t kelu_single_instance_wait(std::int32_t timeout_ms, char* buffer, std::uint32_t capacity,
                                       std::uint32_t* length);
// Tells the later start whose message the last wait gave that it was taken,
// once this process has acted on it. The thread that waits.
void kelu_single_instance_answer();

// --- Windows ----------------------------------------------------------------

// The window's ground colour 0xRRGGBB (opaque), set only when it differs:
// on screen it is painted beneath the web pages of the window's stage and
// the toolkit paints none; a headless window paints it as its background.
void kelu_web_ground(void* view, std::uint32_t color);
// Later: shows the window, activates the application and raises the window.
void kelu_window_show(void* view);
// Later: hides the window (it stays alive).
void kelu_window_hide(void* view);
// Later: asks the window to close, as its close button does.
void kelu_window_close(void* view);
// 1 when the window is shown, else 0.
std::int32_t kelu_window_visible(void* view);

// --- Menu-bar item (a status notifier item) --------------------------------------

// Starts the item with the 1x and 2x PNG pictures; always 1; a second call
// while it runs changes nothing. The item appears only when a session bus
// is reachable; the pictures are decoded either way.
std::int32_t kelu_tray_start(const std::uint8_t* icon, std::uint64_t icon_length, const std::uint8_t* icon_2x,
                             std::uint64_t icon_2x_length);
void kelu_tray_stop(void);
// The pending click code (0 none, 1 open, 2 quit), leaving 0. Any thread.
std::int32_t kelu_tray_take(void);
// Stores a click code as a click on the entry would. Any thread.
void kelu_tray_post(std::int32_t code);
// The item's picture: writes its width in points (18 once started) and
// answers 1 when both pictures decoded, else 0.
std::int32_t kelu_tray_icon(std::uint32_t* width);
// 1 when the item is started and a tray host on this desktop shows it
// (native/tray_host.h), else 0.
std::int32_t kelu_tray_shown(void);
// The note of the first hiding; shown nowhere.
void kelu_tray_note(const char* text);

// --- Updater ------------------------------------------------------------------

// The package manager updates the program here: starting does nothing.
void kelu_updater_start(void);
// Later: brings the home window forward with a prompt that says so.
void kelu_updater_check(void);
// Records whether a class is open (nothing is deferred: nothing installs).
void kelu_updater_set_busy(std::int32_t busy);
std::int32_t kelu_updater_busy(void);
// The window that the check's prompt appears on.
void kelu_updater_home(void* view);

}
