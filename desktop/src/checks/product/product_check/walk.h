// What the product check's phases share: the product window, its root and
// the application, and the two ways they touch the window (one update on
// the root, drawn frames between 50 ms waits).
#pragma once

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

#include "checks/harness/step.h"
#include "workspace/product/product_root.h"

namespace workspace::product::product_check {

inline constexpr std::chrono::milliseconds kPoll{50};

struct Walk {
  toolkit::AnyWindowHandle window;
  toolkit::Entity<ProductRoot> root;
  toolkit::App& app;
};

// `body(ProductRoot&, Context&)` in one update of the product window; a
// body answering a `Result` has it passed on, so a refusal and a gone
// window both end the check with their sentence.
template <class F>
auto on_root(Walk& walk, F&& body) {
  using R = std::invoke_result_t<F, ProductRoot&, ProductRoot::Context&>;
  auto done = checks::try_root_step(walk.app, walk.window, walk.root, std::forward<F>(body));
  if constexpr (requires { typename R::error_type; }) {
    if (!done) return R(quro_core::fail(done.error()));
    return std::move(*done);
  } else {
    return done;
  }
}

// `n` times: 50 ms, then the window drawn.
inline toolkit::Task<void> frames(Walk& walk, int n) {
  for (int pass = 0; pass < n; ++pass) {
    co_await walk.app.timer(kPoll);
    (void)checks::frame(walk.app, walk.window);
  }
}

// Up to `attempts` times: 50 ms, the window drawn, then `probe` on the root.
// True at its first true answer, false after the last false one; a refusal
// ends the wait with its sentence.
using RootProbe = std::function<quro_core::Result<bool>(ProductRoot&, ProductRoot::Context&)>;
inline toolkit::Task<quro_core::Result<bool>> poll_root(Walk& walk, int attempts, RootProbe probe) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    co_await walk.app.timer(kPoll);
    (void)checks::frame(walk.app, walk.window);
    quro_core::Result<bool> answer = on_root(walk, probe);
    if (!answer || *answer) co_return answer;
  }
  co_return false;
}

// A real press through the platform's event queue, 48 units inside the
// bottom-right corner of the window's content, without a drag.
[[nodiscard]] quro_core::Result<void> press_outside(Walk& walk);

}  // namespace workspace::product::product_check
