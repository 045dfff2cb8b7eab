/*
 * Builds the fixtures that the toolkit's tests share: font bytes, a headless application and a
 * window around a build function. Font files are read on first use and kept for the whole process,
 * so each new application only registers spans over the same bytes. Failures are reported through
 * non-fatal gtest checks, because these helpers return values or are constructors, where the fatal
 * ones do not compile.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace toolkit::testing {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << path << " (install the fonts named in scripts/setup)";
    return {};
  }
  // One read: byte by byte through a stream iterator, a 19 MB font costs
  // seconds of every test program's start under the sanitizers.
  file.seekg(0, std::ios::end);
  // The position at the end is the size, so the file must be rewound before the read.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

const std::vector<std::uint8_t>& latin_font() {
  // Every later call returns this same vector, so spans into it stay valid between tests.
  static const auto bytes = read_file(TOOLKIT_TEST_LATIN_FONT);
  return bytes;
}

const std::vector<std::uint8_t>& cjk_font() {
  static const auto bytes = read_file(TOOLKIT_TEST_CJK_FONT);
  return bytes;
}

HeadlessApp::HeadlessApp(Fonts fonts, std::shared_ptr<const AssetSource> assets, float scale, BackgroundWork work) {
  AppOptions options;
  // The application gets the address of this object's own clock, which therefore has to outlive
  // it.
  options.clock = &clock;
  options.background_work = work;
  options.assets = std::move(assets);
  options.background_threads = 2;
  options.text.system_fonts = TextSystemOptions::SystemFonts::Exclude;
  options.text.ui_family = "DejaVu Sans";
  HeadlessOptions headless;
  headless.scale_factor = scale;
  app = App::create(headless_platform(headless), options);
  std::vector<std::span<const std::uint8_t>> files;
  if (fonts != Fonts::None) files.emplace_back(latin_font());
  if (fonts == Fonts::LatinAndCjk) files.emplace_back(cjk_font());
  if (!files.empty()) {
    auto added = app->text_system().add_fonts(files);
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  }
}

// Ends the application while the clock it points to still exists.
HeadlessApp::~HeadlessApp() { app.reset(); }

WindowHandle<FunctionView> open(App& app, Size size, std::function<AnyElement(Window&, Context<FunctionView>&)> build,
                                Rgba background) {
  WindowOptions options;
  options.title = "test";
  options.size = size;
  options.background = background;
  auto window = app.open_window<FunctionView>(options, [&](Window&, App& cx) {
    // The build function is moved into the view, so this callback can serve for one window only.
    return cx.new_entity<FunctionView>([&](Context<FunctionView>&) { return FunctionView{std::move(build)}; });
  });
  EXPECT_TRUE(window.has_value());
  return *window;
}

}  // namespace toolkit::testing
