/*
 * Checks the kit's layout and decoration helpers. Where a result is only a matter of style, the
 * element is built and its style read directly, with no window. Where it depends on layout or
 * painting, a headless window is opened, run until idle, and then measured through marker elements
 * with ids or sampled by pixel.
 */
#include "widgets/helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "headless_support.h"
#include "widgets/buttons.h"
#include "widgets/section.h"

namespace {

using desktop_testing::FunctionView;
using desktop_testing::HeadlessApp;
using toolkit::px;
using toolkit::rems;
using toolkit::rgb;
using Cx = toolkit::Context<FunctionView>;
namespace ui = workspace::ui;

TEST(KitLayout, SectionTitleLeftAndCallerChildrenAtTheRightEnd) {
  HeadlessApp app;
  auto window = desktop_testing::open_view(*app, {500, 200}, [](FunctionView&, toolkit::Window&, Cx& cx) {
    return toolkit::div()
        .size_full()
        .flex_col()
        .child(ui::section("我的课程").child(ui::button("create-course", "新建课程", true, cx, [](FunctionView&, toolkit::Window&, Cx&) {})))
        .child(toolkit::div().id("below").height(px(10)));
  });
  app->run_until_idle();
  toolkit::Driver driver(*app, window);
  const auto button = driver.find("create-course");
  ASSERT_TRUE(button.has_value());
  EXPECT_EQ(button->bounds.right(), 500) << "after the spacer";
  // 1.5 rem above the row; the row is as tall as the button; 1 rem below.
  EXPECT_EQ(button->bounds.top(), 24);
  // With a rem of 16 px this is 24 of top margin, 30 for the button and 16 below, so the marker
  // starts at 70.
  EXPECT_EQ(driver.find("below")->bounds.top(), 24 + 30 + 16);
}

TEST(KitLayout, IconDividerAndBoxLooks) {
  auto close = ui::icon(ui::Icon::Close);
  EXPECT_EQ(close.style().width, px(18));
  EXPECT_EQ(close.style().height, px(18));
  EXPECT_EQ(close.style().flex_shrink, 0);
  EXPECT_EQ(close.style().text.color, rgb(0x26374B));

  // The flag may change the colour and nothing else, so the size and margins are checked in both
  // rounds.
  for (bool dark : {true, false}) {
    const auto rule = ui::divider(dark);
    EXPECT_EQ(rule.style().width, px(1));
    EXPECT_EQ(rule.style().height, px(18));
    EXPECT_EQ(rule.style().margin.left, rems(0.25f));
    EXPECT_EQ(rule.style().margin.top, px(0));
    EXPECT_EQ(rule.style().background, rgb(dark ? 0x485052 : 0xDDE5EE));
  }

  // beside changes the left border only and keeps a top border's width.
  const auto column = ui::beside(toolkit::div().border_top(px(2)).padding_top(px(3)));
  // The 2 px top border and 3 px top padding were set by the caller before the call and must
  // survive it, while the left border, left padding and width come from the helper.
  EXPECT_EQ(column.style().border_widths.top, px(2));
  EXPECT_EQ(column.style().border_widths.left, px(1));
  EXPECT_EQ(column.style().padding.top, px(3));
  EXPECT_EQ(column.style().padding.left, rems(1.25f));
  EXPECT_EQ(column.style().width, px(220));
  EXPECT_EQ(column.style().border_color, rgb(0xDDE5EE));

  // A card over an interactive element keeps its id, tab stop and listeners.
  auto clicked = toolkit::div().id("course-card").focusable().tab_stop(toolkit::TabStop::Yes).on_click(
      [](const toolkit::ClickEvent&, toolkit::Window&, toolkit::App&) {});
  // The padding is set before the card is applied, so finding 12 px afterwards shows that the card
  // does not replace it.
  const auto boxed = ui::card(std::move(clicked).padding(px(12)));
  // The id is returned as a pointer, so it must be checked before the next line dereferences it.
  ASSERT_NE(boxed.id(), nullptr);
  EXPECT_EQ(*boxed.id(), toolkit::ElementId("course-card"));
  // Exactly one listener: the card neither drops the caller's nor adds its own.
  EXPECT_EQ(boxed.interactivity().click.size(), 1u);
  EXPECT_EQ(boxed.interactivity().tab_stop, toolkit::TabStop::Yes);
  EXPECT_EQ(boxed.style().padding.left, px(12));
  EXPECT_EQ(boxed.style().background, rgb(0xFFFFFF));
  EXPECT_EQ(boxed.style().corner_radii.top_left, rems(0.5f));

  const auto box = ui::lead(toolkit::div());
  EXPECT_EQ(box.style().border_color, rgb(0xD4E6DD));
  EXPECT_EQ(box.style().column_gap, rems(1));
  // A column gap has no effect on a block, so the helper's 1 rem shows once the caller makes the
  // element a flex container.
  EXPECT_EQ(box.style().display, toolkit::Display::Block) << "the gap waits for the caller's flex";

  const auto label = ui::badge("新");
  EXPECT_EQ(label.style().text.font_size, px(11));
  EXPECT_EQ(label.style().background, rgb(0xEAF2F9));
  EXPECT_EQ(label.style().border_widths.top, px(0));
}

TEST(KitLayout, IconDrawsItsNamedAssetInTheTextColour) {
  // The asset's name has to match the one the icon asks for, here "mic-off" for MicOff.
  HeadlessApp app(desktop_testing::square_icons({"mic-off"}));
  auto window = desktop_testing::open_view(*app, {100, 100}, [](FunctionView&, toolkit::Window&, Cx&) {
    return toolkit::div().size_full().background(rgb(0xFFFFFF)).child(toolkit::div().id("holder").flex().child(ui::icon(ui::Icon::MicOff)));
  });
  app->run_until_idle();
  const auto holder = toolkit::Driver(*app, window).find("holder");
  ASSERT_TRUE(holder.has_value());
  // The holder has no size of its own, so its height of 18 comes from the icon inside it.
  EXPECT_EQ(holder->bounds.size.height, 18);
  // The icon covers 0 to 18 on both axes from the window's corner. The point (9, 9) is its centre,
  // and (20, 9) is 2 px past its right edge, where the white page must show.
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {9, 9}), 0x26374Bu);
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {20, 9}), 0xFFFFFFu);
}

TEST(KitLayout, PageTitleKeepsAnEmptySubtitleRow) {
  HeadlessApp app;
  auto window = desktop_testing::open_view(*app, {400, 200}, [](FunctionView&, toolkit::Window&, Cx&) {
    // The two wrappers differ only in the subtitle row, so subtracting their heights leaves what
    // that row adds.
    return toolkit::div()
        .flex_col()
        .child(toolkit::div().id("with").child(ui::page_title("课程", "")))
        .child(toolkit::div().id("without").child(ui::title("课程")));
  });
  app->run_until_idle();
  toolkit::Driver driver(*app, window);
  const float with = driver.find("with")->bounds.size.height;
  const float without = driver.find("without")->bounds.size.height;
  // The empty subtitle still holds its 0.5 rem margin (and a line), and the
  // column its 1.5 rem bottom margin outside the wrapper's height.
  EXPECT_GE(with - without, 8);
}

}  // namespace
