/*
 * Builds the kit's tinted, text and dark buttons and its permission switch in headless windows and
 * checks them in two ways. Inside the render callback a button's own style, and a copy with the
 * hover look applied, are saved to locals of the test. After the app has run until idle, a driver
 * finds the elements by id, moves the pointer or clicks, and colours are read from rendered frames
 * at points worked out from the elements' bounds. Handlers and render callbacks share the test's
 * locals by reference, so a change made by a click shows in the next render.
 */
#include "widgets/buttons.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "headless_support.h"

namespace {

using desktop_testing::FunctionView;
using desktop_testing::HeadlessApp;
using toolkit::px;
using toolkit::rgb;
using Cx = toolkit::Context<FunctionView>;
namespace ui = workspace::ui;

void ignore_activation(FunctionView&, toolkit::Window&, Cx&) {}

// The element's style with its hover look laid over it.
toolkit::Style with_hover_look(const toolkit::Div& element) {
  // This is a copy, so laying the hover look over it leaves the element's own style as it was.
  // Callers rely on that when they compare the two.
  toolkit::Style style = element.style();
  toolkit::StyleOverlay overlay(style);
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
  // and the if below keeps an empty function from being called.
  EXPECT_TRUE(element.interactivity().hover_style) << "every kit button sets a hover look";
  if (element.interactivity().hover_style) element.interactivity().hover_style(overlay);
  return style;
}

// An empty tint means the caller passes none; an empty background means the button is transparent
// until hovered. Icon and text have separate colours because a tint reaches the icon but not the
// label.
struct TintedCase {
  bool active;
  bool dark;
  std::optional<std::uint32_t> tint;
  std::optional<std::uint32_t> background;
  std::uint32_t hover;
  std::uint32_t icon;
  std::uint32_t text;
};

// Active wins over the tint: the second case passes 0xE5958D, yet its icon stays 0xF2F7FC. When
// inactive, the tint colours the icon, and the dark flag picks the text and hover colours. Without
// a tint the icon takes the text colour.
TEST(TintedButton, StateColoursWithTheirPriorities) {
  const std::vector<TintedCase> cases = {
      {true, false, std::nullopt, 0x4D7396, 0x3E5E81, 0xF2F7FC, 0xF2F7FC},
      {true, true, 0xE5958D, 0x4D7396, 0x3E5E81, 0xF2F7FC, 0xF2F7FC},
      {false, true, 0xE5958D, std::nullopt, 0x41494B, 0xE5958D, 0xAFBFD0},
      {false, false, 0xE5958D, std::nullopt, 0xEAF2F9, 0xE5958D, 0x26374B},
      {false, true, std::nullopt, std::nullopt, 0x41494B, 0xAFBFD0, 0xAFBFD0},
      {false, false, std::nullopt, std::nullopt, 0xEAF2F9, 0x26374B, 0x26374B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "active " << c.active << " dark " << c.dark << " tint " << c.tint.has_value());
    HeadlessApp app(desktop_testing::square_icons({"mic"}));
    // Both stay empty until the render callback has run, which the ASSERT below checks before they
    // are dereferenced.
    std::optional<toolkit::Style> own;
    std::optional<toolkit::Style> over;
    auto window = desktop_testing::open_view(*app, {120, 80}, [&](FunctionView&, toolkit::Window&, Cx& cx) {
      auto button = ui::tinted_button("mic", ui::Icon::Mic, "静音", c.active, c.dark, c.tint, cx, ignore_activation);
      // Both styles have to be read before the button is moved into the parent on return.
      own = button.style();
      over = with_hover_look(button);
      return toolkit::div().size_full().background(rgb(0xFFFFFF)).padding(px(10)).child(std::move(button));
    });
    app->run_until_idle();
    ASSERT_TRUE(own && over);
    // No background in the table stands for an explicit transparent fill, not for a style whose
    // background is unset.
    EXPECT_EQ(own->background, c.background ? std::optional(rgb(*c.background)) : std::optional(toolkit::transparent_black()));
    EXPECT_EQ(over->background, rgb(c.hover));
    EXPECT_EQ(own->text.color, rgb(c.text));
    EXPECT_EQ(own->border_color, toolkit::transparent_black());
    EXPECT_EQ(own->width, px(34));

    // Sampled from frames: the icon in the middle, the hover background in
    // a corner; the icon keeps its colour under the pointer.
    toolkit::Driver driver(*app, window);
    auto info = driver.find("mic");
    ASSERT_TRUE(info.has_value());
    const toolkit::Point middle = info->bounds.center();
    // Four pixels in from both edges is inside the button but away from the icon in its middle, so
    // this point shows the fill.
    const toolkit::Point corner{info->bounds.left() + 4, info->bounds.top() + 4};
    EXPECT_EQ(desktop_testing::frame_rgb(*app, window, middle), c.icon);
    // A transparent button lets the parent's white through, which is why the view paints a known
    // backdrop.
    EXPECT_EQ(desktop_testing::frame_rgb(*app, window, corner), c.background.value_or(0xFFFFFF));
    ASSERT_TRUE(driver.hover("mic").has_value());
    app->run_until_idle();
    EXPECT_EQ(desktop_testing::frame_rgb(*app, window, corner), c.hover);
    EXPECT_EQ(desktop_testing::frame_rgb(*app, window, middle), c.icon);
  }
}

TEST(TextButtons, HoverLooksOfTheTextAndDarkButtons) {
  HeadlessApp app;
  std::vector<toolkit::Style> own;
  std::vector<toolkit::Style> over;
  auto window = desktop_testing::open_view(*app, {400, 200}, [&](FunctionView&, toolkit::Window&, Cx& cx) {
    std::vector<toolkit::Div> buttons;
    buttons.push_back(ui::button("primary", "保存", true, cx, ignore_activation));
    buttons.push_back(ui::button("secondary", "取消", false, cx, ignore_activation));
    buttons.push_back(ui::dark_button("selected", "笔", true, cx, ignore_activation));
    buttons.push_back(ui::dark_button("plain", "笔", false, cx, ignore_activation));
    // The callback may run more than once. Without clearing, a second render would leave eight
    // entries and the size check below would fail.
    own.clear();
    over.clear();
    for (const auto& b : buttons) {
      own.push_back(b.style());
      over.push_back(with_hover_look(b));
    }
    return toolkit::div().size_full().flex_col().items_center().gap(px(8)).children(buttons);
  });
  app->run_until_idle();
  // This has to stop the test on failure, since the lines below index up to 3.
  ASSERT_EQ(own.size(), 4u);
  // Text button: accent or none, white or dark text, its hover.
  EXPECT_EQ(own[0].background, rgb(0x4D7396));
  EXPECT_EQ(own[0].text.color, rgb(0xFFFFFF));
  EXPECT_EQ(over[0].background, rgb(0x3E5E81));
  EXPECT_EQ(own[1].background, toolkit::transparent_black());
  EXPECT_EQ(own[1].text.color, rgb(0x26374B));
  EXPECT_EQ(over[1].background, rgb(0xEAF2F9));
  // Dark button: selected background, the same hover either way, 11 px light text.
  EXPECT_EQ(own[2].background, rgb(0x354C61));
  EXPECT_EQ(own[3].background, toolkit::transparent_black());
  // Indexes 2 and 3 are the selected and the plain dark button, in the order they were pushed
  // above.
  for (int i : {2, 3}) {
    EXPECT_EQ(over[i].background, rgb(0x37434F));
    EXPECT_EQ(own[i].text.color, rgb(0xC5D4E3));
    EXPECT_EQ(own[i].text.font_size, px(11));
    EXPECT_EQ(own[i].border_color, toolkit::transparent_black());
    EXPECT_FALSE(own[i].align_self.has_value()) << "placed by the parent's alignment";
  }
  // The button aligns itself to the start, which overrides the centring of the column it sits in.
  EXPECT_EQ(own[0].align_self, toolkit::Align::Start);

  // A labelled dark button is centred by the column; a text button is not.
  toolkit::Driver driver(*app, window);
  EXPECT_EQ(driver.find("secondary")->bounds.left(), 0);
  const auto dark = driver.find("plain")->bounds;
  // The window is 400 px wide, so its middle is 200. The tolerance of 1 leaves room for a label
  // whose width is not a round number.
  EXPECT_NEAR(dark.center().x, 200, 1);

  // Hover and focus sampled from frames.
  ASSERT_TRUE(driver.hover("selected").has_value());
  app->run_until_idle();
  const auto selected = driver.find("selected")->bounds;
  // Three pixels from the left edge the sample misses the label. The selected fill is 0x354C61, so
  // reading 0x37434F shows that hover replaces it.
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {selected.left() + 3, selected.center().y}), 0x37434Fu);
  // Focus starts nowhere, so the first step lands on the primary button and the second on the
  // secondary one.
  app->window(window.id())->focus_next();
  app->window(window.id())->focus_next();
  app->window(window.id())->refresh();
  app->run_until_idle();
  const auto secondary = driver.find("secondary")->bounds;
  // Half a pixel below the top edge is the middle of a 1 px border.
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {secondary.center().x, secondary.top() + 0.5f}), 0x4D7396u)
      << "the secondary button's focus ring";
}

