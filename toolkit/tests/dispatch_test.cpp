/*
 * Checks the order in which pointer presses, actions and key bindings reach their listeners, and
 * how a listener ends or extends that journey. The tests build small element trees whose listeners
 * append their names to a log, then send input through a Driver or dispatch an action directly and
 * compare the whole log. Table rows vary which listener stops or declines. ActionsHarness supplies
 * the nested tree shared by the action and key binding tables, where focus decides the path and
 * its contexts decide which binding applies.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

// The part after "::" is what ActionsHarness writes in its log, so these names must stay distinct
// there.
TOOLKIT_ACTION(ActionA, "dispatch_test::A");
TOOLKIT_ACTION(ActionB, "dispatch_test::B");
TOOLKIT_ACTION(ActionC, "dispatch_test::C");

// A window-level listener that notes its name and phase in `log`.
AnyElement window_listener(std::vector<std::string>& log, const std::string& name, const std::string& stop_at) {
  // The canvas serves just as a place to register from: its first callback receives the Window,
  // and the 0 it returns is the int handed to the second callback, which paints nothing. The name
  // and stop_at are copied because the listener runs after this function has returned, whereas the
  // log is held by reference and must outlive the window's listeners.
  return canvas(
             [&log, name, stop_at](Bounds, Window& window, App&) {
               window.on_mouse_event<MouseDownEvent>([&log, name, stop_at](const MouseDownEvent&, DispatchPhase phase, Window&, App& app) {
                 // The same listener is called in both phases, so "w1" yields "w1-capture" on the
                 // way in and "w1-bubble" on the way out. Stopping is matched on the full text,
                 // which lets a row stop in one phase and not the other.
                 const std::string noted = name + (phase == DispatchPhase::Capture ? "-capture" : "-bubble");
                 log.push_back(noted);
                 if (noted == stop_at) app.stop_propagation();
               });
               return 0;
             },
             [](Bounds, int&, Window&, App&) {})
      .size(px(1));
}

TEST(PointerDispatch, CaptureThenElementsThenBubbleAndStopsWhereAsked) {
  struct Row {
    std::string stop_at;
    std::vector<std::string> expected;
  };
  // Window listeners capture in the order they were registered, w1 then w2, and bubble in reverse.
  // Elements come between the phases, with the outside-press listener ahead of the pressed element
  // and the inner element ahead of its parent. "sibling" is absent because the press lands on
  // "inner".
  const std::vector<std::string> all{"w1-capture", "w2-capture", "sibling-outside", "inner", "outer", "w2-bubble", "w1-bubble"};
  // A row that names a listener expects the full order cut off just after that name, since the
  // stopping listener still logs itself before it stops.
  const std::vector<Row> rows{
      {"", all},
      {"w1-capture", {"w1-capture"}},
      {"sibling-outside", {"w1-capture", "w2-capture", "sibling-outside"}},
      {"inner", {"w1-capture", "w2-capture", "sibling-outside", "inner"}},
      {"outer", {"w1-capture", "w2-capture", "sibling-outside", "inner", "outer"}},
      {"w2-bubble", {"w1-capture", "w2-capture", "sibling-outside", "inner", "outer", "w2-bubble"}},
  };
  for (const auto& row : rows) {
    // Each row gets its own application and log, because the window's listeners capture that row's
    // stop_at.
    HeadlessApp app(Fonts::None);
    std::vector<std::string> log;
    // The name and the stop value are copied into the returned listener, since the name parameter
    // is gone by the time a press arrives.
    auto note = [&](const std::string& name) {
      return [&log, name, stop = row.stop_at](const MouseDownEvent&, Window&, App& cx) {
        log.push_back(name);
        if (name == stop) cx.stop_propagation();
      };
    };
    auto window = testing::open(*app, {300, 200}, [&](Window&, Context<FunctionView>&) -> AnyElement {
      return div()
          .size_full()
          .flex_row()
          .child(window_listener(log, "w1", row.stop_at))
          .child(div().id("outer").size(px(100)).on_mouse_down(MouseButton::Left, note("outer")).child(
              div().id("inner").size(px(50)).on_mouse_down(MouseButton::Left, note("inner"))))
          .child(div().id("sibling").size(px(50)).on_mouse_down_out(note("sibling-outside")).on_mouse_down(MouseButton::Left, note("sibling")))
          .child(window_listener(log, "w2", row.stop_at));
    });
    app->run_until_idle();
    Driver driver(*app, window);
    ASSERT_TRUE(driver.click("inner").has_value());
    EXPECT_EQ(log, row.expected) << "stopping at \"" << row.stop_at << "\"";
  }
}

TEST(PointerDispatch, AnOutsidePressThatStopsIsConsumedWholly) {
  // An open menu closes on a press elsewhere; a press it consumes must not
  // also click the control under the pointer when the button comes up.
  for (const bool consume : {true, false}) {
    HeadlessApp app(Fonts::None);
    std::vector<std::string> log;
    auto window = testing::open(*app, {300, 200}, [&](Window&, Context<FunctionView>&) -> AnyElement {
      return div()
          .size_full()
          .flex_row()
          .child(div().id("menu").size(px(50)).on_mouse_down_out([&](const MouseDownEvent&, Window&, App& cx) {
            log.push_back("closed");
            // Stopping here has to cover the later release too. Otherwise "card" would log "click"
            // without ever having logged "down".
            if (consume) cx.stop_propagation();
          }))
          .child(div()
                     .id("card")
                     .size(px(100))
                     .on_mouse_down(MouseButton::Left, [&](const MouseDownEvent&, Window&, App&) { log.push_back("down"); })
                     .on_click([&](const ClickEvent&, Window&, App&) { log.push_back("click"); }));
    });
    app->run_until_idle();
    Driver driver(*app, window);
    ASSERT_TRUE(driver.click("card").has_value());
    // Without consuming, one click on "card" gives three entries: the menu's outside press, then
    // the card's press, then its click on release.
    const std::vector<std::string> expected =
        consume ? std::vector<std::string>{"closed"} : std::vector<std::string>{"closed", "down", "click"};
    EXPECT_EQ(log, expected) << "consume " << consume;
  }
}

TEST(PointerDispatch, HoverListenersMouseUpOutsideAndEveryMotion) {
  HeadlessApp app(Fonts::None);
  std::vector<std::string> log;
  int moves = 0;
  auto window = testing::open(*app, {300, 200}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    return div()
        .size_full()
        .flex_row()
        .child(canvas(
                   [&](Bounds, Window& w, App&) {
                     w.on_mouse_event<MouseMoveEvent>([&](const MouseMoveEvent&, DispatchPhase phase, Window&, App&) {
                       // The listener hears both phases of a motion event, so counting one phase
                       // makes the total equal the number of events.
                       if (phase == DispatchPhase::Bubble) ++moves;
                     });
                     return 0;
                   },
                   [](Bounds, int&, Window&, App&) {})
                   .size(px(1)))
        .child(div()
                   .id("field")
                   .size(px(100))
                   .on_hover([&](const bool& hovered, Window&, App&) { log.push_back(hovered ? "enter" : "leave"); })
                   .on_mouse_up_out(MouseButton::Left, [&](const MouseUpEvent&, Window&, App&) { log.push_back("up-outside"); }))
        .child(div().id("elsewhere").size(px(100)));
  });
  app->run_until_idle();
  Driver driver(*app, window);
  ASSERT_TRUE(driver.hover("field").has_value());
  ASSERT_TRUE(driver.mouse_down({50, 50}).has_value());
  // Ten moves, from x = 60 to x = 150. The field follows the 1px canvas and so spans about 1 to
  // 101, which means the pointer leaves it on the step to 110 with the button still held.
  for (int x = 60; x <= 150; x += 10) ASSERT_TRUE(driver.move_pointer({static_cast<float>(x), 50}).has_value());
  ASSERT_TRUE(driver.mouse_up({150, 50}).has_value());
  ASSERT_TRUE(driver.click("field").has_value());  // a release over it is not outside
  // The release at x = 150 is the "up-outside". The later click brings the pointer back, hence the
  // second "enter", and its own release adds nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave", "up-outside", "enter"}));
  // The loop accounts for ten of the twelve, and hover and the final click for one each.
  EXPECT_EQ(moves, 12) << "every motion event reaches the window, none merged";
  EXPECT_FALSE(app->window(window.id())->coalesces_pointer_motion());
}

// A view whose three nested elements handle actions, for the tables below.
struct ActionsHarness {
  // The log and the two settings below are read when a listener runs, not when the tree is built,
  // so a test can change them between dispatches without opening a new window.
  std::vector<std::string> log;
  // Holds either a bare listener name, which declines whatever action arrives there, or
  // "name:action", which declines one action. "leaf" covers A, B and C at the leaf, while "leaf:C"
  // leaves B to be consumed there.
  std::set<std::string> declines;
  std::string stop_in_capture;
  // The focus handles must be assigned before the window first renders, because build() attaches
  // them to the elements.
  FocusHandle leaf_focus;
  FocusHandle middle_focus;

  // Logs the visit before deciding its effect, so a declining or stopping listener still appears.
  // The name is cut after "::": in "dispatch_test::A" the separator is at 13, so the text from 15
  // on, "A", is kept.
  void note(const std::string& name, const Action& action, App& app) {
    {
      const std::string noted = name + ":" + std::string(action.name().substr(action.name().find("::") + 2));
      log.push_back(noted);
      // A bubbling action handler consumes its action unless it calls propagate(), so declining is
      // the explicit step. In capture it is the other way round: the action travels on unless
      // stop_propagation() is called.
      if (declines.contains(name) || declines.contains(noted)) app.propagate();
      if (name == stop_in_capture) app.stop_propagation();
    }
  }
  template <class A>
  Listener<A> on(const std::string& name) {
    // The listener holds a pointer to the harness, so the harness must stay at the same address
    // and outlive the window's use of it.
    return [this, name](const A& action, Window&, App& app) { note(name, action, app); };
  }

  AnyElement build() {
    auto leaf = div().id("leaf").size(px(20)).key_context("Leaf").track_focus(leaf_focus);
    auto middle = div().id("middle").size(px(60)).key_context("Middle").track_focus(middle_focus);
    auto root = div().id("root").size_full().key_context("Root");
    // Capture listeners exist for ActionA on root and middle alone. That is why logs for B and C
    // show no capture entries.
    root.capture_action<ActionA>(on<ActionA>("root-capture")).on_action<ActionA>(on<ActionA>("root"));
    middle.capture_action<ActionA>(on<ActionA>("middle-capture")).on_action<ActionA>(on<ActionA>("middle"));
    leaf.on_action<ActionA>(on<ActionA>("leaf"));
    // These pointers refer to the local elements, so the listeners must be attached before the
    // elements are moved into their parents.
    for (auto* element : {&root, &middle, &leaf}) {
      const std::string name = element == &root ? "root" : element == &middle ? "middle" : "leaf";
      element->on_action<ActionB>(on<ActionB>(name)).on_action<ActionC>(on<ActionC>(name));
    }
    // Assembled from the inside out: middle must hold leaf before it is itself moved into root.
    middle.child(std::move(leaf));
    root.child(std::move(middle));
    return root;
  }
};

TEST(ActionDispatch, CaptureFromTheRootThenBubbleFromTheFocusWithDeclines) {
  struct Row {
    std::set<std::string> declines;
    std::string stop_in_capture;
    std::vector<std::string> expected;
    DispatchOutcome outcome;
  };
  const std::vector<std::string> captures{"root-capture:A", "middle-capture:A"};
  auto with = [&](std::vector<std::string> rest) {
    auto all = captures;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // Each further decline lets the action climb one step: leaf, middle, root, then the global
  // handler. It counts as unhandled once the global handler declines as well. The last row stops
  // in capture at the root, which ends the dispatch with no bubbling handler run and still counts
  // as handled.
  const std::vector<Row> rows{
      {{}, "", with({"leaf:A"}), DispatchOutcome::Handled},
      {{"leaf"}, "", with({"leaf:A", "middle:A"}), DispatchOutcome::Handled},
      {{"leaf", "middle"}, "", with({"leaf:A", "middle:A", "root:A"}), DispatchOutcome::Handled},
      {{"leaf", "middle", "root"}, "", with({"leaf:A", "middle:A", "root:A", "global:A"}), DispatchOutcome::Handled},
      {{"leaf", "middle", "root", "global"}, "", with({"leaf:A", "middle:A", "root:A", "global:A"}), DispatchOutcome::Unhandled},
      {{}, "root-capture", {"root-capture:A"}, DispatchOutcome::Handled},
  };
  for (const auto& row : rows) {
    HeadlessApp app(Fonts::None);
    ActionsHarness harness;
    harness.declines = row.declines;
    harness.stop_in_capture = row.stop_in_capture;
    harness.leaf_focus = app->focus_handle();
    harness.middle_focus = app->focus_handle();
    // The global handler goes through the same note(), so "global" can be listed among the
    // declines like an element.
    app->on_action<ActionA>([&](const ActionA& action, App& cx) { harness.note("global", action, cx); });
    auto window = testing::open(*app, {200, 200}, [&](Window&, Context<FunctionView>&) { return harness.build(); });
    app->run_until_idle();
    Window* raw = app->window(window.id());
    raw->focus(harness.leaf_focus);
    // The focus change is allowed to settle first, so that the dispatch starts from the leaf.
    app->run_until_idle();
    EXPECT_EQ(raw->dispatch_action(ActionA()), row.outcome);
    EXPECT_EQ(harness.log, row.expected);
  }
}

TEST(KeyBindings, ResolveByContextFromTheFocusOutwards) {
  HeadlessApp app(Fonts::None);
  std::vector<KeyBinding> bindings;
  // Three bindings share ctrl-k and differ in context, which lets the table show how the focus
  // picks among them. cmd-j and ctrl-j are meant to collide: cmd resolves to ctrl here, as the
  // last test also shows when cmd-z prints as ctrl-z.
  for (auto made : {KeyBinding::make<ActionA>("ctrl-k"), KeyBinding::make<ActionB>("ctrl-k", "Middle"),
                    KeyBinding::make<ActionC>("ctrl-k", "Leaf"), KeyBinding::make<ActionA>("cmd-j", "Middle"),
                    KeyBinding::make<ActionB>("ctrl-j", "Middle"), KeyBinding::make<ActionC>("ctrl-u", "Elsewhere"),
                    KeyBinding::make<ActionA>("?")}) {
    ASSERT_TRUE(made.has_value()) << made.error();
    bindings.push_back(std::move(*made));
  }
  app->bind_keys(std::move(bindings));
  ActionsHarness harness;
  harness.leaf_focus = app->focus_handle();
  harness.middle_focus = app->focus_handle();
  auto window = testing::open(*app, {200, 200}, [&](Window&, Context<FunctionView>&) { return harness.build(); });
  app->run_until_idle();
  Window* raw = app->window(window.id());
  Driver driver(*app, window);

  // Nothing means the window is blurred, which leaves just the root on the dispatch path.
  enum class Focus { Leaf, Middle, Nothing };
  struct Row {
    Focus focus;
    const char* keys;
    std::set<std::string> declines;
    std::vector<std::string> expected;
  };
  // A context selects the binding, but its action still starts at the focused element. In the
  // second row C is declined by leaf, middle and root, so the Middle binding for B is tried, and B
  // is consumed at the leaf rather than at middle.
  const std::vector<Row> rows{
      {Focus::Leaf, "ctrl-k", {}, {"leaf:C"}},                      // the innermost context wins
      {Focus::Leaf, "ctrl-k", {"leaf:C", "middle:C", "root:C"}, {"leaf:C", "middle:C", "root:C", "leaf:B"}},  // C declined: the next binding
      {Focus::Middle, "ctrl-k", {}, {"middle:B"}},                  // "Leaf" is not on the path
      {Focus::Nothing, "ctrl-k", {}, {"root-capture:A", "root:A"}},  // no context: anywhere
      {Focus::Leaf, "ctrl-j", {}, {"leaf:B"}},                      // the later binding of two equals
      {Focus::Leaf, "ctrl-u", {}, {}},                              // its context is nowhere on the path
      {Focus::Leaf, "shift-?", {}, {"root-capture:A", "middle-capture:A", "leaf:A"}},  // "?" typed with shift
  };
  for (const auto& row : rows) {
    // The rows share one window and one harness, so the log is emptied and the declines replaced
    // before each keystroke.
    harness.log.clear();
    harness.declines = row.declines;
    if (row.focus == Focus::Leaf) raw->focus(harness.leaf_focus);
    if (row.focus == Focus::Middle) raw->focus(harness.middle_focus);
    if (row.focus == Focus::Nothing) raw->blur();
    ASSERT_TRUE(driver.send_keystrokes(row.keys).has_value());
    EXPECT_EQ(harness.log, row.expected) << row.keys;
  }
  // The comma operator runs these strictly left to right: focus the leaf, let the window settle,
  // then read the stack. The innermost context comes first, the order in which bindings are
  // matched.
  auto contexts = (raw->focus(harness.leaf_focus), app->run_until_idle(), raw->context_stack());
  EXPECT_EQ(contexts, (std::vector<KeyContext>{{"Leaf"}, {"Middle"}, {"Root"}}));
}

TEST(KeyBindings, RegistryAndBindingErrors) {
  auto names = registered_action_names();
  // The actions declared at the top of this file are found by name without any registration call
  // in the tests.
  EXPECT_NE(std::find(names.begin(), names.end(), "dispatch_test::A"), names.end());
  auto built = build_action("dispatch_test::B");
  ASSERT_TRUE(built.has_value());
  // The built action arrives behind a base pointer, so equals() has to tell the action types apart
  // as well.
  EXPECT_TRUE((*built)->equals(ActionB()));
  EXPECT_FALSE((*built)->equals(ActionA()));
  EXPECT_EQ((*built)->name(), "dispatch_test::B");
  EXPECT_EQ(build_action("dispatch_test::Nope").error(), "unknown action: dispatch_test::Nope");

  const std::vector<std::pair<std::optional<std::string_view>, std::string>> refused{
      {std::nullopt, "unknown modifier \"hyper\" in keystroke \"hyper-a\""},
      {std::string_view(""), "key binding \"a\" has an empty context"},
  };
  EXPECT_EQ(KeyBinding::make<ActionA>("hyper-a").error(), refused[0].second);
  EXPECT_EQ(KeyBinding::make<ActionA>("a", refused[1].first).error(), refused[1].second);

  Keymap keymap;
  keymap.add({*KeyBinding::make<ActionA>("cmd-z", "TextInput"), *KeyBinding::make<ActionA>("ctrl-y")});
  auto shortcuts = keymap.bindings_for(ActionA());
  ASSERT_EQ(shortcuts.size(), 2u);
  // The binding added second is listed first, and the one limited to a context is included too.
  EXPECT_EQ(shortcuts[0]->keystroke().to_string(), "ctrl-y");
  EXPECT_EQ(shortcuts[1]->keystroke().to_string(), "ctrl-z");
}

}  // namespace
}  // namespace toolkit
