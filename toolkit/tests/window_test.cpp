#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

::testing::AssertionResult color_near(const Raster& raster, int x, int y, Rgba expected, float tolerance = 0.02f) {
  const Rgba got = raster.pixel(x, y);
  const bool near = std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
                    std::abs(got.b - expected.b) <= tolerance && std::abs(got.a - expected.a) <= tolerance;
  if (near) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is rgba(" << got.r * 255 << ", " << got.g * 255 << ", "
                                       << got.b * 255 << ", " << got.a << "), expected rgba(" << expected.r * 255 << ", "
                                       << expected.g * 255 << ", " << expected.b * 255 << ", " << expected.a << ")";
}

// The window as it stands once the app has nothing left to do.
Raster settled_shot(HeadlessApp& app, Driver& driver) {
  app->run_until_idle();
  auto taken = driver.screenshot();
  EXPECT_TRUE(taken) << (taken ? "" : taken.error());
  return taken ? *taken : Raster{};
}

// How many pixels of `frame` differ from a whole frame of `window` drawn now
// (`shot` takes it).
template <typename Shot>
int off_a_whole_frame(const Raster& frame, Window& window, const Shot& shot) {
  window.refresh();
  const Raster whole = shot();
  int off = 0;
  for (int y = 0; y < whole.height; ++y) {
    for (int x = 0; x < whole.width; ++x) off += frame.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
  }
  return off;
}

// A counter with a button, the way product views are built.
struct CounterView {
  int clicks = 0;
  int keys = 0;
  AnyElement render(Window&, Context<CounterView>& cx) {
    auto rows = div().id("rows").flex_col();
    for (std::uint64_t i = 0; i < 3; ++i) rows.child(div().id(ElementId("row", i)).height(px(10)));
    return div()
        .size_full()
        .flex_col()
        .child(div()
                   .id("increment")
                   .width(px(80))
                   .height(px(30))
                   .background(rgb(0x4D7396))
                   .on_click(cx.listener<ClickEvent>([](CounterView& self, const ClickEvent&, Window&, Context<CounterView>& c) {
                     ++self.clicks;
                     c.notify();
                   }))
                   .child(std::to_string(clicks)))
        .child(std::move(rows))
        .child(div().id("clipped-parent").height(px(10)).overflow_hidden().child(div().id("clipped").margin_top(px(40)).height(px(10))));
  }
};

TEST(ElementLookup, FindsAndClicksElementsById) {
  HeadlessApp app(Fonts::Latin);
  WindowOptions options;
  options.size = {200, 150};
  auto window = app->open_window<CounterView>(options, [](Window&, App& cx) { return cx.make_entity<CounterView>(); });
  ASSERT_TRUE(window.has_value());
  app->run_until_idle();
  Driver driver(*app, *window);

  auto button = driver.find("increment");
  ASSERT_TRUE(button.has_value());
  EXPECT_EQ(button->bounds, (Bounds{{0, 0}, {80, 30}}));
  EXPECT_TRUE(button->visible);
  auto row = driver.find(ElementId("row", 2));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->bounds.origin.y, 50);

  const auto frames = app->window(window->id())->frame_count();
  ASSERT_TRUE(driver.click("increment").has_value());
  app->run_until_idle();
  ASSERT_TRUE(driver.click("increment").has_value());
  app->run_until_idle();
  auto clicks = window->update(*app, [](CounterView& view, Window&, Context<CounterView>&) { return view.clicks; });
  ASSERT_TRUE(clicks.has_value());
  EXPECT_EQ(*clicks, 2);
  EXPECT_GT(app->window(window->id())->frame_count(), frames) << "notify redraws the window";

  struct Row {
    ElementId id;
    std::string error;
  };
  const std::vector<Row> refused{
      {"missing", "element not found: missing"},
      {ElementId("row", 7), "element not found: row[7]"},
      {"clipped", "element not visible: clipped"},
  };
  for (const auto& row_case : refused) {
    auto result = driver.click(row_case.id);
    ASSERT_FALSE(result.has_value()) << row_case.id.to_string();
    EXPECT_EQ(result.error(), row_case.error);
  }
}

TEST(ElementLookup, AnElementUnderAnOverlayCannotBeClicked) {
  HeadlessApp app(Fonts::Latin);
  int clicked = 0;
  auto window = testing::open(*app, {100, 100}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    return div()
        .size_full()
        .child(div().id("under").size(px(50)).on_click([&](const ClickEvent&, Window&, App&) { ++clicked; }))
        .child(div().id("overlay").absolute().inset(px(0)).background(rgba(0x00000040)));
  });
  app->run_until_idle();
  Driver driver(*app, window);
  auto result = driver.click("under");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "element covered: under");
  ASSERT_TRUE(driver.click_at({10, 10}).has_value());
  app->run_until_idle();
  EXPECT_EQ(clicked, 0) << "the overlay is the target, not what lies under it";
}

TEST(Input, HoverAndFocusOverlaysAndKeyBubbling) {
  HeadlessApp app(Fonts::Latin);
  std::vector<std::string> keys;
  FocusHandle field = app->focus_handle();
  bool stop_inner = false;
  auto window = testing::open(*app, {100, 100}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    return div()
        .size_full()
        .on_key_down([&](const KeyDownEvent& event, Window&, App&) { keys.push_back("outer " + event.keystroke.to_string()); })
        .child(div()
                   .id("field")
                   .size(px(40))
                   .background(rgb(0xFF0000))
                   .border(px(2))
                   .border_color(transparent_black())
                   .track_focus(field)
                   .hover([](StyleOverlay& s) { s.background(rgb(0x00FF00)); })
                   .focus([](StyleOverlay& s) { s.border_color(rgb(0x0000FF)); })
                   .on_key_down([&](const KeyDownEvent& event, Window&, App& cx) {
                     keys.push_back("inner " + event.keystroke.to_string());
                     if (stop_inner) cx.stop_propagation();
                   }));
  });
  app->run_until_idle();
  Driver driver(*app, window);
  auto shot = driver.screenshot();
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(color_near(*shot, 20, 20, rgb(0xFF0000)));

  ASSERT_TRUE(driver.hover("field").has_value());
  app->run_until_idle();
  shot = driver.screenshot();
  EXPECT_TRUE(color_near(*shot, 20, 20, rgb(0x00FF00)));
  EXPECT_TRUE(color_near(*shot, 0, 20, rgb(0x00FF00))) << "no focus border before the press";

  ASSERT_TRUE(driver.click("field").has_value());
  app->run_until_idle();
  EXPECT_TRUE(app->window(window.id())->is_focused(field));
  shot = driver.screenshot();
  EXPECT_TRUE(color_near(*shot, 0, 20, rgb(0x0000FF))) << "focus border";

  ASSERT_TRUE(driver.send_keystrokes("ctrl-a enter").has_value());
  stop_inner = true;
  ASSERT_TRUE(driver.type_text("x").has_value());
  EXPECT_EQ(keys, (std::vector<std::string>{"inner ctrl-a", "outer ctrl-a", "inner enter", "outer enter", "inner x"}));

  ASSERT_TRUE(driver.move_pointer({90, 90}).has_value());
  app->run_until_idle();
  shot = driver.screenshot();
  EXPECT_TRUE(color_near(*shot, 20, 20, rgb(0xFF0000))) << "hover ends when the pointer leaves";
}

