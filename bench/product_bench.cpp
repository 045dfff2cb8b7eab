// The product window, headless: a sidebar click to the drawn frame, a
// catalog result applied to the drawn frame, the home page and the course
// list of a 200-course, 2,000-lesson studio drawn, a catalog poll that
// changes nothing, and reading the kept menu file (a 10,000-entry menu, of
// which the sidebar keeps 12). The frame budget is 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "control/menu/kept.h"
#include "kit/rfc3339.h"
#include "product_window.h"

namespace {

using workspace::product::ProductRoot;

quro_core::control::Catalog bench_catalog(int courses) {
  quro_core::control::Catalog catalog;
  catalog.account.user = {"00000000-0000-4000-8000-000000000001", "王老师"};
  for (int index = 0; index < courses; ++index) {
    catalog.courses.push_back(quro_core::control::Course{std::to_string(index), "课程 " + std::to_string(index), {}, "active", "1"});
  }
  return catalog;
}

// A headless product window in check mode (no connection at start), signed
// in with a catalog without a studio (so no menu fetch runs).
struct ProductScene : ProductWindow {
  ProductScene() : ProductWindow({"quroclass", "--product-ui-smoke"}) {
    update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.client = *quro_core::control::Client::create("http://127.0.0.1:9/");
      root.catalog = bench_catalog(3);
      root.sync_account(cx);
      cx.notify();
    });
  }
};

void BM_SidebarClickToFrame(benchmark::State& state) {
  ProductScene scene;
  toolkit::Driver driver(*scene.app, scene.window);
  const toolkit::ElementId ids[] = {toolkit::ElementId("nav-home"), toolkit::ElementId("nav-courses")};
  int turn = 0;
  for (auto _ : state) {
    auto clicked = driver.click(ids[turn++ % 2]);
    if (!clicked) state.SkipWithError(clicked.error().c_str());
    scene.app->run_until_idle();
  }
}
BENCHMARK(BM_SidebarClickToFrame)->Unit(benchmark::kMillisecond);

void BM_CatalogResultToFrame(benchmark::State& state) {
  ProductScene scene;
  const auto catalog = bench_catalog(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.apply_outcome(root.generation, workspace::product::Outcome{workspace::product::outcome::Catalog{catalog}}, cx);
    });
  }
}
BENCHMARK(BM_CatalogResultToFrame)->Arg(3)->Arg(200)->Unit(benchmark::kMillisecond);

// A studio of `courses` courses with ten lessons each, a week apart from
// an hour ahead, so every course has lessons to come.
quro_core::control::Catalog studio_catalog(int courses) {
  auto catalog = bench_catalog(courses);
  catalog.tenant = "00000000-0000-4000-8000-00000000a001";
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto text = [](auto moment) { return quro_core::kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(moment)); };
  for (auto& course : catalog.courses) course.teacher_ids.push_back(catalog.account.user.id);
  for (int index = 0; index < courses * 10; ++index) {
    const auto start = now + std::chrono::hours(1) + std::chrono::minutes(index * 7);
    catalog.lessons.push_back(quro_core::control::Lesson{"l" + std::to_string(index), std::to_string(index % courses), "第 " + std::to_string(index) + " 课",
                                                         text(start), text(start + std::chrono::minutes(45)), "Asia/Shanghai", "scheduled", "1"});
  }
  return catalog;
}

// The page shown, from a page switch to the drawn frame, over a studio of
// 200 courses and 2,000 lessons.
void BM_StudioPageToFrame(benchmark::State& state) {
  ProductScene scene;
  const auto catalog = studio_catalog(200);
  scene.update([&](ProductRoot& root, ProductRoot::Context&) { root.catalog = catalog; });
  const workspace::product::Page pages[] = {workspace::product::Page(workspace::product::Page::Home),
                                            workspace::product::Page(workspace::product::Page::Courses)};
  const auto shown = pages[state.range(0)];
  for (auto _ : state) {
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.page = workspace::product::Page(workspace::product::Page::Account);
      cx.notify();
    });
    scene.app->run_until_idle();
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.page = shown;
      cx.notify();
    });
    scene.app->run_until_idle();
  }
  state.SetLabel(state.range(0) == 0 ? "home (after the account page)" : "course list (after the account page)");
}
BENCHMARK(BM_StudioPageToFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A catalog poll whose load equals the shown catalog: compared, applied,
// the window redrawn, no recent-materials reload.
void BM_PollThatChangesNothing(benchmark::State& state) {
  ProductScene scene;
  const auto catalog = studio_catalog(200);
  scene.update([&](ProductRoot& root, ProductRoot::Context&) { root.catalog = catalog; });
  for (auto _ : state) {
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      ProductRoot::PollReload reload{root.client->clone(), root.catalog->tenant, root.catalog->account.user.id, root.generation};
      root.apply_poll(reload, catalog, cx);
    });
    scene.app->run_until_idle();
  }
}
BENCHMARK(BM_PollThatChangesNothing)->Unit(benchmark::kMillisecond);

void BM_KeptMenuRead(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("quro-menu-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = quro_core::control::menu::file(folder, "http://127.0.0.1:9/", "desktop");
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (int index = 0; index < state.range(0); ++index) {
    items.push_back({{"id", "i" + std::to_string(index)},
                     {"title", {{"zh", "项目"}}},
                     {"icon", "home"},
                     {"section", "main"},
                     {"target", {{"kind", "native"}, {"page", "home"}}}});
  }
  quro_core::control::menu::keep(file, "u", "t", nlohmann::ordered_json{{"items", items}});
  for (auto _ : state) {
    auto kept = quro_core::control::menu::kept(file);
    if (!kept) state.SkipWithError("no kept menu");
    auto shown = workspace::product::sidebar::usable(workspace::product::sidebar::read_items(std::move(kept->menu)), "teacher");
    benchmark::DoNotOptimize(shown);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_KeptMenuRead)->Arg(12)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
