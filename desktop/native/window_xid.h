// Where a toolkit window lives on the X server, for the recorder's capture
// of the class window by the server itself. Called on the UI thread.
#pragma once

#include <cstdint>

extern "C" {

// The X window id of `view`'s toplevel (a `toolkit::Window*`), with where
// the toolkit's content starts inside that X window (`content_x`,
// `content_y`, pixels) and the pixels per point (`scale`). 0, leaving the
// outputs alone, when the window has no X window: headless, another display
// server, not shown yet, or null.
std::uint64_t kelu_window_xid(void* view, std::int32_t* content_x, std::int32_t* content_y, double* scale);

// Has the X server keep `view`'s toplevel in pixels of its own (the
// Composite extension's automatic redirection; the server still shows it
// on screen), for the rest of that X window's life. Without a compositing
// window manager the server keeps no pixels for the parts of a window that
// another window covers, and a capture of the window reads black there; a
// kept window reads whole. Once per X window; nothing without an X window
// or without the extension.
void kelu_window_keep_pixels(void* view);
}
