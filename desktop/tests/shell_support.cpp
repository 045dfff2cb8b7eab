/*
 * Builds the headless application on a virtual clock and opens empty windows in it, falling back
 * to the headless platform when the caller passes none.
 */
#include "shell_support.h"

#include "workspace/assets.h"

namespace shell_testing {

ShellApp::ShellApp(std::unique_ptr<toolkit::Platform> platform) {
  toolkit::AppOptions options;
  options.clock = &clock;
  options.assets = std::make_shared<workspace::assets::UiAssets>();
  options.background_threads = 2;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  options.text.ui_family = "DejaVu Sans";
  app = toolkit::App::create(platform ? std::move(platform) : toolkit::headless_platform(), options);
}

// The app was given a pointer to `clock`, so it must end while the clock still exists.
ShellApp::~ShellApp() { app.reset(); }

toolkit::WindowHandle<EmptyView> open_empty(toolkit::App& app) {
  toolkit::WindowOptions options;
  options.size = {400, 300};
  return *app.open_window<EmptyView>(options, [](toolkit::Window&, toolkit::App& cx) {
    return cx.new_entity<EmptyView>([](toolkit::Context<EmptyView>&) { return EmptyView{}; });
  });
}

}  // namespace shell_testing
