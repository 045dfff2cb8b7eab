/*
 * Checks the shared control element from its built style through to its behaviour in a headless
 * window: size and wrapping, activation by pointer and keyboard, tab order, and the focus ring.
 * The activation tests share a fixture that counts handler runs, view notifications and key
 * presses that get past the control to its parent. Those counts together tell whether an event was
 * used, ignored or passed on. Other tests open their own window and read bounds or pixels once the
 * app has run until idle.
 */
#include "widgets/control.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "headless_support.h"
#include "widgets/palette.h"

namespace {

using desktop_testing::FunctionView;
using desktop_testing::HeadlessApp;
using toolkit::px;
using toolkit::rems;
using toolkit::rgb;
using workspace::ui::control;

// An empty label gives a control without a caption child, and the captioned flag selects which
// padding and size the test expects for it.
struct LookCase {
  toolkit::SharedString label;
  bool filled;
  std::uint32_t accent;
  std::optional<toolkit::Rgba> background;
  toolkit::Rgba border;
  toolkit::Rgba text;
  bool captioned;
};

// A filled control takes the accent for both background and border and has white text. A plain one
// is given an accent too, but at rest it shows none of it: background and border are transparent.
TEST(Control, LookReadFromTheBuiltElement) {
  const std::vector<LookCase> cases = {
      {"删除", true, 0xB74444, rgb(0xB74444), rgb(0xB74444), rgb(0xFFFFFF), true},
      {"登录", false, 0x4D7396, toolkit::transparent_black(), toolkit::transparent_black(), rgb(0x26374B), true},
      {"", false, 0x4D7396, toolkit::transparent_black(), toolkit::transparent_black(), rgb(0x26374B), false},
      {"", true, 0x4D7396, rgb(0x4D7396), rgb(0x4D7396), rgb(0xFFFFFF), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.str() + (c.filled ? " filled" : " plain"));
    HeadlessApp app;
    std::optional<toolkit::Style> built;
    auto window = desktop_testing::open_view(*app, {300, 120}, [&](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>& cx) {
      auto element = control("probe", c.label, c.filled, c.accent, cx, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&) {});
      // Read before the element is moved into its parent on the next line.
      built = element.style();
      // The column centres its children, so a control found at x 0 must have aligned itself to the
      // start.
      return toolkit::div().size_full().flex_col().items_center().child(std::move(element));
    });
    app->run_until_idle();
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->background, c.background);
    EXPECT_EQ(built->border_color, c.border);
    EXPECT_EQ(built->text.color, c.text);
    EXPECT_EQ(built->text.font_size, px(12));
    EXPECT_EQ(built->border_widths, toolkit::Edges<toolkit::Length>::all(px(1)));
    EXPECT_EQ(built->corner_radii, toolkit::Corners<toolkit::Length>::all(rems(0.375f)));
    EXPECT_EQ(built->cursor, toolkit::CursorStyle::PointingHand);
    EXPECT_EQ(built->flex_shrink, 0);

    toolkit::Driver driver(*app, window);
    auto info = driver.find("probe");
    ASSERT_TRUE(info.has_value());
    if (c.captioned) {
      EXPECT_EQ(built->padding.top, px(0));
      EXPECT_EQ(built->padding.left, px(10));
      EXPECT_EQ(built->text.white_space, toolkit::WhiteSpace::Nowrap);
      // The vertical padding is zero here, so the height does not come from padding around the
      // text as it does in the other branch.
      EXPECT_EQ(info->bounds.size.height, 30);
      // Aligned to the start of the column's cross axis, not centred.
      EXPECT_EQ(info->bounds.origin.x, 0);
    } else {
      // No child: just the 0.5 rem / 1 rem padding and the borders.
      EXPECT_EQ(built->padding.top, rems(0.5f));
      EXPECT_EQ(built->padding.left, rems(1));
      // With a rem of 16 px, the height is 8 + 8 of padding plus 1 + 1 of border = 18, and the
      // width is 16 + 16 + 2 = 34.
      EXPECT_EQ(info->bounds.size.height, 18);
      EXPECT_EQ(info->bounds.size.width, 34);
    }
  }
}

TEST(Control, CaptionStaysOnOneLineInANarrowContainer) {
  HeadlessApp app;
  auto window = desktop_testing::open_view(*app, {300, 120}, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>& cx) {
    // The container is 20 px wide, far less than the caption needs, so a caption that could wrap
    // would make the control taller than 30.
    return toolkit::div().width(px(20)).flex_col().child(
        control("wide", "切换到工作室 1 · 老师", false, 0x4D7396, cx, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&) {}));
  });
  app->run_until_idle();
  auto info = toolkit::Driver(*app, window).find("wide");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->bounds.size.height, 30) << "one line, never wrapped";
}

