// The product window, headless: a sidebar click to the drawn frame, a
// catalog result applied to the drawn frame, the home page and the course
// list of a 200-course, 2,000-lesson studio drawn, a catalog poll that
// changes nothing, reading the kept menu file (a 10,000-entry menu, of
// which the sidebar keeps 12), a search keystroke in the preparation space
// over 1,000 and 10,000 assets, a course page of 500 lessons and 300
// recordings with and without its day popup, and the allocations of the space's progress
// tick while nothing runs. The frame budget is 16 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "control/menu/kept.h"
#include "kit/clock.h"
#include "kit/rfc3339.h"
#include "product_window.h"
#include "text_input/text_input.h"
#include "workspace/library/library_view.h"

// Every allocation of this program is counted, so that a benchmark can
// report how many one step makes.
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// GCC pairs the free below with the new expressions it inlines into and
// warns; these are the replacements, so the pairing is right.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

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
  explicit ProductScene(quro_core::kit::Clock* clock = nullptr) : ProductWindow({"quroclass", "--product-ui-smoke"}, clock) {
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

// A course page with 500 lessons, one of them showing 300 recordings, from
// the account page to the drawn frame; and the same page with the
// lesson-time editor's day popup opened, to the drawn frame.
void BM_CoursePageToFrame(benchmark::State& state) {
  ProductScene scene;
  auto catalog = studio_catalog(1);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto text = [](auto moment) { return quro_core::kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(moment)); };
  catalog.lessons.clear();
  for (int index = 0; index < 500; ++index) {
    const auto start = now + std::chrono::hours(24 * (index - 250));
    catalog.lessons.push_back(quro_core::control::Lesson{"l" + std::to_string(index), "0", "第 " + std::to_string(index) + " 课",
                                                         text(start), text(start + std::chrono::minutes(45)), "Asia/Shanghai", "scheduled", "1"});
  }
  std::vector<nlohmann::json> recordings;
  for (int index = 0; index < 300; ++index) {
    const auto start = now - std::chrono::hours(2) + std::chrono::seconds(index * 20);
    recordings.push_back({{"recordingId", "r" + std::to_string(index)}, {"url", "http://127.0.0.1:9/r"},
                          {"startedAt", text(start)}, {"endedAt", text(start + std::chrono::seconds(15))}});
  }
  const bool popup = state.range(0) == 1;
  scene.update([&](ProductRoot& root, ProductRoot::Context&) {
    root.catalog = catalog;
    root.replays = std::pair{std::string("l250"), recordings};
    if (popup) root.schedule.open = workspace::product::schedule::Open::Day;
  });
  for (auto _ : state) {
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.page = workspace::product::Page(workspace::product::Page::Account);
      cx.notify();
    });
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.page = workspace::product::Page::course("0");
      cx.notify();
    });
  }
  state.SetLabel(popup ? "with the day popup open" : "500 lessons, 300 recordings");
}
BENCHMARK(BM_CoursePageToFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The preparation space of a window on `clock`, opened over a library of
// `count` assets (the service's load fails at once: nothing listens there).
struct LibraryScene : ProductScene {
  explicit LibraryScene(std::int64_t count, quro_core::kit::Clock* clock = nullptr) : ProductScene(clock) {
    update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.catalog->tenant = "00000000-0000-4000-8000-00000000a001";
      root.open_library(root.catalog->courses.front(), cx);
    });
    spin([&] { return !root().library->read(*app).busy; });
    quro_core::control::materials::Library library;
    const char* kinds[] = {"pdf", "presentation", "image", "video", "web_link", "web_package"};
    for (std::int64_t index = 0; index < count; ++index) {
      library.assets.push_back({"a" + std::to_string(index), "练习 " + std::to_string(index), kinds[index % 6],
                                "v" + std::to_string(index), "2027-03-05T23:30:00Z", "1"});
    }
    with_view([&](workspace::library::LibraryView& view) { view.library = std::move(library); });
  }
  template <class F>
  void with_view(F f) {
    (void)root().library->update(*app, [&](workspace::library::LibraryView& view, workspace::library::LibraryView::Context& cx) {
      f(view);
      cx.notify();
    });
    app->run_until_idle();
  }
};

// One character typed into the search and taken back, each to the drawn
// frame: "练习 1" matches about a tenth of the names, "练习 12" a hundredth.
void BM_LibrarySearchKeystrokeToFrame(benchmark::State& state) {
  LibraryScene scene(state.range(0));
  const auto search = scene.root().library->read(*scene.app).search_input;
  const char* texts[] = {"练习 12", "练习 1"};
  int turn = 0;
  for (auto _ : state) {
    search.update(*scene.app, [&](workspace::input::TextInput& field, workspace::input::TextInput::Context& cx) {
      field.set(toolkit::SharedString(texts[turn++ % 2]), cx);
    });
    scene.app->run_until_idle();
  }
}
BENCHMARK(BM_LibrarySearchKeystrokeToFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The progress tick of a space with nothing running, on a virtual clock:
// the allocations of one tick (the goal is none beyond the timer's own).
void BM_LibraryIdleProgressTick(benchmark::State& state) {
  quro_core::kit::VirtualClock clock;
  LibraryScene scene(100, &clock);
  std::uint64_t ticks = 0;
  const auto before = allocations.load();
  for (auto _ : state) {
    scene.app->advance_clock(std::chrono::milliseconds(150));
    scene.app->run_until_idle();
    ++ticks;
  }
  state.counters["allocations_per_tick"] = static_cast<double>(allocations.load() - before) / static_cast<double>(ticks);
}
BENCHMARK(BM_LibraryIdleProgressTick)->Unit(benchmark::kMicrosecond);

}  // namespace
