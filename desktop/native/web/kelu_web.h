// The `kelu_web_` functions: native web objects (WebKitGTK web views) shown
// in a toolkit window, with their page bridges, the courseware scheme,
// synthetic pointer input and window capture. All run on the UI thread.
//
// A "view" is the address of a toolkit window (`toolkit::Window*`). A web
// object lays its page out 1024 points wide and shows it at one scale inside
// the target rectangle the UI places it in on every frame, cut to the clip
// rectangle. On-stage objects lie beneath the toolkit's drawing, which takes
// the mouse everywhere except over interactive pages (minus the UI's holes).
//
// Handles are opaque; texts returned belong to the object until the next
// call of the same kind on it.
#pragma once

#include <cstdint>

extern "C" {

// kind: 0 page, 1 courseware by address, 2 packaged courseware (address =
// entry path, root = unpacked folder), 3 packaged with the click test.
// Null for an address that is not https (without a fixture) or a view that
// is not a shown GTK window.
void* kelu_web_create(void* view, const char* address, const char* fixture_html, const char* package_root,
                      std::int32_t kind, std::int32_t on_stage, double page_height);
// A page of the product's own site; the configuration's "origin" must be
// canonical and the address must have it.
void* kelu_web_site(void* view, const char* address, const char* configuration);
void kelu_web_release(void* handle);
// flags: bit 0 show, bit 1 interactive. Rectangles in window points.
void kelu_web_place(void* handle, std::uint32_t flags, double x, double y, double width, double height, double clip_x,
                    double clip_y, double clip_width, double clip_height);
// Holes: records of five floats (tag 0, x, y, width, height in page points).
void kelu_web_mask(void* handle, const float* values, std::int32_t count);
// 0 snapshot and hide, 1 reload, 2 back, 3 snapshot, 10 fixture script.
void kelu_web_action(void* handle, std::uint32_t action);
void kelu_web_open(void* handle, const char* entry);
void kelu_web_check(void* handle, std::uint32_t index);
// JSON: ready, interactive, shown, frames, nonblank, crashes, error, title, url.
const char* kelu_web_status(void* handle);
// Copies the newest snapshot (BGRA, 1024 pixels wide) once; 0 when none is
// new or the buffer is too small.
std::int32_t kelu_web_frame(void* handle, std::uint8_t* buffer, std::uint32_t capacity);
// The oldest message the page posted, or null.
const char* kelu_web_poll(void* handle);
// Delivers one JSON object to the page's bridge.
void kelu_web_call(void* handle, const char* json);
// Messages the page posted that were dropped (too large, malformed, a full
// inbox, or a sender that may not speak).
std::uint64_t kelu_web_dropped(void* handle);

// The pages shown on the stage of a view's window (beneath the toolkit's
// drawing), as laid out in whole window points: writes up to `capacity`
// records of four doubles (x, y, width, height) and returns how many pages
// there are; 0 for a view without a stage.
std::int32_t kelu_web_pages(void* view, double* rects, std::int32_t capacity);

// A click (dx = dy = 0) or a drag at (x, y) in window points, posted into
// the window's event queue; the event goes where the mouse would.
void kelu_web_press(void* view, double x, double y, double dx, double dy);
void kelu_web_hover(void* view, double x, double y);
// Whether input posted so far still waits in the event queue: GDK holds
// events back while a frame is drawn, which on a loaded machine outlasts
// any fixed pause.
bool kelu_web_input_pending(void);

}
