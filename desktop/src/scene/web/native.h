// The native web objects as the board and the previews call them: one
// table of the `kelu_web_` functions. Everything uses the system's table;
// headless tests hand a scripted one of their own.
#pragma once

#include <cstdint>

namespace scene::web {

struct Native {
  // kind: 0 page, 1 courseware address, 2 package, 3 package with check
  // hooks; on_stage 1 puts the page beneath the interface.
  void* (*create)(void* view, const char* address, const char* fixture_html, const char* package_root, std::int32_t kind,
                  std::int32_t on_stage, double page_height);
  void* (*site)(void* view, const char* address, const char* context);
  void (*release)(void* handle);
  // mode 0 hidden, 1 shown, 3 shown and taking the mouse; window points.
  void (*place)(void* handle, std::uint32_t mode, double x, double y, double width, double height, double clip_x,
                double clip_y, double clip_width, double clip_height);
  void (*mask)(void* handle, const float* values, std::int32_t count);
  void (*action)(void* handle, std::uint32_t code);
  void (*open)(void* handle, const char* target);
  void (*call)(void* handle, const char* json);
  const char* (*poll)(void* handle);
  const char* (*status)(void* handle);
  std::int32_t (*frame)(void* handle, std::uint8_t* buffer, std::uint32_t capacity);
  // Runs the numbered click test of a package made with check hooks.
  void (*check)(void* handle, std::uint32_t index);
};

// The WebKitGTK objects of the platform layer.
const Native& system_native();

}  // namespace scene::web
