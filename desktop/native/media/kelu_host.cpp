/*
 * Puts a table of plain functions in front of the C++ media host, so that a caller needs only an
 * opaque handle, numbers and C strings. A caller fetches the table, creates a handle from a
 * window, passes it to the later calls and releases it once at the end. The functions keep no
 * state of their own: they check the handle for null, turn C arguments into C++ ones, forward to
 * the host or its devices and frames, and turn the result back. The server address is the
 * exception, as it needs no handle and is set for the whole process.
 */
#include "native/media/kelu_host.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "native/devices/host_devices.h"
#include "native/media/engine.h"
#include "native/media/host.h"
#include "native/media/webrtc_cloud.h"
#include "toolkit/app.h"
#include "toolkit/window.h"

// The handle is a separate heap object holding one share of the host, so deleting it ends the
// caller's access while other holders of the shared pointer can still keep the host alive.
struct KeluHostHandle {
  std::shared_ptr<kelu_media::Host> host;
};

namespace {

// A string view must not be built from a null pointer, so null becomes the empty view here. The
// view owns nothing: it is good only while the caller's text is, which covers the call it is
// passed to.
std::string_view text_or_empty(const char* text) { return text == nullptr ? std::string_view() : text; }

// `view` must point to a `toolkit::Window`, since the cast from `void*` checks nothing. The host
// gets the window's app and id rather than the window itself. The handle is made with `new` and is
// freed by `host_release` alone.
KeluHostHandle* host_create(void* view) {
  if (view == nullptr) return nullptr;
  auto* window = static_cast<toolkit::Window*>(view);
  return new KeluHostHandle{std::make_shared<kelu_media::Host>(window->app(), window->id())};
}

void host_release(KeluHostHandle* host) {
  if (host == nullptr) return;
  // A retiring host outlives the handle; its caller's function must not.
  host->host->on_message(nullptr, nullptr);
  // Told to release while the handle's share still holds it; the delete below then gives up that
  // share.
  host->host->release();
  delete host;
}

void host_join(KeluHostHandle* host, std::uint32_t sdk_app_id, const char* user_id, const char* user_sig,
               const char* room, const char* private_map_key, bool synthetic, bool synthetic_screen,
               bool microphone, bool camera) {
  if (host == nullptr) return;
  // The five texts are copied into strings the request owns, so the caller's buffers need not
  // outlive this call. A null text arrives as an empty one.
  host->host->join(kelu_media::JoinRequest{.sdk_app_id = sdk_app_id,
                                           .user_id = std::string(text_or_empty(user_id)),
                                           .user_sig = std::string(text_or_empty(user_sig)),
                                           .room = std::string(text_or_empty(room)),
                                           .private_map_key = std::string(text_or_empty(private_map_key)),
                                           .synthetic = synthetic,
                                           .synthetic_screen = synthetic_screen,
                                           .microphone = microphone,
                                           .camera = camera});
}

void host_leave(KeluHostHandle* host) {
  // The one call here that asks `disposed` first: leaving a host that is already disposed does
  // nothing.
  if (host != nullptr && !host->host->disposed()) host->host->leave();
}

std::int32_t host_update_map_key(KeluHostHandle* host, const char* key) {
  // A null key is turned down with 0 rather than passed on as empty text, as most other calls do
  // with a null text.
  if (host == nullptr || key == nullptr) return 0;
  return host->host->update_map_key(key) ? 1 : 0;
}

void host_bounds(KeluHostHandle* host, std::int32_t view_set, double x, double y, double width, double height) {
  if (host != nullptr) host->host->bounds(view_set, x, y, width, height);
}

void host_scene(KeluHostHandle* host, std::uint32_t scene) {
  if (host != nullptr) host->host->scene(scene);
}

void host_frame_mode(KeluHostHandle* host) {
  if (host != nullptr) host->host->frame_mode();
}

std::int32_t host_copy_frame(KeluHostHandle* host, const char* user_id, std::uint64_t since,
                             std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* width,
                             std::uint32_t* height, std::uint64_t* sequence, std::uint32_t* rotation) {
  if (host == nullptr) return 0;
  const auto copy = host->host->frames().copy_frame(text_or_empty(user_id), since, buffer, capacity);
  // The outputs are written only for a positive result, and each may be null when the caller does
  // not want it. After a result of 0 or less, a width of 640 from an earlier call is still 640, so
  // the result must be read first.
  if (copy.result > 0) {
    if (width != nullptr) *width = copy.width;
    if (height != nullptr) *height = copy.height;
    if (sequence != nullptr) *sequence = copy.sequence;
    if (rotation != nullptr) *rotation = copy.rotation;
  }
  return copy.result;
}

std::int32_t host_copy_screen(KeluHostHandle* host, std::uint64_t since, std::uint8_t* buffer,
                              std::uint32_t capacity, std::uint32_t* width, std::uint32_t* height,
                              std::uint64_t* sequence) {
  if (host == nullptr) return 0;
  const auto copy = host->host->frames().copy_screen(since, buffer, capacity);
  // Same rule as `host_copy_frame`: without a positive result the caller's numbers stay as they
  // were.
  if (copy.result > 0) {
    if (width != nullptr) *width = copy.width;
    if (height != nullptr) *height = copy.height;
    if (sequence != nullptr) *sequence = copy.sequence;
  }
  return copy.result;
}

std::int32_t host_send_preview(KeluHostHandle* host, std::uint32_t command, const std::uint8_t* payload,
                               std::uint32_t length) {
  if (host == nullptr) return 0;
  return host->host->send_preview(command, payload, length);
}

std::uint32_t host_read_preview(KeluHostHandle* host, std::uint32_t command, char* sender,
                                std::uint32_t sender_capacity, std::uint8_t* payload,
                                std::uint32_t payload_capacity) {
  if (host == nullptr) return 0;
  return host->host->read_preview(command, sender, sender_capacity, payload, payload_capacity);
}

std::uint32_t host_read_departure(KeluHostHandle* host, char* user, std::uint32_t capacity) {
  if (host == nullptr) return 0;
  return host->host->read_departure(user, capacity);
}

void host_on_message(KeluHostHandle* host, void (*arrived)(void* context), void* context) {
  // The function and its context travel as a pair; `host_release` clears both by passing null for
  // each.
  if (host != nullptr) host->host->on_message(arrived, context);
}

const char* host_status(KeluHostHandle* host) {
  if (host == nullptr) return nullptr;
  // No copy is made: the pointer leads into the string's own storage and holds only while that
  // string lives unchanged, so a caller that keeps the text must copy it. A null handle gives a
  // null pointer, not empty text.
  return host->host->status().c_str();
}

std::uint64_t host_status_version(KeluHostHandle* host) {
  if (host == nullptr) return 0;
  return host->host->status_version();
}

std::uint64_t host_poll_status(KeluHostHandle* host, KeluHostLevels* levels) {
  if (host == nullptr) {
    // Zeroed even without a host, so the caller never reads levels it did not set.
    if (levels != nullptr) *levels = KeluHostLevels{0, 0};
    return 0;
  }
  // Polled once, so the two levels and the revision returned come from the same answer.
  const kelu_media::Host::Polled polled = host->host->poll_status();
  if (levels != nullptr) *levels = KeluHostLevels{polled.mic_volume, polled.remote_volume};
  return polled.revision;
}

std::int64_t host_phase(KeluHostHandle* host) {
  // A null handle reads as -1 here, where the other calls that return a number give 0.
  if (host == nullptr) return -1;
  return host->host->phase();
}

void host_mic(KeluHostHandle* host, bool on) {
  if (host != nullptr) host->host->set_microphone(on);
}

void host_camera(KeluHostHandle* host, bool on) {
  if (host != nullptr) host->host->set_camera(on);
}

std::int32_t host_select_camera(KeluHostHandle* host, const char* device) {
  if (host == nullptr) return 0;
  // A null device is passed on as empty text, not refused; the 1 or 0 is the devices' own verdict.
  // The microphone and speaker calls below do the same.
  return host->host->devices().select_camera(text_or_empty(device)) ? 1 : 0;
}

std::int32_t host_select_microphone(KeluHostHandle* host, const char* device) {
  if (host == nullptr) return 0;
  return host->host->devices().select_microphone(text_or_empty(device)) ? 1 : 0;
}

std::int32_t host_select_speaker(KeluHostHandle* host, const char* device) {
  if (host == nullptr) return 0;
  return host->host->devices().select_speaker(text_or_empty(device)) ? 1 : 0;
}

std::int32_t host_test_speaker(KeluHostHandle* host, const char* sound_file, std::uint32_t duration_ms) {
  if (host == nullptr) return 0;
  // The duration is a count of milliseconds: 1500 asks for one and a half seconds.
  return host->host->devices().test_speaker(text_or_empty(sound_file), std::chrono::milliseconds(duration_ms)) ? 1 : 0;
}

const char* host_screen_sources(KeluHostHandle* host) {
  return host == nullptr ? nullptr : host->host->screen_sources().c_str();
}

std::int32_t host_screen_thumbnail(KeluHostHandle* host, std::uint32_t index, std::uint8_t* buffer,
                                   std::uint32_t capacity, std::uint32_t* width, std::uint32_t* height) {
  if (host == nullptr) return 0;
  // The size pointers go through to the host, unlike in `host_copy_frame`, which fills them itself
  // from the returned copy.
  return host->host->screen_thumbnail(index, buffer, capacity, width, height);
}

std::int32_t host_start_screen(KeluHostHandle* host, std::uint32_t index) {
  if (host == nullptr) return 0;
  return host->host->start_screen(index) ? 1 : 0;
}

void host_stop_screen(KeluHostHandle* host) {
  if (host != nullptr) host->host->stop_screen();
}

void host_open_video(KeluHostHandle* host, const char* path) {
  if (host != nullptr) host->host->open_video(text_or_empty(path));
}

void host_load_web(KeluHostHandle* host, const char* text) {
  if (host != nullptr) host->host->load_web(text_or_empty(text));
}

void host_browser_action(KeluHostHandle* host, std::int32_t action) {
  if (host != nullptr) host->host->browser_action(action);
}

void host_player_action(KeluHostHandle* host, std::int32_t action) {
  if (host != nullptr) host->host->player_action(action);
}

const char* host_prompt(KeluHostHandle* host, std::int32_t kind, const char* initial) {
  if (host == nullptr) return nullptr;
  // As with the status text, the pointer leads into a string held elsewhere and must be copied to
  // be kept.
  return host->host->prompt(kind, text_or_empty(initial)).c_str();
}

void host_embed_check(KeluHostHandle* host, std::int32_t step) {
  if (host != nullptr) host->host->embed_check(step);
}

// The server of later rooms; the empty text keeps the current one.
void media_server(const char* address) {
  // Null is tested before the first character is read. A set address still gives way to a
  // non-empty `KELU_MEDIA_SERVER`, which is looked at first whenever the address is asked for.
  if (address == nullptr || *address == '\0') return;
  sdk::set_media_server(address);
}

}  // namespace