TEST(Input, ScrollPositionIsKeptByIdAndClamped) {
  HeadlessApp app(Fonts::Latin);
  int renders = 0;
  auto window = testing::open(*app, {100, 100}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    ++renders;
    auto list = div().id("list").size(px(100)).overflow_y_scroll().flex_col();
    for (std::uint64_t i = 0; i < 10; ++i) list.child(div().id(ElementId("item", i)).height(px(30)).flex_shrink_0());
    return list;
  });
  app->run_until_idle();
  Driver driver(*app, window);
  ASSERT_TRUE(driver.scroll({50, 50}, {0, 45}).has_value());
  app->run_until_idle();
  EXPECT_EQ(driver.find(ElementId("item", 2))->bounds.origin.y, 60 - 45);
  // A new frame (the view renders again) keeps the position.
  app->window(window.id())->refresh();
  app->run_until_idle();
  EXPECT_EQ(driver.find(ElementId("item", 2))->bounds.origin.y, 15);
  EXPECT_GE(renders, 3);
  // Content is 300 px in a 100 px box: at most 200 px of scrolling.
  ASSERT_TRUE(driver.scroll({50, 50}, {0, 1000}).has_value());
  app->run_until_idle();
  EXPECT_EQ(driver.find(ElementId("item", 9))->bounds.bottom(), 100);
  EXPECT_FALSE(driver.find(ElementId("item", 0))->visible);
}

TEST(Painting, DeferredOverlaysDrawLastAndTakeThePointerFirst) {
  HeadlessApp app(Fonts::Latin);
  std::vector<std::string> clicks;
  auto window = testing::open(*app, {100, 100}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    return div()
        .size_full()
        .child(div()
                   .size(px(20))
                   .overflow_hidden()
                   .child(deferred(div()
                                       .id("menu")
                                       .absolute()
                                       .top(px(10))
                                       .left(px(10))
                                       .size(px(40))
                                       .background(rgb(0x00FF00))
                                       .on_click([&](const ClickEvent&, Window&, App&) { clicks.push_back("menu"); }))))
        .child(div().id("later").size(px(60)).background(rgb(0xFF0000)).on_click([&](const ClickEvent&, Window&, App&) {
          clicks.push_back("later");
        }));
  });
  app->run_until_idle();
  Driver driver(*app, window);
  auto shot = driver.screenshot();
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(color_near(*shot, 40, 40, rgb(0x00FF00))) << "drawn over the later sibling and outside its parent's clip";
  EXPECT_TRUE(color_near(*shot, 55, 55, rgb(0xFF0000)));
  ASSERT_TRUE(driver.click_at({40, 40}).has_value());
  ASSERT_TRUE(driver.click_at({55, 55}).has_value());
  EXPECT_EQ(clicks, (std::vector<std::string>{"menu", "later"}));
}

TEST(Painting, BoxesBordersCornersShadowsOpacityAndPictures) {
  auto assets = std::make_shared<MemoryAssets>();
  assets->insert("dot.svg",
                 std::string_view(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
                                  R"(<rect width="10" height="10" fill="currentColor"/></svg>)"));
  HeadlessApp app(Fonts::Latin, assets);
  auto raster = std::make_shared<Raster>(Raster::blank(2, 1));
  raster->pixels = {0, 0, 255, 255, 255, 0, 0, 255};  // red then blue, premultiplied BGRA
  auto window = testing::open(
      *app, {240, 140},
      [&](Window&, Context<FunctionView>&) -> AnyElement {
        return div()
            .size_full()
            .flex_row()
            .items_start()
            .gap(px(10))
            .padding(px(10))
            .child(div().id("bordered").size(px(40)).background(white()).border_left(px(4)).border_color(rgb(0x0000FF)))
            .child(div().id("round").size(px(40)).background(rgb(0xFF0000)).rounded(px(20)))
            .child(div().id("faded").size(px(40)).background(rgb(0x000000)).opacity(0.5f))
            .child(svg().path("dot.svg").size(px(20)).text_color(rgb(0x4D7396)))
            .child(img(std::shared_ptr<const Raster>(raster)).width(px(20)).height(px(10)).object_fit(ObjectFit::Fill))
            .child(div().absolute().top(px(60)).left(px(10)).size(px(40)).background(white()).shadow(
                {BoxShadow{black(), {0, 10}, 0, 0}}));
      },
      rgb(0xEEEEEE));
  app->run_until_idle();
  Driver driver(*app, window);
  auto shot = driver.screenshot();
  ASSERT_TRUE(shot.has_value());
  ASSERT_EQ(shot->width, 240);
  EXPECT_TRUE(color_near(*shot, 11, 30, rgb(0x0000FF))) << "left border";
  EXPECT_TRUE(color_near(*shot, 48, 30, white())) << "no right border";
  EXPECT_TRUE(color_near(*shot, 80, 30, rgb(0xFF0000))) << "inside the circle";
  EXPECT_TRUE(color_near(*shot, 61, 11, rgb(0xEEEEEE))) << "outside the rounded corner";
  EXPECT_TRUE(color_near(*shot, 130, 30, Rgba{0x77 / 255.0f, 0x77 / 255.0f, 0x77 / 255.0f, 1}, 0.03f)) << "half black over grey";
  EXPECT_TRUE(color_near(*shot, 170, 20, rgb(0x4D7396))) << "SVG painted in currentColor";
  EXPECT_TRUE(color_near(*shot, 191, 15, rgb(0xFF0000))) << "left half of the picture";
  EXPECT_TRUE(color_near(*shot, 209, 15, rgb(0x0000FF))) << "right half of the picture";
  EXPECT_TRUE(color_near(*shot, 30, 105, black())) << "the shadow below the box";
  EXPECT_TRUE(color_near(*shot, 30, 90, white())) << "the box over its shadow";
}

