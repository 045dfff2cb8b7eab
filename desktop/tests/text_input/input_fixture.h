// Shared pieces of the text input tests: a headless application on virtual
// time that sees only the test fonts (DejaVu Sans and Noto Sans CJK, read
// from their Debian packages), inputs made in each mode, and a window that
// shows inputs through the toolkit's driver.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "headless_support.h"
#include "kit/clock.h"
#include "text_input/actions.h"
#include "text_input/text_input.h"
#include "toolkit/toolkit.h"

namespace input_tests {

using workspace::input::TextInput;

enum class Mode { SingleLine, Masked, Multiline };

struct InputApp {
  InputApp() {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.background_threads = 2;
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    options.text.ui_family = "DejaVu Sans";
    app = toolkit::App::create(toolkit::headless_platform(), options);
    static const auto latin = desktop_testing::read_test_file(DESKTOP_TEST_LATIN_FONT);
    static const auto cjk = desktop_testing::read_test_file(DESKTOP_TEST_CJK_FONT);
    std::vector<std::span<const std::uint8_t>> files{latin, cjk};
    auto added = app->text_system().add_fonts(files);
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
    workspace::input::bind_keys(*app);
  }
  ~InputApp() { app.reset(); }

  toolkit::App& operator*() { return *app; }
  toolkit::App* operator->() { return app.get(); }

  // A new input holding `text` in `mode`, made as its owners make it.
  toolkit::Entity<TextInput> make(Mode mode, std::string text = "") {
    return app->new_entity<TextInput>([&](TextInput::Context& cx) {
      TextInput input = mode == Mode::Masked ? TextInput::password("密码", cx) : TextInput::create(std::move(text), "提示", cx);
      if (mode == Mode::Masked && !text.empty()) input.content = toolkit::SharedString(std::move(text));
      if (mode == Mode::Multiline) {
        input.multiline = true;
        input.selected_range = {input.content.size(), input.content.size()};
      }
      return input;
    });
  }

  // Runs `f(TextInput&, Context&)` as one update of `input`.
  template <class F>
  decltype(auto) edit(const toolkit::Entity<TextInput>& input, F&& f) {
    return input.update(*app, [&](TextInput& value, TextInput::Context& cx) -> decltype(auto) { return f(value, cx); });
  }
  const TextInput& read(const toolkit::Entity<TextInput>& input) { return input.read(*app); }

  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
};

// A view that holds inputs and renders whatever its function builds.
struct HostView {
  std::function<toolkit::AnyElement(toolkit::Window&, toolkit::Context<HostView>&)> build;
  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<HostView>& cx) { return build(window, cx); }
};

inline toolkit::WindowHandle<HostView> open_host(toolkit::App& app, toolkit::Size size,
                                                 std::function<toolkit::AnyElement(toolkit::Window&, toolkit::Context<HostView>&)> build) {
  toolkit::WindowOptions options;
  options.title = "text input test";
  options.size = size;
  options.background = toolkit::white();
  auto window = app.open_window<HostView>(options, [&](toolkit::Window&, toolkit::App& cx) {
    return cx.new_entity<HostView>([&](toolkit::Context<HostView>&) { return HostView{std::move(build)}; });
  });
  EXPECT_TRUE(window.has_value());
  app.run_until_idle();
  return *window;
}

}  // namespace input_tests
