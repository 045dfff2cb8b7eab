#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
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
  // b, focused by a press though out of the order, goes on to its
  // neighbours in the tree.
  run({{"tab", "a"}, {"tab", "c"}, {"tab", "d"}, {"tab", "a"}, {"shift-tab", "d"}, {"@b", "b"}, {"tab", "c"},
       {"@b", "b"}, {"shift-tab", "a"}});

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

// A board that takes the keys (focusable, out of the Tab order) between a
// stop before it and a tools bar of three stops, then a stop after them. A
// click on the bar hands the keys back to the board, as a class window's
// tools bar does so that the tool keys keep working.
struct BoardAndTools {
  FocusHandle board;
  AnyElement render(Window&, Context<BoardAndTools>&) {
    auto stop = [](const char* id) { return div().id(ElementId(std::string(id))).size(px(20)).focusable().tab_stop(TabStop::Yes); };
    auto bar = div().id("bar").flex_col().gap(px(4)).child(stop("t1")).child(stop("t2")).child(stop("t3"));
    bar.on_click([board = board](const ClickEvent&, Window& window, App&) { window.focus(board); });
    return div()
        .size_full()
        .flex_row()
        .gap(px(4))
        .key_context("Workbench")
        .on_action<NextFocus>([](const NextFocus&, Window& window, App&) { window.focus_next(); })
        .on_action<PreviousFocus>([](const PreviousFocus&, Window& window, App&) { window.focus_previous(); })
        .child(stop("before"))
        .child(div().id("board").size(px(60)).track_focus(board))
        .child(std::move(bar))
        .child(stop("after"));
  }
};

TEST(Focus, TabGoesOnFromTheControlClickedEvenWhenItsClickHandsTheKeysElsewhere) {
  HeadlessApp app(Fonts::None);
  app->bind_keys({*KeyBinding::make<NextFocus>("tab", "Workbench"), *KeyBinding::make<PreviousFocus>("shift-tab", "Workbench")});
  WindowOptions options;
  options.size = {200, 100};
  auto window = app->open_window<BoardAndTools>(options, [](Window&, App& cx) {
    return cx.new_entity<BoardAndTools>([](Context<BoardAndTools>& c) { return BoardAndTools{c.focus_handle()}; });
  });
  ASSERT_TRUE(window.has_value());
  app->run_until_idle();
  Window* raw = app->window(window->id());
  Driver driver(*app, *window);
  const FocusHandle board = window->update(*app, [](BoardAndTools& b, Window&, Context<BoardAndTools>&) { return b.board; }).value();
  auto focused_name = [&]() -> std::string {
    if (raw->is_focused(board)) return "board";
    for (const char* name : {"before", "t1", "t2", "t3", "after"}) {
      auto key = raw->key_of(ElementId(std::string(name)));
      if (key && raw->is_focused(raw->element_focus_handle(*key))) return name;
    }
    return raw->focused() ? "other" : "none";
  };
  struct Step {
    const char* input;  // keys, or a press on an element ("@t2")
    const char* focused;
  };
  const std::vector<Step> steps = {
      // The clicked button gives the keys to the board; Tab goes on from it.
      {"@t2", "board"}, {"tab", "t3"}, {"@t2", "board"}, {"shift-tab", "t1"}, {"@t3", "board"}, {"tab", "after"},
      {"@t1", "board"}, {"shift-tab", "before"},
      // A press on the board itself forgets the button pressed before it:
      // Tab goes on from the board's place.
      {"@t3", "board"}, {"@board", "board"}, {"tab", "t1"}, {"@board", "board"}, {"shift-tab", "before"},
  };
  for (const auto& step : steps) {
    const std::string input = step.input;
    if (input.starts_with("@")) {
      ASSERT_TRUE(driver.click(ElementId(input.substr(1))).has_value()) << input;
    } else {
      ASSERT_TRUE(driver.send_keystrokes(input).has_value()) << input;
    }
    app->run_until_idle();
    EXPECT_EQ(focused_name(), step.focused) << "after " << input;
  }
}