// A picture kept scaled paints what the plain picture paints, at either
// window scale; a frame with the same version and size reuses the copy
// (pixels changed behind it do not show), while a new version or a new
// size resamples it, and a box larger than the picture paints it directly.
TEST(Painting, AKeptScaledPictureMatchesThePlainOneAndResamplesOnlyForANewVersionOrSize) {
  const auto fill = [](Raster& raster, std::uint32_t left, std::uint32_t right) {
    for (int y = 0; y < raster.height; ++y) {
      for (int x = 0; x < raster.width; ++x) {
        const std::uint32_t colour = x < raster.width / 2 ? left : right;
        std::uint8_t* at = raster.pixels.data() + y * raster.stride + x * 4;
        at[0] = colour & 0xFF;
        at[1] = (colour >> 8) & 0xFF;
        at[2] = (colour >> 16) & 0xFF;
        at[3] = 0xFF;
      }
    }
  };
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HeadlessApp app(Fonts::None, nullptr, scale);
    auto raster = std::make_shared<Raster>(Raster::blank(400, 200));
    fill(*raster, 0xFF0000, 0x0000FF);
    std::uint64_t version = 1;
    Size box{100, 60};
    // The kept picture at (10, 10), the plain one at (10, 250).
    auto window = testing::open(
        *app, {520, 480},
        [&](Window&, Context<FunctionView>&) -> AnyElement {
          const std::shared_ptr<const Raster> shown(raster);
          return div()
              .size_full()
              .relative_position()
              .child(div().absolute().left(px(10)).top(px(10)).child(img(shown)
                                                                         .width(px(box.width))
                                                                         .height(px(box.height))
                                                                         .object_fit(ObjectFit::Contain)
                                                                         .keep_scaled(ElementId("kept"), version)))
              .child(div().absolute().left(px(10)).top(px(250)).child(
                  img(shown).width(px(box.width)).height(px(box.height)).object_fit(ObjectFit::Contain)));
        },
        rgb(0xEEEEEE));
    Window* raw = app->window(window.id());
    Driver driver(*app, window);
    // Every pixel of the kept picture's box against the plain one's.
    const auto matches = [&]() -> ::testing::AssertionResult {
      raw->refresh();
      app->run_until_idle();
      auto shot = driver.screenshot();
      if (!shot) return ::testing::AssertionFailure() << shot.error();
      const int width = static_cast<int>(box.width * scale);
      const int height = static_cast<int>(box.height * scale);
      const int kept_x = static_cast<int>(10 * scale), kept_y = static_cast<int>(10 * scale), plain_y = static_cast<int>(250 * scale);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          auto near = color_near(*shot, kept_x + x, kept_y + y, shot->pixel(kept_x + x, plain_y + y), 0.08f);
          if (!near) return near << " at (" << x << ", " << y << ")";
        }
      }
      return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(matches()) << "first frame";
    EXPECT_TRUE(matches()) << "the copy drawn again";

    fill(*raster, 0x00FF00, 0x00FF00);
    EXPECT_FALSE(matches()) << "the same version reuses its copy";
    ++version;
    EXPECT_TRUE(matches()) << "a new version";

    fill(*raster, 0xFF0000, 0x0000FF);
    box = {160, 120};
    EXPECT_TRUE(matches()) << "a new size with the old version";

    box = {480, 200};
    EXPECT_TRUE(matches()) << "larger than the picture";
  }
}

// A frame drawn for live parts alone (notify_live) repaints only the
// kept pictures whose version moved, over the last frame, with the pixels a
// whole frame gives there; anything else changed without a notify stays as
// it was. A picture that moved, came or went, or a whole refresh asked for
// as well, repaints everything.
TEST(Painting, AFrameForPicturesAlonePaintsOnlyThePicturesThatChanged) {
  const auto fill = [](Raster& raster, std::uint32_t colour) {
    for (int y = 0; y < raster.height; ++y) {
      for (int x = 0; x < raster.width; ++x) {
        std::uint8_t* at = raster.pixels.data() + y * raster.stride + x * 4;
        // A ramp across the picture, so that resampling shows in the pixels.
        const int shade = (x * 255) / raster.width;
        at[0] = static_cast<std::uint8_t>(((colour & 0xFF) * shade) / 255);
        at[1] = static_cast<std::uint8_t>((((colour >> 8) & 0xFF) * shade) / 255);
        at[2] = static_cast<std::uint8_t>((((colour >> 16) & 0xFF) * shade) / 255);
        at[3] = 0xFF;
      }
    }
  };
  const Rgba ground = rgb(0xEEEEEE);
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HeadlessApp app(Fonts::None, nullptr, scale);
    auto raster = std::make_shared<Raster>(Raster::blank(331, 197));
    fill(*raster, 0x0000FF);
    std::uint64_t version = 1;
    std::uint32_t side = 0xFF0000;
    bool shown = true;
    // At a fractional place, so that its edges fall inside device pixels.
    Point at{10.25f, 10.5f};
    auto window = testing::open(
        *app, {300, 200},
        [&](Window&, Context<FunctionView>&) -> AnyElement {
          auto root = div().size_full().relative_position().child(
              div().absolute().left(px(200)).top(px(10)).width(px(50)).height(px(50)).background(rgb(side)));
          if (shown) {
            root.child(div().absolute().left(px(at.x)).top(px(at.y)).child(
                img(std::shared_ptr<const Raster>(raster))
                    .width(px(100))
                    .height(px(60))
                    .rounded(px(6))
                    .object_fit(ObjectFit::Cover)
                    .keep_scaled(ElementId("live"), version)));
          }
          return root;
        },
        ground);
    Window* raw = app->window(window.id());
    Driver driver(*app, window);
    const auto pictures_changed = [&] {
      ASSERT_TRUE(window.update(*app, [](FunctionView&, Window&, Context<FunctionView>& cx) { cx.notify_live(); }));
    };
    const auto shot = [&] { return settled_shot(app, driver); };
    const auto side_is = [&](const Raster& frame, std::uint32_t colour) {
      return color_near(frame, static_cast<int>(225 * scale), static_cast<int>(35 * scale), rgb(colour));
    };
    const auto frames = raw->frame_count();
    const Raster first = shot();
    ASSERT_TRUE(side_is(first, 0xFF0000));

    // A new picture, and a change nobody was told of.
    fill(*raster, 0x00FF00);
    ++version;
    side = 0x00AA00;
    pictures_changed();
    const Raster partial = shot();
    EXPECT_GT(raw->frame_count(), frames);
    EXPECT_TRUE(side_is(partial, 0xFF0000)) << "outside the picture the last frame stays";
    // The whole frame, for the picture's pixels.
    raw->refresh();
    const Raster whole = shot();
    EXPECT_TRUE(side_is(whole, 0x00AA00));
    int differing = 0;
    int newly_green = 0;
    for (int y = 0; y < whole.height; ++y) {
      for (int x = 0; x < static_cast<int>(150 * scale); ++x) {
        if (partial.pixel(x, y) != whole.pixel(x, y)) ++differing;
        if (partial.pixel(x, y) != first.pixel(x, y)) ++newly_green;
      }
    }
    EXPECT_EQ(differing, 0) << "the picture painted alone matches a whole frame, edges included";
    EXPECT_GT(newly_green, static_cast<int>(90 * 50 * scale * scale)) << "the new picture is shown";

    // The same version again: nothing to paint.
    side = 0x0000AA;
    fill(*raster, 0xFF00FF);
    pictures_changed();
    const Raster same = shot();
    EXPECT_TRUE(side_is(same, 0x00AA00));
    EXPECT_TRUE(color_near(same, static_cast<int>(100 * scale), static_cast<int>(40 * scale),
                           whole.pixel(static_cast<int>(100 * scale), static_cast<int>(40 * scale))))
        << "nothing painted for the version shown";

    // Moved, gone, or a whole frame asked for beside it: everything again.
    struct Case {
      const char* what;
      std::function<void()> change;
      bool refresh_too;
    };
    const std::vector<Case> cases = {
        {"moved", [&] { at = {12.0f, 10.5f}; }, false},
        {"gone", [&] { shown = false; }, false},
        {"back", [&] { shown = true; }, false},
        {"a whole refresh too", [&] { ++version; }, true},
    };
    std::uint32_t next = 0x102030;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.change();
      side = next;
      pictures_changed();
      if (c.refresh_too) raw->refresh();
      EXPECT_TRUE(side_is(shot(), next));
      next += 0x203040;
    }
    // Where the picture was, with nothing there now, is the window's ground.
    shown = false;
    pictures_changed();
    EXPECT_TRUE(color_near(shot(), static_cast<int>(50 * scale), static_cast<int>(40 * scale), ground));
  }
}

