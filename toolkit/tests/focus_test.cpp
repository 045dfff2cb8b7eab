#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

TOOLKIT_ACTION(NextFocus, "focus_test::NextFocus");
TOOLKIT_ACTION(PreviousFocus, "focus_test::PreviousFocus");

// Four focusable controls a, b, c, d in a "Workbench" whose Tab keys move
// the focus; b is taken out of the Tab order and c can be left out of the tree.
struct Workbench {
  bool show_c = true;
  FocusHandle root_focus;
  AnyElement render(Window&, Context<Workbench>&) {
    auto control = [](const char* id) {
      return div().id(ElementId(std::string(id))).size(px(20)).focusable().tab_stop(TabStop::Yes).focus([](StyleOverlay& s) { s.background(rgb(0xFF0000)); });
    };
    auto row = div().flex_row().gap(px(4)).child(control("a")).child(control("b").tab_stop(TabStop::No));
    if (show_c) row.child(control("c"));
    row.child(control("d"));
    return div()
        .id("workbench")
        .size_full()
        .key_context("Workbench")
        .track_focus(root_focus)
        .on_action<NextFocus>([](const NextFocus&, Window& window, App&) { window.focus_next(); })
        .on_action<PreviousFocus>([](const PreviousFocus&, Window& window, App&) { window.focus_previous(); })
        .child(std::move(row));
  }
};

TEST(Focus, TabOrderFollowsTheTreeAndSkipsElementsTakenOut) {
  HeadlessApp app(Fonts::None);
  app->bind_keys({*KeyBinding::make<NextFocus>("tab", "Workbench"), *KeyBinding::make<PreviousFocus>("shift-tab", "Workbench")});
  WindowOptions options;
  options.size = {200, 100};
  auto window = app->open_window<Workbench>(options, [](Window&, App& cx) {
    return cx.new_entity<Workbench>([](Context<Workbench>& c) { return Workbench{true, c.focus_handle()}; });
  });
  ASSERT_TRUE(window.has_value());
  app->run_until_idle();
  Window* raw = app->window(window->id());
  Driver driver(*app, *window);
  auto focused_name = [&]() -> std::string {
    for (const char* name : {"a", "b", "c", "d"}) {
      auto key = raw->key_of(ElementId(std::string(name)));
      if (key && raw->is_focused(raw->element_focus_handle(*key))) return name;
    }
    return raw->focused() ? "other" : "none";
  };

  struct Step {
    const char* keys;  // or a click when it starts with '@'
    const char* focused;
  };
  auto run = [&](const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      const std::string keys = step.keys;
      if (keys.starts_with("@")) {
        ASSERT_TRUE(driver.click(ElementId(keys.substr(1))).has_value()) << keys;
      } else {
        ASSERT_TRUE(driver.send_keystrokes(keys).has_value()) << keys;
      }
      app->run_until_idle();
      EXPECT_EQ(focused_name(), step.focused) << "after " << keys;
    }
  };
  // Focus in the workbench root itself (not a stop) starts the order at the front.
  raw->focus(window->update(*app, [](Workbench& w, Window&, Context<Workbench>&) { return w.root_focus; }).value());
  run({{"tab", "a"}, {"tab", "c"}, {"tab", "d"}, {"tab", "a"}, {"shift-tab", "d"}, {"@b", "b"}, {"tab", "a"}});

  // c leaves the tree: the order closes over the gap.
  ASSERT_TRUE(window->update(*app, [](Workbench& w, Window&, Context<Workbench>& cx) {
                      w.show_c = false;
                      cx.notify();
                    }).has_value());
  app->run_until_idle();
  EXPECT_EQ(raw->tab_order().size(), 2u);
  run({{"tab", "d"}, {"tab", "a"}, {"shift-tab", "d"}});

  // Focus kept under the element id survives frames and shows the focus style.
  ASSERT_TRUE(window->update(*app, [](Workbench&, Window&, Context<Workbench>& cx) { cx.notify(); }).has_value());
  app->run_until_idle();
  EXPECT_EQ(focused_name(), "d");
  auto shot = driver.screenshot();
  ASSERT_TRUE(shot.has_value());
  const Bounds d = driver.find("d")->bounds;
  EXPECT_EQ(shot->pixel(static_cast<int>(d.center().x), static_cast<int>(d.center().y)), rgb(0xFF0000));
  const Bounds a = driver.find("a")->bounds;
  EXPECT_EQ(shot->pixel(static_cast<int>(a.center().x), static_cast<int>(a.center().y)), white());

  // Focus within: the workbench contains d.
  auto root_focus = window->update(*app, [](Workbench& w, Window&, Context<Workbench>&) { return w.root_focus; }).value();
  EXPECT_TRUE(raw->is_focus_within(root_focus));
  EXPECT_FALSE(raw->is_focused(root_focus));
  raw->blur();
  EXPECT_FALSE(raw->is_focus_within(root_focus));
  // With nothing focused keys go to the root: Tab starts at the first stop.
  EXPECT_EQ(focused_name(), "none");
  ASSERT_TRUE(driver.send_keystrokes("tab").has_value());
  EXPECT_EQ(focused_name(), "a");
  raw->blur();
  raw->focus_previous();
  EXPECT_EQ(focused_name(), "d");
}

}  // namespace
}  // namespace toolkit
