// The classroom view's own state: what a fresh view holds, the one open
// menu and its three ways of closing, the camera column's width written to
// the board only on change, the screen picker kept in step with the media
// session's, and the cloud scene it follows.
#include <cmath>
#include <limits>

#include "classroom_support.h"

namespace classroom_view_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;

TEST(ClassroomView, AFreshViewHoldsNothingButItsBoardAndAnEmptyAddress) {
  ClassroomHarness h;
  const auto& v = h.shown();
  EXPECT_FALSE(v.chrome);
  EXPECT_FALSE(v.cloud);
  EXPECT_FALSE(v.menu);
  EXPECT_FALSE(v.notices);
  EXPECT_FALSE(v.strip_expanded);
  EXPECT_FALSE(v.star_flash);
  EXPECT_EQ(v.notice_generation, 0u);
  EXPECT_EQ(v.web_error, "");
  EXPECT_EQ(v.web_input.read(*h.app).content.str(), "");
  EXPECT_EQ(v.web_input.read(*h.app).placeholder.str(), "https://…");
  EXPECT_EQ(h.board().model.tool(), scene::Tool::Select);
  EXPECT_TRUE(h.events.empty());
}

TEST(ClassroomView, APointerInAWebPageClosesTheMenuAndRedrawsOnlyWhenOneWasOpen) {
  ClassroomHarness h;
  auto web_pointer = [&] {
    h.on_board([](scene::Board&, toolkit::Context<scene::Board>& cx) { cx.emit(scene::web::WebPointer{}); });
    h.app->run_until_idle();
  };
  h.redraws = 0;
  web_pointer();
  EXPECT_EQ(h.redraws, 0) << "nothing open, nothing redrawn";
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kImportMenu; });
  web_pointer();
  EXPECT_FALSE(h.shown().menu);
  EXPECT_EQ(h.redraws, 1);
}

TEST(ClassroomView, ATogglingControlPressedTwiceClosesItsMenuAndAnotherReplacesIt) {
  ClassroomHarness h;
  auto toggle = [&](std::uint8_t which) {
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.toggle_menu(which, cx); });
  };
  toggle(classroom::kImportMenu);
  EXPECT_EQ(h.shown().menu, classroom::kImportMenu);
  toggle(classroom::kRecordingSizeMenu);
  EXPECT_EQ(h.shown().menu, classroom::kRecordingSizeMenu);
  toggle(classroom::kRecordingSizeMenu);
  EXPECT_FALSE(h.shown().menu);
  // Through the drawn control, as a person clicks it.
  auto d = h.driver();
  ASSERT_TRUE(d.click("add-material"));
  h.app->run_until_idle();
  EXPECT_EQ(h.shown().menu, classroom::kImportMenu);
  auto panel = d.find("import-panel");
  ASSERT_TRUE(panel);
  ASSERT_TRUE(d.click_at({panel->bounds.origin.x + 3, panel->bounds.origin.y + 3}));
  h.app->run_until_idle();
  EXPECT_EQ(h.shown().menu, classroom::kImportMenu) << "a press inside the menu keeps it";
}

TEST(ClassroomView, EscapeClosesAnOpenMenuAndStopsThereOtherwiseTheKeyGoesOn) {
  ClassroomHarness h;
  int reached = 0;
  // A listener above the view, as the room view's root is.
  auto key = [&](bool menu_open) {
    toolkit::KeyDownEvent event;
    event.keystroke.key = "escape";
    h.in_window([&](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
      if (menu_open) v.menu = classroom::kWebAddressMenu;
      cx.app().propagate();
      v.key_down(event, window, cx);
      if (cx.app().propagating()) ++reached;
    });
  };
  key(false);
  EXPECT_EQ(reached, 1);
  key(true);
  EXPECT_FALSE(h.shown().menu);
  EXPECT_EQ(reached, 1) << "the escape that closed a menu goes no further";
  // Another key leaves the menu alone.
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kImportMenu; });
  ASSERT_TRUE(h.driver().send_keystrokes("a"));
  h.app->run_until_idle();
  EXPECT_EQ(h.shown().menu, classroom::kImportMenu);
  // The drawn root takes the key from the focused board.
  h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
    window.focus(v.board.read(cx.app()).focus);
  });
  ASSERT_TRUE(h.driver().send_keystrokes("escape"));
  h.app->run_until_idle();
  EXPECT_FALSE(h.shown().menu);
}

