/*
 * Checks the hint texts of the controls and the tooltips that show them. The text rule is tested
 * as a plain function. The tooltip tests rest the pointer on a control in a headless window and
 * advance the app's clock by hand, so the delay can be tested to the millisecond without waiting.
 * They then read the text back from the view on show, through a helper that recovers the hint
 * entity from the untyped view handle.
 */
#include "widgets/hint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "headless_support.h"
#include "widgets/buttons.h"

namespace {

using namespace std::chrono_literals;
using desktop_testing::FunctionView;
using desktop_testing::HeadlessApp;
using toolkit::px;
using toolkit::rgb;
using Cx = toolkit::Context<FunctionView>;
namespace ui = workspace::ui;

// The verb depends on the state, 禁止 when on and 允许 when off, and one leading 允许 is cut from the
// label first. So 允许允许… when on loses one 允许 and becomes 禁止允许…, and 允许 when off is cut to nothing
// and gives just 允许. A lone 允 is half of the prefix and is kept.
TEST(PermissionText, VerbAndLabelLessOneLeadingAllow) {
  struct Case {
    const char* label;
    bool on;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"麦克风", true, "禁止麦克风"},     {"麦克风", false, "允许麦克风"},   {"授权操作", true, "禁止授权操作"},
      {"允许", true, "禁止"},             {"允许", false, "允许"},           {"允许允许…", true, "禁止允许…"},
      {"允许上台", false, "允许上台"},    {"允", true, "禁止允"},            {"", false, "允许"},
      {"\xE5\x85\x81", true, "禁止\xE5\x85\x81"},  // five bytes or fewer stay whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::permission_text(c.label, c.on), c.text) << c.label << " " << c.on;
  }
}

// The text of the hint a view handle shows.
std::string shown_hint_text(toolkit::App& app, const toolkit::AnyView& view) {
  // The view handle does not carry the hint's type, so the entity is reached through a typed weak
  // handle and then upgraded for reading.
  auto hint = toolkit::WeakEntity<ui::ControlHint>(view.entity().cell()).upgrade();
  EXPECT_TRUE(hint.has_value());
  // The check above does not stop the function, so a failed upgrade returns an empty string
  // instead of reading through an empty optional.
  return hint ? hint->read(app).text.str() : std::string();
}

TEST(Tooltips, ShownAfterTheDelayWithTheTextOfTheLatestRender) {
  HeadlessApp app(desktop_testing::square_icons({"mic", "mic-off"}));
  // The render callback takes icon, text and tint from this, and the click handler flips it, so
  // one click changes all three.
  bool mic_on = true;
  auto window = desktop_testing::open_view(*app, {300, 200}, [&](FunctionView&, toolkit::Window&, Cx& cx) {
    return toolkit::div().size_full().background(rgb(0xFFFFFF)).child(
        ui::tinted_button("mic", mic_on ? ui::Icon::Mic : ui::Icon::MicOff,
                          mic_on ? toolkit::SharedString("静音") : toolkit::SharedString("麦克风已关闭，点击开启"), false, true,
                          mic_on ? std::nullopt : std::optional<std::uint32_t>(0xE5958D), cx,
                          [&](FunctionView&, toolkit::Window&, Cx&) { mic_on = !mic_on; }));
  });
  app->run_until_idle();
  toolkit::Window* raw = app->window(window.id());
  toolkit::Driver driver(*app, window);
  ASSERT_TRUE(driver.hover("mic").has_value());
  app->run_until_idle();
  // The boundary is tested from both sides: hidden at 499 ms, shown at exactly 500 ms.
  app->advance_clock(499ms);
  EXPECT_FALSE(raw->tooltip_visible());
  app->advance_clock(1ms);
  ASSERT_TRUE(raw->tooltip_visible());
  EXPECT_EQ(shown_hint_text(*app, raw->tooltip_view()), "静音");
  auto box = raw->tooltip_bounds();
  ASSERT_TRUE(box.has_value());
  // Four pixels from the left edge is within the hint's 0.75 rem (12 px) padding, so the sample
  // hits the background and not the text.
  EXPECT_EQ(desktop_testing::frame_rgb(*app, window, {box->left() + 4, box->center().y}), 0x1B2633u);

  // A click hides it; the state changes; resting again shows the new text.
  ASSERT_TRUE(driver.click("mic").has_value());
  app->run_until_idle();
  EXPECT_FALSE(raw->tooltip_visible());
  // The pointer has to leave and come back for a new rest to begin. (299, 199) is the window's far
  // corner, away from the button.
  ASSERT_TRUE(driver.move_pointer({299, 199}).has_value());
  ASSERT_TRUE(driver.hover("mic").has_value());
  app->run_until_idle();
  app->advance_clock(500ms);
  ASSERT_TRUE(raw->tooltip_visible());
  // The new text shows that the hint follows the latest render and not the one in which the
  // pointer first arrived.
  EXPECT_EQ(shown_hint_text(*app, raw->tooltip_view()), "麦克风已关闭，点击开启");
}

