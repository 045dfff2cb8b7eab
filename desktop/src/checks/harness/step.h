// Window steps of the built-in checks: a check reads and changes the
// program only inside one update of a window, and lets what it changed reach
// the screen (a frame) before it tests or photographs it.
#pragma once

#include <type_traits>
#include <utility>

#include "checks/harness/stop.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::checks {

// `body(Window&, App&)` in one update of `window`; "window not found" when
// the window is gone.
template <class F>
auto try_step(toolkit::App& app, toolkit::AnyWindowHandle window, F&& body) {
  return window.update(app, std::forward<F>(body));
}

// `try_step`, stopping the check when the window is gone.
template <class F>
auto step(toolkit::App& app, toolkit::AnyWindowHandle window, F&& body) {
  auto done = try_step(app, window, std::forward<F>(body));
  if (!done) stop(done.error());
  if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
    return;
  } else {
    return std::move(*done);
  }
}

// `body(V&, Context<V>&)` on `root` inside one update of `window`.
template <class V, class F>
auto try_root_step(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<V>& root, F&& body) {
  using R = std::invoke_result_t<F, V&, toolkit::Context<V>&>;
  return try_step(app, window, [&](toolkit::Window&, toolkit::App& inner) -> R {
    if constexpr (std::is_void_v<R>) {
      (void)root.update(inner, body);
    } else {
      return root.update(inner, body);
    }
  });
}
template <class V, class F>
auto root_step(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<V>& root, F&& body) {
  auto done = try_root_step(app, window, root, std::forward<F>(body));
  if (!done) stop(done.error());
  if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
    return;
  } else {
    return std::move(*done);
  }
}

// The window laid out and painted at once (a refresh, then a draw), not at
// the next frame; false when it is gone.
bool frame(toolkit::App& app, toolkit::AnyWindowHandle window);

}  // namespace workspace::checks
