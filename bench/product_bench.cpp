// The product window, headless: a sidebar click to the drawn frame, a
// catalog result applied to the drawn frame, the home page and the course
// list of a 200-course, 2,000-lesson studio (and of one ten times that) drawn,
// the course list alone at 200 and 2,000 courses beside the demo's three, a catalog poll that
// changes nothing over 200 and 2,000 courses, reading the kept menu file (a 10,000-entry menu, of
// which the sidebar keeps 12) and the UI thread's share of showing it when
// the account changes, a search keystroke in the preparation space
// over 1,000, 10,000 and 100,000 assets, a course page of 500 lessons and 300
// recordings with and without its day popup, the preparation pane of 200
// items (beside 4) to the frame, an item dragged over the stage blocks of
// that preparation to the frame, the allocations of the space's progress
// tick while nothing runs (with and without that preparation open), a search keystroke over a roster of 2,000
// and 20,000 students beside the demo's five, the quiet poll of an open site page
// beside the same tick on the students page, and the course members panel
// of 2,000 members (beside one of 20) from its list to the frame and from a
// filter toggle to the frame; a student's home and course page with 500
// held classes (beside 5) and a timetable month step, each to the frame; the
// homework page's list switch with 300 homework (beside 5) to the frame; the
// teacher's page of one student switching between its lessons and homework
// tabs with 300 held classes and 200 homework and ten times as many (beside 5
// and 5) to the frame. The frame budget is 16 ms; a tab switch's is 12 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control/menu/kept.h"
#include "control/study/profile.h"
#include "control/study/roster.h"
#include "counted_allocations.h"
#include "photo_jpeg.h"
#include "kit/clock.h"
#include "kit/rfc3339.h"
#include "kit/url.h"
#include "scene/web/native.h"
#include "product_window.h"
#include "text_input/text_input.h"
#include "scene/board/pictures.h"
#include "workspace/library/library_view.h"
#include "workspace/library/picture.h"
#include "workspace/product/site.h"
#include "workspace/members/members_view.h"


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
      root.apply_outcome(root.generation, workspace::product::Outcome{workspace::product::outcome::Catalog{catalog, std::nullopt}}, cx);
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
// 200 courses and 2,000 lessons, and of 2,000 and 20,000, beside the demo's
// 3 and 30.
void BM_StudioPageToFrame(benchmark::State& state) {
  ProductScene scene;
  const auto catalog = studio_catalog(static_cast<int>(state.range(1)));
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
  std::string label = state.range(0) == 0 ? "home, " : "course list, ";
  label += std::to_string(state.range(1));
  label += state.range(1) == 3 ? " courses (after the account page, baseline)" : " courses (after the account page)";
  state.SetLabel(label);
}
BENCHMARK(BM_StudioPageToFrame)
    ->Args({0, 3})
    ->Args({0, 200})
    ->Args({0, 2000})
    ->Args({1, 3})
    ->Args({1, 200})
    ->Args({1, 2000})
    ->Unit(benchmark::kMillisecond);

