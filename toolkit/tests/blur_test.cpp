// Focus lost: `Window::on_blur` hears an element lose the focus to a press
// elsewhere, to Tab, to `focus`/`blur`, and to the window's deactivation,
// after the update that moved it and only while subscribed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::HeadlessApp;

TOOLKIT_ACTION(BlurNext, "blur_test::BlurNext");

// Two focusable controls "left" and "right" in a focusable bench, a plain
// area "plain" (a press there focuses the bench), an area "keeper" whose
// presses move no focus, and a count of blurs the bench itself hears.
struct BlurBench {
  FocusHandle left;
  FocusHandle right;
  FocusHandle root;
  int heard = 0;
  AnyElement render(Window&, Context<BlurBench>&) {
    return div()
        .id("bench")
        .size_full()
        .track_focus(root)
        .key_context("BlurBench")
        .on_action<BlurNext>([](const BlurNext&, Window& window, App&) { window.focus_next(); })
        .flex_row()
        .child(div().id("left").size(px(20)).track_focus(left).tab_stop(TabStop::Yes))
        .child(div().id("right").size(px(20)).track_focus(right).tab_stop(TabStop::Yes))
        .child(div().id("plain").size(px(20)))
        .child(div().id("keeper").size(px(20)).keep_focus());
  }
};

TEST(Blur, LosingTheFocusIsHeardOnceAfterTheUpdate) {
  HeadlessApp app(Fonts::None);
  app->bind_keys({*KeyBinding::make<BlurNext>("tab", "BlurBench")});
  WindowOptions options;
  options.size = {200, 100};
  auto window = app->open_window<BlurBench>(options, [](Window&, App& cx) {
    return cx.new_entity<BlurBench>([](Context<BlurBench>& c) { return BlurBench{c.focus_handle(), c.focus_handle(), c.focus_handle()}; });
  });
  ASSERT_TRUE(window.has_value());
  app->run_until_idle();
  Window* raw = app->window(window->id());
  Driver driver(*app, *window);
  const auto [left, right] = window->update(*app, [](BlurBench& b, Window&, Context<BlurBench>&) { return std::pair{b.left, b.right}; }).value();
  std::vector<std::string> heard;
  auto left_blur = raw->on_blur(left, [&](Window& w, App&) { heard.push_back(w.is_focused(left) ? "left still focused" : "left"); });
  auto right_blur = raw->on_blur(right, [&](Window&, App&) { heard.push_back("right"); });

  struct Step {
    const char* what;
    std::vector<std::string> heard;
  };
  const std::vector<Step> steps = {
      {"@left", {}},                           // nothing was focused
      {"@left", {}},                           // pressing the focused element again
      {"@keeper", {}},                         // a press that moves no focus
      {"@right", {"left"}},                    // a press on another focusable element
      {"tab", {"right"}},                      // Tab wraps round to left
      {"deactivate", {"left still focused"}},  // the window keeps its focused element
      {"activate", {}},
      {"@plain", {"left"}},                    // the bench takes the focus
      {"@left", {}},
      {"blur", {"left"}},
      {"blur", {}},
  };
  for (const Step& step : steps) {
    heard.clear();
    const std::string what = step.what;
    if (what.starts_with("@")) {
      ASSERT_TRUE(driver.click(ElementId(what.substr(1))).has_value()) << what;
    } else if (what == "tab") {
      ASSERT_TRUE(driver.send_keystrokes("tab").has_value());
    } else if (what == "deactivate" || what == "activate") {
      raw->delegate()->on_active_changed(what == "activate");
    } else {
      raw->blur();
    }
    app->run_until_idle();
    EXPECT_EQ(heard, step.heard) << "after " << what;
  }

  // Focus moved inside an update of the listening entity: the listener runs
  // after that update and may update the entity itself.
  auto own = raw->on_blur(left, [&](Window&, App& cx) {
    (void)window->update(cx, [](BlurBench& b, Window&, Context<BlurBench>&) { ++b.heard; });
  });
  raw->focus(left);
  ASSERT_TRUE(window->update(*app, [&](BlurBench&, Window& w, Context<BlurBench>&) { w.focus(right); }).has_value());
  app->run_until_idle();
  EXPECT_EQ(window->update(*app, [](BlurBench& b, Window&, Context<BlurBench>&) { return b.heard; }).value(), 1);

  // Ended subscriptions hear nothing; the one still kept does.
  raw->focus(left);
  app->run_until_idle();
  heard.clear();
  left_blur = Subscription();
  own = Subscription();
  raw->focus(right);
  app->run_until_idle();
  EXPECT_TRUE(heard.empty());
  raw->focus(left);
  app->run_until_idle();
  EXPECT_EQ(heard, (std::vector<std::string>{"right"}));
}

}  // namespace
}  // namespace toolkit