// A window with one control whose handler counts in the view, inside a
// parent that counts the key presses reaching it.
struct CountedControl {
  // Declared first and therefore destroyed last, after the window handle and the subscription made
  // from it.
  HeadlessApp app;
  int parent_keys = 0;
  int notifies = 0;
  toolkit::WindowHandle<FunctionView> window;
  toolkit::Subscription subscription;
  toolkit::Window* raw = nullptr;

  // The callbacks registered here capture this, so the object must stay at the address where it
  // was built. Tests create it as a local and don't move it.
  CountedControl() {
    window = desktop_testing::open_view(*app, {300, 120}, [this](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>& cx) {
      return toolkit::div()
          .size_full()
          .on_key_down([this](const toolkit::KeyDownEvent&, toolkit::Window&, toolkit::App&) { ++parent_keys; })
          .child(control("ok", "确定", true, 0x4D7396, cx,
                         [](FunctionView& view, toolkit::Window&, toolkit::Context<FunctionView>&) { ++view.value; }));
    });
    auto root = window.root(*app);
    // The observer is in place before the first drain, so a notification from the first render
    // would be counted too. Tests that expect exactly 0 or 1 therefore also show that rendering
    // adds none.
    subscription = app->observe(*root, [this](toolkit::Entity<FunctionView>, toolkit::App&) { ++notifies; });
    app->run_until_idle();
    raw = app->window(window.id());
  }
  // The count lives in the view, not in the fixture, so a value of 1 also proves that the handler
  // was given this window's root view.
  int handled() { return window.root(*app)->read(*app).value; }
};

// The handler changes the view but does not call notify itself, so the one notification comes from
// the way the control runs its handler.
TEST(Control, OneClickRunsTheHandlerOnceAndNotifiesOnce) {
  CountedControl t;
  toolkit::Driver driver(*t.app, t.window);
  ASSERT_TRUE(driver.click("ok").has_value());
  t.app->run_until_idle();
  EXPECT_EQ(t.handled(), 1);
  EXPECT_EQ(t.notifies, 1);
}

// Key names must match exactly: "Enter", "SPACE" and "enter " with a trailing space do nothing.
// Modifiers do not prevent activation, and neither does the held flag of a repeated key.
TEST(Control, EnterAndSpaceActivateWhileFocusedAndGoNoFurther) {
  struct KeyCase {
    const char* name;
    toolkit::Modifiers modifiers;
    bool held;
    bool activates;
  };
  toolkit::Modifiers shift;
  shift.shift = true;
  // Despite the variable's name, the flag set is the control modifier.
  toolkit::Modifiers command;
  command.control = true;
  const std::vector<KeyCase> cases = {
      {"enter", {}, false, true},  {"space", {}, false, true},   {"enter", shift, false, true}, {"space", command, false, true},
      {"enter", {}, true, true},   {"Enter", {}, false, false}, {"SPACE", {}, false, false},   {"a", {}, false, false},
      {"escape", {}, false, false}, {"enter ", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("key \"") + c.name + "\"" + (c.held ? " held" : ""));
    // A new fixture per case starts the counts at zero, so the results can be compared with 0 and
    // 1 directly.
    CountedControl t;
    // The fixture's window holds one control, so a single step focuses it.
    t.raw->focus_next();
    t.app->run_until_idle();
    toolkit::Driver driver(*t.app, t.window);
    ASSERT_TRUE(driver.inject(toolkit::KeyDownEvent{toolkit::Keystroke{c.modifiers, c.name, std::nullopt}, c.held}).has_value());
    // Press and release are both sent, so a count of 1 also shows that the pair activates the
    // control once, not once for each event.
    ASSERT_TRUE(driver.inject(toolkit::KeyUpEvent{toolkit::Keystroke{c.modifiers, c.name, std::nullopt}}).has_value());
    t.app->run_until_idle();
    EXPECT_EQ(t.handled(), c.activates ? 1 : 0);
    EXPECT_EQ(t.notifies, c.activates ? 1 : 0);
    // The opposite of the handler count: a key that activates the control stops there, and any
    // other key reaches the parent.
    EXPECT_EQ(t.parent_keys, c.activates ? 0 : 1);
  }
}