// The course list of a studio of `count` courses with ten lessons each
// (200 and 2,000, beside the demo's three), from the account page to the drawn
// frame; manual time: the switch to the course list alone.
void BM_CourseListToFrame(benchmark::State& state) {
  ProductScene scene;
  const auto catalog = studio_catalog(static_cast<int>(state.range(0)));
  scene.update([&](ProductRoot& root, ProductRoot::Context&) { root.catalog = catalog; });
  for (auto _ : state) {
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.page = workspace::product::Page(workspace::product::Page::Account);
      cx.notify();
    });
    scene.app->run_until_idle();
    const auto began = std::chrono::steady_clock::now();
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.page = workspace::product::Page(workspace::product::Page::Courses);
      cx.notify();
    });
    scene.app->run_until_idle();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
  state.SetLabel(state.range(0) == 3 ? "3 courses (the demo's)" : fmt::format("{} courses", state.range(0)));
}
BENCHMARK(BM_CourseListToFrame)->Arg(3)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A catalog poll whose load equals the shown catalog, over a studio of
// `courses` courses with ten lessons each (200 and 2,000), as the poll
// takes it: the load compared in the background with the catalog the last
// poll left, then the quiet answer applied and the window redrawn (no
// recent-materials reload). Manual time: the UI thread's share; the
// background's compare is the counter background_ms.
void BM_PollThatChangesNothing(benchmark::State& state) {
  ProductScene scene;
  const auto catalog = studio_catalog(static_cast<int>(state.range(0)));
  scene.update([&](ProductRoot& root, ProductRoot::Context&) { root.catalog = catalog; });
  const auto held = std::make_shared<const quro_core::control::Catalog>(catalog);
  double background = 0;
  for (auto _ : state) {
    std::optional<ProductRoot::PollReload> reload;
    ProductRoot::PollCompare compare;
    scene.update([&](ProductRoot& root, ProductRoot::Context&) {
      reload = ProductRoot::PollReload{root.client->clone(), root.catalog->tenant, root.catalog->account.user.id, root.generation};
      compare = ProductRoot::PollCompare{held, root.now()};
    });
    quro_core::Result<quro_core::control::Catalog> load = catalog;
    const auto loaded = std::chrono::steady_clock::now();
    auto answer = ProductRoot::answer_poll(compare, std::move(load));
    const auto answered = std::chrono::steady_clock::now();
    background += std::chrono::duration<double, std::milli>(answered - loaded).count();
    if (!answer.quiet) state.SkipWithError("the load was not found unchanged");
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) { (void)root.apply_poll_answer(*reload, std::move(answer), cx); });
    scene.app->run_until_idle();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count());
  }
  state.counters["background_ms"] = benchmark::Counter(background, benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(state.range(0)) + " courses");
}
BENCHMARK(BM_PollThatChangesNothing)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A kept menu document of `count` items, all opening the home page.
nlohmann::ordered_json kept_menu(std::int64_t count) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (std::int64_t index = 0; index < count; ++index) {
    items.push_back({{"id", "i" + std::to_string(index)},
                     {"title", {{"zh", "项目"}}},
                     {"icon", "home"},
                     {"section", "main"},
                     {"target", {{"kind", "native"}, {"page", "home"}}}});
  }
  return nlohmann::ordered_json{{"items", items}};
}

