// Frame cost (render + layout + paint) of a 1300 × 900 headless window
// holding a workbench-like tree: a sidebar of menu items, a header with
// buttons, and a grid of course cards, about 500 elements in all with 2,000
// Chinese characters of text. The frame budget is 16 ms. The live-picture
// rows add two camera tiles over it and draw a frame per new picture.
//
// TOOLKIT_BENCH_PNG=path writes one frame as a picture, to look at.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

using namespace toolkit;

namespace {

constexpr std::string_view kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2">)"
    R"(<path d="M4 12h16M12 4v16"/><circle cx="12" cy="12" r="9"/></svg>)";

// Changes every text of the window when it changes.
int text_generation = 0;

// Chinese text of `count` characters, cycling through common ones.
std::string chinese(std::size_t count, std::size_t seed) {
  seed += static_cast<std::size_t>(text_generation);
  static const std::vector<std::string> characters = {"课", "程", "学", "生", "老", "师", "作", "业", "备", "素", "材", "上",
                                                      "时", "间", "中", "文", "练", "习", "阅", "读", "写", "字", "拼", "音",
                                                      "家", "长", "班", "级", "录", "像", "白", "板", "讲", "义", "复", "习"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += characters[(seed * 7 + i * 5) % characters.size()];
  return text;
}

// How the live-picture rows show their camera pictures: resampled every
// frame, kept per picture, or kept and followed (read at paint time).
enum class Live { None, Plain, Kept, Followed };

struct Workbench {
  int frame = 0;
  // Every card's second button drawn as not available, half faded.
  bool faded_buttons = false;
  // Two camera tiles over the grid, as a class shows them: a 640 × 360
  // picture cut to 220 × 124 with rounded corners and a name over it.
  Live live = Live::None;
  std::shared_ptr<const Raster> picture;
  std::uint64_t picture_version = 0;

  AnyElement tiles(Context<Workbench>& cx) {
    auto column = div().absolute().top(px(80)).left(px(200)).flex_col().gap(px(8));
    for (std::uint64_t i = 0; i < 2; ++i) {
      auto shown = img(picture).size_full().rounded(rems(0.375f)).object_fit(ObjectFit::Cover);
      if (live != Live::Plain) shown.keep_scaled(ElementId("live-picture", i), picture_version);
      if (live == Live::Followed) {
        shown.follow([weak = cx.weak_entity()](App& app) -> LivePicture {
          auto view = weak.upgrade();
          if (!view) return {};
          const Workbench& read = view->read(app);
          return {read.picture, read.picture_version};
        });
      }
      column.child(div()
                       .relative_position()
                       .width(px(220))
                       .height(px(124))
                       .rounded(rems(0.375f))
                       .background(rgb(0x101515))
                       .child(div().absolute().inset(px(0)).child(std::move(shown)))
                       .child(div()
                                  .absolute()
                                  .left(px(6))
                                  .bottom(px(6))
                                  .padding_x(px(6))
                                  .rounded(px(4))
                                  .background(rgba(0x14202DA8))
                                  .text_color(white())
                                  .text_size(px(11))
                                  .child(chinese(3, i))));
    }
    return column;
  }

  AnyElement control(ElementId id, SharedString label, bool primary, bool faded = false) {
    return div()
        .id(std::move(id))
        .flex()
        .items_center()
        .justify_center()
        .height(px(30))
        .padding_x(px(10))
        .rounded(rems(0.375f))
        .border()
        .border_color(primary ? rgb(0x4D7396) : transparent_black())
        .background(primary ? rgb(0x4D7396) : transparent_black())
        .text_color(primary ? white() : rgb(0x26374B))
        .text_size(px(12))
        .whitespace_nowrap()
        .cursor_pointer()
        .flex_shrink_0()
        .hover([primary](StyleOverlay& s) { s.background(primary ? rgb(0x3E5E81) : rgb(0xEAF2F9)); })
        .when(faded, [](Div& d) { d.opacity(0.45f); })
        .child(std::move(label));
  }

  AnyElement card(std::size_t index) {
    return div()
        .id(ElementId("course", index))
        .flex_col()
        .gap(rems(0.5f))
        .padding(rems(1))
        .width(px(300))
        .background(white())
        .rounded(rems(0.5f))
        .border()
        .border_color(rgb(0xDDE5EE))
        .child(div()
                   .flex_row()
                   .items_center()
                   .gap(rems(0.5f))
                   .child(svg().path("icon.svg").size(px(18)).text_color(rgb(0x4D7396)))
                   .child(div().text_size(px(17)).font_weight(FontWeight::semibold()).truncate().min_width(px(0)).child(chinese(8, index))))
        .child(div().text_size(px(13)).text_color(rgb(0x718195)).line_height(px(22)).child(chinese(58, index + 100)))
        .child(div()
                   .flex_row()
                   .gap(rems(0.5f))
                   .child(div().text_size(px(12)).text_color(rgb(0x718195)).child("03 月 14 日　09:30 +08:00"))
                   .child(div().flex_grow())
                   .child(div().text_size(px(11)).padding_x(px(6)).rounded(px(8)).background(rgb(0xEAF2F9)).child(chinese(2, index))))
        .child(div()
                   .flex_row()
                   .justify_end()
                   .gap(rems(0.5f))
                   .child(control(ElementId("enter", index), "进入课堂", true))
                   .child(control(ElementId("prepare", index), "去备课", false, faded_buttons)));
  }

  AnyElement render(Window&, Context<Workbench>& cx) {
    text_generation = frame;
    auto sidebar = div()
                       .flex_col()
                       .width(px(186))
                       .height_full()
                       .flex_shrink_0()
                       .padding(rems(1))
                       .gap(rems(0.5f))
                       .background(white())
                       .border_right()
                       .border_color(rgb(0xDDE5EE))
                       .child(div()
                                  .flex_row()
                                  .items_center()
                                  .gap(rems(0.5f))
                                  .padding(rems(0.75f))
                                  .child(div().size(px(34)).rounded(px(8)).background(rgb(0x4D7396)))
                                  .child(div()
                                             .flex_col()
                                             .child(div().text_size(px(19)).font_weight(FontWeight::semibold()).child("quroclass"))
                                             .child(div().text_size(px(11)).text_color(rgb(0x718195)).child("库罗中文"))));
    for (std::uint64_t i = 0; i < 9; ++i) {
      sidebar.child(div()
                        .id(ElementId("nav", i))
                        .flex_row()
                        .items_center()
                        .gap(rems(0.5f))
                        .padding_x(rems(0.75f))
                        .height(px(34))
                        .rounded(rems(0.375f))
                        .when(i == 0, [](Div& d) { d.background(rgb(0xEAF2F9)); })
                        .child(svg().path("icon.svg").size(px(16)).text_color(rgb(0x718195)))
                        .child(div().text_size(px(13)).child(chinese(4, i))));
    }
    sidebar.child(div().flex_grow());
    auto header = div()
                      .flex_row()
                      .items_center()
                      .height(px(60))
                      .flex_shrink_0()
                      .padding_x(rems(1.75f))
                      .gap(rems(0.75f))
                      .background(white())
                      .border_bottom()
                      .border_color(rgb(0xDDE5EE))
                      .child(div().text_size(px(12)).text_color(rgb(0x718195)).child("工作台  /  首页"))
                      .child(div().flex_grow())
                      .child(control("join-class", "加入课堂", false))
                      .child(control("refresh", "刷新", false))
                      .child(control("logout", "退出登录", false));
    auto grid = div().flex_row().flex_wrap().gap(rems(1));
    for (std::size_t i = 0; i < 24; ++i) grid.child(card(i));
    auto body = div()
                    .id("workbench-scroll")
                    .flex_col()
                    .flex_grow()
                    .min_height(px(0))
                    .overflow_y_scroll()
                    .padding_y(rems(1.5f))
                    .padding_x(rems(1.75f))
                    .gap(rems(1))
                    .child(div()
                               .padding(rems(0.75f))
                               .rounded(rems(0.375f))
                               .background(rgb(0xEAF2F9))
                               .text_color(rgb(0x4D7396))
                               .text_size(px(12))
                               .child(chinese(60, 7)))
                    .child(std::move(grid));
    return div()
        .size_full()
        .flex_row()
        .font_family(".SystemUIFont")
        .text_color(rgb(0x26374B))
        .background(rgb(0xF4F7FB))
        .child(std::move(sidebar))
        .child(div().flex_col().flex_grow().min_width(px(0)).height_full().child(std::move(header)).child(std::move(body)))
        .when(live != Live::None, [&](Div& d) { d.child(tiles(cx)); })
        .child(div()
                   .absolute()
                   .top(px(70))
                   .right(px(24))
                   .width(px(240))
                   .padding(rems(0.75f))
                   .rounded(rems(0.375f))
                   .background(rgb(0x1B2633))
                   .text_color(white())
                   .text_size(px(12))
                   .shadow(shadow_medium())
                   .child(chinese(30, 3)));
  }
};

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

struct Bench {
  Bench() {
    auto assets = std::make_shared<MemoryAssets>();
    assets->insert("icon.svg", kIcon);
    AppOptions options;
    options.assets = assets;
    options.text.system_fonts = TextSystemOptions::SystemFonts::Exclude;
    options.text.ui_family = "Noto Sans CJK SC";
    app = App::create(headless_platform(), options);
    font = read_file(TOOLKIT_BENCH_CJK_FONT);
    const std::vector<std::span<const std::uint8_t>> fonts{font};
    if (auto added = app->text_system().add_fonts(fonts); !added) std::abort();
    WindowOptions window_options;
    window_options.size = {1300, 900};
    auto handle = app->open_window<Workbench>(window_options, [](Window&, App& cx) { return cx.make_entity<Workbench>(); });
    if (!handle) std::abort();
    window = app->window(handle->id());
    window->draw();
  }
  std::unique_ptr<App> app;
  std::vector<std::uint8_t> font;
  Window* window = nullptr;
};

Bench& bench() {
  static Bench instance;
  return instance;
}

void BM_WorkbenchFrame(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    b.window->refresh();
    b.window->draw();
  }
  state.counters["layout_nodes"] = static_cast<double>(b.window->layout_engine().node_count());
  state.counters["ids"] = static_cast<double>(b.window->find_all(ElementId("course", 0)).size());
  if (const char* path = std::getenv("TOOLKIT_BENCH_PNG")) {
    if (auto shot = b.window->frame_raster()) (void)write_png(*shot, path);
  }
}
BENCHMARK(BM_WorkbenchFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The worst case: every text of the window changes every frame, so all of
// it is shaped again.
void BM_WorkbenchFrameAllTextNew(benchmark::State& state) {
  Bench& b = bench();
  auto root = WeakEntity<Workbench>(b.window->root().entity().cell()).upgrade();
  for (auto _ : state) {
    root->update(*b.app, [](Workbench& view, Context<Workbench>&) { ++view.frame; });
    b.window->refresh();
    b.window->draw();
  }
}
BENCHMARK(BM_WorkbenchFrameAllTextNew)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The same frame with two dozen faded buttons, as a page of lessons whose
// preparation is not open yet shows them: each fade is a group of its own.
void BM_WorkbenchFrameFadedButtons(benchmark::State& state) {
  Bench& b = bench();
  auto root = WeakEntity<Workbench>(b.window->root().entity().cell()).upgrade();
  root->update(*b.app, [](Workbench& view, Context<Workbench>&) { view.faded_buttons = true; });
  for (auto _ : state) {
    b.window->refresh();
    b.window->draw();
  }
  root->update(*b.app, [](Workbench& view, Context<Workbench>&) { view.faded_buttons = false; });
  b.window->refresh();
  b.window->draw();
}
BENCHMARK(BM_WorkbenchFrameFadedButtons)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A new camera picture in a window of the workbench's size with two tiles
// showing it: the picture resampled to each tile at every frame and the
// whole window painted (0, how the tiles were drawn before they kept their
// copy), the copy kept per picture and the whole window painted (1), and
// the copy kept with only the tiles painted, as a frame for live parts is
// (2), and the pictures followed, read anew and painted over the last
// frame's elements without building them, as a frame for the pictures
// alone is (3).
void BM_LivePictureFrame(benchmark::State& state) {
  Bench& b = bench();
  auto root = WeakEntity<Workbench>(b.window->root().entity().cell()).upgrade();
  // Two pictures in turn, as a camera's frames come.
  std::vector<std::shared_ptr<const Raster>> pictures;
  for (int n = 0; n < 2; ++n) {
    Raster raster = Raster::blank(640, 360);
    for (int y = 0; y < raster.height; ++y) {
      for (int x = 0; x < raster.width; ++x) {
        std::uint8_t* at = raster.pixels.data() + y * raster.stride + x * 4;
        at[0] = static_cast<std::uint8_t>(x + n * 40);
        at[1] = static_cast<std::uint8_t>(y);
        at[2] = static_cast<std::uint8_t>((x ^ y) + n * 80);
        at[3] = 0xFF;
      }
    }
    pictures.push_back(std::make_shared<const Raster>(std::move(raster)));
  }
  const auto mode = state.range(0);
  root->update(*b.app, [&](Workbench& view, Context<Workbench>&) {
    view.live = mode == 0 ? Live::Plain : mode == 3 ? Live::Followed : Live::Kept;
    view.picture = pictures[0];
  });
  b.window->refresh();
  b.window->draw();
  std::uint64_t frames = 0;
  for (auto _ : state) {
    ++frames;
    root->update(*b.app, [&](Workbench& view, Context<Workbench>& cx) {
      view.picture = pictures[frames % 2];
      view.picture_version = frames;
      if (mode == 2) cx.notify_live();
      if (mode == 3) cx.notify_pictures();
    });
    if (mode < 2) b.window->refresh();
    b.window->draw();
  }
  root->update(*b.app, [](Workbench& view, Context<Workbench>&) {
    view.live = Live::None;
    view.picture.reset();
  });
  b.window->refresh();
  b.window->draw();
}
// One camera picture resampled to a tile, as each new picture is once.
void BM_LivePictureResample(benchmark::State& state) {
  Raster raster = Raster::blank(640, 360);
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      std::uint8_t* at = raster.pixels.data() + y * raster.stride + x * 4;
      at[0] = static_cast<std::uint8_t>(x);
      at[1] = static_cast<std::uint8_t>(y);
      at[2] = static_cast<std::uint8_t>(x ^ y);
      at[3] = 0xFF;
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(scale_raster(raster, 220, 124));
}
BENCHMARK(BM_LivePictureResample)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK(BM_LivePictureFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
