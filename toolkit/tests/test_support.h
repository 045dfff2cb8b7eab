// Shared pieces of the toolkit's tests: a headless application on virtual
// time, and the bundled test fonts read from their Debian packages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "toolkit/toolkit.h"

namespace toolkit::testing {

// Bytes of a file; an empty vector (and a test failure) when unreadable.
std::vector<std::uint8_t> read_file(const std::string& path);

// The Latin test font (DejaVu Sans, fonts-dejavu-core) and the Chinese one
// (Noto Sans CJK, fonts-noto-cjk).
const std::vector<std::uint8_t>& latin_font();
const std::vector<std::uint8_t>& cjk_font();

// The state of an entity that tests count with.
struct Counter {
  int value = 0;
};

enum class Fonts { None, Latin, LatinAndCjk };

// A headless application whose clock moves only when told, seeing only the
// fonts given (never the machine's), with DejaVu Sans as its UI family.
// With `BackgroundWork::Hold` its background jobs wait for the test to
// release them (`App::release_background_job`).
struct HeadlessApp {
  explicit HeadlessApp(Fonts fonts = Fonts::Latin, std::shared_ptr<const AssetSource> assets = nullptr, float scale = 1,
                       BackgroundWork work = BackgroundWork::Run);
  ~HeadlessApp();

  App& operator*() { return *app; }
  App* operator->() { return app.get(); }

  quro_core::kit::VirtualClock clock;
  std::unique_ptr<App> app;
};

// A view that renders whatever its function builds.
struct FunctionView {
  std::function<AnyElement(Window&, Context<FunctionView>&)> build;
  AnyElement render(Window& window, Context<FunctionView>& context) { return build(window, context); }
};

// Opens a window of `size` whose root view renders `build`.
WindowHandle<FunctionView> open(App& app, Size size, std::function<AnyElement(Window&, Context<FunctionView>&)> build,
                                Rgba background = white());

}  // namespace toolkit::testing