void BM_KeptMenuRead(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("quro-menu-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = quro_core::control::menu::file(folder, "http://127.0.0.1:9/", "desktop");
  quro_core::control::menu::keep(file, "u", "t", kept_menu(state.range(0)));
  for (auto _ : state) {
    auto kept = quro_core::control::menu::kept(file);
    if (!kept) state.SkipWithError("no kept menu");
    auto shown = workspace::product::sidebar::usable(workspace::product::sidebar::read_items(std::move(kept->menu)), "teacher");
    benchmark::DoNotOptimize(shown);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_KeptMenuRead)->Arg(12)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The UI thread's share of showing the kept menu of that size when the
// window's account changes (manual time: the account sync on the UI thread
// alone; the menu then lands from wherever it was read).
void BM_KeptMenuOnUiThread(benchmark::State& state) {
  ProductScene scene;
  const std::string tenant = "00000000-0000-4000-8000-00000000a001";
  std::filesystem::path file;
  scene.update([&](ProductRoot& root, ProductRoot::Context&) {
    file = quro_core::control::menu::file(workspace::product::sidebar::menu_folder(), root.client->base_text(), "desktop");
  });
  quro_core::control::menu::keep(file, bench_catalog(3).account.user.id, tenant, kept_menu(state.range(0)));
  std::size_t shown = 0;
  for (auto _ : state) {
    double seconds = 0;
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.catalog.edit().tenant = tenant;
      root.sidebar.key.clear();
      const auto began = std::chrono::steady_clock::now();
      root.sync_account(cx);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    });
    state.SetIterationTime(seconds);
    shown = scene.root().sidebar.items.size();
  }
  std::filesystem::remove(file);
  state.counters["items_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_KeptMenuOnUiThread)->Arg(12)->Arg(10000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A course page of `count` lessons of course "0", a day apart around now,
// the middle one showing 300 recordings (2 in the demo's size).
struct CourseWithRecordings {
  std::string lesson;
  int recordings = 0;
};
CourseWithRecordings course_with_recordings(ProductScene& scene, int count, bool popup) {
  auto catalog = studio_catalog(1);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto text = [](auto moment) { return quro_core::kit::write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(moment)); };
  catalog.lessons.clear();
  const bool large = count > 10;
  for (int index = 0; index < count; ++index) {
    const auto start = now + std::chrono::hours(24 * (index - count / 2));
    catalog.lessons.push_back(quro_core::control::Lesson{"l" + std::to_string(index), "0", "第 " + std::to_string(index) + " 课",
                                                         text(start), text(start + std::chrono::minutes(45)), "Asia/Shanghai", "scheduled", "1"});
  }
  std::vector<nlohmann::json> recordings;
  for (int index = 0; index < (large ? 300 : 2); ++index) {
    const auto start = now - std::chrono::hours(2) + std::chrono::seconds(index * 20);
    recordings.push_back({{"recordingId", "r" + std::to_string(index)}, {"url", "http://127.0.0.1:9/r"},
                          {"startedAt", text(start)}, {"endedAt", text(start + std::chrono::seconds(15))}});
  }
  CourseWithRecordings made{catalog.lessons[static_cast<std::size_t>(count / 2)].id, static_cast<int>(recordings.size())};
  scene.update([&](ProductRoot& root, ProductRoot::Context&) {
    root.catalog = catalog;
    root.replays = std::pair{made.lesson, recordings};
    if (popup) root.schedule.open = workspace::product::schedule::Open::Day;
  });
  return made;
}

// A course page with 500 lessons, one of them showing 300 recordings (beside
// the demo's 10 and 2), from the account page to the drawn frame; and the
// same page with the lesson-time editor's day popup opened, to the drawn
// frame.
void BM_CoursePageToFrame(benchmark::State& state) {
  ProductScene scene;
  const int count = static_cast<int>(state.range(1));
  const bool large = count > 10;
  const bool popup = state.range(0) == 1;
  (void)course_with_recordings(scene, count, popup);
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
  std::string label = large ? "500 lessons, 300 recordings" : "10 lessons, 2 recordings (baseline)";
  if (popup) label += ", with the day popup open";
  state.SetLabel(label);
}
BENCHMARK(BM_CoursePageToFrame)->Args({0, 10})->Args({0, 500})->Args({1, 500})->Unit(benchmark::kMillisecond);

// The same course page scrolled to the lesson whose recordings are open, a
// wheel notch of 60 px down and up by turns to the drawn frame: 500 lessons
// and 300 recordings beside the demo's 10 and 2.
void BM_CourseRecordingsWheelToFrame(benchmark::State& state) {
  ProductScene scene;
  const int count = static_cast<int>(state.range(0));
  const CourseWithRecordings made = course_with_recordings(scene, count, false);
  scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
    root.page = workspace::product::Page::course("0");
    cx.notify();
  });
  toolkit::Driver driver(*scene.app, scene.window);
  const toolkit::ElementId first(fmt::format("replay-{}-0", made.lesson));
  const toolkit::Point over{800, 500};
  for (int notch = 0; notch < 4000 && !(driver.exists(first) && driver.find(first)->visible); ++notch) {
    (void)driver.scroll(over, {0, 60});
    scene.app->run_until_idle();
  }
  if (!driver.exists(first)) {
    state.SkipWithError("the recordings never came into view");
    return;
  }
  std::vector<double> times;
  bool down = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    (void)driver.scroll(over, {0, down ? 60.0f : -60.0f});
    scene.app->run_until_idle();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    down = !down;
  }
  std::sort(times.begin(), times.end());
  state.counters["p50_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[static_cast<std::size_t>(0.99 * static_cast<double>(times.size() - 1))];
  state.SetLabel(fmt::format("{} lessons, {} recordings{}", count, made.recordings, count > 10 ? "" : " (baseline)"));
}
BENCHMARK(BM_CourseRecordingsWheelToFrame)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