TEST(Tooltips, EveryShowBuildsANewView) {
  HeadlessApp app;
  auto window = desktop_testing::open_view(*app, {300, 200}, [](FunctionView&, toolkit::Window&, Cx& cx) {
    return toolkit::div().size_full().child(
        ui::permission_switch(toolkit::ElementId("video", 0), "摄像头", false, cx, [](FunctionView&, toolkit::Window&, Cx&) {}));
  });
  app->run_until_idle();
  toolkit::Window* raw = app->window(window.id());
  toolkit::Driver driver(*app, window);
  // Identities are collected while each hint is on show and compared after both rounds.
  std::vector<toolkit::EntityId> shown;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(driver.hover(toolkit::ElementId("video", 0)).has_value());
    app->run_until_idle();
    app->advance_clock(500ms);
    ASSERT_TRUE(raw->tooltip_visible());
    // The switch is off, so its hint starts with the allowing verb.
    EXPECT_EQ(shown_hint_text(*app, raw->tooltip_view()), "允许摄像头");
    shown.push_back(raw->tooltip_view().id());
    ASSERT_TRUE(driver.move_pointer({299, 199}).has_value());
    app->run_until_idle();
    // Confirms that the first hint is gone before the next round, so the second show cannot be the
    // first one still open.
    EXPECT_FALSE(raw->tooltip_visible());
  }
  EXPECT_NE(shown[0], shown[1]);

  // A builder called twice, as the window may, gives two views with one text.
  auto builder = ui::hint("上个月");
  // Calls the builder directly, without pointer or delay, and keeps both views alive so that their
  // identities can be compared.
  auto first = builder(*raw, *app);
  auto second = builder(*raw, *app);
  EXPECT_NE(first.id(), second.id());
  EXPECT_EQ(shown_hint_text(*app, first), "上个月");
  EXPECT_EQ(shown_hint_text(*app, second), "上个月");
}

TEST(Tooltips, HintLook) {
  HeadlessApp app;
  std::optional<toolkit::Style> look;
  auto window = desktop_testing::open_view(*app, {100, 100}, [&](FunctionView&, toolkit::Window& window, Cx& cx) {
    // The hint is created and rendered by hand inside a window's render callback, because its
    // render needs a live window and context. It is never put on screen: the callback returns an
    // empty element.
    auto hint_entity = ui::ControlHint::create(cx.app(), "");
    look = hint_entity.update(cx.app(), [&](ui::ControlHint& h, toolkit::Context<ui::ControlHint>& hcx) { return h.render(window, hcx).style(); });
    return toolkit::div();
  });
  app->run_until_idle();
  (void)window;
  ASSERT_TRUE(look.has_value());
  EXPECT_EQ(look->background, rgb(0x1B2633));
  EXPECT_EQ(look->text.color, rgb(0xFFFFFF));
  EXPECT_EQ(look->text.font_size, px(12));
  EXPECT_EQ(look->padding.left, toolkit::rems(0.75f));
  EXPECT_EQ(look->padding.top, toolkit::rems(0.5f));
  // Stops the test before the two shadows are indexed. Their order counts, since each is compared
  // by position.
  ASSERT_EQ(look->box_shadow.size(), 2u);
  EXPECT_EQ(look->box_shadow[0], (toolkit::BoxShadow{toolkit::black().with_alpha(0.1f), {0, 4}, 6, -1}));
  EXPECT_EQ(look->box_shadow[1], (toolkit::BoxShadow{toolkit::black().with_alpha(0.1f), {0, 2}, 4, -2}));
}

}  // namespace
