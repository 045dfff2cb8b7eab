// Shared by the desktop's tests: a headless application on virtual time
// with the Latin and Chinese test fonts (never the machine's own), a view
// that renders what a function builds, and small helpers to open a window
// and sample its last frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "toolkit/toolkit.h"

namespace desktop_testing {

inline std::vector<std::uint8_t> read_test_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << path << " (install the fonts named in scripts/setup)";
    return {};
  }
  // One read: byte by byte through a stream iterator, a 19 MB font costs
  // seconds of every test program's start under the sanitizers.
  file.seekg(0, std::ios::end);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// With `toolkit::BackgroundWork::Hold` its background jobs wait for the test
// to release them (`App::release_background_job`), to answer reads out of order.
// Its calendar starts at `calendar`, or at the virtual clock's own origin.
// `frame_helpers` as toolkit::AppOptions has it.
struct HeadlessApp {
  explicit HeadlessApp(std::shared_ptr<const toolkit::AssetSource> assets = nullptr,
                       toolkit::BackgroundWork work = toolkit::BackgroundWork::Run,
                       std::optional<quro_core::kit::WallTime> calendar = std::nullopt,
                       std::optional<std::size_t> frame_helpers = std::nullopt)
      : clock(quro_core::kit::SleepMode::Advance, calendar.value_or(quro_core::kit::VirtualClock().wall())) {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.frame_helpers = frame_helpers;
    options.background_work = work;
    options.assets = std::move(assets);
    options.background_threads = 2;
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    options.text.ui_family = "DejaVu Sans";
    app = toolkit::App::create(toolkit::headless_platform({}), options);
    static const auto latin = read_test_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    static const auto cjk = read_test_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    std::vector<std::span<const std::uint8_t>> files{latin, cjk};
    auto added = app->text_system().add_fonts(files);
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  }
  ~HeadlessApp() { app.reset(); }

  toolkit::App& operator*() { return *app; }
  toolkit::App* operator->() { return app.get(); }

  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
};

// A view whose render is a function; `value` is state its handlers change.
struct FunctionView {
  std::function<toolkit::AnyElement(FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&)> build;
  int value = 0;
  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<FunctionView>& context) { return build(*this, window, context); }
};

inline toolkit::WindowHandle<FunctionView> open_view(
    toolkit::App& app, toolkit::Size size,
    std::function<toolkit::AnyElement(FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&)> build) {
  toolkit::WindowOptions options;
  options.title = "test";
  options.size = size;
  options.background = toolkit::white();
  auto window = app.open_window<FunctionView>(options, [&](toolkit::Window&, toolkit::App& cx) {
    return cx.new_entity<FunctionView>([&](toolkit::Context<FunctionView>&) { return FunctionView{std::move(build)}; });
  });
  EXPECT_TRUE(window.has_value());
  return *window;
}

// The colour of the last frame at (x, y) as 0xRRGGBB (opaque frames).
inline std::uint32_t frame_rgb(toolkit::App& app, toolkit::AnyWindowHandle handle, toolkit::Point at) {
  toolkit::Window* window = app.window(handle.id());
  auto raster = window->frame_raster();
  EXPECT_TRUE(raster.has_value());
  if (!raster) return 0;
  const toolkit::Rgba color = raster->pixel(static_cast<int>(at.x), static_cast<int>(at.y));
  return color.to_rgba32() >> 8;
}

// A square SVG asset filled with currentColor, for icons.
inline std::shared_ptr<toolkit::MemoryAssets> square_icons(std::initializer_list<const char*> names) {
  auto assets = std::make_shared<toolkit::MemoryAssets>();
  for (const char* name : names) {
    assets->insert(std::string(name) + ".svg",
                   std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)"
                                    R"(<rect x="0" y="0" width="16" height="16" fill="currentColor"/></svg>)"));
  }
  return assets;
}

}  // namespace desktop_testing
