// Costs of the platform services that run every frame or on every drop,
// headless, each beside its baseline in one run:
// - an SVG illustration drawn to cover a card: redrawn at the same size (the
//   cached rendering is painted) and after each resize (rendered anew), next
//   to the same picture drawn without a fit;
// - files dropped from another program, from the text/uri-list to the
//   element's listener: 10,000 paths, next to one path and to 10,000 paths
//   handed over already parsed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

using namespace toolkit;

namespace {

// An illustration of some detail: a sky, hills and a few dozen shapes.
std::string illustration() {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="320" viewBox="0 0 640 320">)"
                    R"(<rect width="640" height="320" fill="#EAF2F9"/>)"
                    R"(<path d="M0 250 Q160 150 320 240 T640 220 V320 H0 Z" fill="#9CC5A1"/>)";
  for (int i = 0; i < 40; ++i) {
    svg += "<circle cx=\"" + std::to_string(15 + i * 16) + "\" cy=\"" + std::to_string(60 + (i * 37) % 120) + "\" r=\"" +
           std::to_string(4 + i % 7) + "\" fill=\"#D8AB56\" opacity=\"0.8\"/>";
  }
  return svg + "</svg>";
}

struct Scene {
  std::optional<ObjectFit> fit;
  AnyElement render(Window&, Context<Scene>&) {
    auto picture = svg().path("garden.svg").width_full().height_full().rounded(px(6));
    if (fit) picture.object_fit(*fit);
    return div().size_full().padding(px(8)).child(std::move(picture));
  }
};

struct Fixture {
  explicit Fixture(std::optional<ObjectFit> fit) {
    auto assets = std::make_shared<MemoryAssets>();
    assets->insert("garden.svg", illustration());
    AppOptions options;
    options.assets = assets;
    app = App::create(headless_platform(), options);
    WindowOptions window_options;
    window_options.size = {236, 208};
    auto opened = app->open_window<Scene>(window_options, [fit](Window&, App& cx) { return cx.make_entity<Scene>(Scene{fit}); });
    window = app->window(opened->id());
    app->run_until_idle();
  }
  std::unique_ptr<App> app;
  Window* window = nullptr;
};

enum Resizing { SameSize, NewSize };

void BM_SvgFrame(benchmark::State& state, std::optional<ObjectFit> fit, Resizing resizing) {
  Fixture f(fit);
  int step = 0;
  for (auto _ : state) {
    if (resizing == NewSize) {
      // More sizes than the cache keeps: every frame renders the picture anew.
      f.window->resize({static_cast<float>(236 + step % 200), 208});
      ++step;
    }
    f.window->refresh();
    f.window->draw();
  }
}
BENCHMARK_CAPTURE(BM_SvgFrame, plain_same_size, std::nullopt, SameSize)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SvgFrame, cover_same_size, ObjectFit::Cover, SameSize)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SvgFrame, plain_resized, std::nullopt, NewSize)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SvgFrame, cover_resized, ObjectFit::Cover, NewSize)->Unit(benchmark::kMicrosecond);

struct Library {
  std::size_t received = 0;
  AnyElement render(Window&, Context<Library>& cx) {
    return div().size_full().child(div().id("library-assets").size_full().on_drop<ExternalPaths>(
        cx.listener<ExternalPaths>([](Library& self, const ExternalPaths& dropped, Window&, Context<Library>&) {
          self.received += dropped.paths.size();
        })));
  }
};

enum class Handed { UriList, Parsed };

void BM_Drop(benchmark::State& state, Handed handed) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::string uri_list;
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < count; ++i) {
    uri_list += "file:///home/teacher/%E8%AF%BE%E4%BB%B6/page-" + std::to_string(i) + ".png\r\n";
    paths.emplace_back("/home/teacher/课件/page-" + std::to_string(i) + ".png");
  }
  auto app = App::create(headless_platform());
  WindowOptions options;
  options.size = {800, 600};
  auto window = *app->open_window<Library>(options, [](Window&, App& cx) { return cx.make_entity<Library>(); });
  app->run_until_idle();
  Driver driver(*app, window);
  for (auto _ : state) {
    auto taken = handed == Handed::UriList ? driver.drop_uri_list({400, 300}, uri_list) : driver.drop_paths({400, 300}, paths);
    if (!taken || !*taken) state.SkipWithError("the drop was refused");
  }
  const std::size_t received = window.root(*app)->read(*app).received;
  if (received != count * static_cast<std::size_t>(state.iterations())) state.SkipWithError("paths were lost");
  state.SetItemsProcessed(static_cast<std::int64_t>(received));
}
BENCHMARK_CAPTURE(BM_Drop, uri_list, Handed::UriList)->Arg(1)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Drop, parsed, Handed::Parsed)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
