// The window functions over toolkit windows.
#include <cstdint>

#include "native/kelu.h"
#include "toolkit/window.h"

namespace {

toolkit::Window* window_of(void* view) { return static_cast<toolkit::Window*>(view); }

// Runs `work` on the window later, if it still exists then.
template <class F>
void post_to_window(void* view, F work) {
  toolkit::Window* window = window_of(view);
  if (window == nullptr || window->removed()) return;
  const std::uint64_t id = window->id();
  window->app().post([id, work = std::move(work)](toolkit::App& app) mutable {
    toolkit::Window* found = app.window(id);
    if (found != nullptr && !found->removed()) work(*found, app);
  });
}

}  // namespace

extern "C" {

void kelu_web_ground(void* view, std::uint32_t color) {
  toolkit::Window* window = window_of(view);
  if (window == nullptr) return;
  const toolkit::Rgba ground = toolkit::rgb(color);
  if (window->background() != ground) window->set_background(ground);
}

void kelu_window_show(void* view) {
  post_to_window(view, [](toolkit::Window& window, toolkit::App& app) {
    window.show();
    app.activate();
    window.activate();
  });
}

void kelu_window_hide(void* view) {
  post_to_window(view, [](toolkit::Window& window, toolkit::App&) { window.hide(); });
}

void kelu_window_close(void* view) {
  post_to_window(view, [](toolkit::Window& window, toolkit::App&) { window.request_close(); });
}

std::int32_t kelu_window_visible(void* view) {
  toolkit::Window* window = window_of(view);
  return window != nullptr && !window->removed() && window->visible() ? 1 : 0;
}

}