// A frame drawn for live parts alone paints only what they report changed:
// a div marked live (with its shadow) under a new version, and the areas an
// element reports itself (a mark a canvas moved, its old place and its new
// one). Those areas come out pixel for pixel as a whole frame paints them,
// at fractional places and at two scales; nothing else is painted, so a
// change nobody was told of stays as it was until a whole frame. A live part
// that changed size, or a whole refresh asked for beside it, paints
// everything, and a told change elsewhere is not lost.
TEST(Painting, AFrameForLivePartsAlonePaintsTheirChangedAreasAsAWholeFrameDoes) {
  const Rgba ground = rgb(0xF4F7FB);
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HeadlessApp app(Fonts::None, nullptr, scale);
    std::uint64_t lit = 2;
    float meter_width = 40;
    Point mark{170.5f, 80.25f};
    std::vector<Bounds> damaged;
    std::uint32_t side = 0xFF0000;
    const auto mark_box = [](Point at) { return Bounds{{at.x - 9, at.y - 9}, {18, 18}}; };
    auto window = testing::open(
        *app, {300, 200},
        [&](Window&, Context<FunctionView>&) -> AnyElement {
          auto meter = div()
                           .live_part(ElementId("meter"), lit * 1000 + static_cast<std::uint64_t>(meter_width))
                           .absolute()
                           .left(px(20.5f))
                           .top(px(30.25f))
                           .width(px(meter_width))
                           .height(px(12))
                           .flex_row()
                           .gap(px(1.5f))
                           .rounded(px(3))
                           .background(rgb(0x2A3440))
                           .shadow({BoxShadow{rgba(0x00000080), {1.5f, 2}, 3, 1}});
          for (std::uint64_t i = 0; i < 5; ++i) {
            meter.child(div().size(px(5.5f)).rounded(px(1)).background(rgb(i < lit ? 0x86B6DC : 0x41494B)));
          }
          auto marks = canvas(
              [&](Bounds bounds, Window& shown, App&) {
                shown.report_live_part(bounds, true, damaged);
                damaged.clear();
                return bounds;
              },
              [&](Bounds, Bounds&, Window& shown, App&) {
                Painter& painter = shown.painter();
                painter.begin_path();
                painter.move_to({mark.x - 6, mark.y - 5});
                painter.line_to({mark.x + 6.5f, mark.y + 4});
                painter.stroke(rgb(0xE0785A), 3);
              });
          marks.size_full();
          return div()
              .size_full()
              .relative_position()
              .child(div().absolute().left(px(150)).top(px(60)).width(px(140)).height(px(120)).child(std::move(marks)))
              .child(std::move(meter))
              .child(div().absolute().left(px(240)).top(px(10)).width(px(50)).height(px(40)).background(rgb(side)));
        },
        ground);
    Window* raw = app->window(window.id());
    Driver driver(*app, window);
    const auto live_changed = [&] {
      ASSERT_TRUE(window.update(*app, [](FunctionView&, Window&, Context<FunctionView>& cx) { cx.notify_live(); }));
    };
    const auto shot = [&] { return settled_shot(app, driver); };
    const int side_x = static_cast<int>(265 * scale);
    const int side_y = static_cast<int>(30 * scale);
    const auto outside_side = [&](int x, int y) {
      return x < static_cast<int>(240 * scale) || y >= static_cast<int>(50 * scale);
    };
    const Raster first = shot();
    ASSERT_TRUE(color_near(first, side_x, side_y, rgb(0xFF0000)));

    // Two more dots, the mark moved with both its places reported, and a
    // change nobody was told of.
    lit = 4;
    damaged = {mark_box(mark)};
    mark = {231.25f, 139.75f};
    damaged.push_back(mark_box(mark));
    side = 0x00AA00;
    live_changed();
    const Raster partial = shot();
    EXPECT_TRUE(color_near(partial, side_x, side_y, rgb(0xFF0000))) << "outside the live parts the last frame stays";
    raw->refresh();
    const Raster whole = shot();
    EXPECT_TRUE(color_near(whole, side_x, side_y, rgb(0x00AA00)));
    int differing = 0;
    int repainted = 0;
    for (int y = 0; y < whole.height; ++y) {
      for (int x = 0; x < whole.width; ++x) {
        if (!outside_side(x, y)) continue;
        if (partial.pixel(x, y) != whole.pixel(x, y)) ++differing;
        if (partial.pixel(x, y) != first.pixel(x, y)) ++repainted;
      }
    }
    EXPECT_EQ(differing, 0) << "the areas painted alone match a whole frame, edges and shadow included";
    EXPECT_GT(repainted, static_cast<int>(2 * 20 * scale * scale)) << "the new dots and the moved mark are shown";

    // Nothing reported: nothing painted, even where something changed.
    side = 0x0000AA;
    live_changed();
    EXPECT_TRUE(color_near(shot(), side_x, side_y, rgb(0x00AA00)));

    // A part that changed size, or a whole refresh beside the live one:
    // everything again, the change nobody was told of included.
    struct Case {
      const char* what;
      std::function<void()> change;
      bool refresh_too;
    };
    const std::vector<Case> cases = {
        {"a wider meter", [&] { meter_width = 48; }, false},
        {"a whole refresh too", [&] { lit = 1; }, true},
    };
    std::uint32_t next = 0x102030;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.change();
      side = next;
      live_changed();
      if (c.refresh_too) raw->refresh();
      const Raster after = shot();
      EXPECT_TRUE(color_near(after, side_x, side_y, rgb(next)));
      raw->refresh();
      const Raster again = shot();
      int off = 0;
      for (int y = 0; y < again.height; ++y) {
        for (int x = 0; x < again.width; ++x) off += after.pixel(x, y) != again.pixel(x, y) ? 1 : 0;
      }
      EXPECT_EQ(off, 0) << "the frame was a whole one";
      next += 0x203040;
    }
  }
}

