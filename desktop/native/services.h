// Process-wide desktop services of the platform layer: the clipboard, the
// pointer, keeping the display awake, hiding the cursor and notice sounds.
// UI thread only. A "view" is a `toolkit::Window*`.
#pragma once

#include <cstdint>

extern "C" {

// What the clipboard holds, first rule that yields bytes: 1 file paths
// (one a line, from text/uri-list or x-special/gnome-copied-files), 3 the
// text of rich text, 2 a PNG or JPEG picture as stored, 2 any other picture
// as PNG, 3 plain text; 0 nothing. The bytes stay valid until the next call.
std::int32_t kelu_clipboard_read(const std::uint8_t** bytes, std::uint32_t* length);
// Puts the paths ("\n"-separated; empty pieces skipped) on the clipboard as
// files (text/uri-list and x-special/gnome-copied-files); an empty list
// still replaces what was there.
void kelu_clipboard_write_files(const char* paths);
// 1 with the pointer in points of the window's content (origin top-left);
// 0 when the view is no shown GTK window.
std::int32_t kelu_pointer(void* view, double* x, double* y);
// Keeps the display awake while on (through the desktop's screensaver
// inhibit call when a session bus is there; otherwise only recorded).
void kelu_keep_awake(std::int32_t on);
// 1 while keep-awake is on, and whether the desktop took the inhibit.
std::int32_t kelu_keep_awake_state(std::int32_t* inhibited);
// Hides the pointer over the toolkit window under it until the next cursor
// change of the window.
void kelu_cursor_hidden(void);
// A notice sound ("Ping" when non-zero, "Glass" otherwise): the display's bell.
void kelu_host_play_sound(std::int32_t ping);

}
