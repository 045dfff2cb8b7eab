// A headless 1300 × 900 product window, started as the program would be with
// `arguments`: what the product benchmarks drive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kit/clock.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"

struct ProductWindow {
  using ProductRoot = workspace::product::ProductRoot;

  // On `clock` when given, else on the system clock.
  explicit ProductWindow(std::vector<std::string> arguments, quro_core::kit::Clock* clock = nullptr) {
    toolkit::AppOptions options;
    options.background_threads = 2;
    options.clock = clock;
    options.assets = std::make_shared<workspace::assets::UiAssets>();
    app = toolkit::App::create(toolkit::headless_platform(), options);
    workspace::bind_keys(*app);
    toolkit::WindowOptions window_options;
    window_options.size = {1300, 900};
    auto opened = app->open_window<ProductRoot>(window_options, [&](toolkit::Window&, toolkit::App& cx) {
      return workspace::product::make_product_root(workspace::product::Startup{arguments}, cx);
    });
    window = *opened;
    app->run_until_idle();
  }

  // Runs `f` on the root, given (root, cx) or (root, window, cx), then the
  // app until idle.
  template <class F>
  void update(F f) {
    (void)window.update(*app, [&](ProductRoot& root, toolkit::Window& shown, ProductRoot::Context& cx) {
      if constexpr (std::is_invocable_v<F&, ProductRoot&, toolkit::Window&, ProductRoot::Context&>) {
        f(root, shown, cx);
      } else {
        f(root, cx);
      }
    });
    app->run_until_idle();
  }

  const ProductRoot& root() { return window.root(*app)->read(*app); }

  void draw() {
    toolkit::Window* shown = app->window(window.id());
    shown->refresh();
    shown->draw();
  }

  // Runs the app until `done`, letting background work land; false when it
  // never was.
  bool spin(const std::function<bool()>& done) {
    for (int round = 0; round < 20000; ++round) {
      app->run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  std::unique_ptr<toolkit::App> app;
  toolkit::WindowHandle<ProductRoot> window;
};