// Differs from the key test above in leaving out the focus step, which is what the control needs
// to receive the keys.
TEST(Control, KeysDoNothingWithoutFocus) {
  CountedControl t;
  toolkit::Driver driver(*t.app, t.window);
  ASSERT_TRUE(driver.send_keystrokes("enter space").has_value());
  t.app->run_until_idle();
  EXPECT_EQ(t.handled(), 0);
}

struct HandlerOwner {
  int runs = 0;
};

TEST(Control, AReleasedViewMakesItsControlsInert) {
  HeadlessApp app;
  // Held in an optional so that the test can drop its handle halfway through while the window
  // stays open.
  auto owner = std::make_optional(app->make_entity<HandlerOwner>());
  int parent_keys = 0;
  auto window = desktop_testing::open_view(*app, {300, 120}, [&](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>& cx) {
    toolkit::AnyElement element;
    if (owner) {
      // Building the control inside the owner's update binds its handler to the owner and not to
      // the window's root view, so the two can have different lifetimes.
      owner->update(cx.app(), [&](HandlerOwner&, toolkit::Context<HandlerOwner>& owner_cx) {
        element = control("owned", "开始", false, 0x4D7396, owner_cx,
                          [](HandlerOwner& state, toolkit::Window&, toolkit::Context<HandlerOwner>&) { ++state.runs; });
      });
    }
    auto root = toolkit::div().size_full().on_key_down(
        [&](const toolkit::KeyDownEvent&, toolkit::Window&, toolkit::App&) { ++parent_keys; });
    // The element is empty if a render happens after the owner has gone.
    if (element) root.child(std::move(element));
    return root;
  });
  app->run_until_idle();
  // Taken while the owner is alive, to confirm later that it was really released. If something
  // still held it, the checks at the end would not be testing a released view.
  auto weak = owner->downgrade();
  toolkit::Driver driver(*app, window);
  ASSERT_TRUE(driver.click("owned").has_value());
  app->run_until_idle();
  EXPECT_EQ(owner->read(*app).runs, 1);

  // The control stays on screen (nothing redraws) while its view goes.
  owner.reset();
  app->run_until_idle();
  ASSERT_FALSE(weak.upgrade().has_value());
  // The driver can still find and press the control because the last frame is still in place. The
  // press also puts focus there, so the Enter that follows goes through the control first.
  ASSERT_TRUE(driver.click("owned").has_value());
  ASSERT_TRUE(driver.send_keystrokes("enter").has_value());
  app->run_until_idle();
  // The run count went away with its owner, so the key press is the evidence. A live control would
  // have kept it and left this at 0.
  EXPECT_EQ(parent_keys, 1) << "the key press of a released view travels on";
}

TEST(Control, TabOrderSkipsAControlTakenOutOfIt) {
  HeadlessApp app;
  auto window = desktop_testing::open_view(*app, {400, 120}, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>& cx) {
    auto nothing = [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&) {};
    return toolkit::div()
        .flex_row()
        .child(control("first", "一", false, 0x4D7396, cx, nothing))
        .child(control("skipped", "二", false, 0x4D7396, cx, nothing).tab_stop(toolkit::TabStop::No))
        .child(control("third", "三", false, 0x4D7396, cx, nothing));
  });
  app->run_until_idle();
  toolkit::Window* raw = app->window(window.id());
  // Three controls are drawn, but the middle one opted out of tabbing.
  ASSERT_EQ(raw->tab_order().size(), 2u);
  raw->focus_next();
  const auto first = raw->focused();
  raw->focus_next();
  const auto second = raw->focused();
  raw->focus_previous();
  EXPECT_EQ(raw->focused(), first);
  // Without this, focus that never moved would satisfy the step back above.
  EXPECT_NE(first, second);
  // Both optionals are dereferenced here. The order must match the one in which forward steps
  // visited the controls.
  EXPECT_EQ(raw->tab_order(), (std::vector<toolkit::FocusId>{*first, *second}));
}

TEST(Control, FocusShowsTheAccentBorderOnAPlainControl) {
  HeadlessApp app;
  auto window = desktop_testing::open_view(*app, {200, 80}, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>& cx) {
    return toolkit::div().size_full().background(rgb(0xFFFFFF)).child(
        control("plain", "", false, 0x4D7396, cx, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&) {}).size(px(40)));
  });
  app->run_until_idle();
  // The control sits at the window's origin and is 40 px wide, so this is the middle of its 1 px
  // top border.
  const toolkit::Point edge{20, 0.5f};
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, edge), 0xFFFFFFu) << "no visible border before focus";
  app->window(window.id())->focus_next();
  app->window(window.id())->refresh();
  app->run_until_idle();
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, edge), 0x4D7396u);
}