// Two controls a and b with a focus ring (red), and a field whose focus look
// (green) shows however it was focused; "down" moves the focus to a, as an
// arrow key of a list does, and "x" moves nothing.
struct RingedRow {
  AnyElement render(Window&, Context<RingedRow>&) {
    auto ringed = [](const char* id) {
      return div().id(ElementId(std::string(id))).size(px(20)).focusable().tab_stop(TabStop::Yes).focus_visible([](StyleOverlay& s) {
        s.background(rgb(0xFF0000));
      });
    };
    auto field = div().id("field").size(px(20)).focusable().tab_stop(TabStop::Yes).focus([](StyleOverlay& s) { s.background(rgb(0x00FF00)); });
    return div()
        .id("row")
        .size_full()
        .flex_row()
        .gap(px(4))
        .key_context("Workbench")
        .on_action<NextFocus>([](const NextFocus&, Window& window, App&) { window.focus_next(); })
        .on_action<PreviousFocus>([](const PreviousFocus&, Window& window, App&) { window.focus_previous(); })
        .on_key_down([](const KeyDownEvent& event, Window& window, App&) {
          if (event.keystroke.key != "down") return;
          if (auto key = window.key_of(ElementId("a"))) window.focus(window.element_focus_handle(*key));
        })
        .child(ringed("a"))
        .child(ringed("b"))
        .child(std::move(field));
  }
};

TEST(Focus, TheRingShowsAfterTheKeyboardMovesTheFocusAndNotAfterAPress) {
  HeadlessApp app(Fonts::None);
  app->bind_keys({*KeyBinding::make<NextFocus>("tab", "Workbench"), *KeyBinding::make<PreviousFocus>("shift-tab", "Workbench")});
  WindowOptions options;
  options.size = {200, 100};
  auto window = app->open_window<RingedRow>(options, [](Window&, App& cx) {
    return cx.new_entity<RingedRow>([](Context<RingedRow>&) { return RingedRow{}; });
  });
  ASSERT_TRUE(window.has_value());
  app->run_until_idle();
  Window* raw = app->window(window->id());
  Driver driver(*app, *window);
  EXPECT_FALSE(raw->focus_visible()) << "a new window shows no focus";
  auto handle_of = [&](const char* id) { return raw->element_focus_handle(*raw->key_of(ElementId(std::string(id)))); };
  auto colour_of = [&](const char* id) {
    auto shot = driver.screenshot();
    const Bounds box = driver.find(ElementId(std::string(id)))->bounds;
    return shot->pixel(static_cast<int>(box.center().x), static_cast<int>(box.center().y));
  };

  struct Step {
    const char* input;  // keys, a press on an element ("@b"), a press on the ground ("@"), or the program's focus ("=a")
    const char* focused;
    bool visible;
  };
  const std::vector<Step> steps = {
      {"tab", "a", true},        {"@b", "b", false},     {"tab", "field", true}, {"shift-tab", "b", true},
      {"@", "b", false},         {"x", "b", false},      {"down", "a", true},    {"@field", "field", false},
      {"=a", "a", false},        {"shift-tab", "field", true}, {"=b", "b", true},  {"tab", "field", true},
  };
  for (const auto& step : steps) {
    const std::string input = step.input;
    if (input == "@") {
      ASSERT_TRUE(driver.click_at({190, 90}).has_value());
    } else if (input.starts_with("@")) {
      ASSERT_TRUE(driver.click(ElementId(input.substr(1))).has_value()) << input;
    } else if (input.starts_with("=")) {
      raw->focus(handle_of(input.substr(1).c_str()));
    } else {
      ASSERT_TRUE(driver.send_keystrokes(input).has_value()) << input;
    }
    app->run_until_idle();
    SCOPED_TRACE(input);
    EXPECT_TRUE(raw->is_focused(handle_of(step.focused))) << step.focused;
    EXPECT_EQ(raw->focus_visible(), step.visible);
    for (const char* id : {"a", "b"}) {
      const bool ringed = step.visible && std::string(id) == step.focused;
      EXPECT_EQ(colour_of(id), ringed ? rgb(0xFF0000) : white()) << id;
    }
    // The field's focus look shows however the focus came.
    EXPECT_EQ(colour_of("field"), std::string(step.focused) == "field" ? rgb(0x00FF00) : white());
  }
}