// The preparation space of a window on `clock`, opened over a library of
// `count` assets (the service's load fails at once: nothing listens there).
struct LibraryScene : ProductScene {
  explicit LibraryScene(std::int64_t count, quro_core::kit::Clock* clock = nullptr) : ProductScene(clock) {
    update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.catalog.edit().tenant = "00000000-0000-4000-8000-00000000a001";
      root.open_library(root.catalog->courses.front(), cx);
    });
    spin([&] { return !root().library->read(*app).busy; });
    quro_core::control::materials::Library library;
    const char* kinds[] = {"pdf", "presentation", "image", "video", "web_link", "web_package"};
    for (std::int64_t index = 0; index < count; ++index) {
      library.assets.push_back({"a" + std::to_string(index), "练习 " + std::to_string(index), kinds[index % 6],
                                "v" + std::to_string(index), "2027-03-05T23:30:00Z", "1"});
    }
    with_view([&](workspace::library::LibraryView& view) { view.set_library(std::move(library)); });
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
BENCHMARK(BM_LibrarySearchKeystrokeToFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A preparation of `count` items spread over the four stages, each of the
// first ten with a note, open in the scene's space.
void open_preparation(LibraryScene& scene, std::int64_t count) {
  namespace materials = quro_core::control::materials;
  materials::Preparation preparation;
  preparation.id = "p1";
  preparation.title = "第一课";
  preparation.revision = "1";
  for (const auto kind : {materials::LessonStage::Warmup, materials::LessonStage::Review, materials::LessonStage::Teach,
                          materials::LessonStage::Wrapup}) {
    preparation.stages.push_back({kind, 10, std::nullopt, nlohmann::ordered_json::object()});
  }
  for (std::int64_t index = 0; index < count; ++index) {
    materials::Item item;
    item.id = "i" + std::to_string(index);
    item.label = "练习 " + std::to_string(index);
    item.stage = static_cast<materials::LessonStage>(index * 4 / std::max<std::int64_t>(count, 1));
    if (index < 10) item.teacher_note = "先读标题，再看图说话";
    item.source.value = materials::Source::AssetVersion{"a" + std::to_string(index), "v" + std::to_string(index), "m"};
    preparation.items.push_back(std::move(item));
  }
  scene.with_view([&](workspace::library::LibraryView& view) {
    view.baseline = workspace::library::LibraryView::fingerprint(preparation);
    view.preparation = std::move(preparation);
  });
}

// The preparation pane of `count` items to the drawn frame after a press on
// a stage block (the chosen stage changes, so the whole pane is built).
void BM_PreparationPaneToFrame(benchmark::State& state) {
  LibraryScene scene(100);
  open_preparation(scene, state.range(0));
  int turn = 0;
  for (auto _ : state) {
    scene.with_view([&](workspace::library::LibraryView& view) {
      view.current_stage = (turn++ % 2) != 0 ? quro_core::control::materials::LessonStage::Warmup
                                             : quro_core::control::materials::LessonStage::Teach;
    });
  }
}
BENCHMARK(BM_PreparationPaneToFrame)->Arg(4)->Arg(200)->Unit(benchmark::kMillisecond);

// A 4000 × 3000 photo to the library's 480 × 360 thumbnail (0), beside the
// board's decode of the same photo to its 2048 px side (1), in one run.
void BM_LibraryPhotoToThumbnail(benchmark::State& state) {
  const auto bytes = photo_jpeg();
  const bool board = state.range(0) != 0;
  for (auto _ : state) {
    if (board) {
      auto decoded = scene::pictures::decode(bytes);
      if (!decoded) {
        state.SkipWithError(decoded.error().c_str());
        break;
      }
      benchmark::DoNotOptimize(decoded->raster);
    } else {
      auto picture = workspace::library::picture(std::span<const std::uint8_t>(bytes), 480, 360);
      if (!picture) {
        state.SkipWithError(picture.error().c_str());
        break;
      }
      benchmark::DoNotOptimize(*picture);
    }
  }
  state.SetLabel(board ? "the board's decode to 2048 (baseline)" : "library picture to 480 x 360");
}
BENCHMARK(BM_LibraryPhotoToThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The preparation space with 1,000 cards to the drawn frame: each card
// carrying its 480 × 360 thumbnail (1), beside the same cards without
// pictures (0).
void BM_LibraryCardsWithThumbnailsToFrame(benchmark::State& state) {
  LibraryScene scene(1000);
  if (state.range(0) != 0) {
    auto thumbnail = workspace::library::picture(std::span<const std::uint8_t>(photo_jpeg()), 480, 360);
    if (!thumbnail) {
      state.SkipWithError(thumbnail.error().c_str());
      return;
    }
    scene.with_view([&](workspace::library::LibraryView& view) {
      for (int index = 0; index < 1000; ++index) view.thumbnails[std::string("v").append(std::to_string(index))] = *thumbnail;
    });
  }
  for (auto _ : state) scene.with_view([](workspace::library::LibraryView&) {});
  state.SetLabel(state.range(0) != 0 ? "1,000 cards with thumbnails" : "1,000 cards without pictures");
}
BENCHMARK(BM_LibraryCardsWithThumbnailsToFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An item dragged over the stage blocks of a `count`-item preparation: one
// pointer move from one block to the other, to the drawn frame.
void BM_PreparationDragOverToFrame(benchmark::State& state) {
  LibraryScene scene(100);
  open_preparation(scene, state.range(0));
  toolkit::Driver driver(*scene.app, scene.window);
  const auto first = driver.find(toolkit::ElementId("prep-item-i0"));
  const auto warmup = driver.find(toolkit::ElementId(toolkit::SharedString("stage"), 0));
  const auto review = driver.find(toolkit::ElementId(toolkit::SharedString("stage"), 1));
  if (!first || !warmup || !review) {
    state.SkipWithError("the preparation pane is not shown");
    return;
  }
  const toolkit::Point start = first->visible_bounds.center();
  (void)driver.mouse_down(start);
  (void)driver.move_pointer({start.x + 8, start.y + 8});
  const toolkit::Point spots[] = {warmup->visible_bounds.origin + toolkit::Point{20, 6},
                                  review->visible_bounds.origin + toolkit::Point{20, 6}};
  int turn = 0;
  for (auto _ : state) {
    (void)driver.move_pointer(spots[turn++ % 2]);
    scene.draw();
  }
  (void)driver.mouse_up(spots[0]);
}
BENCHMARK(BM_PreparationDragOverToFrame)->Arg(4)->Arg(200)->Unit(benchmark::kMillisecond);

// The progress tick of a space with nothing running, on a virtual clock,
// without and with a 200-item preparation open: the allocations of one tick
// (the goal is none beyond the timer's own; an idle space draws nothing).
void BM_LibraryIdleProgressTick(benchmark::State& state) {
  quro_core::kit::VirtualClock clock;
  LibraryScene scene(100, &clock);
  if (state.range(0) > 0) open_preparation(scene, state.range(0));
  std::uint64_t ticks = 0;
  const auto before = counted_allocations.load();
  for (auto _ : state) {
    scene.app->advance_clock(std::chrono::milliseconds(150));
    scene.app->run_until_idle();
    ++ticks;
  }
  state.counters["allocations_per_tick"] = static_cast<double>(counted_allocations.load() - before) / static_cast<double>(ticks);
}
BENCHMARK(BM_LibraryIdleProgressTick)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);

// A roster of `count` students over three courses, each with a lesson to
// come and homework counts that put some of them in every filter.
quro_core::control::study::Roster bench_roster(int count) {
  namespace study = quro_core::control::study;
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()).time_since_epoch().count();
  study::Roster roster;
  roster.since = now - 86'400'000;
  roster.week = {3, 5, 1};
  for (int index = 0; index < count; ++index) {
    study::RosterStudent student;
    student.user_id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + index);
    student.display_name = "学生 " + std::to_string(index);
    student.courses.push_back({std::to_string(index % 3), "课程 " + std::to_string(index % 3), {}});
    student.next_lesson = study::NextLesson{"l" + std::to_string(index), "第 1 课", now + 3'600'000 + index * 60'000};
    student.homework = {static_cast<std::uint32_t>(index % 4), static_cast<std::uint32_t>(index % 3),
                        static_cast<std::uint32_t>(index % 5 == 0 ? 1 : 0), 2, static_cast<std::uint32_t>(index % 3)};
    student.stars = index % 7;
    roster.students.push_back(std::move(student));
  }
  return roster;
}

// The students page of a studio whose roster of `count` students is loaded.
struct RosterScene : ProductScene {
  explicit RosterScene(int count, quro_core::kit::Clock* clock = nullptr) : ProductScene(clock) {
    update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.catalog.edit().tenant = "00000000-0000-4000-8000-00000000a001";
      root.page = workspace::product::Page(workspace::product::Page::Students);
      root.students.roster.key = *root.roster_key();
      root.students.roster.set(quro_core::Result<quro_core::control::study::Roster>(bench_roster(count)));
      cx.notify();
    });
  }
};

