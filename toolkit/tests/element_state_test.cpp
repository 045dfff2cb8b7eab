/*
 * Checks how long per-element state lives in a window. Canvases ask for a Flag under a name and
 * index whenever they paint, a press sets the flags, and refreshes force new frames. The pointers
 * gathered per frame then show whether the cell was kept or made anew.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

struct Flag {
  bool set = false;
};

// A canvas that asks for its flag under (name, index) each frame it paints
// and registers a press listener that sets it.
AnyElement flagged(SharedString name, std::uint64_t index, std::vector<std::shared_ptr<Flag>>& seen) {
  return canvas([](Bounds, Window&, App&) { return 0; },
                [name, index, &seen](Bounds, int&, Window& window, App&) {
                  auto flag = window.element_state<Flag>(ElementId(name, index));
                  seen.push_back(flag);
                  // The listener holds the cell by shared pointer, so it writes to the very object
                  // the next frame asks for.
                  window.on_mouse_event<MouseDownEvent>([flag](const MouseDownEvent&, DispatchPhase phase, Window&, App&) {
                    // Acting in capture lets a press anywhere set the flag. The test presses at
                    // (50, 50), outside these 10px canvases.
                    if (phase == DispatchPhase::Capture) flag->set = true;
                  });
                })
      .size(px(10));
}

TEST(ElementState, KeptWhileAskedForEveryFrameAndDroppedAfterAFrameWithout) {
  HeadlessApp app(Fonts::None);
  bool shown = true;
  std::vector<std::shared_ptr<Flag>> first;
  std::vector<std::shared_ptr<Flag>> second;
  auto window = testing::open(*app, {100, 100}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    auto row = div().flex_row();
    if (shown) row.child(flagged("slider", 0, first));
    row.child(flagged("slider", 1, second));
    return row;
  });
  app->run_until_idle();
  Window* raw = app->window(window.id());
  Driver driver(*app, window);
  ASSERT_TRUE(driver.mouse_down({50, 50}).has_value());
  ASSERT_TRUE(driver.mouse_up({50, 50}).has_value());
  raw->refresh();
  app->run_until_idle();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first.front(), first.back()) << "the same cell from frame to frame";
  EXPECT_TRUE(first.back()->set) << "what a listener wrote, the next frame reads";
  EXPECT_NE(first.back(), second.back()) << "each index has its own";

  // A frame without the element drops its state; it starts afresh later.
  const std::weak_ptr<Flag> old = first.back();
  shown = false;
  first.clear();
  raw->refresh();
  app->run_until_idle();
  shown = true;
  raw->refresh();
  app->run_until_idle();
  ASSERT_FALSE(first.empty());
  EXPECT_FALSE(first.back()->set);
  EXPECT_TRUE(old.expired());
}

}  // namespace
}  // namespace toolkit
