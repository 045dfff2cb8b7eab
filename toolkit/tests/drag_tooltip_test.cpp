/*
 * Exercises typed drag and drop and the timing and placement of tooltips, through pointer input
 * and a clock the test advances itself. A drag starts from a press on "card" that moves far
 * enough, carries a Card payload and shows a Badge as its preview, and a target accepts it by
 * payload type. Tooltips build a Badge after the pointer has rested on an element for the delay.
 * The expected positions are worked out from the fixed sizes of the elements and of Badge.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_support.h"

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

// Card and Note exist to be different types: a target registered for one must ignore a drag
// carrying the other, whatever the contents.
struct Card {
  int number = 0;
};
struct Note {
  std::string text;
};

// A small box view: the drag preview and the tooltip content.
struct Badge {
  // Doubles as the element id, so the Driver can find this badge by name. The 60 by 24 size is
  // built into the expected tooltip bounds and the pixel check below.
  SharedString id;
  AnyElement render(Window&, Context<Badge>&) { return div().id(ElementId(id)).width(px(60)).height(px(24)).background(rgb(0x202020)); }
};

TEST(DragAndDrop, DragsATypedPayloadOntoItsDropTarget) {
  HeadlessApp app(Fonts::None);
  std::vector<std::string> log;
  int moves = 0;
  auto window = testing::open(*app, {400, 200}, [&](Window&, Context<FunctionView>& cx) -> AnyElement {
    return div()
        .size_full()
        .flex_row()
        .gap(px(20))
        .on_mouse_move([&](const MouseMoveEvent&, Window&, App&) { ++moves; })
        .child(div()
                   .id("card")
                   .size(px(40))
                   .on_click([&](const ClickEvent&, Window&, App&) { log.push_back("card clicked"); })
                   .on_drag(Card{7}, [&](const Card& card, Point offset, Window&, App& app) {
                     // The offset is where inside the card it was grabbed: the centre of a 40px
                     // square, hence "20,20" in the expected log.
                     log.push_back("preview " + std::to_string(card.number) + " at " + std::to_string(static_cast<int>(offset.x)) + "," +
                                   std::to_string(static_cast<int>(offset.y)));
                     return app.make_entity<Badge>(Badge{"drag-preview"});
                   }))
        .child(div()
                   .id("board")
                   .size(px(100))
                   .background(white())
                   .drag_over<Card>([](StyleOverlay& s) { s.background(rgb(0x00FF00)); })
                   .on_drop<Card>([&](const Card& card, Window&, App&) { log.push_back("board got " + std::to_string(card.number)); }))
        .child(div().id("notes").size(px(100)).on_drop<Note>([&](const Note&, Window&, App&) { log.push_back("notes got a note"); }));
    (void)cx;
  });
  app->run_until_idle();
  Window* raw = app->window(window.id());
  Driver driver(*app, window);

  ASSERT_TRUE(driver.drag("card", "board", 4).has_value());
  app->run_until_idle();
  // A completed drag logs no "card clicked", although the press began on an element with a click
  // listener.
  EXPECT_EQ(log, (std::vector<std::string>{"preview 7 at 20,20", "board got 7"}));
  EXPECT_EQ(moves, 5) << "the pointer's every position";
  EXPECT_FALSE(raw->has_active_drag());
  EXPECT_FALSE(driver.exists("drag-preview"));

  // Mid-drag: the preview follows the pointer, and the target shows its drag-over look.
  log.clear();
  const Point start = driver.find("card")->bounds.center();
  ASSERT_TRUE(driver.mouse_down(start).has_value());
  // Two pixels are too few to start a drag. The next move, to the board, is the one that does.
  ASSERT_TRUE(driver.move_pointer({start.x + 2, start.y}).has_value());
  EXPECT_FALSE(raw->has_active_drag()) << "below the threshold it is still a press";
  const Point over = driver.find("board")->bounds.center();
  ASSERT_TRUE(driver.move_pointer(over).has_value());
  app->run_until_idle();
  ASSERT_TRUE(raw->active_drag_type().has_value());
  EXPECT_EQ(*raw->active_drag_type(), std::type_index(typeid(Card)));
  auto preview = driver.find("drag-preview");
  ASSERT_TRUE(preview.has_value());
  // The preview keeps the grab offset of 20 on both axes, so the card seems to hang from the point
  // where it was taken.
  EXPECT_EQ(preview->bounds.origin, (Point{over.x - 20, over.y - 20}));
  // The pointer lies inside the preview's bounds, so a preview that took hits would stand between
  // the pointer and the drop target.
  EXPECT_FALSE(raw->hits(*raw->key_of("drag-preview"), over)) << "the preview takes no part in hit testing";
  auto shot = driver.screenshot();
  ASSERT_TRUE(shot.has_value());
  // The preview reaches 40px right of the pointer (60 wide less 20) and the board 50px from its
  // centre, so 45px to the right shows the board's drag-over green uncovered.
  EXPECT_EQ(shot->pixel(static_cast<int>(over.x) + 45, static_cast<int>(over.y)), rgb(0x00FF00));

  // Released over a target for another type: nothing is dropped, nothing clicked.
  const Point notes = driver.find("notes")->bounds.center();
  ASSERT_TRUE(driver.move_pointer(notes).has_value());
  ASSERT_TRUE(driver.mouse_up(notes).has_value());
  app->run_until_idle();
  // The log was cleared after the first drag, so this one entry is the second drag's preview.
  EXPECT_EQ(log, (std::vector<std::string>{"preview 7 at 20,20"}));
  EXPECT_FALSE(raw->has_active_drag());

  // A press and release without moving is a click, not a drag.
  log.clear();
  ASSERT_TRUE(driver.click("card").has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"card clicked"}));
}

TEST(Tooltips, AppearAfterTheDelayInsideTheWindowAndGoWhenThePointerLeaves) {
  HeadlessApp app(Fonts::None);
  int built = 0;
  auto hint = [&](const char* id) {
    // Counts calls so the test can tell when a view is built, not merely whether one is visible.
    return [&built, id](Window&, App& cx) -> AnyView {
      ++built;
      return AnyView(cx.make_entity<Badge>(Badge{SharedString(std::string(id))}));
    };
  };
  auto window = testing::open(*app, {300, 200}, [&](Window&, Context<FunctionView>&) -> AnyElement {
    return div()
        .size_full()
        .child(div().id("button").absolute().left(px(10)).top(px(10)).size(px(40)).tooltip(hint("hint")))
        .child(div().id("corner").absolute().right(px(0)).bottom(px(0)).size(px(30)).tooltip(hint("corner-hint")));
  });
  app->run_until_idle();
  Window* raw = app->window(window.id());
  Driver driver(*app, window);

  ASSERT_TRUE(driver.move_pointer({30, 30}).has_value());
  app->advance_clock(Window::kTooltipDelay - 1ms);
  EXPECT_FALSE(raw->tooltip_visible());
  EXPECT_EQ(built, 0) << "nothing is built before it shows";
  ASSERT_TRUE(driver.move_pointer({32, 30}).has_value());  // resting on the same element keeps the clock
  // The last millisecond completes the delay counted from the first move, so a restart at the 2px
  // move would leave the tooltip hidden.
  app->advance_clock(1ms);
  ASSERT_TRUE(raw->tooltip_visible());
  EXPECT_EQ(built, 1);
  auto shown = driver.find("hint");
  ASSERT_TRUE(shown.has_value());
  // The pointer rests at (32, 30) and the tooltip starts 8 to the right and 20 below it, at (40,
  // 50).
  EXPECT_EQ(shown->bounds, (Bounds{{40, 50}, {60, 24}})) << "below and right of the pointer where it rests";
  EXPECT_EQ(raw->tooltip_bounds(), shown->bounds);

  ASSERT_TRUE(driver.move_pointer({150, 100}).has_value());
  app->run_until_idle();
  EXPECT_FALSE(raw->tooltip_visible());
  EXPECT_FALSE(driver.exists("hint"));

  // Leaving before the delay shows nothing; a press hides a shown tooltip.
  ASSERT_TRUE(driver.move_pointer({30, 30}).has_value());
  app->advance_clock(300ms);
  ASSERT_TRUE(driver.move_pointer({150, 100}).has_value());
  app->advance_clock(1s);
  // Still the one view from before: leaving after 300ms cancelled the pending tooltip, so the
  // extra second builds nothing.
  EXPECT_EQ(built, 1);
  ASSERT_TRUE(driver.move_pointer({30, 30}).has_value());
  app->advance_clock(Window::kTooltipDelay);
  EXPECT_TRUE(raw->tooltip_visible());
  EXPECT_EQ(built, 2) << "every show builds a new view";
  ASSERT_TRUE(driver.mouse_down({30, 30}).has_value());
  app->run_until_idle();
  EXPECT_FALSE(raw->tooltip_visible());
  ASSERT_TRUE(driver.mouse_up({30, 30}).has_value());

  // In the bottom-right corner the tooltip is kept inside the window, above the pointer.
  ASSERT_TRUE(driver.move_pointer({290, 190}).has_value());
  app->advance_clock(Window::kTooltipDelay);
  auto corner = driver.find("corner-hint");
  ASSERT_TRUE(corner.has_value());
  // The right edge is held at 300, so x is 300 - 60 = 240. Placed below, the tooltip would end at
  // 190 + 20 + 24 = 234, past the height of 200, so it goes above and ends at 186, 4 short of the
  // pointer.
  EXPECT_EQ(corner->bounds, (Bounds{{240, 162}, {60, 24}}));
}

}  // namespace
}  // namespace toolkit
