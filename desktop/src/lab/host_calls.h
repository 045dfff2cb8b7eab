// The native media host as the lab calls it: one table of calls over the
// host (native::Host and the `kelu_host_` functions), and the lab's counted
// handle of one host with that table. The lab window uses the system's
// table; headless tests hand a scripted one of their own. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rtc_auth.h"

namespace toolkit {
class Window;
}

namespace lab {

struct HostCalls {
  // The snapshot as JSON; null when the host's text is empty or no JSON.
  nlohmann::json (*status)(void* host);
  void (*join)(void* host, const quro_core::rtc_auth::Credentials& credentials, std::string_view room,
               bool synthetic_video, bool synthetic_screen, bool microphone, bool camera);
  bool (*select_microphone)(void* host, std::string_view device);
  void (*open_video)(void* host, std::string_view path);
  void (*load_web)(void* host, std::string_view text);
  // Kind 0 a room name, 1 a web address; the answer, empty when cancelled.
  std::string (*prompt)(void* host, std::int32_t kind, std::string_view initial);
  // Kind 0 the call pictures, 1 the player and the web page; window points.
  void (*bounds)(void* host, std::int32_t kind, double x, double y, double width, double height);
  void (*scene)(void* host, std::uint32_t scene);
  void (*mic)(void* host, bool on);
  void (*camera)(void* host, bool on);
  void (*leave)(void* host);
  // 0 play or pause, 1 seek to 0 s, anything else to 5 s.
  void (*player_action)(void* host, std::int32_t action);
  // 0 reload, 1 back, anything else forward.
  void (*browser_action)(void* host, std::int32_t action);
  void (*embed_check)(void* host, std::int32_t step);
};

// One counted reference to a host and the calls that reach it; copies share
// the host, which goes when the last copy does.
struct Host {
  const HostCalls* calls = nullptr;
  std::shared_ptr<void> host;

  nlohmann::json status() const { return calls->status(host.get()); }
  void join(const quro_core::rtc_auth::Credentials& credentials, std::string_view room, bool synthetic_video,
            bool synthetic_screen, bool microphone, bool camera) const {
    calls->join(host.get(), credentials, room, synthetic_video, synthetic_screen, microphone, camera);
  }
  bool select_microphone(std::string_view device) const { return calls->select_microphone(host.get(), device); }
  void open_video(std::string_view path) const { calls->open_video(host.get(), path); }
  void load_web(std::string_view text) const { calls->load_web(host.get(), text); }
  std::string prompt(std::int32_t kind, std::string_view initial) const {
    return calls->prompt(host.get(), kind, initial);
  }
  void bounds(std::int32_t kind, double x, double y, double width, double height) const {
    calls->bounds(host.get(), kind, x, y, width, height);
  }
  void scene(std::uint32_t scene) const { calls->scene(host.get(), scene); }
  void mic(bool on) const { calls->mic(host.get(), on); }
  void camera(bool on) const { calls->camera(host.get(), on); }
  void leave() const { calls->leave(host.get()); }
  void player_action(std::int32_t action) const { calls->player_action(host.get(), action); }
  void browser_action(std::int32_t action) const { calls->browser_action(host.get(), action); }
  void embed_check(std::int32_t step) const { calls->embed_check(host.get(), step); }
};

// A native host over the lab window, with the system's calls.
Host create_host(toolkit::Window& window);

}  // namespace lab
