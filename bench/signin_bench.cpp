// The sign-in screen, headless: a keystroke in the service address field to
// the drawn frame (goal: 4 ms), and the test teacher's button to the first
// drawn workbench frame against the local test service on loopback.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "product_window.h"
#include "testkit/environment.h"
#include "testkit/test_service.h"

namespace {

using workspace::product::ProductRoot;

void BM_KeystrokeInTheAddressField(benchmark::State& state) {
  quro_test::ScopedEnvironment environment;
  environment.set("KELU_CLASSROOM_URL", "http://127.0.0.1:9/");
  ProductWindow scene({"quroclass", "--login-ui-smoke"});
  scene.update([](ProductRoot& root, toolkit::Window& shown, ProductRoot::Context& cx) {
    root.login_panel = workspace::product::login::Panel::Settings;
    root.focus_input(shown, root.address_input, cx.app());
    cx.notify();
  });
  toolkit::Driver driver(*scene.app, scene.window);
  for (auto _ : state) {
    (void)driver.type_text("a");
    scene.app->run_until_idle();
    state.PauseTiming();
    (void)driver.send_keystrokes("backspace");
    scene.app->run_until_idle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeystrokeInTheAddressField)->Unit(benchmark::kMillisecond);

void BM_TestTeacherToTheWorkbench(benchmark::State& state) {
  quro_test::TestService service;
  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  environment.set("HOME", home.path().string());
  environment.set("XDG_DATA_HOME", (home.path() / "data").string());
  environment.set("XDG_STATE_HOME", (home.path() / "state").string());
  environment.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  environment.set("KELU_CLASSROOM_URL", service.url());
  ProductWindow scene({"quroclass"});
  toolkit::Driver driver(*scene.app, scene.window);
  for (auto _ : state) {
    (void)driver.click(toolkit::ElementId("auth-dev-teacher"));
    scene.app->run_until_idle();
    if (!scene.window.root(*scene.app)->read(*scene.app).catalog) state.SkipWithError("no catalog");
    state.PauseTiming();
    scene.update([](ProductRoot& root, toolkit::Window&, ProductRoot::Context& cx) {
      root.catalog.reset();
      cx.notify();
    });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TestTeacherToTheWorkbench)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
