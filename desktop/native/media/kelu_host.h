// The `kelu_host_` functions: the media host of a class window (host.h)
// behind a plain C boundary. All are called on the UI thread.
//
// A handle is an opaque pointer holding one reference to a host; create
// gives it, release takes it back; every other function takes the handle
// first and neither takes nor gives a reference. A null handle is refused
// by every function (0, nothing, or the null pointer). Texts go in as
// NUL-terminated UTF-8 (null reads as the empty text) and come out owned by
// the host until its next call of the same kind.
#pragma once

#include <cstdint>

extern "C" {

typedef struct KeluHostHandle KeluHostHandle;

// `view` is the class window (`toolkit::Window*`). Off the UI thread the
// process stops with "UI thread".
KeluHostHandle* kelu_host_create(void* view);
void kelu_host_release(KeluHostHandle* host);

void kelu_host_join(KeluHostHandle* host, std::uint32_t sdk_app_id, const char* user_id, const char* user_sig,
                    const char* room, const char* private_map_key, bool synthetic, bool synthetic_screen,
                    bool microphone, bool camera);
void kelu_host_leave(KeluHostHandle* host);
std::int32_t kelu_host_update_map_key(KeluHostHandle* host, const char* key);
void kelu_host_bounds(KeluHostHandle* host, std::int32_t view_set, double x, double y, double width, double height);
void kelu_host_scene(KeluHostHandle* host, std::uint32_t scene);

// Before the first join only, else the process stops with
// "set frame mode before join".
void kelu_host_frame_mode(KeluHostHandle* host);
// Bytes copied, 0 when nothing is newer than `since`, -1 when the buffer is
// too small (the out-values are then left alone).
std::int32_t kelu_host_copy_frame(KeluHostHandle* host, const char* user_id, std::uint64_t since,
                                  std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* width,
                                  std::uint32_t* height, std::uint64_t* sequence, std::uint32_t* rotation);
std::int32_t kelu_host_copy_screen(KeluHostHandle* host, std::uint64_t since, std::uint8_t* buffer,
                                   std::uint32_t capacity, std::uint32_t* width, std::uint32_t* height,
                                   std::uint64_t* sequence);

// 1 when the engine took the message, else 0.
std::int32_t kelu_host_send_preview(KeluHostHandle* host, std::uint32_t command, const std::uint8_t* payload,
                                    std::uint32_t length);
// Payload bytes written, 0 when nothing was read.
std::uint32_t kelu_host_read_preview(KeluHostHandle* host, std::uint32_t command, char* sender,
                                     std::uint32_t sender_capacity, std::uint8_t* payload,
                                     std::uint32_t payload_capacity);

// The user id of the next remote user who left the call (NUL-terminated
// into `user`), taken off the host's list; its length, 0 when none.
std::uint32_t kelu_host_read_departure(KeluHostHandle* host, char* user, std::uint32_t capacity);

// `arrived(context)` runs on the UI thread after each received message
// that `kelu_host_read_preview` can now read was filed; a null function
// stops the calls. One function per host: a later call replaces it.
void kelu_host_on_message(KeluHostHandle* host, void (*arrived)(void* context), void* context);

// The status snapshot as compact JSON; null for a null handle.
const char* kelu_host_status(KeluHostHandle* host);
// Moves on each time `kelu_host_status` returns a text other than the one
// before, and is never 0 after the first; 0 for a null handle.
std::uint64_t kelu_host_status_version(KeluHostHandle* host);
// The sound levels the status carries as "micVolume" and "remoteVolume"
// (0 to 100), handed apart since they move with every level report while
// anyone speaks.
typedef struct KeluHostLevels {
  std::uint32_t mic;
  std::uint32_t remote;
} KeluHostLevels;
// Brings the status up to date without writing it out for levels alone:
// fills `levels` (when not null) and returns the revision of the rest of
// the status, which moves whenever the text changes in anything but the
// two levels and is never 0 after the first call; 0 for a null handle. A
// reader holding the revision keeps its copy and takes the levels from here.
std::uint64_t kelu_host_poll_status(KeluHostHandle* host, KeluHostLevels* levels);
// The snapshot's "phase" alone, without building the snapshot: what the
// event transport asks many times a tick; -1 for a null handle.
std::int64_t kelu_host_phase(KeluHostHandle* host);

// The microphone and camera switches in and out of the room (in phases 1
// and 2 only; the wishes of a room come with the join).
void kelu_host_mic(KeluHostHandle* host, bool on);
void kelu_host_camera(KeluHostHandle* host, bool on);
// Device choices by id (null or "" follows the system default): 1 when
// taken, 0 when refused (the previous choice stays). Before the first join
// a choice is kept for it.
std::int32_t kelu_host_select_camera(KeluHostHandle* host, const char* device);
std::int32_t kelu_host_select_microphone(KeluHostHandle* host, const char* device);
std::int32_t kelu_host_select_speaker(KeluHostHandle* host, const char* device);
// Plays the sound file on the current speaker for `duration_ms` in the
// room: 1 when it started.
std::int32_t kelu_host_test_speaker(KeluHostHandle* host, const char* sound_file, std::uint32_t duration_ms);

// Screen sharing: the listing JSON (indexes refer to the last listing), a
// listed source's thumbnail (bytes written, 0 when none or too large for
// the buffer), the start (1 when started in the room) and the stop.
// The media lab (lab.h): a video for the player view, a page or built-in
// HTML for the web view, their buttons (browser: 0 reload, 1 back, else
// forward; player: 0 play or pause, 1 seek to 0 s, else to 5 s), a modal
// prompt (kind non-zero a web address, 0 a room name; the text is the
// host's until the next prompt, empty when cancelled) and the embedded
// page's two checks (steps 0 and 1).
void kelu_host_open_video(KeluHostHandle* host, const char* path);
void kelu_host_load_web(KeluHostHandle* host, const char* text);
void kelu_host_browser_action(KeluHostHandle* host, std::int32_t action);
void kelu_host_player_action(KeluHostHandle* host, std::int32_t action);
const char* kelu_host_prompt(KeluHostHandle* host, std::int32_t kind, const char* initial);
void kelu_host_embed_check(KeluHostHandle* host, std::int32_t step);

const char* kelu_host_screen_sources(KeluHostHandle* host);
std::int32_t kelu_host_screen_thumbnail(KeluHostHandle* host, std::uint32_t index, std::uint8_t* buffer,
                                        std::uint32_t capacity, std::uint32_t* width, std::uint32_t* height);
std::int32_t kelu_host_start_screen(KeluHostHandle* host, std::uint32_t index);
void kelu_host_stop_screen(KeluHostHandle* host);

}
