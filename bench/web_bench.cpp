// Web objects on a real display (run it under Xvfb): the cost of placing
// ten web objects for one frame, and the time of one snapshot of a
// 1024x768 page. Needs $DISPLAY and a HOME that WebKit may write into.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "native/web/kelu_web.h"
#include "toolkit/toolkit.h"

using namespace std::chrono_literals;

namespace {

std::vector<void*> bench_webs;
void* bench_view = nullptr;

void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool frames_at_least(void* web, int count) {
  const std::string status = kelu_web_status(web);
  const auto at = status.find("\"frames\":");
  return at != std::string::npos && std::stoi(status.substr(at + 9)) >= count;
}

// Ten pages placed in a grid that shifts by a point every frame, then GTK's
// layout of the window, as one frame of the board does.
void BM_PlaceTenWebObjects(benchmark::State& state) {
  double shift = 0;
  for (auto _ : state) {
    shift = shift >= 20 ? 0 : shift + 1;
    for (std::size_t i = 0; i < bench_webs.size(); ++i) {
      const double x = 20 + static_cast<double>(i % 5) * 210 + shift;
      const double y = 20 + static_cast<double>(i / 5) * 300;
      kelu_web_place(bench_webs[i], i % 2 == 0 ? 3 : 1, x, y, 200, 150, 0, 0, 1100, 800);
    }
    pump();
  }
}

// One snapshot of a 1024x768 page, from the request to the copied pixels.
void BM_SnapshotPage(benchmark::State& state) {
  void* web = bench_webs.front();
  std::vector<std::uint8_t> pixels(4096 * 768);
  int taken = 0;
  while (kelu_web_frame(web, pixels.data(), static_cast<std::uint32_t>(pixels.size())) > 0) {
  }
  const std::string status = kelu_web_status(web);
  taken = std::stoi(status.substr(status.find("\"frames\":") + 9));
  for (auto _ : state) {
    kelu_web_action(web, 3);
    ++taken;
    while (!frames_at_least(web, taken)) g_main_context_iteration(nullptr, TRUE);
    benchmark::DoNotOptimize(kelu_web_frame(web, pixels.data(), static_cast<std::uint32_t>(pixels.size())));
  }
}

BENCHMARK(BM_PlaceTenWebObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotPage)->Unit(benchmark::kMillisecond)->UseRealTime();

struct BenchRoot {
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<BenchRoot>&) { return toolkit::div().size_full(); }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "web_bench needs a display: %s\n", platform.error().c_str());
    return 1;
  }
  auto app = toolkit::App::create(std::move(*platform));
  int status = 1;
  app->run([&](toolkit::App& cx) {
    toolkit::WindowOptions options;
    options.title = "web bench";
    options.size = {1100, 800};
    auto window = cx.open_window<BenchRoot>(options, [](toolkit::Window&, toolkit::App& c) {
      return c.make_entity<BenchRoot>(BenchRoot{});
    });
    if (!window) {
      cx.quit();
      return;
    }
    cx.spawn([&, handle = *window](toolkit::App& c) -> toolkit::Task<> {
        co_await c.timer(300ms);
        bench_view = c.window(handle.id());
        const std::string page =
            "<!doctype html><body style='margin:0;background:linear-gradient(#fff,#39f)'>"
            "<h1 style='font:40px sans-serif'>课件 page</h1><p>Lorem ipsum dolor sit amet.</p></body>";
        for (int i = 0; i < 10; ++i) bench_webs.push_back(kelu_web_create(bench_view, "", page.c_str(), nullptr, 0, 1, 768));
        for (int i = 0; i < 3000 && !frames_at_least(bench_webs.back(), 1); ++i) co_await c.timer(10ms);
        benchmark::RunSpecifiedBenchmarks();
        for (void* web : bench_webs) kelu_web_release(web);
        status = 0;
        c.quit();
      }).detach();
  });
  benchmark::Shutdown();
  return status;
}