TEST(ClassroomView, APressOutsideAnOpenMenuOnlyClosesIt) {
  ClassroomHarness h;
  h.apply(student_chrome());
  h.with([](ClassroomView& v, ClassroomView::Context& cx) {
    v.menu = classroom::kImportMenu;
    cx.notify();
  });
  h.draw();
  ASSERT_TRUE(h.driver().click("hand"));
  h.app->run_until_idle();
  EXPECT_FALSE(h.shown().menu);
  EXPECT_TRUE(h.events.empty()) << "the control under the press does not react";
  // The pen menu lets its outside press through.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.set_tool(scene::Tool::Pen); });
  h.with([](ClassroomView& v, ClassroomView::Context& cx) {
    v.menu = classroom::kPenMenu;
    cx.notify();
  });
  h.draw();
  ASSERT_TRUE(h.driver().click("hand"));
  h.app->run_until_idle();
  EXPECT_FALSE(h.shown().menu);
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<classroom::event::Hand>(h.events[0]));
}

// The hand control asks for the opposite of the hand the room shows, as
// drawn, and keeps no hand of its own: a press the room refused, or a hand
// lowered elsewhere, leaves the next press asking for the right value.
TEST(ClassroomView, TheHandControlAsksForTheOppositeOfTheRoomsHand) {
  ClassroomHarness h;
  auto press = [&] {
    h.draw();
    ASSERT_TRUE(h.driver().click("hand"));
    h.app->run_until_idle();
  };
  auto chrome = student_chrome();
  h.apply(chrome);
  press();
  press();  // refused: the room still shows no hand
  chrome.hand_raised = true;
  h.apply(chrome);
  press();
  chrome.hand_raised = false;  // lowered by the teacher
  h.apply(chrome);
  press();
  std::vector<bool> asked;
  for (const auto& event : h.events)
    if (const auto* hand = std::get_if<classroom::event::Hand>(&event)) asked.push_back(hand->raised);
  EXPECT_EQ(asked, (std::vector<bool>{true, true, false, true}));
}

TEST(ClassroomView, TheBoardsInsetFollowsTheCameraColumnAndIsWrittenOnlyOnChange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    bool chrome_shared;
    std::uint64_t phase;
    bool ours;       // the media session's owner is this class
    int placed;      // how many of the two live sources are on the board
    bool expanded;   // the column also lists placed videos
    float before;    // the board's inset beforehand
    float inset;
  };
  const Case cases[] = {
      {"nothing", false, 0, false, 0, false, 0, 0},
      {"shared, tags differ", true, 0, false, 0, false, 0, 236},
      {"a call joining", false, 1, false, 0, false, 0, 236},
      {"ours, one placed", true, 2, true, 1, false, 0, 236},
      {"ours, all placed", true, 2, true, 2, false, 236, 0},
      {"all placed, column open", true, 2, true, 2, true, 0, 236},
      {"tags differ, all placed", true, 2, false, 2, false, 0, 236},
      {"a NaN is replaced", true, 0, false, 0, false, nan, 236},
      {"a NaN without a column", false, 0, false, 0, false, nan, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClassroomHarness h;
    if (c.chrome_shared) {
      auto chrome = student_chrome();
      h.apply(chrome);
    }
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
      v.room_tag = "classroom-s-1";
      v.strip_expanded = c.expanded;
      cx.notify();
    });
    h.on_media([&](MediaSession& m, MediaSession::Context&) {
      m.state = {{"phase", c.phase}, {"remotePresent", true}, {"remoteUser", "u-2"}};
      m.user = "u-1";
      m.owner = c.ours ? "classroom-s-1" : "classroom-other";
    });
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
      const char* users[] = {"u-1", "u-2"};
      for (int i = 0; i < c.placed; ++i) {
        b.model.doc.windows.push_back(
            {cloud_scene_testing::id_of(static_cast<std::uint8_t>(i + 1)), {h.media.read(*h.app).room, users[i]}, {0, 0, 400, 300}});
      }
      b.left_inset = c.before;
    });
    h.draw();
    EXPECT_EQ(h.board().left_inset, c.inset);
    // An unchanged width is not written again: the board is not notified.
    int board_notices = 0;
    auto watch = h.app->observe(h.shown().board, [&](auto, toolkit::App&) { ++board_notices; });
    h.with([](ClassroomView& v, ClassroomView::Context& cx) { v.adjust_for_frame(cx); });
    h.app->run_until_idle();
    EXPECT_EQ(board_notices, 0);
  }
}