namespace kelu_media {

const HostCalls& host_calls() {
  // One constant table for the whole process, so the returned reference stays good until the
  // program ends and no call order is needed to get it. Designated initializers must follow the
  // order of the members in `HostCalls`, so a new call goes in the same place in both.
  static constexpr HostCalls calls{
      .create = host_create,
      .release = host_release,
      .join = host_join,
      .leave = host_leave,
      .update_map_key = host_update_map_key,
      .bounds = host_bounds,
      .scene = host_scene,
      .frame_mode = host_frame_mode,
      .copy_frame = host_copy_frame,
      .copy_screen = host_copy_screen,
      .send_preview = host_send_preview,
      .read_preview = host_read_preview,
      .read_departure = host_read_departure,
      .on_message = host_on_message,
      .status = host_status,
      .status_version = host_status_version,
      .poll_status = host_poll_status,
      .phase = host_phase,
      .mic = host_mic,
      .camera = host_camera,
      .select_camera = host_select_camera,
      .select_microphone = host_select_microphone,
      .select_speaker = host_select_speaker,
      .test_speaker = host_test_speaker,
      .open_video = host_open_video,
      .load_web = host_load_web,
      .browser_action = host_browser_action,
      .player_action = host_player_action,
      .prompt = host_prompt,
      .embed_check = host_embed_check,
      .screen_sources = host_screen_sources,
      .screen_thumbnail = host_screen_thumbnail,
      .start_screen = host_start_screen,
      .stop_screen = host_stop_screen,
      .media_server = media_server,
  };
  return calls;
}

}  // namespace kelu_media
