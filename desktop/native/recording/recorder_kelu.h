// The recorder's `kelu_` functions: one recording at a time in the
// process, of a toolkit window's area. Called on the UI thread unless a
// comment says otherwise.
//
// The class window's pictures are taken by the X server 15 times a second
// on a thread of their own (what the window shows, web views included),
// following the window's size, and cropped to the area; a window that goes
// away is tried again once a second (counted in "restarts") while the last
// picture repeats. A window without an X window (headless) is read back
// from the toolkit on the UI thread instead. Sound comes in
// through the hooks below: the media host hands the call's sound (what the
// program plays) and the page sound in blocks of any size, and the
// microphone as 16-bit samples.
#pragma once

#include <cstdint>

// Posted through the platform layer's notifications (native/notifications.h)
// whenever a recording starts or stops; the media host watches it.
inline constexpr const char* kKeluRecordingChanged = "KeluRecordingChanged";

extern "C" {

// 1 when the recording runs; 0 at once, changing nothing, when the path is
// null, `view` (a toolkit::Window*) is null or a recording runs; else 0
// with the reason in the status.
std::int32_t kelu_record_start(void* view, const char* path, std::int32_t lines, double x, double y, double width,
                               double height);
// Moves the recorded area (points of the window's content, origin top-left).
void kelu_record_area(double x, double y, double width, double height);
// Stops and finishes the file before it returns; nothing when idle.
void kelu_record_stop(void);
// Stops the running recording at once (capture ended, a new recording may
// start) and hands over what is left to finish: a handle for
// kelu_record_finish, null when idle. Finishing the file waits for the
// encoder and the disk, which the UI thread should not.
void* kelu_record_detach(void);
// Any thread: finishes the file of a detached recording, keeps its status
// as the idle status and releases the handle; 1 when the file was finished
// whole, 0 when writing it failed (the status's "error" says so). Nothing
// and 1 for null.
std::int32_t kelu_record_finish(void* detached);
// The status snapshot as JSON, valid until the next call.
const char* kelu_record_status(void);
bool kelu_recorder_active(void);

// Any thread: sound for the running recording (nothing when idle).
// Interleaved 16-bit microphone samples.
void kelu_recorder_mic(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels);
void kelu_recorder_clean_mic(bool clean);
// Interleaved float samples of what the program plays (the call's voices,
// videos, sounds) and of web pages.
void kelu_recorder_app_sound(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels);
void kelu_recorder_page_sound(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels);
// The call's decoded voices as the engine hands them (interleaved 16-bit),
// part of what the program plays: mixed with the float form above and the
// echo canceller's reference for the microphone.
void kelu_recorder_call_sound(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate,
                              std::int32_t channels);

// The share state, remembered for recordings started later and applied to
// the running one: 1 follows the screen with that number in the screen
// listing (kelu_media::list_screen_sources), 2 the window with that X
// window id, 3 the synthetic pictures handed to kelu_recorder_generated;
// any other kind returns to the class window. A screen or window that is
// not listed leaves the recording on its current source. A followed source
// that stops by itself is tried again once a second (each attempt counts in
// "restarts") while the picture repeats.
void kelu_recorder_share(std::int32_t kind, std::uint32_t id);
// Any thread: one synthetic picture (BGRA, rows `stride` bytes apart).
void kelu_recorder_generated(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride);
}
