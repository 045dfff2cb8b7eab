/*
 * Checks that a headless window's size, layout and frames follow resize(), that a size below the
 * minimum is raised to it, and that the first size is fitted to the display's work area. The first
 * two tests share a fixture that opens a window and lets it settle, so frame counts start from an
 * idle app. The last test creates its own app for each case, because the work area is given to the
 * platform the app is built on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

// A window of 1280 × 800 with a full-width bar, and the minimum `min_size`.
struct ResizeFixture {
  explicit ResizeFixture(std::optional<Size> min_size) {
    WindowOptions options;
    options.size = {1280, 800};
    options.min_size = min_size;
    auto opened = app->open_window<FunctionView>(options, [](Window&, App& cx) {
      return cx.new_entity<FunctionView>([](Context<FunctionView>&) {
        return FunctionView{[](Window&, Context<FunctionView>&) -> AnyElement {
          return div().size_full().child(div().id("bar").width_full().height(px(20)).background(rgb(0x4D7396)));
        }};
      });
    });
    EXPECT_TRUE(opened.has_value());
    handle = *opened;
    app->run_until_idle();
  }
  // Looks the window up by id at each call and dereferences the result, so the window must still
  // be open.
  Window& window() { return *app->window(handle.id()); }

  HeadlessApp app{Fonts::None};
  WindowHandle<FunctionView> handle;
};

TEST(WindowResize, TheViewportTheLayoutAndTheNextFrameFollow) {
  ResizeFixture f(Size{1000, 720});
  Driver driver(*f.app, f.handle);
  // Each size differs from the one before it, starting from the fixture's 1280 × 800, so a stale
  // viewport, layout or frame fails at every step.
  for (Size size : {Size{1000, 720}, Size{1600, 1000}, Size{1280, 800}}) {
    const auto frames = f.window().frame_count();
    f.window().resize(size);
    EXPECT_EQ(f.window().viewport_size(), size) << "reported at once headless";
    EXPECT_EQ(f.window().bounds().size, size);
    f.app->run_until_idle();
    // Exactly one more: both a missed redraw and a second one fail.
    EXPECT_EQ(f.window().frame_count(), frames + 1);
    EXPECT_EQ(driver.find("bar")->bounds.size.width, size.width);
    auto frame = driver.screenshot();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, static_cast<int>(size.width));
    EXPECT_EQ(frame->height, static_cast<int>(size.height));
  }
}

TEST(WindowResize, ASizeBelowTheMinimumGivesTheMinimum) {
  // Comparisons with NaN are false, so a plain "less than the minimum" check would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::optional<Size> min_size;
    Size asked;
    Size given;
  };
  // Sides are raised independently: {960, 900} against {1000, 720} becomes {1000, 900}.
  const std::vector<Case> cases = {
      {"zero", Size{1000, 720}, {0, 0}, {1000, 720}},
      {"negative", Size{1000, 720}, {-300, -1}, {1000, 720}},
      {"one side below", Size{1000, 720}, {960, 900}, {1000, 900}},
      {"not a number", Size{1000, 720}, {nan, 800}, {1000, 800}},
      {"no minimum: at least one pixel", std::nullopt, {0, -4}, {1, 1}},
      {"the minimum itself", Size{1000, 720}, {1000, 720}, {1000, 720}},
  };
  for (const Case& c : cases) {
    // A new window for each case, so a size left by the previous one cannot satisfy the next.
    ResizeFixture f(c.min_size);
    f.window().resize(c.asked);
    f.app->run_until_idle();
    EXPECT_EQ(f.window().viewport_size(), c.given) << c.name;
    EXPECT_EQ(f.window().bounds().size, c.given) << c.name;
  }
  // A minimum set later counts too.
  ResizeFixture f(std::nullopt);
  f.window().set_min_size({640, 480});
  // The window is still 1280 × 800 here, so 640 × 480 can only come from this call applying the
  // new minimum.
  f.window().resize({10, 10});
  EXPECT_EQ(f.window().viewport_size(), (Size{640, 480}));
}

// The program asks for 1300 × 900 with a minimum of 1000 × 720: on a small
// or scaled screen the first size must leave the window whole on it.
TEST(WindowResize, TheFirstSizeFitsTheWorkArea) {
  struct Case {
    const char* name;
    std::optional<Bounds> area;
    Size given;
    Size minimum;
  };
  // The expected sizes leave 32 of the area's width and 64 of its height free: 1280 - 32 = 1248
  // and 693 - 64 = 629. The minimum is cut per side to what was given, so 1000 stays while 720
  // becomes 629.
  const std::vector<Case> cases = {
      // 2560 × 1440 at scale 2, below a panel of 27 px.
      {"scaled", Bounds{{0, 27}, {1280, 693}}, {1248, 629}, {1000, 629}},
      {"small", Bounds{{0, 0}, {1024, 720}}, {992, 656}, {992, 656}},
      {"roomy", Bounds{{0, 0}, {1920, 1040}}, {1300, 900}, {1000, 720}},
      {"unknown", std::nullopt, {1300, 900}, {1000, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessOptions headless;
    headless.work_area = c.area;
    AppOptions app_options;
    app_options.background_threads = 1;
    auto app = App::create(headless_platform(headless), app_options);
    WindowOptions options;
    options.size = {1300, 900};
    options.min_size = Size{1000, 720};
    auto opened = app->open_window<FunctionView>(options, [](Window&, App& cx) {
      return cx.new_entity<FunctionView>([](Context<FunctionView>&) {
        return FunctionView{[](Window&, Context<FunctionView>&) -> AnyElement { return div().size_full(); }};
      });
    });
    ASSERT_TRUE(opened.has_value());
    app->run_until_idle();
    Window& window = *app->window(opened->id());
    EXPECT_EQ(window.viewport_size(), c.given);
    EXPECT_EQ(window.min_size(), c.minimum);
    app->quit();
  }
}

}  // namespace
}  // namespace toolkit