// A frame for followed pictures alone (notify_pictures) builds nothing: the
// view is not rendered again, the hit boxes and the listeners registered
// while painting stay as they were (a click lands once), and the picture
// read anew is painted under what lies over it (a popup drawn on top, a
// focus ring reaching over it) with the pixels a whole frame gives, at a
// fractional place and at two scales. A picture of another size in a box of
// its own stays such a frame; one gone, one of another size where the
// layout takes its size, a kept picture beside it that follows nothing, or
// a change asked for with it builds the frame (a frame for live parts, or a
// whole one). A live part drawn after such a frame still paints alone.
TEST(Painting, AFrameForFollowedPicturesAloneRepaintsThemOverTheLastFramesElements) {
  const auto picture = [](int width, int height, std::uint32_t colour) {
    Raster raster = Raster::blank(width, height);
    for (int y = 0; y < raster.height; ++y) {
      for (int x = 0; x < raster.width; ++x) {
        std::uint8_t* at = raster.pixels.data() + y * raster.stride + x * 4;
        // Ramps across and down, so that resampling shows in the pixels.
        const int across = (x * 255) / raster.width;
        const int down = (y * 255) / raster.height;
        at[0] = static_cast<std::uint8_t>(((colour & 0xFF) * across) / 255);
        at[1] = static_cast<std::uint8_t>((((colour >> 8) & 0xFF) * down) / 255);
        at[2] = static_cast<std::uint8_t>((((colour >> 16) & 0xFF) * (255 - across)) / 255);
        at[3] = 0xFF;
      }
    }
    return std::make_shared<const Raster>(std::move(raster));
  };
  const Rgba ground = rgb(0xEEEEEE);
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HeadlessApp app(Fonts::None, nullptr, scale);
    std::shared_ptr<const Raster> current = picture(331, 197, 0x0000FF);
    std::uint64_t version = 1;
    std::shared_ptr<const Raster> other = picture(80, 40, 0x00FF00);
    bool own_size = false;
    bool unfollowed_beside = false;
    std::uint32_t side = 0xFF0000;
    std::uint64_t lit = 1;
    int renders = 0;
    int clicks = 0;
    int presses = 0;
    auto window = testing::open(
        *app, {300, 200},
        [&](Window&, Context<FunctionView>&) -> AnyElement {
          ++renders;
          auto root = div().size_full().relative_position().child(
              div().absolute().left(px(240)).top(px(10)).width(px(50)).height(px(40)).background(rgb(side)));
          // The tile: a followed picture at a fractional place, or the
          // text a tile shows without one.
          auto tile = div().absolute().left(px(10.25f)).top(px(10.5f)).width(px(150)).height(px(90)).background(rgb(0x101515));
          if (current) {
            auto shown = img(current)
                             .rounded(px(6))
                             .object_fit(ObjectFit::Cover)
                             .keep_scaled(ElementId("live"), version)
                             .follow([&](App&) { return LivePicture{current, version}; });
            if (!own_size) shown.size_full();
            tile.child(std::move(shown));
          }
          root.child(std::move(tile));
          if (unfollowed_beside) {
            root.child(div().absolute().left(px(200)).top(px(150)).child(
                img(other).width(px(40)).height(px(20)).keep_scaled(ElementId("still"), 1)));
          }
          // A ring that reaches over the tile's right edge while focused.
          root.child(div()
                         .id("ringed")
                         .absolute()
                         .left(px(166))
                         .top(px(20))
                         .size(px(20))
                         .background(rgb(0x334455))
                         .focusable()
                         .focus([](StyleOverlay& s) { s.shadow({BoxShadow{rgba(0xFF4000C0), {0, 0}, 4, 6}}); }));
          // A popup over the tile's lower part, half see-through.
          root.child(deferred(div()
                                  .absolute()
                                  .left(px(60.5f))
                                  .top(px(70.25f))
                                  .width(px(140))
                                  .height(px(50))
                                  .rounded(px(4))
                                  .background(rgba(0x20406080))));
          root.child(div()
                         .id("button")
                         .absolute()
                         .left(px(20))
                         .top(px(150))
                         .size(px(30))
                         .background(rgb(0x4D7396))
                         .on_click([&](const ClickEvent&, Window&, App&) { ++clicks; }));
          root.child(div()
                         .live_part(ElementId("meter"), lit)
                         .absolute()
                         .left(px(80))
                         .top(px(150))
                         .width(px(40))
                         .height(px(8))
                         .background(rgb(lit % 2 == 0 ? 0x86B6DC : 0x41494B)));
          // Listens for presses while painting, as the board does.
          auto listener = canvas([](Bounds, Window&, App&) { return 0; },
                                 [&](Bounds, int&, Window& shown, App&) {
                                   shown.on_mouse_event<MouseDownEvent>([&](const MouseDownEvent&, DispatchPhase phase, Window&, App&) {
                                     if (phase == DispatchPhase::Capture) ++presses;
                                   });
                                 });
          listener.size(px(1));
          root.child(std::move(listener));
          return root;
        },
        ground);
    Window* raw = app->window(window.id());
    Driver driver(*app, window);
    const auto pictures_changed = [&] {
      ASSERT_TRUE(window.update(*app, [](FunctionView&, Window&, Context<FunctionView>& cx) { cx.notify_pictures(); }));
    };
    const auto shot = [&] { return settled_shot(app, driver); };
    const auto side_is = [&](const Raster& frame, std::uint32_t colour) {
      return color_near(frame, static_cast<int>(265 * scale), static_cast<int>(30 * scale), rgb(colour));
    };
    // The pixels outside the side box where `frame` and a whole frame drawn
    // now differ.
    const auto off_whole = [&](const Raster& frame) {
      raw->refresh();
      const Raster whole = shot();
      int off = 0;
      for (int y = 0; y < whole.height; ++y) {
        for (int x = 0; x < whole.width; ++x) {
          const bool in_side = x >= static_cast<int>(240 * scale) && y < static_cast<int>(50 * scale);
          if (!in_side && frame.pixel(x, y) != whole.pixel(x, y)) ++off;
        }
      }
      return off;
    };
    (void)shot();
    ASSERT_TRUE(window.update(*app, [](FunctionView&, Window& shown, Context<FunctionView>&) {
      if (auto key = shown.key_of(ElementId("ringed"))) shown.focus(shown.element_focus_handle(*key));
    }));
    const Raster first = shot();
    ASSERT_TRUE(side_is(first, 0xFF0000));

    // A new picture, and a change nobody was told of.
    current = picture(331, 197, 0xFF8000);
    ++version;
    side = 0x00AA00;
    int renders_before = renders;
    auto frames = raw->frame_count();
    pictures_changed();
    Raster partial = shot();
    EXPECT_EQ(renders, renders_before) << "the view is not built again";
    EXPECT_EQ(raw->frame_count(), frames + 1);
    EXPECT_TRUE(raw->last_damage().has_value());
    EXPECT_TRUE(side_is(partial, 0xFF0000)) << "outside the picture the last frame stays";
    int shown_anew = 0;
    for (int y = 0; y < partial.height; ++y) {
      for (int x = 0; x < partial.width; ++x) shown_anew += partial.pixel(x, y) != first.pixel(x, y) ? 1 : 0;
    }
    EXPECT_GT(shown_anew, static_cast<int>(100 * 60 * scale * scale)) << "the new picture is shown";
    EXPECT_EQ(off_whole(partial), 0) << "the picture under the popup and the ring matches a whole frame";

    // The same picture again: no frame.
    frames = raw->frame_count();
    pictures_changed();
    (void)shot();
    EXPECT_EQ(raw->frame_count(), frames);

    // After such a frame the hit boxes and listeners are the built frame's,
    // once each, and a live part paints alone.
    current = picture(331, 197, 0x00FFFF);
    ++version;
    pictures_changed();
    (void)shot();
    ASSERT_TRUE(driver.click(ElementId("button")));
    app->run_until_idle();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(presses, 1);
    current = picture(331, 197, 0xFF00FF);
    ++version;
    pictures_changed();
    (void)shot();
    ++lit;
    ASSERT_TRUE(window.update(*app, [](FunctionView&, Window&, Context<FunctionView>& cx) { cx.notify_live(); }));
    partial = shot();
    EXPECT_TRUE(raw->last_damage().has_value()) << "the live part painted alone";
    EXPECT_EQ(off_whole(partial), 0);

    struct Case {
      const char* what;
      std::function<void()> before;  // applied through a whole frame first
      std::function<void()> change;
      bool builds;
    };
    const std::vector<Case> cases = {
        {"of another size in a box of its own", [] {}, [&] { current = picture(400, 300, 0x8040FF); }, false},
        {"of another size where the layout takes its size", [&] { own_size = true; },
         [&] { current = picture(120, 80, 0x40FF80); }, true},
        {"of the same size where the layout takes its size", [] {}, [&] { current = picture(120, 80, 0xFF4080); }, false},
        {"gone", [&] { own_size = false; }, [&] { current = nullptr; }, true},
        {"beside a kept picture that follows nothing", [&] {
           current = picture(331, 197, 0x0000FF);
           unfollowed_beside = true;
         },
         [&] { current = picture(331, 197, 0xFFFF00); }, true},
        {"with a change asked for", [&] { unfollowed_beside = false; },
         [&] {
           current = picture(331, 197, 0x80FF00);
           raw->refresh();
         },
         true},
    };
    std::uint32_t next = 0x102030;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.before();
      raw->refresh();
      (void)shot();
      ++version;
      side = next;
      renders_before = renders;
      c.change();
      pictures_changed();
      const Raster after = shot();
      EXPECT_EQ(renders > renders_before, c.builds);
      if (!c.builds) {
        EXPECT_FALSE(side_is(after, next)) << "the change nobody was told of waits for a built frame";
      }
      EXPECT_EQ(off_whole(after), 0);
      next += 0x203040;
    }
  }
}

