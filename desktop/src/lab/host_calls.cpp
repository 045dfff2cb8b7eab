/*
 * Connects the lab's table of host calls to the real native host. `create_host` pairs the table
 * with a new `native::Host`, and each entry turns the untyped pointer back into that host, then
 * calls a method of it or passes its handle to a `kelu_host_` function.
 */
#include "lab/host_calls.h"

#include "native/media/kelu_host.h"
#include "transport/native_host.h"

namespace lab {

namespace {

// The cast is unchecked: `kSystem` may only be paired with a pointer to a `native::Host`, as
// `create_host` does.
native::Host& real(void* host) { return *static_cast<native::Host*>(host); }

// Entries are matched to the fields of `HostCalls` by position. Neighbours such as `mic` and
// `camera` have the same type, so swapping them would still compile.
constexpr HostCalls kSystem{
    [](void* host) { return real(host).status(); },
    [](void* host, const quro_core::rtc_auth::Credentials& credentials, std::string_view room, bool synthetic_video,
       bool synthetic_screen, bool microphone, bool camera) {
      real(host).join(credentials, room, synthetic_video, synthetic_screen, microphone, camera);
    },
    [](void* host, std::string_view device) { return real(host).select_microphone(device); },
    [](void* host, std::string_view path) { real(host).open_video(path); },
    [](void* host, std::string_view text) { real(host).load_web(text); },
    [](void* host, std::int32_t kind, std::string_view initial) { return real(host).prompt(kind, initial); },
    [](void* host, std::int32_t kind, double x, double y, double width, double height) {
      kelu_host_bounds(real(host).handle(), kind, x, y, width, height);
    },
    [](void* host, std::uint32_t scene) { kelu_host_scene(real(host).handle(), scene); },
    [](void* host, bool on) { kelu_host_mic(real(host).handle(), on); },
    [](void* host, bool on) { kelu_host_camera(real(host).handle(), on); },
    [](void* host) { kelu_host_leave(real(host).handle()); },
    [](void* host, std::int32_t action) { kelu_host_player_action(real(host).handle(), action); },
    [](void* host, std::int32_t action) { kelu_host_browser_action(real(host).handle(), action); },
    [](void* host, std::int32_t step) { kelu_host_embed_check(real(host).handle(), step); },
};

}  // namespace

Host create_host(toolkit::Window& window) { return Host{&kSystem, native::Host::create(window)}; }

}  // namespace lab
