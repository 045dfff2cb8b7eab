// Frame cost of the widget kit: a 1300 × 900 headless window of 150 kit
// controls (text buttons, dark buttons, icon buttons, switches and plain
// controls, as a busy page holds them) with the pointer resting on one, so
// that its hover look applies. Each iteration renders, lays out and paints
// one frame. Beside it, the time-zone kit the pages show times with: the
// first lookup of a named zone, which loads the zone database, then later
// lookups, and a local wall time turned into the moment it names.
#include <benchmark/benchmark.h>

#include <chrono>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/local_zone.h"
#include "toolkit/toolkit.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/section.h"

using namespace toolkit;
namespace ui = workspace::ui;

namespace {

constexpr std::string_view kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2">)"
    R"(<path d="M4 12h16M12 4v16"/><circle cx="12" cy="12" r="9"/></svg>)";

struct KitPage {
  int clicks = 0;

  AnyElement render(Window&, Context<KitPage>& cx) {
    auto handler = [](KitPage& page, Window&, Context<KitPage>&) { ++page.clicks; };
    auto grid = div().flex_row().flex_wrap().gap(px(8)).padding(px(16));
    for (std::uint64_t i = 0; i < 150; ++i) {
      switch (i % 5) {
        case 0: grid.child(ui::button(ElementId("save", i), "保存备课", i % 10 == 0, cx, handler)); break;
        case 1: grid.child(ui::dark_button(ElementId("pen", i), "画笔", i % 3 == 0, cx, handler)); break;
        case 2: grid.child(ui::icon_button(ElementId("undo", i), ui::Icon::Undo, "撤销 · ⌘Z", i % 4 == 0, i % 2 == 0, cx, handler)); break;
        case 3:
          grid.child(div().width(px(160)).child(ui::permission_switch(ElementId("audio", i), "麦克风", i % 2 == 0, cx, handler)));
          break;
        default: grid.child(ui::control(ElementId("row", i), "课程 · 三年级", false, 0x4D7396, cx, handler)); break;
      }
    }
    return div()
        .size_full()
        .flex_col()
        .background(rgb(0xF4F7FB))
        .child(ui::section("课堂控件"))
        .child(std::move(grid));
  }
};

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void BM_KitFrameWith150Controls(benchmark::State& state) {
  auto assets = std::make_shared<MemoryAssets>();
  assets->insert("icon.svg", kIcon);
  AppOptions options;
  options.assets = assets;
  options.text.system_fonts = TextSystemOptions::SystemFonts::Exclude;
  options.text.ui_family = "Noto Sans CJK SC";
  auto app = App::create(headless_platform({}), options);
  const auto cjk = read_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  std::vector<std::span<const std::uint8_t>> fonts{cjk};
  if (!app->text_system().add_fonts(fonts)) {
    state.SkipWithError("no CJK font");
    return;
  }
  WindowOptions window_options;
  window_options.size = {1300, 900};
  auto window = app->open_window<KitPage>(window_options, [](Window&, App& cx) { return cx.make_entity<KitPage>(); });
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  app->run_until_idle();
  Driver driver(*app, *window);
  if (!driver.hover(ElementId("save", 50))) {
    state.SkipWithError("no control to hover");
    return;
  }
  app->run_until_idle();
  Window* raw = app->window(window->id());
  for (auto _ : state) {
    raw->refresh();
    raw->draw();
  }
}
BENCHMARK(BM_KitFrameWith150Controls)->Unit(benchmark::kMillisecond);

// One iteration only: the database loads once per program, and nothing in
// this program looks a zone up before.
void BM_FirstNamedZoneLookup(benchmark::State& state) {
  for (auto _ : state) {
    auto zone = quro_core::kit::LocalZone::named("America/New_York");
    if (!zone) state.SkipWithError("no zone database");
    benchmark::DoNotOptimize(zone);
  }
}
BENCHMARK(BM_FirstNamedZoneLookup)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LaterNamedZoneLookup(benchmark::State& state) {
  for (auto _ : state) {
    auto zone = quro_core::kit::LocalZone::named("Asia/Shanghai");
    benchmark::DoNotOptimize(zone);
  }
}
BENCHMARK(BM_LaterNamedZoneLookup)->Unit(benchmark::kMicrosecond);

// A wall time of each day of a year in a zone with summer time, to the
// moments it names (one as a rule, two on the night summer time ends).
void BM_LocalToUtc(benchmark::State& state) {
  const auto zone = quro_core::kit::LocalZone::named("America/New_York");
  if (!zone) {
    state.SkipWithError("no zone database");
    return;
  }
  const auto first = std::chrono::local_days(std::chrono::year(2027) / 1 / 1) + std::chrono::hours(1) + std::chrono::minutes(30);
  int day = 0;
  for (auto _ : state) {
    auto moments = zone->instants(first + std::chrono::days(day++ % 365));
    benchmark::DoNotOptimize(moments);
  }
}
BENCHMARK(BM_LocalToUtc)->Unit(benchmark::kNanosecond);

}  // namespace