TEST(PermissionSwitch, TrackKnobHoverAndClickAnywhereOnTheRow) {
  HeadlessApp app;
  // The render callback reads this and the handler flips it, so the switch drawn after a click
  // depends on the handler having run.
  bool on = true;
  int clicks = 0;
  auto window = desktop_testing::open_view(*app, {240, 60}, [&](FunctionView&, toolkit::Window&, Cx& cx) {
    return toolkit::div().size_full().background(rgb(0xFFFFFF)).child(
        ui::permission_switch(toolkit::ElementId("audio", 3), "麦克风", on, cx, [&](FunctionView&, toolkit::Window&, Cx&) {
          ++clicks;
          on = !on;
        }));
  });
  app->run_until_idle();
  toolkit::Driver driver(*app, window);
  auto row = driver.find(toolkit::ElementId("audio", 3));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->bounds.size.width, 240) << "full width";
  EXPECT_EQ(row->bounds.size.height, 28);
  // The track is the last 28 px before the 8 px padding; the knob sits at its end when on.
  const float track_left = row->bounds.right() - 8 - 28;
  const float y = row->bounds.center().y;
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {track_left + 3, y}), 0x4D7396u);
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {track_left + 20, y}), 0xFFFFFFu);
  // A click on the label runs the handler; the next render shows the switch off.
  ASSERT_TRUE(driver.click_at({row->bounds.left() + 14, y}).has_value());
  app->run_until_idle();
  EXPECT_EQ(clicks, 1);
  // The knob has moved to the start, so the sample points swap sides: x 228 is now bare track in
  // the off colour and x 212 is the knob.
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {track_left + 24, y}), 0xC5CED9u);
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {track_left + 8, y}), 0xFFFFFFu);
  // Under the pointer the row turns the light hover colour.
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {row->bounds.left() + 3, y}), 0xEAF2F9u);
}

}  // namespace