TEST(ClassroomView, TheScreenPickerMenuFollowsTheMediaSessionsPickerBothWays) {
  ClassroomHarness h;
  // The media session's picker closed elsewhere: the menu closes at the next drawing.
  h.with([](ClassroomView& v, ClassroomView::Context&) { v.menu = classroom::kScreenPickerMenu; });
  h.with([](ClassroomView& v, ClassroomView::Context& cx) { v.adjust_for_frame(cx); });
  EXPECT_FALSE(h.shown().menu);
  // Another menu opened while the session's picker is open closes the picker.
  h.on_media([](MediaSession& m, MediaSession::Context&) { m.picker = scene::media::ScreenPicker{{}, true}; });
  h.with([](ClassroomView& v, ClassroomView::Context& cx) {
    v.menu = classroom::kImportMenu;
    v.adjust_for_frame(cx);
  });
  EXPECT_FALSE(h.media.read(*h.app).picker);
  EXPECT_EQ(h.shown().menu, classroom::kImportMenu);
  // Both open together stay open.
  h.on_media([](MediaSession& m, MediaSession::Context&) { m.picker = scene::media::ScreenPicker{{}, true}; });
  h.with([](ClassroomView& v, ClassroomView::Context& cx) {
    v.menu = classroom::kScreenPickerMenu;
    v.adjust_for_frame(cx);
  });
  EXPECT_TRUE(h.media.read(*h.app).picker);
  EXPECT_EQ(h.shown().menu, classroom::kScreenPickerMenu);
}

TEST(ClassroomView, ThePenAndSizeMenusCloseAtTheDrawingOnceTheirToolIsGone) {
  ClassroomHarness h;
  struct Case {
    std::uint8_t menu;
    scene::Tool tool;
    bool stays;
  };
  const Case cases[] = {{classroom::kPenMenu, scene::Tool::Pen, true},
                        {classroom::kPenMenu, scene::Tool::Eraser, false},
                        {classroom::kSizeMenu, scene::Tool::Eraser, true},
                        {classroom::kSizeMenu, scene::Tool::Select, false},
                        {classroom::kImportMenu, scene::Tool::Text, true}};
  for (const auto& c : cases) {
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.set_tool(c.tool); });
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
      v.menu = c.menu;
      v.adjust_for_frame(cx);
    });
    EXPECT_EQ(h.shown().menu.has_value(), c.stays) << int(c.menu) << " with tool " << int(c.tool);
  }
}

TEST(ClassroomView, ASecondCloudSceneReplacesTheFirstAndBothKeepRedrawingWhileTheyLive) {
  ClassroomHarness h;
  auto scene_of = [&] {
    auto board = h.shown().board;
    return h.app->new_entity<workspace::cloud_scene::CloudScene>([&](workspace::cloud_scene::CloudScene::Context& cx) {
      return workspace::cloud_scene::CloudScene::create(board, "course", cx);
    });
  };
  auto first = scene_of();
  auto second = scene_of();
  h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(first, cx); });
  h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(second, cx); });
  EXPECT_EQ(h.shown().cloud->id(), second.id());
  for (auto* scene : {&first, &second}) {
    h.app->run_until_idle();
    h.redraws = 0;
    scene->update(*h.app, [](workspace::cloud_scene::CloudScene&, workspace::cloud_scene::CloudScene::Context& cx) { cx.notify(); });
    h.app->run_until_idle();
    EXPECT_EQ(h.redraws, 1);
  }
}

}  // namespace
}  // namespace classroom_view_tests