// An element that reads what it shows as it paints (a level meter's dots)
// is painted anew by a frame for pictures alone when its number moved,
// under what lies over it, with the pixels a whole frame gives, and the
// view is not built again; an unmoved number draws no frame. A frame for
// live parts after such a frame paints it alone when its number moved
// again, and leaves it when not.
TEST(Painting, AFollowedCanvasRepaintsWhenItsNumberMovedWithoutABuild) {
  const Rgba ground = rgb(0xEEEEEE);
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HeadlessApp app(Fonts::None, nullptr, scale);
    std::uint64_t level = 1;
    int renders = 0;
    auto window = testing::open(
        *app, {200, 100},
        [&](Window&, Context<FunctionView>&) -> AnyElement {
          ++renders;
          auto meter = div().absolute().left(px(20.5f)).top(px(30.25f)).flex_row().gap(px(1));
          for (std::uint64_t i = 0; i < 5; ++i) {
            meter.child(followed_canvas(
                            ElementId("dot", i), [&level, i](App&) -> std::uint64_t { return level > i ? 1 : 0; },
                            [](Bounds bounds, std::uint64_t on, Painter& painter) {
                              painter.paint_quad(PaintQuad{bounds, Corners<float>::all(1), rgb(on != 0 ? 0x86B6DC : 0x41494B), {},
                                                           transparent_black()});
                            })
                            .size(px(3)));
          }
          return div()
              .size_full()
              .relative_position()
              .background(rgb(0x202830))
              .child(std::move(meter))
              // Half see-through, over the first two dots.
              .child(div().absolute().left(px(15)).top(px(28)).width(px(9)).height(px(6)).background(rgba(0x80402080)));
        },
        ground);
    Window* raw = app->window(window.id());
    Driver driver(*app, window);
    const auto shot = [&] { return settled_shot(app, driver); };
    const auto off_whole = [&](const Raster& frame) { return off_a_whole_frame(frame, *raw, shot); };
    const auto told = [&](bool pictures) {
      ASSERT_TRUE(window.update(*app, [pictures](FunctionView&, Window&, Context<FunctionView>& cx) {
        if (pictures) {
          cx.notify_pictures();
        } else {
          cx.notify_live();
        }
      }));
    };
    const Raster first = shot();

    for (const std::uint64_t next : {4, 0, 5}) {
      SCOPED_TRACE(next);
      level = next;
      const int renders_before = renders;
      const auto frames = raw->frame_count();
      told(true);
      const Raster partial = shot();
      EXPECT_EQ(renders, renders_before) << "the view is not built again";
      EXPECT_EQ(raw->frame_count(), frames + 1);
      ASSERT_TRUE(raw->last_damage().has_value());
      EXPECT_FALSE(raw->last_damage()->empty());
      EXPECT_EQ(off_whole(partial), 0) << "the dots under the cover match a whole frame";
    }
    // The last dot, dim in the first frame, is lit now.
    EXPECT_NE(shot().pixel(static_cast<int>(38 * scale), static_cast<int>(31.5f * scale)),
              first.pixel(static_cast<int>(38 * scale), static_cast<int>(31.5f * scale)));

    // The same number again: no frame.
    auto frames = raw->frame_count();
    told(true);
    (void)shot();
    EXPECT_EQ(raw->frame_count(), frames);

    // A frame for live parts after one for pictures: a number that moved
    // is painted, one that did not leaves the frame as it was.
    level = 2;
    told(true);
    (void)shot();
    level = 3;
    told(false);
    const Raster live = shot();
    ASSERT_TRUE(raw->last_damage().has_value());
    EXPECT_FALSE(raw->last_damage()->empty());
    EXPECT_EQ(off_whole(live), 0);
    told(false);
    (void)shot();
    ASSERT_TRUE(raw->last_damage().has_value());
    EXPECT_TRUE(raw->last_damage()->empty()) << "nothing moved, nothing painted";
    // Back to the number the last built frame showed, after a frame for
    // pictures showed another: that is a change too.
    level = 1;
    told(true);
    (void)shot();
    level = 3;
    told(false);
    EXPECT_EQ(off_whole(shot()), 0) << "the number the pictures frame left is painted over";
  }
}