// A window opened after a key (a class entered by Enter) shows its focus
// from the start; one opened after a pointer press does not.
TEST(Focus, AWindowOpenedFromTheKeyboardShowsItsFocusFromTheStart) {
  HeadlessApp app(Fonts::None);
  app->bind_keys({*KeyBinding::make<NextFocus>("tab", "Workbench"), *KeyBinding::make<PreviousFocus>("shift-tab", "Workbench")});
  WindowOptions options;
  options.size = {200, 100};
  auto open = [&] {
    auto window = app->open_window<RingedRow>(options, [](Window&, App& cx) {
      return cx.new_entity<RingedRow>([](Context<RingedRow>&) { return RingedRow{}; });
    });
    EXPECT_TRUE(window.has_value());
    app->run_until_idle();
    return *window;
  };
  auto first = open();
  EXPECT_FALSE(app->window(first.id())->focus_visible()) << "before any press";
  Driver driver(*app, first);
  // A key that moves nothing counts as much as Tab: the person is on the keyboard.
  ASSERT_TRUE(driver.send_keystrokes("x").has_value());
  app->run_until_idle();
  auto second = open();
  EXPECT_TRUE(app->window(second.id())->focus_visible()) << "opened after a key";
  ASSERT_TRUE(driver.click("b").has_value());
  app->run_until_idle();
  auto third = open();
  EXPECT_FALSE(app->window(third.id())->focus_visible()) << "opened after a pointer press";
}

// Three stops in a row and, while `panel` holds, a panel drawn over the
// middle one with a stop of its own.
struct CoveredRow {
  bool panel = true;
  AnyElement render(Window&, Context<CoveredRow>&) {
    auto stop = [](const char* id) { return div().id(ElementId(std::string(id))).size(px(20)).focusable().tab_stop(TabStop::Yes); };
    auto root = div()
                    .size_full()
                    .relative_position()
                    .key_context("Workbench")
                    .on_action<NextFocus>([](const NextFocus&, Window& window, App&) { window.focus_next(); })
                    .on_action<PreviousFocus>([](const PreviousFocus&, Window& window, App&) { window.focus_previous(); })
                    .child(div().flex_row().gap(px(10)).child(stop("a")).child(stop("b")).child(stop("c")));
    if (panel) {
      root.child(div().absolute().left(px(25)).top(px(0)).width(px(30)).height(px(60)).background(rgb(0x202020)).child(stop("p")));
    }
    return root;
  }
};

TEST(Focus, TabPassesByAStopSomethingDrawnOverItCovers) {
  HeadlessApp app(Fonts::None);
  app->bind_keys({*KeyBinding::make<NextFocus>("tab", "Workbench"), *KeyBinding::make<PreviousFocus>("shift-tab", "Workbench")});
  WindowOptions options;
  options.size = {200, 100};
  auto window = app->open_window<CoveredRow>(options, [](Window&, App& cx) {
    return cx.new_entity<CoveredRow>([](Context<CoveredRow>&) { return CoveredRow{}; });
  });
  ASSERT_TRUE(window.has_value());
  app->run_until_idle();
  Window* raw = app->window(window->id());
  Driver driver(*app, *window);
  auto focused_name = [&]() -> std::string {
    for (const char* name : {"a", "b", "c", "p"}) {
      auto key = raw->key_of(ElementId(std::string(name)));
      if (key && raw->is_focused(raw->element_focus_handle(*key))) return name;
    }
    return raw->focused() ? "other" : "none";
  };
  auto walk = [&](const char* keys) {
    std::string names;
    for (int press = 0; press < 4; ++press) {
      EXPECT_TRUE(driver.send_keystrokes(keys).has_value());
      app->run_until_idle();
      names += focused_name();
    }
    return names;
  };
  EXPECT_EQ(walk("tab"), "acpa") << "b lies under the panel";
  EXPECT_EQ(walk("shift-tab"), "pcap");
  ASSERT_TRUE(window->update(*app, [](CoveredRow& row, Window&, Context<CoveredRow>& cx) {
                      row.panel = false;
                      cx.notify();
                    }).has_value());
  app->run_until_idle();
  raw->blur();
  EXPECT_EQ(walk("tab"), "abca") << "the panel gone, b is reached again";
}

