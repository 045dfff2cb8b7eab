// The product window headless on virtual time against a local test service
// of the test's own, with every per-user folder under a temporary home:
// the fixture the product window's tests (start-up, sign-in, quick classes)
// grow from.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "headless_support.h"
#include "links.h"
#include "scene/board/board_natives.h"
#include "testkit/environment.h"
#include "testkit/test_service.h"
#include "workspace/assets.h"
#include "workspace/bind_keys.h"
#include "workspace/product/product_root.h"

namespace desktop_testing {

class ProductWindowTest : public ::testing::Test {
 protected:
  using ProductRoot = workspace::product::ProductRoot;

  explicit ProductWindowTest(std::vector<std::string> service_arguments = {})
      : service_(std::move(service_arguments)) {}

  void SetUp() override {
    env_.set("HOME", home_.path().string());
    env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
    env_.set("XDG_STATE_HOME", (home_.path() / "state").string());
    env_.set("XDG_CACHE_HOME", (home_.path() / "cache").string());
    env_.set("KELU_LOG_DIR", (home_.path() / "logs").string());
    env_.set("KELU_RECORDING_DIR", (home_.path() / "recordings").string());
    env_.set("KELU_CLASSROOM_URL", service_.url());
    // A link left by an earlier test of this process must not reach this window.
    (void)links::take();
    workspace::bind_keys(*app_);
  }

  void open(std::vector<std::string> arguments = {"quroclass"}, toolkit::Size size = {1300, 900}) {
    toolkit::WindowOptions options;
    options.title = "QuroClass";
    options.size = size;
    auto window = app_->open_window<ProductRoot>(options, [&](toolkit::Window&, toolkit::App& cx) {
      return workspace::product::make_product_root(workspace::product::Startup{arguments}, cx);
    });
    ASSERT_TRUE(window.has_value());
    window_ = *window;
    // Site pages make scripted web objects: a headless window has no
    // native one.
    board_testing::fake_natives() = {};
    (void)window_.update(*app_, [](ProductRoot& view, toolkit::Window&, ProductRoot::Context&) {
      view.web_native = &board_testing::fake_web_native();
    });
    app_->run_until_idle();
  }

  ProductRoot& root() { return const_cast<ProductRoot&>(window_.root(*app_)->read(*app_)); }
  // `f` takes the view and its context, and the window too where it needs it.
  template <class F>
  void with_root(F f) {
    (void)window_.update(*app_, [&](ProductRoot& view, toolkit::Window& window, ProductRoot::Context& cx) {
      if constexpr (std::is_invocable_v<F&, ProductRoot&, toolkit::Window&, ProductRoot::Context&>) {
        f(view, window, cx);
      } else {
        f(view, cx);
      }
      cx.notify();
    });
    app_->run_until_idle();
  }
  toolkit::Driver driver() { return toolkit::Driver(*app_, window_); }
  void click(const char* id) {
    auto clicked = driver().click(toolkit::ElementId(std::string(id)));
    ASSERT_TRUE(clicked.has_value()) << id << ": " << clicked.error();
    app_->run_until_idle();
  }
  bool shows(const char* id) { return driver().exists(toolkit::ElementId(std::string(id))); }
  // Whether `id` is built and shown inside the workbench's scrolled area.
  bool in_view(const std::string& id) { return in_view_id(toolkit::ElementId(id)); }
  bool in_view_id(const toolkit::ElementId& id) {
    const auto found = driver().find(id);
    const auto area = driver().find(toolkit::ElementId("workbench-scroll"));
    // Within a pixel: the layout rounds the boxes that stand in for rows.
    return found && area && found->visible && found->bounds.top() >= area->bounds.top() - 1 &&
           found->bounds.bottom() <= area->bounds.bottom() + 1;
  }
  // Turns the wheel over the workbench's scrolled area a notch at a time,
  // as a person would, `down` or up, until `id` is built and wholly in view;
  // false when it never comes.
  bool wheel_to(const std::string& id, bool down = true) {
    for (int notch = 0; notch < 2000 && !in_view(id); ++notch) {
      const auto area = driver().find(toolkit::ElementId("workbench-scroll"));
      if (!area) return false;
      if (!driver().scroll(area->bounds.center(), {0, down ? 60.0f : -60.0f})) return false;
      app_->run_until_idle();
    }
    return in_view(id);
  }
  void set_text(const ProductRoot::Input& input, std::string text) {
    input.update(*app_, [&](workspace::input::TextInput& view, workspace::input::TextInput::Context& cx) {
      view.set(toolkit::SharedString(std::move(text)), cx);
    });
    app_->run_until_idle();
  }

  quro_test::TempDir home_;
  quro_test::ScopedEnvironment env_;
  quro_test::TestService service_;
  HeadlessApp app_{std::make_shared<workspace::assets::UiAssets>()};
  toolkit::WindowHandle<ProductRoot> window_;
};

}  // namespace desktop_testing