// A canvas that paints what it reads as it paints and answers which of its
// areas changed (a board's live ink) is painted there anew by a frame for
// pictures alone, under what lies over it, with the pixels a whole frame
// gives, and the view is not built again; answering nothing draws no frame,
// and a frame that builds the view takes nothing from it.
TEST(Painting, ACanvasFollowedByItsChangedAreasRepaintsThemWithoutABuild) {
  const Rgba ground = rgb(0xEEEEEE);
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HeadlessApp app(Fonts::None, nullptr, scale);
    // The marks the canvas paints, and what changed since it last painted.
    std::vector<Bounds> marks{{{30.5f, 20.25f}, {10, 8}}};
    std::vector<Bounds> changed;
    int renders = 0;
    int asked = 0;
    auto window = testing::open(
        *app, {200, 100},
        [&](Window&, Context<FunctionView>&) -> AnyElement {
          ++renders;
          auto area = canvas(
              [&](Bounds bounds, Window& drawn, App&) {
                drawn.follow_areas([&](App&) {
                  ++asked;
                  return std::exchange(changed, {});
                });
                return bounds;
              },
              [&](Bounds bounds, Bounds&, Window& drawn, App&) {
                Painter& painter = drawn.painter();
                painter.paint_quad(PaintQuad{bounds, {}, rgb(0x202830), {}, transparent_black()});
                for (const Bounds& mark : marks) {
                  painter.paint_quad(PaintQuad{mark, Corners<float>::all(2), rgb(0x86B6DC), {}, transparent_black()});
                }
              });
          area.size_full();
          return div()
              .size_full()
              .relative_position()
              .child(std::move(area))
              // Half see-through, over where the second mark goes.
              .child(div().absolute().left(px(60)).top(px(40)).width(px(30)).height(px(12)).background(rgba(0x80402080)));
        },
        ground);
    Window* raw = app->window(window.id());
    Driver driver(*app, window);
    const auto shot = [&] { return settled_shot(app, driver); };
    const auto off_whole = [&](const Raster& frame) { return off_a_whole_frame(frame, *raw, shot); };
    const auto told = [&] {
      ASSERT_TRUE(window.update(*app, [](FunctionView&, Window&, Context<FunctionView>& cx) { cx.notify_pictures(); }));
    };
    (void)shot();

    // A mark added under the cover, then the first one taken away.
    const Bounds second{{62.5f, 38}, {14, 10}};
    for (int step = 0; step < 2; ++step) {
      SCOPED_TRACE(step);
      if (step == 0) {
        marks.push_back(second);
        changed = {second};
      } else {
        changed = {marks.front()};
        marks.erase(marks.begin());
      }
      const int renders_before = renders;
      const auto frames = raw->frame_count();
      told();
      const Raster partial = shot();
      EXPECT_EQ(renders, renders_before) << "the view is not built again";
      EXPECT_EQ(raw->frame_count(), frames + 1);
      ASSERT_TRUE(raw->last_damage().has_value());
      EXPECT_EQ(raw->last_damage()->size(), 1u);
      EXPECT_TRUE(changed.empty()) << "the frame took what changed";
      EXPECT_EQ(off_whole(partial), 0) << "the marks under the cover match a whole frame";
    }

    // Nothing changed: no frame.
    const auto frames = raw->frame_count();
    told();
    (void)shot();
    EXPECT_EQ(raw->frame_count(), frames);

    // A frame that builds the view leaves what changed to the canvas's own
    // report: it does not ask.
    changed = {second};
    const int asked_before = asked;
    raw->refresh();
    (void)shot();
    EXPECT_EQ(asked, asked_before);
  }
}

// A faded group is drawn through an image of what it painted: whatever it
// paints outside its own box, inside another group or cut by a clip, and at
// a fractional position on a scaled window, is faded once and only there.
TEST(Painting, OpacityGroupsFadeEverythingTheyPaintAndNothingElse) {
  const Rgba grey = rgb(0xEEEEEE);
  const Rgba half = Rgba{0x77 / 255.0f, 0x77 / 255.0f, 0x77 / 255.0f, 1};
  const Rgba quarter = Rgba{0xB2 / 255.0f, 0xB2 / 255.0f, 0xB2 / 255.0f, 1};
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HeadlessApp app(Fonts::Latin, nullptr, scale);
    auto window = testing::open(
        *app, {200, 100},
        [&](Window&, Context<FunctionView>&) -> AnyElement {
          return div()
              .size_full()
              .relative_position()
              // Its child lies wholly outside it.
              .child(div().absolute().left(px(10.5f)).top(px(10)).size(px(20)).background(black()).opacity(0.5f).child(
                  div().absolute().left(px(30)).top(px(0)).size(px(20)).background(black())))
              // A group inside a group.
              .child(div().absolute().left(px(100)).top(px(10)).size(px(20)).opacity(0.5f).child(
                  div().size_full().background(black()).opacity(0.5f)))
              // Cut by its parent's clip at x = 160.
              .child(div().absolute().left(px(140)).top(px(10)).size(px(20)).overflow_hidden().child(
                  div().size(px(40)).background(black()).opacity(0.5f)));
        },
        grey);
    app->run_until_idle();
    Driver driver(*app, window);
    auto shot = driver.screenshot();
    ASSERT_TRUE(shot.has_value());
    const auto at = [&](float x, float y) { return std::pair{static_cast<int>(x * scale), static_cast<int>(y * scale)}; };
    const auto near = [&](float x, float y, Rgba color) {
      const auto [px_x, px_y] = at(x, y);
      return color_near(*shot, px_x, px_y, color, 0.03f);
    };
    EXPECT_TRUE(near(20, 20, half)) << "the faded box";
    EXPECT_TRUE(near(50, 20, half)) << "its child outside it, faded as well";
    EXPECT_TRUE(near(35, 20, grey)) << "between them";
    EXPECT_TRUE(near(110, 20, quarter)) << "a group inside a group";
    EXPECT_TRUE(near(150, 20, half)) << "inside the clip";
    EXPECT_TRUE(near(170, 20, grey)) << "past the clip";
    EXPECT_TRUE(near(20, 50, grey)) << "below everything";
  }
}

TEST(Painting, ScreenshotIsAPngOfTheFrameAtTheWindowsScale) {
  HeadlessApp app(Fonts::Latin, nullptr, 2);
  auto window = testing::open(
      *app, {40, 30},
      [](Window&, Context<FunctionView>&) -> AnyElement {
        return div().size_full().child(div().margin_left(px(10)).margin_top(px(10)).size(px(10)).background(rgb(0xFF0000)));
      },
      rgb(0x0000FF));
  app->run_until_idle();
  Driver driver(*app, window);
  const auto path = std::filesystem::temp_directory_path() / ("toolkit-shot-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(driver.save_png(path).has_value());
  const auto bytes = testing::read_file(path.string());
  std::filesystem::remove(path);
  auto decoded = decode_png(bytes);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 80);
  EXPECT_EQ(decoded->height, 60);
  EXPECT_TRUE(color_near(*decoded, 5, 5, rgb(0x0000FF)));
  EXPECT_TRUE(color_near(*decoded, 30, 30, rgb(0xFF0000)));
  EXPECT_TRUE(color_near(*decoded, 41, 41, rgb(0x0000FF)));
  EXPECT_FALSE(decode_png(std::vector<std::uint8_t>{1, 2, 3}).has_value());
}

struct Model {
  int value = 0;
};