// One row of stops drawn twice, each copy in a plain clip that shows only
// part of it (as a window lying under another is drawn in its uncovered
// pieces), and a scroll view with a stop in sight (v) and one scrolled out
// of sight below (s).
struct ClippedCopies {
  AnyElement render(Window&, Context<ClippedCopies>&) {
    auto stop = [](std::string id) { return div().id(ElementId(std::move(id))).size(px(20)).flex_shrink_0().focusable().tab_stop(TabStop::Yes); };
    auto row = [&](const char* copy) {
      return div().flex_row().gap(px(10)).child(stop(std::string(copy) + "a")).child(stop(std::string(copy) + "b"));
    };
    // The first piece shows its copy's first stop, the second its second.
    auto piece = [&](const char* copy, float left, float shift) {
      return div()
          .id(ElementId(std::string("clip-") + copy))
          .absolute()
          .left(px(left))
          .top(px(0))
          .width(px(24))
          .height(px(20))
          .overflow_hidden()
          .child(div().absolute().left(px(shift)).top(px(0)).width(px(50)).child(row(copy)));
    };
    auto view = div()
                    .id("view")
                    .absolute()
                    .left(px(0))
                    .top(px(30))
                    .width(px(100))
                    .height(px(40))
                    .flex_col()
                    .overflow_y_scroll()
                    .child(stop("v"))
                    .child(div().flex_shrink_0().height(px(60)))
                    .child(stop("s"));
    return div()
        .size_full()
        .relative_position()
        .key_context("Workbench")
        .on_action<NextFocus>([](const NextFocus&, Window& window, App&) { window.focus_next(); })
        .on_action<PreviousFocus>([](const PreviousFocus&, Window& window, App&) { window.focus_previous(); })
        .child(piece("1", 0, 0))
        .child(piece("2", 40, -30))
        .child(std::move(view));
  }
};

// Tab stops only where the stop can be seen: in each clipped copy the stop
// it shows; in the scroll view both, the one below scrolled into view.
TEST(Focus, TabPassesByStopsAPlainClipCutsOffButReachesThoseAViewScrollsTo) {
  HeadlessApp app(Fonts::None);
  app->bind_keys({*KeyBinding::make<NextFocus>("tab", "Workbench"), *KeyBinding::make<PreviousFocus>("shift-tab", "Workbench")});
  WindowOptions options;
  options.size = {200, 100};
  auto window = app->open_window<ClippedCopies>(options, [](Window&, App& cx) {
    return cx.new_entity<ClippedCopies>([](Context<ClippedCopies>&) { return ClippedCopies{}; });
  });
  ASSERT_TRUE(window.has_value());
  app->run_until_idle();
  Window* raw = app->window(window->id());
  Driver driver(*app, *window);
  auto focused_name = [&]() -> std::string {
    for (const char* name : {"1a", "1b", "2a", "2b", "v", "s"}) {
      auto key = raw->key_of(ElementId(std::string(name)));
      if (key && raw->is_focused(raw->element_focus_handle(*key))) return name;
    }
    return raw->focused() ? "other" : "none";
  };
  auto walk = [&](const char* keys, int presses) {
    std::string names;
    for (int press = 0; press < presses; ++press) {
      EXPECT_TRUE(driver.send_keystrokes(keys).has_value());
      app->run_until_idle();
      names += focused_name() + " ";
    }
    return names;
  };
  EXPECT_EQ(walk("tab", 5), "1a 2b v s 1a ");
  EXPECT_EQ(walk("shift-tab", 4), "s v 2b 1a ");
}