// One character typed into the roster's search and taken back, each to the
// drawn frame: of 2,000 students "学生 1" keeps 1,111 rows and "学生 12"
// 111 (of 20,000, 11,111 and 1,111); the demo's five students are the
// baseline.
void BM_RosterSearchKeystrokeToFrame(benchmark::State& state) {
  RosterScene scene(static_cast<int>(state.range(0)));
  const auto search = scene.root().students.search;
  const char* texts[] = {"学生 12", "学生 1"};
  int turn = 0;
  for (auto _ : state) {
    search.update(*scene.app, [&](workspace::input::TextInput& field, workspace::input::TextInput::Context& cx) {
      field.set(toolkit::SharedString(texts[turn++ % 2]), cx);
    });
    scene.app->run_until_idle();
  }
  state.SetLabel(state.range(0) == 5 ? "the demo's five (baseline)" : fmt::format("{} students", state.range(0)));
}
BENCHMARK(BM_RosterSearchKeystrokeToFrame)->Arg(5)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A student's own pages over the studio of three courses and a profile of
// `held` classes of course "0", two recordings each, a day apart backwards
// from yesterday (so they span many months), and `homework` homework, every
// third handed in and reviewed, the others to do.
struct FamilyScene : ProductScene {
  explicit FamilyScene(int held, int homework = 0) {
    update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.catalog = studio_catalog(3);
      root.catalog.edit().account.memberships.push_back({*root.catalog->tenant, "student"});
      namespace study = quro_core::control::study;
      study::Profile profile;
      profile.student = {root.catalog->account.user.id, "小明"};
      profile.courses.push_back({"0", "课程 0", {{"t", "王"}}});
      const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()).time_since_epoch().count();
      for (int index = 0; index < held; ++index) {
        const std::int64_t start = now - (index + 1) * 86'400'000LL;
        study::HeldClass lesson;
        lesson.lesson_id = "l" + std::to_string(index);
        lesson.course_id = "0";
        lesson.title = "第 " + std::to_string(index) + " 课";
        lesson.session_id = "s" + std::to_string(index);
        lesson.started_at = start;
        lesson.ended_at = start + 2'700'000;
        lesson.attended = index % 5 != 0;
        for (int part = 0; part < 2; ++part) {
          lesson.recordings.push_back({"r" + std::to_string(index) + "-" + std::to_string(part), start + part * 1'300'000,
                                       start + part * 1'300'000 + 1'200'000, "http://127.0.0.1:9/r"});
        }
        profile.lessons.push_back(std::move(lesson));
      }
      for (int index = 0; index < homework; ++index) {
        study::Homework item;
        item.id = "h" + std::to_string(index);
        item.course_id = "0";
        item.lesson_id = "l" + std::to_string(index % (held > 0 ? held : 1));
        item.title = "作业 " + std::to_string(index);
        item.instructions = "读三遍，录下来。";
        item.chars = {"大", "小", "多", "少"};
        item.due_at = now + (index + 1) * 3'600'000LL;
        item.created_by = {"t", "王"};
        if (index % 3 == 0) {
          item.status = study::HomeworkStatus::Reviewed;
          study::Submission latest;
          latest.source = "upload";
          latest.submitted_at = now - index * 60'000LL;
          latest.review = study::Review{static_cast<std::uint8_t>(index % 4), "很好", {"王"}, now, 0,
                                        {{"大", true}, {"小", false}}};
          item.latest = std::move(latest);
        } else {
          item.status = index % 3 == 1 ? study::HomeworkStatus::Open : study::HomeworkStatus::Returned;
        }
        profile.homework.push_back(std::move(item));
      }
      root.students.profile.key = *root.roster_key() + "/" + root.catalog->account.user.id;
      root.students.profile.set(quro_core::Result<study::Profile>(std::move(profile)));
      cx.notify();
    });
  }
};

