// The media engine: everything that calls GStreamer, the sound server or the
// audio processing library (the media host, the devices, recording and its
// probe, the board's video player, the media lab), behind one table of
// functions. Those libraries bring some forty shared libraries whose loading
// and symbol binding would otherwise come before the first window; the
// program loads the engine, a module beside its executable, on the first
// call of a function of kelu_host.h, kelu_media_server.h, recorder_kelu.h,
// probe.h or video_player.h, which forward to it. Programs that link the
// engine's objects themselves (tests, benchmarks) use those instead.
//
// A missing or unfit module is logged once; the calls then refuse as each
// header says they refuse, with the module's error text where the status
// has room for one (never a crash).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "kit/result.h"

extern "C" {
typedef struct KeluHostHandle KeluHostHandle;
typedef struct KeluHostLevels KeluHostLevels;
}

namespace native {
struct RecordPicture;
}

namespace kelu_media {

// kelu_host.h, with the same contracts.
struct HostCalls {
  KeluHostHandle* (*create)(void* view);
  void (*release)(KeluHostHandle* host);
  void (*join)(KeluHostHandle* host, std::uint32_t sdk_app_id, const char* user_id, const char* user_sig,
               const char* room, const char* private_map_key, bool synthetic, bool synthetic_screen, bool microphone,
               bool camera);
  void (*leave)(KeluHostHandle* host);
  std::int32_t (*update_map_key)(KeluHostHandle* host, const char* key);
  void (*bounds)(KeluHostHandle* host, std::int32_t view_set, double x, double y, double width, double height);
  void (*scene)(KeluHostHandle* host, std::uint32_t scene);
  void (*frame_mode)(KeluHostHandle* host);
  std::int32_t (*copy_frame)(KeluHostHandle* host, const char* user_id, std::uint64_t since, std::uint8_t* buffer,
                             std::uint32_t capacity, std::uint32_t* width, std::uint32_t* height,
                             std::uint64_t* sequence, std::uint32_t* rotation);
  std::int32_t (*copy_screen)(KeluHostHandle* host, std::uint64_t since, std::uint8_t* buffer, std::uint32_t capacity,
                              std::uint32_t* width, std::uint32_t* height, std::uint64_t* sequence);
  std::int32_t (*send_preview)(KeluHostHandle* host, std::uint32_t command, const std::uint8_t* payload,
                               std::uint32_t length);
  std::uint32_t (*read_preview)(KeluHostHandle* host, std::uint32_t command, char* sender,
                                std::uint32_t sender_capacity, std::uint8_t* payload, std::uint32_t payload_capacity);
  std::uint32_t (*read_departure)(KeluHostHandle* host, char* user, std::uint32_t capacity);
  void (*on_message)(KeluHostHandle* host, void (*arrived)(void* context), void* context);
  const char* (*status)(KeluHostHandle* host);
  std::uint64_t (*status_version)(KeluHostHandle* host);
  std::uint64_t (*poll_status)(KeluHostHandle* host, KeluHostLevels* levels);
  std::int64_t (*phase)(KeluHostHandle* host);
  void (*mic)(KeluHostHandle* host, bool on);
  void (*camera)(KeluHostHandle* host, bool on);
  std::int32_t (*select_camera)(KeluHostHandle* host, const char* device);
  std::int32_t (*select_microphone)(KeluHostHandle* host, const char* device);
  std::int32_t (*select_speaker)(KeluHostHandle* host, const char* device);
  std::int32_t (*test_speaker)(KeluHostHandle* host, const char* sound_file, std::uint32_t duration_ms);
  void (*open_video)(KeluHostHandle* host, const char* path);
  void (*load_web)(KeluHostHandle* host, const char* text);
  void (*browser_action)(KeluHostHandle* host, std::int32_t action);
  void (*player_action)(KeluHostHandle* host, std::int32_t action);
  const char* (*prompt)(KeluHostHandle* host, std::int32_t kind, const char* initial);
  void (*embed_check)(KeluHostHandle* host, std::int32_t step);
  const char* (*screen_sources)(KeluHostHandle* host);
  std::int32_t (*screen_thumbnail)(KeluHostHandle* host, std::uint32_t index, std::uint8_t* buffer,
                                   std::uint32_t capacity, std::uint32_t* width, std::uint32_t* height);
  std::int32_t (*start_screen)(KeluHostHandle* host, std::uint32_t index);
  void (*stop_screen)(KeluHostHandle* host);
  // kelu_media_server.h
  void (*media_server)(const char* address);
};

// recorder_kelu.h, with the same contracts.
struct RecorderCalls {
  std::int32_t (*start)(void* view, const char* path, std::int32_t lines, double x, double y, double width,
                        double height);
  void (*area)(double x, double y, double width, double height);
  void (*stop)();
  void* (*detach)();
  std::int32_t (*finish)(void* detached);
  const char* (*status)();
  bool (*active)();
  void (*mic)(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels);
  void (*clean_mic)(bool clean);
  void (*app_sound)(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels);
  void (*page_sound)(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels);
  void (*call_sound)(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels);
  void (*share)(std::int32_t kind, std::uint32_t id);
  void (*generated)(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride);
};

// probe.h, with the same contracts.
struct ProbeCalls {
  const char* (*probe)(const char* path);
  std::int64_t (*frame)(const char* path, std::uint64_t ms, std::uint8_t* buffer, std::int32_t capacity,
                        std::uint32_t* width, std::uint32_t* height);
  quro_core::Result<native::RecordPicture> (*read_frame)(const std::string& path, std::uint64_t ms,
                                                         std::chrono::milliseconds limit);
};

// video_player.h's C functions, with the same contracts.
struct VideoCalls {
  void* (*create)(const char* path, double start_seconds);
  void (*release)(void* player);
  void (*action)(void* player, std::uint32_t action, double value);
  const char* (*status)(void* player);
  std::uint32_t (*frame)(void* player, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width,
                         std::int32_t* height);
};

struct Engine {
  HostCalls host;
  RecorderCalls recorder;
  ProbeCalls probe;
  VideoCalls video;
};

// The file name of the engine module beside the executable.
inline constexpr const char* kEngineModuleName = "quroclass-media.so";
// What the calls of an engine that could not be loaded say where no error
// of the load is at hand.
inline constexpr const char* kEngineAbsentText = "媒体组件不可用";

// The engine: the one linked into this program, else the module loaded on
// the first call (from any thread). A missing or broken module is an error
// in Simplified Chinese (logged once) and stays one.
[[nodiscard]] std::expected<const Engine*, std::string> engine();

// Loads an engine module from `path` (what `engine` does with the module
// beside the executable).
[[nodiscard]] std::expected<const Engine*, std::string> load_engine(const std::filesystem::path& path);

// What the forwarding functions call when there is no engine: every call
// refuses, as its header says a call refuses, and the texts it hands out
// (statuses, the probe's answer) carry the engine's error.
const Engine& absent_engine();

// The engine's parts, filled by the sources of each.
const HostCalls& host_calls();
const RecorderCalls& recorder_calls();
const ProbeCalls& probe_calls();
const VideoCalls& video_calls();

}  // namespace kelu_media

// The engine's entry, defined by its objects; weak where it is called, so
// that a program without them links and loads the module instead.
extern "C" const kelu_media::Engine* quro_media_engine();