// A class window's layout: a top bar (t), tools down the left (a, b), a
// bottom bar (x, y), and, while `panel` holds, a panel drawn last over the
// right side between the two bars (p, q), whose stops go before the
// bottom bar's as a person reads the window. `named` is the element the
// panel names, which `bottom` or one that is not drawn.
struct PanelOverPage {
  bool panel = true;
  bool bottom_stops = true;
  std::string named = "bottom";
  AnyElement render(Window&, Context<PanelOverPage>&) {
    auto stop = [](const char* id) { return div().id(ElementId(std::string(id))).size(px(16)).focusable().tab_stop(TabStop::Yes); };
    auto bottom = div().id("bottom").flex_row().gap(px(4)).height(px(20));
    if (bottom_stops) bottom.child(stop("x")).child(stop("y"));
    auto root = div()
                    .size_full()
                    .relative_position()
                    .flex_col()
                    .key_context("Workbench")
                    .on_action<NextFocus>([](const NextFocus&, Window& window, App&) { window.focus_next(); })
                    .on_action<PreviousFocus>([](const PreviousFocus&, Window& window, App&) { window.focus_previous(); })
                    .child(div().flex_row().height(px(20)).child(stop("t")))
                    .child(div().flex_col().flex_1().gap(px(4)).child(stop("a")).child(stop("b")))
                    .child(std::move(bottom));
    if (panel) {
      root.child(div()
                     .id("panel")
                     .tab_before(ElementId(named))
                     .absolute()
                     .right(px(0))
                     .top(px(20))
                     .bottom(px(20))
                     .width(px(60))
                     .background(rgb(0x202020))
                     .flex_col()
                     .gap(px(4))
                     .child(stop("p"))
                     .child(stop("q"))
                     .child(div().id("note").size(px(16)).focusable()));
    }
    return root;
  }
};