// Where the focus is shows after Tab on every control, with a fill of its
// own or not (the filled look, a red one, a see-through control a page
// painted dark as the course list's pill, a plain one whose hover is a
// fill as a toolbar's speaker has): the border and just outside it change.
// A press focuses the control and shows nothing, and the pointer resting
// on it changes its fill but not its ring.
TEST(Control, TheFocusRingShowsAfterTabOnAnyFillButNotAfterAPress) {
  // The page colour, which differs from the fills, accents and ring colours below, so a sample
  // that misses the control can be told apart.
  constexpr std::uint32_t kSurface = 0xF4F7FB;
  constexpr std::uint32_t kHovered = 0x37434F;
  // The ring has two parts: one drawn in the control's border and one just outside its bounds.
  // Each has its own expected colour.
  struct RingCase {
    const char* name;
    bool filled;
    std::uint32_t accent;
    std::optional<std::uint32_t> chained;  // a background the caller sets
    std::uint32_t border;                  // unfocused
    std::uint32_t ring_border;
    std::uint32_t ring_outside;
  };
  // With a fill, whether from the filled look or set by the caller, the border turns white and the
  // accent appears outside. Without one, the border takes the accent and the page outside is
  // unchanged. The dark pill's border reads 0x1F2329 at rest because its transparent border lets
  // the fill show.
  const std::vector<RingCase> cases = {
      {"primary", true, 0x4D7396, std::nullopt, 0x4D7396, 0xFFFFFF, 0x4D7396},
      {"delete", true, 0xB74444, std::nullopt, 0xB74444, 0xFFFFFF, 0xB74444},
      {"dark pill", false, 0x4D7396, 0x1F2329, 0x1F2329, 0xFFFFFF, 0x4D7396},
      {"see-through", false, 0x4D7396, std::nullopt, kSurface, 0x4D7396, kSurface},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessApp app;
    auto window = desktop_testing::open_view(*app, {200, 100}, [&](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>& cx) {
      auto made = control("ringed", "", c.filled, c.accent, cx, [](FunctionView&, toolkit::Window&, toolkit::Context<FunctionView>&) {});
      made.size(px(40)).hover([](toolkit::StyleOverlay& style) { style.background(rgb(kHovered)); });
      if (c.chained) made.background(rgb(*c.chained));
      return toolkit::div().size_full().padding(px(20)).background(rgb(kSurface)).child(std::move(made));
    });
    app->run_until_idle();
    toolkit::Window* raw = app->window(window.id());
    toolkit::Driver driver(*app, window);
    // The 20 px padding puts the 40 px control at 20 to 60 on both axes. So y 20.5 is inside the
    // top border, y 18.5 is 1.5 px above the control, and (40, 40) is its centre.
    const toolkit::Point border{40, 20.5f};
    const toolkit::Point outside{40, 18.5f};
    const toolkit::Point inside{40, 40};
    auto at = [&](toolkit::Point point) { return desktop_testing::frame_rgb(*app, window, point); };
    EXPECT_EQ(at(border), c.border);
    EXPECT_EQ(at(outside), kSurface);

    ASSERT_TRUE(driver.click(toolkit::ElementId("ringed")).has_value());
    // The pointer leaves after the click so that the hover fill does not mix with the colours
    // sampled next.
    ASSERT_TRUE(driver.move_pointer({150, 90}).has_value());
    app->run_until_idle();
    // Focus has to be confirmed first, or the missing ring would prove nothing.
    ASSERT_TRUE(raw->focused().has_value()) << "the press focused it";
    EXPECT_EQ(at(border), c.border) << "no ring after a press";
    EXPECT_EQ(at(outside), kSurface);

    // This is the window's one control, so focus ends up on it again, this time by keyboard
    // movement, and the ring appears.
    raw->focus_next();
    app->run_until_idle();
    EXPECT_EQ(at(border), c.ring_border) << "the inner ring";
    EXPECT_EQ(at(outside), c.ring_outside) << "the outer ring";
    // The centre must not take the inner ring's colour, which would mean the ring had been painted
    // across the whole control.
    EXPECT_NE(at(inside), c.ring_border) << "the fill stays";

    ASSERT_TRUE(driver.hover("ringed").has_value());
    app->run_until_idle();
    EXPECT_EQ(at(inside), kHovered);
    EXPECT_EQ(at(border), c.ring_border) << "the ring under the pointer";
    EXPECT_EQ(at(outside), c.ring_outside);
  }
}

}  // namespace
