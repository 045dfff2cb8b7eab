/*
 * Checks three parts of input and painting: the text form of keystrokes, the two phases of a
 * canvas, and the cursor shown under the pointer. The keystroke test is a plain table that needs
 * no app. The other two open a window on a headless app, run it until idle so that a frame exists,
 * and then act through a Driver, reading back pixels or the window's cursor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

TEST(Keystrokes, ParseTable) {
  struct Row {
    const char* text;
    const char* canonical;
    // What the key would type, if anything. In these rows ctrl, alt or super leaves it empty, as
    // does enter, while shift alone still types: shift-a gives "A".
    std::optional<std::string> typed;
  };
  const std::vector<Row> rows{
      {"a", "a", "a"},
      {"shift-a", "shift-a", "A"},
      {"cmd-z", "ctrl-z", std::nullopt},  // cmd is Control on Linux
      {"cmd-shift-z", "ctrl-shift-z", std::nullopt},
      {"ctrl-cmd-space", "ctrl-space", std::nullopt},
      {"alt-f4", "alt-f4", std::nullopt},
      {"space", "space", " "},
      {"enter", "enter", std::nullopt},
      {"-", "-", "-"},
      {"ctrl--", "ctrl--", std::nullopt},
      {"中", "中", "中"},
      {"super-left", "super-left", std::nullopt},
  };
  for (const auto& row : rows) {
    auto parsed = Keystroke::parse(row.text);
    ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error();
    // Different spellings meet in one canonical form: ctrl-cmd-space names Control twice and comes
    // out as ctrl-space.
    EXPECT_EQ(parsed->to_string(), row.canonical) << row.text;
    EXPECT_EQ(parsed->key_char, row.typed) << row.text;
  }
  // The dash is both separator and key. "ctrl--" above is ctrl with the key "-", while "ctrl-"
  // stops after the separator and has no key left.
  const std::vector<std::pair<const char*, const char*>> refused{
      {"", "empty key in keystroke \"\""},
      {"ctrl-", "empty key in keystroke \"ctrl-\""},
      {"hyper-a", "unknown modifier \"hyper\" in keystroke \"hyper-a\""},
  };
  for (const auto& [text, error] : refused) {
    auto parsed = Keystroke::parse(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), error);
  }
}

TEST(Canvas, PrepaintHandsItsStateToPaintWithTheFinalBounds) {
  HeadlessApp app(Fonts::Latin);
  std::vector<Bounds> prepainted;
  auto window = testing::open(
      *app, {100, 60},
      [&](Window&, Context<FunctionView>&) -> AnyElement {
        return div().size_full().padding(px(10)).child(
            canvas(
                [&](Bounds bounds, Window&, App&) {
                  prepainted.push_back(bounds);
                  // This value reaches the paint callback as its second argument. From bounds of
                  // 80x40 at (10, 10) it is 40x40, so the fill covers x from 10 to 50.
                  return Bounds{bounds.origin, {bounds.size.width / 2, bounds.size.height}};
                },
                [](Bounds, Bounds& left_half, Window& window, App&) {
                  Painter& painter = window.painter();
                  painter.begin_path();
                  painter.rounded_rectangle(left_half, {});
                  painter.fill(rgb(0x00AA00));
                })
                .height(px(40)));
      },
      white());
  app->run_until_idle();
  ASSERT_FALSE(prepainted.empty());
  // The last entry is compared because prepaint may run more than once before the app is idle. The
  // width is the window's 100 less 10 of padding on both sides.
  EXPECT_EQ(prepainted.back(), (Bounds{{10, 10}, {80, 40}}));
  Driver driver(*app, window);
  auto shot = driver.screenshot();
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->pixel(20, 30), rgb(0x00AA00));
  EXPECT_EQ(shot->pixel(70, 30), white());
}

TEST(Canvas, CursorFollowsTheElementUnderThePointer) {
  HeadlessApp app(Fonts::Latin);
  auto window = testing::open(*app, {100, 100}, [](Window&, Context<FunctionView>&) -> AnyElement {
    return div()
        .size_full()
        .child(div().id("link").size(px(40)).cursor_pointer().child(div().id("inner").size(px(10))))
        .child(div().id("text").size(px(40)).cursor_text());
  });
  app->run_until_idle();
  Driver driver(*app, window);
  Window* raw = app->window(window.id());
  struct Row {
    ElementId id;
    CursorStyle cursor;
  };
  // "inner" sets no cursor and must take its parent's. "text" comes between the two that expect a
  // pointing hand, so a cursor that failed to change would show.
  for (const auto& row : std::vector<Row>{{"inner", CursorStyle::PointingHand}, {"text", CursorStyle::IBeam}, {"link", CursorStyle::PointingHand}}) {
    ASSERT_TRUE(driver.hover(row.id).has_value());
    EXPECT_EQ(raw->cursor(), row.cursor) << row.id.to_string();
  }
  // Two boxes of 40 px reach 80 at most along either axis, so this point is over the root alone,
  // which sets no cursor.
  ASSERT_TRUE(driver.move_pointer({90, 90}).has_value());
  EXPECT_EQ(raw->cursor(), CursorStyle::Arrow);
}

}  // namespace
}  // namespace toolkit