TEST(Focus, APanelDrawnOverThePageComesWhereItIsReadNotWhereTheTreePutsIt) {
  struct Case {
    const char* what;
    bool panel;
    bool bottom_stops;
    const char* named;
    const char* forward;   // the stops Tab reaches from nothing focused, once round
    const char* backward;  // the same with Shift+Tab
    char after_note;       // reached by Tab from the panel's spot that is no stop
  };
  const Case cases[] = {
      {"the panel before the bottom bar", true, true, "bottom", "tabpqxy", "yxqpbat", 'x'},
      {"no panel", false, true, "bottom", "tabxy", "yxbat", 0},
      {"a bottom bar without stops keeps the tree's order", true, false, "bottom", "tabpq", "qpbat", 't'},
      {"an element not drawn keeps the tree's order", true, true, "nowhere", "tabxypq", "qpyxbat", 't'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessApp app(Fonts::None);
    app->bind_keys({*KeyBinding::make<NextFocus>("tab", "Workbench"), *KeyBinding::make<PreviousFocus>("shift-tab", "Workbench")});
    WindowOptions options;
    options.size = {200, 120};
    auto window = app->open_window<PanelOverPage>(options, [&c](Window&, App& cx) {
      return cx.new_entity<PanelOverPage>([&c](Context<PanelOverPage>&) { return PanelOverPage{c.panel, c.bottom_stops, c.named}; });
    });
    ASSERT_TRUE(window.has_value());
    app->run_until_idle();
    Window* raw = app->window(window->id());
    Driver driver(*app, *window);
    auto walk = [&](const char* keys, std::size_t presses) {
      std::string names;
      raw->blur();
      for (std::size_t press = 0; press < presses; ++press) {
        EXPECT_TRUE(driver.send_keystrokes(keys).has_value());
        app->run_until_idle();
        std::string name = "?";
        for (const char* id : {"t", "a", "b", "p", "q", "x", "y"}) {
          auto key = raw->key_of(ElementId(std::string(id)));
          if (key && raw->is_focused(raw->element_focus_handle(*key))) name = id;
        }
        names += name;
      }
      return names;
    };
    const std::string forward = c.forward;
    EXPECT_EQ(walk("tab", forward.size() + 1), forward + forward.front()) << "and round to the first";
    const std::string backward = c.backward;
    EXPECT_EQ(walk("shift-tab", backward.size()), backward);
    if (!c.panel) continue;
    // From a focusable spot of the panel that is no stop, Tab goes on from
    // the panel's last stop and Shift+Tab back to it.
    for (const auto& [keys, then] : {std::pair{"tab", c.after_note}, std::pair{"shift-tab", 'q'}}) {
      SCOPED_TRACE(keys);
      ASSERT_TRUE(driver.click("note").has_value());
      app->run_until_idle();
      ASSERT_TRUE(driver.send_keystrokes(keys).has_value());
      app->run_until_idle();
      const std::string name(1, then);
      auto key = raw->key_of(ElementId(name));
      EXPECT_TRUE(key && raw->is_focused(raw->element_focus_handle(*key))) << "expected " << name;
    }
  }
}

// A sidebar of two stops and a page of `rows` stops 40 px high in a 100 px
// scroll area; `gone` rows are left out of the tree.
struct ScrolledPage {
  int rows = 8;
  std::vector<bool> gone = std::vector<bool>(8, false);
  AnyElement render(Window&, Context<ScrolledPage>&) {
    auto stop = [](std::string id, float height) {
      return div().id(ElementId(std::move(id))).width(px(30)).height(px(height)).flex_shrink_0().focusable().tab_stop(TabStop::Yes);
    };
    auto page = div().id("page").flex_col().flex_1().height(px(100)).overflow_y_scroll();
    for (int row = 0; row < rows; ++row) {
      if (!gone[static_cast<std::size_t>(row)]) page.child(stop("row-" + std::to_string(row), 40));
    }
    return div()
        .size_full()
        .flex_row()
        .key_context("Workbench")
        .on_action<NextFocus>([](const NextFocus&, Window& window, App&) { window.focus_next(); })
        .on_action<PreviousFocus>([](const PreviousFocus&, Window& window, App&) { window.focus_previous(); })
        .child(div().flex_col().width(px(40)).child(stop("side-0", 20)).child(stop("side-1", 20)))
        .child(std::move(page));
  }
};

struct ScrolledFixture {
  HeadlessApp app{Fonts::None};
  std::optional<WindowHandle<ScrolledPage>> window;
  Window* raw = nullptr;

  ScrolledFixture() {
    app->bind_keys({*KeyBinding::make<NextFocus>("tab", "Workbench"), *KeyBinding::make<PreviousFocus>("shift-tab", "Workbench")});
    WindowOptions options;
    options.size = {200, 100};
    auto opened = app->open_window<ScrolledPage>(options, [](Window&, App& cx) {
      return cx.new_entity<ScrolledPage>([](Context<ScrolledPage>&) { return ScrolledPage{}; });
    });
    window = *opened;
    app->run_until_idle();
    raw = app->window(window->id());
  }
  std::string focused() const {
    for (const std::string name : {"side-0", "side-1", "row-0", "row-1", "row-2", "row-3", "row-4", "row-5", "row-6", "row-7"}) {
      auto key = raw->key_of(ElementId(name));
      if (key && raw->is_focused(raw->element_focus_handle(*key))) return name;
    }
    return raw->focused() ? "other" : "none";
  }
  void keys(const std::string& keys) {
    Driver driver(*app, *window);
    ASSERT_TRUE(driver.send_keystrokes(keys).has_value()) << keys;
    app->run_until_idle();
  }
};

TEST(Focus, TabScrollsTheControlItReachesIntoView) {
  ScrolledFixture t;
  Driver driver(*t.app, *t.window);
  const Bounds page = driver.find("page")->bounds;
  // Down the page and back up: every stop reached is whole in the view.
  const std::vector<std::pair<const char*, const char*>> steps = {
      {"tab", "side-0"}, {"tab", "side-1"}, {"tab", "row-0"}, {"tab", "row-1"}, {"tab", "row-2"},
      {"tab", "row-3"},  {"tab", "row-4"},  {"tab", "row-5"}, {"tab", "row-6"}, {"tab", "row-7"},
      {"shift-tab", "row-6"}, {"shift-tab", "row-5"}, {"shift-tab", "row-4"}, {"shift-tab", "row-3"},
      {"shift-tab", "row-2"}, {"shift-tab", "row-1"}, {"shift-tab", "row-0"},
  };
  for (const auto& [key, name] : steps) {
    SCOPED_TRACE(std::string(key) + " to " + name);
    t.keys(key);
    ASSERT_EQ(t.focused(), name);
    const Bounds box = driver.find(ElementId(std::string(name)))->bounds;
    EXPECT_GE(box.top(), page.top());
    EXPECT_LE(box.bottom(), page.bottom());
  }
  // Back at the top the page is scrolled back to its start.
  EXPECT_EQ(driver.find("row-0")->bounds.top(), page.top());
}

TEST(Focus, AFocusedStopThatLeavesTheTreeHandsTheFocusToItsNeighbour) {
  struct Case {
    const char* focused;
    std::vector<int> gone;
    const char* then;      // focused once the rows went
    const char* after_tab;
  };
  const std::vector<Case> cases = {
      {"row-2", {2}, "row-1", "row-3"},
      {"row-2", {1, 2, 3}, "row-0", "row-4"},
      // Nothing before it on the page: the sidebar's last stop.
      {"row-0", {0}, "side-1", "row-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.focused));
    ScrolledFixture t;
    Driver driver(*t.app, *t.window);
    ASSERT_TRUE(driver.click(ElementId(std::string(c.focused))).has_value());
    t.app->run_until_idle();
    ASSERT_EQ(t.focused(), c.focused);
    ASSERT_TRUE(t.window->update(*t.app, [&](ScrolledPage& page, Window&, Context<ScrolledPage>& cx) {
                         for (int row : c.gone) page.gone[static_cast<std::size_t>(row)] = true;
                         cx.notify();
                       }).has_value());
    t.app->run_until_idle();
    EXPECT_EQ(t.focused(), c.then);
    t.keys("tab");
    EXPECT_EQ(t.focused(), c.after_tab);
  }
}

TEST(Focus, FirstStopWithinAContainer) {
  ScrolledFixture t;
  Driver driver(*t.app, *t.window);
  const auto page = t.raw->key_of(ElementId("page"));
  ASSERT_TRUE(page.has_value());
  t.keys("tab");
  ASSERT_EQ(t.focused(), "side-0");
  EXPECT_FALSE(t.raw->focus_lies_within(*page));
  ASSERT_TRUE(t.raw->focus_first_within(*page));
  t.app->run_until_idle();
  EXPECT_EQ(t.focused(), "row-0");
  EXPECT_TRUE(t.raw->focus_lies_within(*page));

  // From the foot of the page and the sidebar: the page's first stop is
  // brought back into view.
  t.keys("shift-tab shift-tab shift-tab");
  ASSERT_EQ(t.focused(), "row-7");
  ASSERT_TRUE(driver.click("side-1").has_value());
  t.app->run_until_idle();
  ASSERT_TRUE(t.raw->focus_first_within(*page));
  t.app->run_until_idle();
  EXPECT_EQ(t.focused(), "row-0");
  EXPECT_EQ(driver.find("row-0")->bounds.top(), driver.find("page")->bounds.top());
}

}  // namespace
}  // namespace toolkit