// A student's home (0) or course page (1), from a page switch to the drawn
// frame, with 5 (baseline) or 500 held classes.
void BM_FamilyPageToFrame(benchmark::State& state) {
  FamilyScene scene(static_cast<int>(state.range(1)));
  const workspace::product::Page shown = state.range(0) == 0 ? workspace::product::Page(workspace::product::Page::Lessons)
                                                             : workspace::product::Page::course("0");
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
  state.SetLabel(std::string(state.range(0) == 0 ? "home" : "course page") + ", " +
                 std::to_string(state.range(1)) + " held classes (after the account page)");
}
BENCHMARK(BM_FamilyPageToFrame)->Args({0, 5})->Args({0, 500})->Args({1, 5})->Args({1, 500})->Unit(benchmark::kMillisecond);

// A press on the timetable's month step to the drawn frame, on and back in
// turn, over the studio's 30 lessons.
void BM_FamilyMonthStepToFrame(benchmark::State& state) {
  FamilyScene scene(5);
  scene.update([](ProductRoot& root, ProductRoot::Context& cx) {
    root.open_schedule(cx);
    cx.notify();
  });
  scene.app->run_until_idle();
  toolkit::Driver driver(*scene.app, scene.window);
  const toolkit::ElementId ids[] = {toolkit::ElementId("family-month-on"), toolkit::ElementId("family-month-back")};
  int turn = 0;
  for (auto _ : state) {
    auto clicked = driver.click(ids[turn++ % 2]);
    if (!clicked) state.SkipWithError(clicked.error().c_str());
    scene.app->run_until_idle();
  }
}
BENCHMARK(BM_FamilyMonthStepToFrame)->Unit(benchmark::kMillisecond);

