// Waiting, on an app's own loop, for a window the program just opened to be
// drawn: probes and benchmarks act on a window only once it shows.
#pragma once

#include <chrono>

#include "toolkit/toolkit.h"

namespace drawn_window {

enum class Drawn {
  Once,     // a first frame was drawn
  Settled,  // and nothing of the window is left to draw
};

// Polls every 10 ms for at most `limit`; the window once drawn as `how`
// says, else null. A window not (or no longer) there is waited for too.
inline toolkit::Task<toolkit::Window*> wait(toolkit::App& app, toolkit::AnyWindowHandle handle, Drawn how = Drawn::Once,
                                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(10)) {
    toolkit::Window* window = app.window(handle.id());
    if (window != nullptr && window->frame_count() >= 1 && (how == Drawn::Once || !window->dirty())) co_return window;
    co_await app.timer(std::chrono::milliseconds(10));
  }
  co_return nullptr;
}

}  // namespace drawn_window