TEST(Redraw, OnlyNotificationsOfWhatTheWindowShowsRedrawIt) {
  HeadlessApp app(Fonts::Latin);
  auto shown = app->make_entity<Model>();
  auto unrelated = app->make_entity<Model>();
  auto window = testing::open(*app, {50, 20}, [&](Window&, Context<FunctionView>& cx) -> AnyElement {
    return div().child(std::to_string(shown.read(cx).value));
  });
  app->run_until_idle();
  Window* raw = app->window(window.id());
  const auto frames = raw->frame_count();
  unrelated.update(*app, [](Model& m, Context<Model>& cx) {
    ++m.value;
    cx.notify();
  });
  app->run_until_idle();
  EXPECT_EQ(raw->frame_count(), frames);
  shown.update(*app, [](Model& m, Context<Model>& cx) {
    ++m.value;
    cx.notify();
  });
  app->run_until_idle();
  EXPECT_EQ(raw->frame_count(), frames + 1);
}

TEST(Windows, OptionsCloseHandlersAndHandlesOfGoneWindows) {
  HeadlessApp app(Fonts::Latin);
  int closed = 0;
  app->on_window_closed([&](App&) { ++closed; });
  WindowOptions options;
  options.title = "QuroClass";
  options.size = {1300, 900};
  options.min_size = Size{1000, 720};
  auto window = app->open_window<CounterView>(options, [](Window&, App& cx) { return cx.make_entity<CounterView>(); });
  ASSERT_TRUE(window.has_value());
  auto root = window->root(*app);
  ASSERT_TRUE(root.has_value());
  auto weak_root = root->downgrade();
  root->reset();
  Window* raw = app->window(window->id());
  EXPECT_EQ(raw->title(), "QuroClass");
  EXPECT_EQ(raw->bounds(), (Bounds{{310, 90}, {1300, 900}})) << "centred on the 1920 x 1080 display";
  EXPECT_EQ(raw->viewport_size(), (Size{1300, 900}));

  bool allow = false;
  raw->on_should_close([&](Window&, App&) { return allow; });
  raw->request_close();
  app->run_until_idle();
  EXPECT_EQ(app->windows().size(), 1u) << "the handler refused";
  allow = true;
  raw->request_close();
  app->run_until_idle();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(app->windows().empty());
  EXPECT_FALSE(weak_root.upgrade().has_value()) << "the root view goes with its window";
  auto result = window->update(*app, [](CounterView& view, Window&, Context<CounterView>&) { return view.clicks; });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "window not found");
  auto any = AnyWindowHandle(window->id()).update(*app, [](Window&, App&) {});
  ASSERT_FALSE(any.has_value());
  EXPECT_EQ(any.error(), "window not found");

  WindowOptions maximized;
  maximized.start = WindowStart::Maximized;
  auto second = app->open_window<CounterView>(maximized, [](Window&, App& cx) { return cx.make_entity<CounterView>(); });
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(app->window(second->id())->viewport_size(), (Size{1920, 1080}));
}

TEST(Prompt, AnswersComeBackFromTheButtonsDrawnInTheWindow) {
  HeadlessApp app(Fonts::Latin);
  int content_clicks = 0;
  auto window = testing::open(*app, {500, 300}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    return div().id("content").size_full().on_click([&](const ClickEvent&, Window&, App&) { ++content_clicks; });
  });
  app->run_until_idle();
  std::optional<std::optional<std::size_t>> answer;
  auto handle = window;
  app->spawn([&, handle](App& cx) -> Task<> {
       auto prompt = handle.update(cx, [](FunctionView&, Window& w, Context<FunctionView>&) {
         return w.prompt(PromptLevel::Warning, "仍在上传课堂录像", SharedString("上传完成前退出会中断上传。"), {"继续上传", "退出"});
       });
       if (!prompt) co_return;
       answer = co_await std::move(*prompt);
     })
      .detach();
  app->run_until_idle();
  Driver driver(*app, window);
  ASSERT_TRUE(driver.exists("prompt"));
  auto covered = driver.click("content");
  ASSERT_FALSE(covered.has_value());
  EXPECT_EQ(covered.error(), "element covered: content");
  ASSERT_TRUE(driver.click(ElementId("prompt-answer", 1)).has_value());
  app->run_until_idle();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::optional<std::size_t>(1));
  EXPECT_FALSE(driver.exists("prompt"));
  EXPECT_EQ(content_clicks, 0);

  // By the keyboard: it opens on its first answer, Tab goes round its
  // answers, Enter takes the focused one.
  std::optional<std::optional<std::size_t>> keyed;
  app->spawn([&, handle](App& cx) -> Task<> {
       auto prompt = handle.update(cx, [](FunctionView&, Window& w, Context<FunctionView>&) {
         return w.prompt(PromptLevel::Warning, "仍在上传课堂录像", std::nullopt, {"继续上传", "退出"});
       });
       if (!prompt) co_return;
       keyed = co_await std::move(*prompt);
     })
      .detach();
  app->run_until_idle();
  for (const char* keys : {"tab", "tab", "shift-tab", "enter"}) {
    ASSERT_TRUE(driver.send_keystrokes(keys).has_value()) << keys;
    app->run_until_idle();
  }
  ASSERT_TRUE(keyed.has_value());
  EXPECT_EQ(*keyed, std::optional<std::size_t>(1));

  // A window that closes while asking answers nothing.
  std::optional<std::optional<std::size_t>> unanswered;
  app->spawn([&, handle](App& cx) -> Task<> {
       auto prompt = handle.update(cx, [](FunctionView&, Window& w, Context<FunctionView>&) {
         return w.prompt(PromptLevel::Info, "?", std::nullopt, {"OK"});
       });
       if (!prompt) co_return;
       unanswered = co_await std::move(*prompt);
     })
      .detach();
  app->run_until_idle();
  app->window(window.id())->remove_window();
  app->run_until_idle();
  ASSERT_TRUE(unanswered.has_value());
  EXPECT_FALSE(unanswered->has_value());
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST(HeadlessRun, TheLoopJumpsVirtualTimeToTimersAndEndsOnQuit) {
  HeadlessApp app(Fonts::Latin);
  const auto virtual_start = app->clock().now();
  int clicks = 0;
  std::string outcome;
  app->run([&](App& cx) {
    auto window = testing::open(cx, {100, 100}, [&](Window&, Context<FunctionView>&) -> AnyElement {
      return div().id("go").size(px(50)).on_click([&](const ClickEvent&, Window&, App&) { ++clicks; });
    });
    cx.spawn([&, window](App& c) -> Task<> {
        // A day: if the loop waited for it in real time, the test would
        // never end.
        co_await c.timer(24h);
        Driver driver(c, window);
        auto clicked = driver.click("go");
        outcome = clicked ? "clicked" : clicked.error();
        c.quit();
      })
        .detach();
  });
  EXPECT_EQ(outcome, "clicked");
  EXPECT_EQ(clicks, 1);
  EXPECT_GE(app->clock().now() - virtual_start, 24h);
}

}  // namespace
}  // namespace toolkit