// A press on the homework page's list switch to the drawn frame, handed in
// and to do in turn, with 5 (baseline) or 300 homework.
void BM_FamilyHomeworkSwitchToFrame(benchmark::State& state) {
  FamilyScene scene(5, static_cast<int>(state.range(0)));
  scene.update([](ProductRoot& root, ProductRoot::Context& cx) {
    root.page = workspace::product::Page(workspace::product::Page::Homework);
    cx.notify();
  });
  scene.app->run_until_idle();
  toolkit::Driver driver(*scene.app, scene.window);
  const toolkit::ElementId ids[] = {toolkit::ElementId("family-homework-done"), toolkit::ElementId("family-homework-todo")};
  int turn = 0;
  for (auto _ : state) {
    auto clicked = driver.click(ids[turn++ % 2]);
    if (!clicked) state.SkipWithError(clicked.error().c_str());
    scene.app->run_until_idle();
  }
  state.SetLabel(std::to_string(state.range(0)) + " homework" + (state.range(0) == 5 ? " (baseline)" : ""));
}
BENCHMARK(BM_FamilyHomeworkSwitchToFrame)->Arg(5)->Arg(300)->Unit(benchmark::kMillisecond);

// The teacher's page of one student: a press on the lessons and homework
// tabs in turn to the drawn frame, with 300 held classes and 200 homework
// (1) and ten times as many (10) beside 5 of each (0).
void BM_StudentTabSwitchToFrame(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const int held = scale == 0 ? 5 : 300 * scale;
  const int homework = scale == 0 ? 5 : 200 * scale;
  FamilyScene scene(held, homework);
  scene.update([](ProductRoot& root, ProductRoot::Context& cx) {
    root.catalog.edit().account.memberships.back().role = "teacher";
    root.page = workspace::product::Page::student(root.catalog->account.user.id);
    cx.notify();
  });
  scene.app->run_until_idle();
  toolkit::Driver driver(*scene.app, scene.window);
  const toolkit::ElementId ids[] = {toolkit::ElementId("student-tab-课程"), toolkit::ElementId("student-tab-作业")};
  toolkit::Window* shown = scene.app->window(scene.window.id());
  const auto frames_before = shown->frame_count();
  std::uint64_t switches = 0;
  int turn = 0;
  for (auto _ : state) {
    auto clicked = driver.click(ids[turn++ % 2]);
    if (!clicked) state.SkipWithError(clicked.error().c_str());
    scene.app->run_until_idle();
    ++switches;
  }
  // The rows each tab builds once switched to (what a switch pays for, row
  // by row) and the frames a switch draws.
  const auto& profile = **scene.root().students.profile.state;
  auto built = [&](const char* tab, const char* prefix, auto&& ids_of) {
    (void)driver.click(toolkit::ElementId(std::string_view(tab) == "student-tab-课程" ? "student-tab-作业" : "student-tab-课程"));
    scene.app->run_until_idle();
    auto clicked = driver.click(toolkit::ElementId(tab));
    scene.app->run_until_idle();
    std::size_t count = 0;
    for (const std::string& id : ids_of()) count += clicked && driver.exists(toolkit::ElementId(prefix + id)) ? 1 : 0;
    return static_cast<double>(count);
  };
  state.counters["frames_per_switch"] = static_cast<double>(shown->frame_count() - frames_before) / static_cast<double>(switches);
  state.counters["lesson_rows"] = built("student-tab-课程", "student-held-", [&] {
    std::vector<std::string> all;
    for (const auto& held : profile.lessons) all.push_back(held.session_id);
    return all;
  });
  state.counters["homework_rows"] = built("student-tab-作业", "student-state-", [&] {
    std::vector<std::string> all;
    for (const auto& homework : profile.homework) all.push_back(homework.id);
    return all;
  });
  state.SetLabel(scale == 0 ? std::string("5 held classes, 5 homework (baseline)")
                            : fmt::format("{} held classes, {} homework", held, homework));
}
BENCHMARK(BM_StudentTabSwitchToFrame)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// A web object that has loaded its page and says nothing: the site page's
// poll finds the same state and an empty inbox every time.
constexpr char kQuietSite[] = R"({"ready":true,"interactive":true,"shown":true,"frames":1,"nonblank":true,"crashes":0,"error":"","title":"作业 · 库罗中文","url":"https://site.example/study/homework/"})";
int quiet_site_object = 0;
const scene::web::Native kQuietSiteWeb{
    [](void*, const char*, const char*, const char*, std::int32_t, std::int32_t, double) -> void* { return nullptr; },
    [](void*, const char*, const char*) -> void* { return &quiet_site_object; },
    [](void*) {},
    [](void*, std::uint32_t, double, double, double, double, double, double, double, double) {},
    [](void*, const float*, std::int32_t) {},
    [](void*, std::uint32_t) {},
    [](void*, const char*) {},
    [](void*, const char*) {},
    [](void*) -> const char* { return nullptr; },
    [](void*) -> const char* { return kQuietSite; },
    [](void*, std::uint8_t*, std::uint32_t) -> std::int32_t { return 0; },
    [](void*, std::uint32_t) {}};

