// The quick-class check in a real GTK window, for the test under an Xvfb of
// its own: the product window in check mode, signed in as the development
// teacher of the demo service named by KELU_CLASSROOM_URL, runs the check
// with KELU_UI_SHOT_DIR set by the test; then each picture is read back:
// it must have the window's size, and the guest form's picture must be
// white at the middle of the window (the centre of the dialog's card).
// Prints the check's marker and "QUICK_STAGE_OK", or a line that begins
// "QUICK_STAGE_FAILED", and exits 0 or 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checks/product/quick_smoke.h"
#include "toolkit/raster.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"

using namespace std::chrono_literals;
using workspace::product::ProductRoot;

namespace {

std::string stage_failure;

toolkit::Task<void> run_stage(toolkit::WindowHandle<ProductRoot> window, toolkit::App& app) {
  auto entity = *window.root(app);
  auto update = [&](auto step) {
    (void)window.update(app, [&](ProductRoot& root, toolkit::Window&, ProductRoot::Context& cx) { step(root, cx); });
  };
  auto settled = [&](auto condition) -> toolkit::Task<bool> {
    for (int tries = 0; tries < 600; ++tries) {
      co_await app.timer(50ms);
      bool met = false;
      update([&](ProductRoot& root, ProductRoot::Context&) { met = !root.busy && condition(root); });
      if (met) co_return true;
    }
    co_return false;
  };
  update([](ProductRoot& root, ProductRoot::Context& cx) { root.connect(cx); });
  auto connected = settled([](ProductRoot& root) { return root.client.has_value(); });
  if (!co_await std::move(connected)) {
    stage_failure = "no connection";
    app.quit();
    co_return;
  }
  update([](ProductRoot& root, ProductRoot::Context& cx) { root.login(std::string("teacher"), cx); });
  auto signed_in = settled([](ProductRoot& root) { return root.catalog && root.catalog->tenant; });
  if (!co_await std::move(signed_in)) {
    stage_failure = "no signed-in teacher with a studio";
    app.quit();
    co_return;
  }
  auto task = workspace::product::quick::smoke(toolkit::AnyWindowHandle(window.id()), entity, app);
  auto result = co_await std::move(task);
  if (!result) {
    stage_failure = result.error();
    app.quit();
    co_return;
  }
  toolkit::Window* shown = app.window(window.id());
  if (shown == nullptr) {
    stage_failure = "the window is gone";
    app.quit();
    co_return;
  }
  const int width = static_cast<int>(shown->viewport_size().width * shown->scale_factor());
  const int height = static_cast<int>(shown->viewport_size().height * shown->scale_factor());
  const std::string folder = std::getenv("KELU_UI_SHOT_DIR");
  for (const char* name : {"quick-class-teacher", "quick-join-account", "quick-join-name", "quick-join-ended"}) {
    std::ifstream file(folder + "/" + name + ".png", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    auto picture = toolkit::decode_png(bytes);
    if (!picture) {
      stage_failure = std::string(name) + ": " + picture.error();
      break;
    }
    if (picture->width != width || picture->height != height) {
      stage_failure = std::string(name) + " is " + std::to_string(picture->width) + "x" + std::to_string(picture->height) +
                      ", the window " + std::to_string(width) + "x" + std::to_string(height);
      break;
    }
    if (std::string_view(name) == "quick-join-name") {
      const toolkit::Rgba centre = picture->pixel(width / 2, height / 2);
      if ((centre.to_rgba32() >> 8) != 0xFFFFFF) {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(centre.to_rgba32() >> 8));
        stage_failure = std::string("the card's centre is ") + text;
      }
    }
  }
  app.quit();
}

}  // namespace

int main() {
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "QUICK_STAGE_FAILED %s\n", platform.error().c_str());
    return 1;
  }
  toolkit::AppOptions options;
  options.assets = std::make_shared<workspace::assets::UiAssets>();
  auto app = toolkit::App::create(std::move(*platform), options);
  app->run([&](toolkit::App& cx) {
    workspace::bind_keys(cx);
    toolkit::WindowOptions window_options;
    window_options.title = "QuroClass · 库罗中文";
    window_options.size = {1300, 900};
    auto window = cx.open_window<ProductRoot>(window_options, [](toolkit::Window&, toolkit::App& inner) {
      return workspace::product::make_product_root(workspace::product::Startup{{"quroclass", "--product-ui-smoke"}}, inner);
    });
    if (!window) {
      stage_failure = "no window: " + window.error();
      cx.quit();
      return;
    }
    cx.spawn([handle = *window](toolkit::App& inner) { return run_stage(handle, inner); }).detach();
  });
  if (!stage_failure.empty()) {
    std::fprintf(stderr, "QUICK_STAGE_FAILED %s\n", stage_failure.c_str());
    return 1;
  }
  std::fprintf(stderr, "QUICK_STAGE_OK\n");
  return 0;
}
