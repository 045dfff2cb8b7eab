// The teacher's per-student buttons and the board's tool buttons, pressed
// as a person would: what each shows, what it raises or changes, and which
// presses and keys open the pen and eraser menus.
#include "classroom_support.h"

namespace classroom_buttons_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;

// The teacher's view with one student's tile in the camera column, the
// pointer over it.
struct TeacherHarness : ClassroomHarness {
  explicit TeacherHarness(Tile student) {
    auto chrome = teacher_chrome();
    chrome.tiles = {student};
    apply(chrome);
    with([](ClassroomView& v, ClassroomView::Context&) { v.room_tag = "classroom-s"; });
    on_media([](MediaSession& m, MediaSession::Context&) {
      m.state = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", "u-2"}};
      m.user = "u-1";
      m.owner = "classroom-s";
    });
    draw();
    // The student's buttons show on the hovered tile: the own camera's is first.
    EXPECT_TRUE(driver().hover(toolkit::ElementId("camera", 1)));
    draw();
  }
};

TEST(StudentActions, EachButtonRaisesTheOppositeOfTheRightItShowed) {
  struct Case {
    bool operate, audio;
    const char* pressed;
    classroom::ClassroomEvent raised;
  };
  using classroom::event::Permission;
  using classroom::event::Reward;
  const Case cases[] = {
      {true, true, "action-operation", Permission{"s-1", "operation", false}},
      {false, true, "action-operation", Permission{"s-1", "operation", true}},
      {true, true, "action-audio", Permission{"s-1", "audio", false}},
      {true, false, "action-audio", Permission{"s-1", "audio", true}},
      {false, false, "action-reward", Reward{"s-1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pressed) + (c.operate ? " operate" : "") + (c.audio ? " audio" : ""));
    auto tile = student_tile();
    tile.can_operate = c.operate;
    tile.can_audio = c.audio;
    TeacherHarness h(tile);
    ASSERT_TRUE(h.driver().click(std::string(c.pressed)));
    h.app->run_until_idle();
    ASSERT_EQ(h.events.size(), 1u);
    if (const auto* got = std::get_if<Permission>(&h.events[0])) {
      const auto& want = std::get<Permission>(c.raised);
      EXPECT_EQ(got->participant, want.participant);
      EXPECT_EQ(got->kind, want.kind);
      EXPECT_EQ(got->on, want.on);
    } else {
      ASSERT_TRUE(std::holds_alternative<Reward>(c.raised));
      EXPECT_EQ(std::get<Reward>(h.events[0]).participant, "s-1");
    }
  }
}

TEST(StudentActions, TheLooksFollowTheRights) {
  auto tile = student_tile();
  tile.can_operate = true;
  tile.can_audio = false;
  TeacherHarness h(tile);
  std::size_t built = 0;
  h.with([&](ClassroomView& v, ClassroomView::Context& cx) { built = v.student_actions(tile, cx).size(); });
  EXPECT_EQ(built, 3u);
  // Drawn: the operation button active, the audio one in the alert colour.
  auto picture = h.driver().screenshot();
  ASSERT_TRUE(picture);
  auto operation = h.driver().find("action-operation");
  auto audio = h.driver().find("action-audio");
  ASSERT_TRUE(operation && audio);
  auto centre = [&](const toolkit::ElementInfo& info) {
    return picture->pixel(static_cast<int>(info.bounds.origin.x + 2), static_cast<int>(info.bounds.origin.y + 2)).to_rgba32();
  };
  EXPECT_EQ(centre(*operation), toolkit::rgb(0x4D7396).to_rgba32()) << "active fill";
  EXPECT_NE(centre(*audio), toolkit::rgb(0x4D7396).to_rgba32());
}

TEST(StudentActions, WriteBoardAloneIsNoOperationRightAndEnterRaisesOneReward) {
  auto tile = student_tile();
  tile.can_operate = false;  // "canWriteBoard" without "canEditMaterials"
  TeacherHarness h(tile);
  ASSERT_TRUE(h.driver().click("action-operation"));
  ASSERT_TRUE(h.driver().click("action-reward"));
  h.app->run_until_idle();
  h.events.clear();
  // The click focused the reward button; Enter acts on it once.
  ASSERT_TRUE(h.driver().send_keystrokes("enter"));
  h.app->run_until_idle();
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<classroom::event::Reward>(h.events[0]));
}

TEST(StudentActions, NoButtonsOnTheTeachersOwnTileOrOnAStudentsClient) {
  {
    auto tile = student_tile("t-1", "u-2");
    tile.is_teacher = true;
    TeacherHarness h(tile);
    EXPECT_FALSE(h.driver().exists("action-operation"));
  }
  {
    auto tile = student_tile("s-1", "u-1");  // the local participant's own
    TeacherHarness h(tile);
    EXPECT_FALSE(h.driver().exists("action-operation"));
  }
  {
    TeacherHarness h(student_tile());
    auto chrome = student_chrome();
    chrome.tiles = {student_tile()};
    h.apply(chrome);
    h.draw();
    EXPECT_FALSE(h.driver().exists("action-operation"));
  }
}

struct ToolHarness : ClassroomHarness {
  ToolHarness() {
    apply(student_chrome());
    draw();
  }
  scene::Tool tool() { return board().model.tool(); }
  bool box() { return board().model.box_pen(); }
  void click(const char* id) {
    ASSERT_TRUE(driver().click(std::string(id))) << id;
    app->run_until_idle();
  }
  // Two pictures on the board, both picked as a box selection picks them.
  void select_two() {
    on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      const auto first = b.insert(quro_core::scene::model::Image{}, "图片", quro_core::scene::model::XY{100, 100}, 100, 80, cx);
      const auto second = b.insert(quro_core::scene::model::Image{}, "图片", quro_core::scene::model::XY{300, 100}, 100, 80, cx);
      b.model.set_selection({first, second});
    });
    app->run_until_idle();
  }
  // A press on the button takes the focus; released elsewhere it is no
  // click. Whatever the press opened is closed again.
  void focus_without_click(const char* id) {
    draw();
    auto d = driver();
    auto found = d.find(std::string(id));
    ASSERT_TRUE(found) << id;
    ASSERT_TRUE(d.mouse_down({found->bounds.origin.x + 5, found->bounds.origin.y + 5}));
    app->run_until_idle();
    auto title = d.find("classroom");
    ASSERT_TRUE(title);
    ASSERT_TRUE(d.mouse_up({title->bounds.origin.x + 2, title->bounds.origin.y + 2}));
    with([](ClassroomView& v, ClassroomView::Context&) { v.menu.reset(); });
    draw();
  }
};

