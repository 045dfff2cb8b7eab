// Joining by link, headless: a class link taken by the window's link poll
// to the drawn frame of the join dialog, and the "join-guest" press to the
// first drawn frame of the class, against the local test service on
// loopback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kit/clock.h"
#include "links.h"
#include "product_window.h"
#include "realtime/thread_keeper.h"
#include "testkit/catalog_control.h"
#include "testkit/environment.h"
#include "testkit/test_service.h"

namespace {

using namespace std::chrono_literals;
using workspace::product::ProductRoot;

void BM_LinkTakenToTheDialogsFrame(benchmark::State& state) {
  quro_test::ScopedEnvironment environment;
  environment.set("KELU_CLASSROOM_URL", "http://127.0.0.1:9/");
  quro_core::kit::VirtualClock clock;
  ProductWindow scene({"quroclass", "--product-ui-smoke"}, &clock);
  (void)links::take();
  // The first dialog's glyphs are laid out once, outside the measure.
  scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.open_join(std::string("ABCDEFGHJK"), cx); });
  scene.draw();
  for (auto _ : state) {
    state.PauseTiming();
    scene.update([](ProductRoot& root, ProductRoot::Context& cx) {
      root.join.reset();
      cx.notify();
    });
    scene.draw();
    links::arrived(std::optional<std::string>("quroclass://join/ABCDEFGHJK"));
    state.ResumeTiming();
    // The poll's tick takes the link; the dialog is drawn.
    scene.app->advance_clock(300ms);
    scene.draw();
    if (!scene.root().join) state.SkipWithError("no dialog");
  }
}
BENCHMARK(BM_LinkTakenToTheDialogsFrame)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_GuestPressToTheClassFrame(benchmark::State& state) {
  quro_test::TestService service;
  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  environment.set("HOME", home.path().string());
  environment.set("XDG_DATA_HOME", (home.path() / "data").string());
  environment.set("XDG_STATE_HOME", (home.path() / "state").string());
  environment.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  environment.set("KELU_LOG_DIR", (home.path() / "logs").string());
  environment.set("KELU_CLASSROOM_URL", service.url());
  environment.set("KELU_DEVICE_CHECK", "0");
  const std::string tenant = "31111111-2222-4333-8444-555555555555";
  {
    ProductWindow scene({"quroclass", "--product-ui-smoke"}, nullptr);
    scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.connect(cx); });
    scene.spin([&] { return !scene.root().busy; });
    scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.login(std::string("teacher"), cx); });
    scene.spin([&] { return !scene.root().busy; });
    if (!scene.root().catalog) {
      state.SkipWithError("no teacher");
      return;
    }
    quro_test::CatalogControl catalog(service.url());
    catalog.join(scene.root().catalog->account.user.id, tenant, "teacher");
    catalog.set_tenant(tenant, nlohmann::json::array(), nlohmann::json::array());
    scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.refresh(cx); });
    scene.spin([&] { return !scene.root().busy; });
    auto leave = [&] {
      scene.update([](ProductRoot& root, ProductRoot::Context& cx) {
        if (root.room) {
          root.room->update(cx.app(), [](workspace::room::RoomView& view, auto& inner) { view.request_leave(inner); });
        }
      });
      scene.spin([&] { return !scene.root().busy && !scene.root().room.has_value(); });
    };
    // A class takes one guest: the teacher opens a fresh one for each press
    // and steps out; the guest comes in.
    auto fresh_class = [&]() -> std::string {
      scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.open_quick(cx); });
      scene.spin([&] { return !scene.root().busy && scene.root().room.has_value(); });
      if (!scene.root().room) return "";
      const std::string made =
          quro_core::control::quick::code(scene.root().room->read(*scene.app).class_link.value_or("")).value_or("");
      leave();
      return made;
    };
    toolkit::Driver driver(*scene.app, scene.window);
    for (auto _ : state) {
      state.PauseTiming();
      const std::string code = fresh_class();
      if (code.empty()) {
        state.SkipWithError(("no quick class: " + scene.root().status).c_str());
        break;
      }
      scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
        root.open_join(code, cx);
        root.join->by_name = true;
        root.guest_name_input.update(cx.app(), [](workspace::input::TextInput& input, auto& inner) {
          input.set(toolkit::SharedString(std::string("小明")), inner);
        });
        cx.notify();
      });
      scene.spin([&] { return scene.root().join && scene.root().join->about.has_value(); });
      scene.draw();
      state.ResumeTiming();
      (void)driver.click(toolkit::ElementId("join-guest"));
      const bool entered = scene.spin([&] { return !scene.root().busy && scene.root().room.has_value(); });
      scene.draw();
      state.PauseTiming();
      if (!entered) {
        const std::string why = scene.root().join ? scene.root().join->message : scene.root().status;
        state.SkipWithError(("no class: " + why).c_str());
        break;
      }
      leave();
      catalog.change_quick_class(code, nlohmann::json{{"open", false}});
      state.ResumeTiming();
    }
  }
  quro_core::realtime::keeper::join_all();
}
BENCHMARK(BM_GuestPressToTheClassFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
