// Finding and loading the media engine, the calls that refuse without it,
// and the functions of kelu_host.h, kelu_media_server.h, recorder_kelu.h,
// probe.h and video_player.h that forward to it.
#include "native/media/engine.h"

#include <nlohmann/json.hpp>

#include "native/media/kelu_host.h"
#include "native/media/kelu_media_server.h"
#include "native/module.h"
#include "native/player/video_player.h"
#include "native/recording/probe.h"
#include "native/recording/recorder_kelu.h"

// Defined only where the engine's objects are linked in.
extern "C" const kelu_media::Engine* quro_media_engine() __attribute__((weak));

namespace kelu_media {

namespace {

// The engine's error, for the texts the refusing calls hand out.
std::string absent_reason() {
  // Asking again costs no second load, because engine() keeps its first result. The general text
  // is for a program whose engine did load but which calls the absent table directly through
  // absent_engine().
  auto loaded = engine();
  return loaded ? std::string(kEngineAbsentText) : loaded.error();
}

// The handle of the refusing calls: one stand-in for every host and every
// player, of which only the address is used.
char absent_object;
// The address is not null, so callers' null checks treat it as a real host, and nothing may read
// or write through it as a host. All hosts share it, which is why release has nothing to free.
KeluHostHandle* absent_host() { return reinterpret_cast<KeluHostHandle*>(&absent_object); }

const char* absent_host_status() {
  // Built on the first call and kept until the process ends, so the pointer stays valid for
  // callers. With a load error X the text is {"error":"X","phase":0,"status":"X"}. The replace
  // handler matters because the error may hold bytes that are not valid UTF-8, on which dump would
  // otherwise throw through a C function.
  static const std::string text =
      nlohmann::json{{"phase", 0}, {"status", absent_reason()}, {"error", absent_reason()}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.c_str();
}

const char* absent_screen_sources() {
  // Has no field for the error: a caller sees permission refused and an empty list. All its text
  // is fixed ASCII, so the plain dump is enough here.
  static const std::string text =
      nlohmann::json{{"permission", false}, {"sources", nlohmann::json::array()}}.dump();
  return text.c_str();
}

const char* absent_record_status() {
  // Every counter is present as zero and active is false, so a reader that expects these fields
  // finds them beside the error.
  static const std::string text = nlohmann::json{{"active", false}, {"lines", 0},       {"frames", 0},
                                                 {"appAudioMs", 0}, {"micAudioMs", 0}, {"error", absent_reason()}}
                                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.c_str();
}

const char* absent_probe() {
  // The answer holds the error alone, without any field describing a recording, and is the same
  // for every path.
  static const std::string text =
      nlohmann::json{{"error", absent_reason()}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.c_str();
}

const char* absent_video_status(void* player) {
  // A null player gets an empty string, not JSON, while the host's status returns a null pointer
  // for a null host. Callers of the two have to test differently.
  if (player == nullptr) return "";
  static const std::string text = nlohmann::json{{"ready", false},  {"playing", false}, {"muted", false},
                                                 {"volume", 0},     {"seeking", false}, {"position", 0},
                                                 {"duration", 0},   {"width", 0},       {"height", 0},
                                                 {"error", absent_reason()}}
                                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.c_str();
}

// Lambdas without captures turn into plain function pointers, so the table is a compile-time
// constant and ready before any dynamic initialisation runs. The designated names must keep the
// order of the structs in engine.h. A function added there needs an entry here too: one left out
// becomes a null pointer, and calling it would crash exactly when there is no engine.
constexpr Engine kAbsent{
    .host =
        {
            .create = [](void* view) { return view == nullptr ? nullptr : absent_host(); },
            .release = [](KeluHostHandle*) {},
            .join = [](KeluHostHandle*, std::uint32_t, const char*, const char*, const char*, const char*, bool, bool,
                       bool, bool) {},
            .leave = [](KeluHostHandle*) {},
            .update_map_key = [](KeluHostHandle*, const char*) { return std::int32_t{0}; },
            .bounds = [](KeluHostHandle*, std::int32_t, double, double, double, double) {},
            .scene = [](KeluHostHandle*, std::uint32_t) {},
            .frame_mode = [](KeluHostHandle*) {},
            .copy_frame = [](KeluHostHandle*, const char*, std::uint64_t, std::uint8_t*, std::uint32_t, std::uint32_t*,
                             std::uint32_t*, std::uint64_t*, std::uint32_t*) { return std::int32_t{0}; },
            .copy_screen = [](KeluHostHandle*, std::uint64_t, std::uint8_t*, std::uint32_t, std::uint32_t*,
                              std::uint32_t*, std::uint64_t*) { return std::int32_t{0}; },
            .send_preview = [](KeluHostHandle*, std::uint32_t, const std::uint8_t*, std::uint32_t) {
              return std::int32_t{0};
            },
            .read_preview = [](KeluHostHandle*, std::uint32_t, char*, std::uint32_t, std::uint8_t*, std::uint32_t) {
              // Zero is returned with the sender and payload buffers untouched, so a caller must
              // not read them after it.
              return std::uint32_t{0};
            },
            .read_departure = [](KeluHostHandle*, char*, std::uint32_t) { return std::uint32_t{0}; },
            .on_message = [](KeluHostHandle*, void (*)(void*), void*) {},
            .status = [](KeluHostHandle* host) { return host == nullptr ? nullptr : absent_host_status(); },
            .status_version = [](KeluHostHandle* host) { return std::uint64_t{host == nullptr ? 0u : 1u}; },
            .poll_status =
                [](KeluHostHandle* host, KeluHostLevels* levels) {
                  // The levels are zeroed even for a null host, so the caller does not go on
                  // showing old ones; a null levels pointer is allowed.
                  if (levels != nullptr) *levels = KeluHostLevels{0, 0};
                  // The version stays 1 for a real handle, matching status_version. A caller that
                  // starts from 0 sees one change, reads the status with its error once, and then
                  // sees no further change.
                  return std::uint64_t{host == nullptr ? 0u : 1u};
                },
            .phase = [](KeluHostHandle* host) { return std::int64_t{host == nullptr ? -1 : 0}; },
            .mic = [](KeluHostHandle*, bool) {},
            .camera = [](KeluHostHandle*, bool) {},
            .select_camera = [](KeluHostHandle*, const char*) { return std::int32_t{0}; },
            .select_microphone = [](KeluHostHandle*, const char*) { return std::int32_t{0}; },
            .select_speaker = [](KeluHostHandle*, const char*) { return std::int32_t{0}; },
            .test_speaker = [](KeluHostHandle*, const char*, std::uint32_t) { return std::int32_t{0}; },
            .open_video = [](KeluHostHandle*, const char*) {},
            .load_web = [](KeluHostHandle*, const char*) {},
            .browser_action = [](KeluHostHandle*, std::int32_t) {},
            .player_action = [](KeluHostHandle*, std::int32_t) {},
            .prompt = [](KeluHostHandle* host, std::int32_t, const char*) { return host == nullptr ? nullptr : ""; },
            .embed_check = [](KeluHostHandle*, std::int32_t) {},
            .screen_sources = [](KeluHostHandle* host) {
              // Null only for a null host; any other handle gets the fixed JSON.
              return host == nullptr ? nullptr : absent_screen_sources();
            },
            .screen_thumbnail = [](KeluHostHandle*, std::uint32_t, std::uint8_t*, std::uint32_t, std::uint32_t*,
                                   std::uint32_t*) { return std::int32_t{0}; },
            .start_screen = [](KeluHostHandle*, std::uint32_t) { return std::int32_t{0}; },
            .stop_screen = [](KeluHostHandle*) {},
            .media_server = [](const char*) {},
        },
    .recorder =
        {
            .start = [](void*, const char*, std::int32_t, double, double, double, double) { return std::int32_t{0}; },
            .area = [](double, double, double, double) {},
            .stop = [] {},
            .detach = []() -> void* { return nullptr; },
            .finish = [](void*) { return std::int32_t{1}; },
            .status = absent_record_status,
            .active = [] { return false; },
            .mic = [](const std::int16_t*, std::uint64_t, std::int32_t, std::int32_t) {},
            .clean_mic = [](bool) {},
            .app_sound = [](const float*, std::uint64_t, std::int32_t, std::int32_t) {},
            .page_sound = [](const float*, std::uint64_t, std::int32_t, std::int32_t) {},
            .call_sound = [](const std::int16_t*, std::uint64_t, std::int32_t, std::int32_t) {},
            .share = [](std::int32_t, std::uint32_t) {},
            .generated = [](const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t) {},
        },
    .probe =
        {
            .probe = [](const char*) { return absent_probe(); },
            .frame = [](const char*, std::uint64_t, std::uint8_t*, std::int32_t, std::uint32_t*, std::uint32_t*) {
              // No picture: the buffer, width and height are left as the caller passed them.
              return std::int64_t{0};
            },
            .read_frame = [](const std::string&, std::uint64_t,
                             std::chrono::milliseconds) -> quro_core::Result<native::RecordPicture> {
              // The error is made anew for each call because the result owns its text, unlike the
              // status functions, which hand out pointers to a kept string.
              return quro_core::fail(absent_reason());
            },
        },
    .video =
        {
            // A missing file stays what it is without the engine too.
            .create = [](const char* path, double) -> void* { return path == nullptr ? nullptr : &absent_object; },
            .release = [](void*) {},
            .action = [](void*, std::uint32_t, double) {},
            .status = absent_video_status,
            .frame = [](void*, std::uint8_t*, std::uint32_t, std::int32_t*, std::int32_t*) { return std::uint32_t{0}; },
        },
};

// Picks the table behind each forwarding function. The first star reaches the pointer in the
// expected value, the second the table itself. The local copy dies on return, but the reference
// stays good because it names the engine's own table or kAbsent, not the copy. Since engine()
// keeps its first answer, the choice is the same for the whole life of the process.
const Engine& calls() {
  auto loaded = engine();
  return loaded ? **loaded : kAbsent;
}

}  // namespace

const Engine& absent_engine() { return kAbsent; }

// Loads on every call and keeps nothing, so it has no effect on what engine() or the forwarding
// functions use. The cast cannot check the layout: a module must be built with the same Engine
// struct as its caller, so a change to the structs in engine.h means rebuilding both.
std::expected<const Engine*, std::string> load_engine(const std::filesystem::path& path) {
  auto table = kelu::load_module(path, "quro_media_engine", "媒体组件");
  if (!table) return std::unexpected(table.error());
  return static_cast<const Engine*>(*table);
}

std::expected<const Engine*, std::string> engine() {
  // Loaded once per process (the first of any threads that ask does it); a
  // failure is reported once and kept.
  static const std::expected<const Engine*, std::string> loaded = []() -> std::expected<const Engine*, std::string> {
    // The weak declaration makes the function's address null when no linked object defines it, so
    // the address is tested before the call. Calling it unconditionally would jump to null in a
    // program that relies on the module. A null table passed here stands for no linked engine, and
    // the module's name is what is left to go by.
    auto table = kelu::module_table(quro_media_engine != nullptr ? quro_media_engine() : nullptr, kEngineModuleName,
                                    "quro_media_engine", "媒体组件");
    if (!table) return std::unexpected(table.error());
    return static_cast<const Engine*>(*table);
  }();
  // Handed out by value: a pointer when loaded, or a copy of the kept error text.
  return loaded;
}

}  // namespace kelu_media

namespace native {

quro_core::Result<RecordPicture> read_recording_frame(const std::string& path, std::uint64_t ms,
                                                      std::chrono::milliseconds limit) {
  // Unlike the C functions below, this one passes C++ types (a string, a duration, a Result)
  // across the module's boundary, so both sides must agree on their layout as well.
  return kelu_media::calls().probe.read_frame(path, ms, limit);
}

}  // namespace native

using kelu_media::calls;

extern "C" {

// Often the call that loads the engine, in which case its thread waits for the load. A handle from
// here always returns to the table that made it, because the choice of table never changes; the
// shared handle therefore never reaches a real engine.
KeluHostHandle* kelu_host_create(void* view) { return calls().host.create(view); }
void kelu_host_release(KeluHostHandle* host) { calls().host.release(host); }
void kelu_host_join(KeluHostHandle* host, std::uint32_t sdk_app_id, const char* user_id, const char* user_sig,
                    const char* room, const char* private_map_key, bool synthetic, bool synthetic_screen,
                    bool microphone, bool camera) {
  // Arguments go through unchecked, null strings included; what they mean is up to the table.
  // Without an engine the join does nothing, and the caller learns why from the status.
  calls().host.join(host, sdk_app_id, user_id, user_sig, room, private_map_key, synthetic, synthetic_screen, microphone,
                    camera);
}
void kelu_host_leave(KeluHostHandle* host) { calls().host.leave(host); }
std::int32_t kelu_host_update_map_key(KeluHostHandle* host, const char* key) {
  return calls().host.update_map_key(host, key);
}
void kelu_host_bounds(KeluHostHandle* host, std::int32_t view_set, double x, double y, double width, double height) {
  calls().host.bounds(host, view_set, x, y, width, height);
}
void kelu_host_scene(KeluHostHandle* host, std::uint32_t scene) { calls().host.scene(host, scene); }
void kelu_host_frame_mode(KeluHostHandle* host) { calls().host.frame_mode(host); }
std::int32_t kelu_host_copy_frame(KeluHostHandle* host, const char* user_id, std::uint64_t since,
                                  std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* width,
                                  std::uint32_t* height, std::uint64_t* sequence, std::uint32_t* rotation) {
  // With no engine this returns 0 and writes none of the output parameters, as does
  // kelu_host_copy_screen.
  return calls().host.copy_frame(host, user_id, since, buffer, capacity, width, height, sequence, rotation);
}
std::int32_t kelu_host_copy_screen(KeluHostHandle* host, std::uint64_t since, std::uint8_t* buffer,
                                   std::uint32_t capacity, std::uint32_t* width, std::uint32_t* height,
                                   std::uint64_t* sequence) {
  return calls().host.copy_screen(host, since, buffer, capacity, width, height, sequence);
}
std::int32_t kelu_host_send_preview(KeluHostHandle* host, std::uint32_t command, const std::uint8_t* payload,
                                    std::uint32_t length) {
  return calls().host.send_preview(host, command, payload, length);
}
std::uint32_t kelu_host_read_preview(KeluHostHandle* host, std::uint32_t command, char* sender,
                                     std::uint32_t sender_capacity, std::uint8_t* payload,
                                     std::uint32_t payload_capacity) {
  return calls().host.read_preview(host, command, sender, sender_capacity, payload, payload_capacity);
}
std::uint32_t kelu_host_read_departure(KeluHostHandle* host, char* user, std::uint32_t capacity) {
  return calls().host.read_departure(host, user, capacity);
}
void kelu_host_on_message(KeluHostHandle* host, void (*arrived)(void* context), void* context) {
  // Without an engine the callback is not stored and never runs, so a caller that waits for it
  // alone would wait for ever.
  calls().host.on_message(host, arrived, context);
}
// Without an engine the text lives until the process ends and belongs to no caller, so it must not
// be freed.
const char* kelu_host_status(KeluHostHandle* host) { return calls().host.status(host); }
std::uint64_t kelu_host_status_version(KeluHostHandle* host) { return calls().host.status_version(host); }
std::uint64_t kelu_host_poll_status(KeluHostHandle* host, KeluHostLevels* levels) {
  return calls().host.poll_status(host, levels);
}
// Without an engine it gives -1 for a null host and 0 for any other, in step with the phase 0 in
// the status text.
std::int64_t kelu_host_phase(KeluHostHandle* host) { return calls().host.phase(host); }
void kelu_host_mic(KeluHostHandle* host, bool on) { calls().host.mic(host, on); }
void kelu_host_camera(KeluHostHandle* host, bool on) { calls().host.camera(host, on); }
std::int32_t kelu_host_select_camera(KeluHostHandle* host, const char* device) {
  return calls().host.select_camera(host, device);
}
std::int32_t kelu_host_select_microphone(KeluHostHandle* host, const char* device) {
  return calls().host.select_microphone(host, device);
}
std::int32_t kelu_host_select_speaker(KeluHostHandle* host, const char* device) {
  return calls().host.select_speaker(host, device);
}
std::int32_t kelu_host_test_speaker(KeluHostHandle* host, const char* sound_file, std::uint32_t duration_ms) {
  return calls().host.test_speaker(host, sound_file, duration_ms);
}
void kelu_host_open_video(KeluHostHandle* host, const char* path) { calls().host.open_video(host, path); }
void kelu_host_load_web(KeluHostHandle* host, const char* text) { calls().host.load_web(host, text); }
void kelu_host_browser_action(KeluHostHandle* host, std::int32_t action) { calls().host.browser_action(host, action); }
void kelu_host_player_action(KeluHostHandle* host, std::int32_t action) { calls().host.player_action(host, action); }
const char* kelu_host_prompt(KeluHostHandle* host, std::int32_t kind, const char* initial) {
  // Without an engine the answer is an empty string for a real handle and null only for a null
  // host.
  return calls().host.prompt(host, kind, initial);
}
void kelu_host_embed_check(KeluHostHandle* host, std::int32_t step) { calls().host.embed_check(host, step); }
const char* kelu_host_screen_sources(KeluHostHandle* host) { return calls().host.screen_sources(host); }
std::int32_t kelu_host_screen_thumbnail(KeluHostHandle* host, std::uint32_t index, std::uint8_t* buffer,
                                        std::uint32_t capacity, std::uint32_t* width, std::uint32_t* height) {
  return calls().host.screen_thumbnail(host, index, buffer, capacity, width, height);
}
std::int32_t kelu_host_start_screen(KeluHostHandle* host, std::uint32_t index) {
  return calls().host.start_screen(host, index);
}
void kelu_host_stop_screen(KeluHostHandle* host) { calls().host.stop_screen(host); }

// Takes no host, so it can be called before one exists; it too loads the engine if it is the first
// call.
void kelu_media_server(const char* address) { calls().host.media_server(address); }

std::int32_t kelu_record_start(void* view, const char* path, std::int32_t lines, double x, double y, double width,
                               double height) {
  return calls().recorder.start(view, path, lines, x, y, width, height);
}
void kelu_record_area(double x, double y, double width, double height) { calls().recorder.area(x, y, width, height); }
void kelu_record_stop(void) { calls().recorder.stop(); }
void* kelu_record_detach(void) { return calls().recorder.detach(); }
// Without an engine, kelu_record_detach gives null and this accepts it and returns 1, so stopping
// and finishing in a row runs through without a special case.
std::int32_t kelu_record_finish(void* detached) { return calls().recorder.finish(detached); }
const char* kelu_record_status(void) { return calls().recorder.status(); }
// Even this question loads the engine when it comes first; without one the answer is false.
bool kelu_recorder_active(void) { return calls().recorder.active(); }
void kelu_recorder_mic(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  // Runs for every microphone chunk on the capture's delivery queue. After the first load each
  // call only fetches the kept result, but that includes a copy of the error text when the load
  // failed.
  calls().recorder.mic(samples, frames, rate, channels);
}
void kelu_recorder_clean_mic(bool clean) { calls().recorder.clean_mic(clean); }
void kelu_recorder_app_sound(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  calls().recorder.app_sound(samples, frames, rate, channels);
}
void kelu_recorder_page_sound(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  calls().recorder.page_sound(samples, frames, rate, channels);
}
void kelu_recorder_call_sound(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate,
                              std::int32_t channels) {
  calls().recorder.call_sound(samples, frames, rate, channels);
}
void kelu_recorder_share(std::int32_t kind, std::uint32_t id) { calls().recorder.share(kind, id); }
void kelu_recorder_generated(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride) {
  calls().recorder.generated(bgra, width, height, stride);
}

// The text is JSON; without an engine it carries only the error field, so look for that field
// before reading others.
const char* kelu_record_probe(const char* path) { return calls().probe.probe(path); }
std::int64_t kelu_record_frame(const char* path, std::uint64_t ms, std::uint8_t* buffer, std::int32_t capacity,
                               std::uint32_t* width, std::uint32_t* height) {
  return calls().probe.frame(path, ms, buffer, capacity, width, height);
}

// A null path gives null with or without an engine. Any other path gives a handle even when no
// engine loaded, so the caller holds a player whose status can show the error.
void* kelu_video_create(const char* path, double start_seconds) { return calls().video.create(path, start_seconds); }
void kelu_video_release(void* player) { calls().video.release(player); }
void kelu_video_action(void* player, std::uint32_t action, double value) {
  calls().video.action(player, action, value);
}
const char* kelu_video_status(void* player) { return calls().video.status(player); }
std::uint32_t kelu_video_frame(void* player, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width,
                               std::int32_t* height) {
  // Without an engine this returns 0 and leaves the buffer and both sizes as they were.
  return calls().video.frame(player, buffer, capacity, width, height);
}

}