TEST(ToolButtons, ChoosingTheCurrentToolKeepsTheSelectionAnotherEmptiesIt) {
  struct Case {
    const char* first;
    const char* then;
    scene::Tool tool;
    bool box_pen;
    bool kept;
  };
  const Case cases[] = {
      {"select", "select", scene::Tool::Select, false, true},
      {"select", "pen", scene::Tool::Pen, false, false},
      {"pen", "box-pen", scene::Tool::Pen, true, true},
      {"eraser", "box-pen", scene::Tool::Pen, true, false},
      {"box-pen", "pen", scene::Tool::Pen, false, true},
      {"text", "pan", scene::Tool::Pan, false, false},
      {"pan", "box-select", scene::Tool::BoxSelect, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.then);
    ToolHarness h;
    h.click(c.first);
    h.select_two();
    h.click(c.then);
    EXPECT_EQ(h.tool(), c.tool);
    EXPECT_EQ(h.box(), c.box_pen);
    EXPECT_EQ(h.board().model.selection().empty(), !c.kept);
  }
}

TEST(ToolButtons, ThePenMenuOpensByAPressOnAChosenPen) {
  ToolHarness h;
  // From "select", one click takes the pen; the drawing between press and
  // release closes the menu the press opened.
  auto d = h.driver();
  auto pen = d.find("pen");
  ASSERT_TRUE(pen);
  const toolkit::Point middle{pen->bounds.origin.x + 10, pen->bounds.origin.y + 10};
  ASSERT_TRUE(d.mouse_down(middle));
  h.draw();
  ASSERT_TRUE(d.mouse_up(middle));
  h.draw();
  EXPECT_EQ(h.tool(), scene::Tool::Pen);
  EXPECT_FALSE(h.shown().menu) << "a press held over a frame only chooses the pen";
  h.click("pen");
  EXPECT_EQ(h.shown().menu, classroom::kPenMenu);
  h.draw();
  h.click("pen");
  EXPECT_EQ(h.shown().menu, classroom::kPenMenu) << "the outside press closes, the press on the button opens again";
}

