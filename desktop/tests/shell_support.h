// A headless application for the shell's tests: virtual time, the
// program's own asset source, and only the fonts a test adds.
#pragma once

#include <memory>

#include "kit/clock.h"
#include "toolkit/toolkit.h"

namespace shell_testing {

struct ShellApp {
  explicit ShellApp(std::unique_ptr<toolkit::Platform> platform = nullptr);
  ~ShellApp();
  toolkit::App& operator*() { return *app; }
  toolkit::App* operator->() { return app.get(); }

  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
};

// A plain window whose root is an empty view.
struct EmptyView {
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<EmptyView>&) { return toolkit::div().size_full(); }
};
toolkit::WindowHandle<EmptyView> open_empty(toolkit::App& app);

}  // namespace shell_testing
