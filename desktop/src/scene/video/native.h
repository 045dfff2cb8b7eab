// The native video player as the board calls it: one table of the
// `kelu_video_` functions. The board and the previews use the system's
// table; headless tests hand a scripted one of their own.
#pragma once

#include <cstdint>

namespace scene::video {

struct Native {
  // A player for the file, or null when there is none; opens asynchronously
  // and seeks once to `start` seconds when it becomes ready.
  void* (*create)(const char* path, double start);
  void (*release)(void* handle);
  // Codes 0 pause, 1 play, 2 seek, 3 mute, 4 volume; ignored until ready.
  void (*action)(void* handle, std::uint32_t code, double value);
  // JSON owned by the player until the next call.
  const char* (*status)(void* handle);
  // Bytes written into `buffer` (width × height × 4), or 0 without a new frame.
  std::uint32_t (*frame)(void* handle, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width,
                         std::int32_t* height);
};

// The GStreamer player of the platform layer.
const Native& system_native();

}  // namespace scene::video