TEST(ToolButtons, TheEraserMenuOpensByTheFirstClick) {
  ToolHarness h;
  h.click("eraser");
  EXPECT_EQ(h.tool(), scene::Tool::Eraser);
  EXPECT_EQ(h.shown().menu, classroom::kSizeMenu);
}

// Enter or Space on a focused tool button with options chooses the tool and
// opens them held by the keyboard: the focus comes in on the choice in use
// (the first one when none of the swatches is the pen's colour), Down and
// Up walk them, Enter takes a choice and leaves them open, Escape closes
// them and the focus is back on the button, from which Tab goes on.
TEST(ToolButtons, EnterOrSpaceOnAToolOpensItsMenuHeldByTheKeyboard) {
  struct Case {
    const char* button;
    const char* key;
    scene::Tool tool;
    std::uint8_t menu;
    std::vector<const char*> walk;  // the focus after the opening key, then after each Down
  };
  const Case cases[] = {
      {"pen", "enter", scene::Tool::Pen, classroom::kPenMenu, {"pen-mode", "highlighter-mode", "color-0", "color-1"}},
      {"box-pen", "space", scene::Tool::Pen, classroom::kPenMenu, {"pen-mode", "highlighter-mode"}},
      {"eraser", "space", scene::Tool::Eraser, classroom::kSizeMenu, {"eraser-0", "eraser-1", "eraser-2", "eraser-0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    ToolHarness h;
    toolkit::Window* raw = h.app->window(h.window.id());
    ASSERT_NE(raw, nullptr);
    auto focused = [&] {
      return focused_name(*raw, {{toolkit::ElementId(c.button), "button"},
                                 {toolkit::ElementId("pen-mode"), "pen-mode"},
                                 {toolkit::ElementId("highlighter-mode"), "highlighter-mode"},
                                 {toolkit::ElementId("color", 0), "color-0"},
                                 {toolkit::ElementId("color", 1), "color-1"},
                                 {toolkit::ElementId("eraser-size", 0), "eraser-0"},
                                 {toolkit::ElementId("eraser-size", 1), "eraser-1"},
                                 {toolkit::ElementId("eraser-size", 2), "eraser-2"}});
    };
    h.focus_without_click(c.button);
    ASSERT_EQ(focused(), "button");
    ASSERT_TRUE(h.driver().send_keystrokes(c.key));
    h.draw();
    EXPECT_EQ(h.tool(), c.tool);
    EXPECT_EQ(h.box(), std::string(c.button) == "box-pen");
    ASSERT_EQ(h.shown().menu, c.menu);
    EXPECT_EQ(focused(), c.walk[0]) << "the menu opens on the choice in use";
    for (std::size_t n = 1; n < c.walk.size(); ++n) {
      ASSERT_TRUE(h.driver().send_keystrokes("down"));
      h.draw();
      EXPECT_EQ(focused(), c.walk[n]) << "after Down " << n;
    }
    // Tab stays inside while they are open.
    raw->focus_next();
    h.draw();
    const auto panel = raw->key_of(toolkit::ElementId(c.menu == classroom::kPenMenu ? "pen-options" : "eraser-options"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(raw->focus_lies_within(*panel)) << "Tab left the open menu";
    ASSERT_TRUE(h.driver().send_keystrokes("escape"));
    h.draw();
    EXPECT_FALSE(h.shown().menu);
    EXPECT_EQ(focused(), "button") << "Escape gives the focus back to the button";
  }
  // A choice by Enter goes to the board and keeps the options open.
  ToolHarness h;
  toolkit::Window* raw = h.app->window(h.window.id());
  ASSERT_NE(raw, nullptr);
  h.focus_without_click("eraser");
  ASSERT_TRUE(h.driver().send_keystrokes("enter"));
  h.draw();
  ASSERT_TRUE(h.driver().send_keystrokes("down"));
  h.draw();
  ASSERT_TRUE(h.driver().send_keystrokes("enter"));
  h.draw();
  EXPECT_EQ(h.board().model.eraser_radius(), 10);
  EXPECT_EQ(h.shown().menu, classroom::kSizeMenu);
  EXPECT_EQ(focused_name(*raw, {{toolkit::ElementId("eraser-size", 1), "middle"}}), "middle");
}

// Opened by the pointer, the options take no keys: the board keeps its
// tool letters while they are open, and a letter choosing another tool
// closes them.
TEST(ToolButtons, OptionsOpenedByThePointerLeaveTheKeysWithTheBoard) {
  for (const char* button : {"pen", "eraser"}) {
    SCOPED_TRACE(button);
    ToolHarness h;
    h.click(button);
    if (std::string(button) == "pen") {
      h.draw();
      h.click(button);
    }
    h.draw();
    ASSERT_TRUE(h.shown().menu);
    toolkit::Window* raw = h.app->window(h.window.id());
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(raw->is_focused(h.board().focus)) << "the board holds the keys";
    ASSERT_TRUE(h.driver().send_keystrokes("v"));
    h.draw();
    EXPECT_EQ(h.tool(), scene::Tool::Select);
    EXPECT_FALSE(h.shown().menu);
  }
}

TEST(ToolButtons, TheHighlighterSetsOnlyTheOpacityByteAndItsWidths) {
  struct Case {
    std::uint32_t color;
    float width;
    bool on;
    std::uint32_t color_after;
    float width_after;
  };
  const Case cases[] = {
      {0x78A9CF, 3, true, 0x5C78A9CF, 16},   {0x78A9CF, 10, true, 0x5C78A9CF, 10},
      {0x5C78A9CF, 16, true, 0x5C78A9CF, 16}, {0x5C78A9CF, 16, false, 0x78A9CF, 3},
      {0x5C78A9CF, 6, false, 0x78A9CF, 6},   {0xFF123456, 12, false, 0x123456, 3},
  };
  for (const auto& c : cases) {
    ToolHarness h;
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
      b.model.set_pen_color(c.color);
      b.model.set_pen_width(c.width);
    });
    h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.set_highlighter(c.on, cx); });
    EXPECT_EQ(h.board().model.pen_color(), c.color_after) << std::hex << c.color;
    EXPECT_EQ(h.board().model.pen_width(), c.width_after) << c.width;
  }
}

TEST(ToolButtons, AStrokeUnderWayEndsInItsOldColourWhenTheHighlighterSwitches) {
  ToolHarness h;
  h.click("pen");
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.model.begin(300, 200);
    b.model.motion(340, 230);
    b.model.motion(380, 260);
  });
  h.with([](ClassroomView& v, ClassroomView::Context& cx) { v.set_highlighter(true, cx); });
  const auto& objects = h.board().model.doc.objects;
  ASSERT_EQ(objects.size(), 1u) << "the stroke ended with the switch";
  const auto* ink = std::get_if<quro_core::scene::model::Ink>(&objects.back().content);
  ASSERT_NE(ink, nullptr);
  EXPECT_EQ(ink->color & 0xFF000000u, 0u) << "opaque, as it began: " << std::hex << ink->color;
  EXPECT_EQ(h.board().model.pen_color() & 0xFF000000u, 0x5C000000u);
}

}  // namespace
}  // namespace classroom_buttons_tests