// One 100 ms tick on a virtual clock with nothing new: on the students page
// (the baseline: no site page polls), and with a study page open whose web
// object stays quiet. The time and the allocations of one tick.
void BM_QuietSitePoll(benchmark::State& state) {
  quro_core::kit::VirtualClock clock;
  RosterScene scene(5, &clock);
  const bool site = state.range(0) == 1;
  if (site) {
    scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.web_native = &kQuietSiteWeb;
      root.open_site(quro_core::kit::parse("https://site.example/study/homework/?id=1"), std::nullopt, cx);
    });
    scene.app->advance_clock(std::chrono::milliseconds(100));
    scene.app->run_until_idle();
    if (scene.root().page.kind() != workspace::product::Page::Site || !scene.root().page.site_page()->read(*scene.app).view) {
      state.SkipWithError("the site page did not open");
      return;
    }
  }
  std::uint64_t ticks = 0;
  const auto before = counted_allocations.load();
  for (auto _ : state) {
    scene.app->advance_clock(std::chrono::milliseconds(100));
    scene.app->run_until_idle();
    ++ticks;
  }
  state.counters["allocations_per_tick"] = static_cast<double>(counted_allocations.load() - before) / static_cast<double>(ticks);
  state.SetLabel(site ? "site page, quiet" : "students page (baseline)");
}
BENCHMARK(BM_QuietSitePoll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The members panel of a window, opened over a course whose first load
// fails at once (nothing listens there); `count` members, every third one
// removed, every tenth a teacher.
struct MembersScene : ProductScene {
  explicit MembersScene(std::int64_t count) {
    update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.catalog.edit().tenant = "00000000-0000-4000-8000-00000000a001";
      root.open_members(root.catalog->courses.front(), cx);
    });
    spin([&] { return !panel().busy; });
    for (std::int64_t index = 0; index < count; ++index) {
      quro_core::control::members::CourseMember member;
      member.enrollment = {"u" + std::to_string(index), index % 10 == 0 ? "teacher" : "student",
                           index % 3 == 0 ? "removed" : "active", "1"};
      member.display_name = "学生 " + std::to_string(index);
      member.account_available = index % 7 != 0;
      list.push_back(std::move(member));
    }
  }
  const workspace::members::MembersView& panel() { return root().members->read(*app); }
  template <class F>
  void with_panel(F f) {
    (void)root().members->update(*app, [&](workspace::members::MembersView& view, workspace::members::MembersView::Context& cx) {
      f(view, cx);
      cx.notify();
    });
    app->run_until_idle();
  }
  std::vector<quro_core::control::members::CourseMember> list;
};

// A loaded list applied to the panel, to the drawn frame.
void BM_MembersLoadToFrame(benchmark::State& state) {
  MembersScene scene(state.range(0));
  for (auto _ : state) {
    scene.with_panel([&](workspace::members::MembersView& view, workspace::members::MembersView::Context& cx) {
      view.apply(workspace::members::Outcome{workspace::members::Outcome::Members{scene.list, ""}}, cx);
    });
  }
}
BENCHMARK(BM_MembersLoadToFrame)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

// "显示已移除" pressed, to the drawn frame, and back.
void BM_MembersFilterToFrame(benchmark::State& state) {
  MembersScene scene(state.range(0));
  scene.with_panel([&](workspace::members::MembersView& view, workspace::members::MembersView::Context& cx) {
    view.apply(workspace::members::Outcome{workspace::members::Outcome::Members{scene.list, ""}}, cx);
  });
  toolkit::Driver driver(*scene.app, scene.window);
  const toolkit::ElementId filter("members-filter");
  for (auto _ : state) {
    auto clicked = driver.click(filter);
    if (!clicked) state.SkipWithError(clicked.error().c_str());
    scene.app->run_until_idle();
  }
}
BENCHMARK(BM_MembersFilterToFrame)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
