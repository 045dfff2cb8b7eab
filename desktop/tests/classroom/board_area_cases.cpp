// The board area's own controls: the empty-board hint, the selection bar,
// the tools bar with the pen and eraser options, and the bottom bar's pages
// and zoom, checked through their arithmetic, pressed as a person would and
// sampled from the drawn frame.
#include <cmath>

#include "classroom_support.h"
#include "scene/stage.h"
#include "scene/viewport.h"
#include "workspace/classroom/board_layout.h"

namespace classroom_board_area_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;
namespace layout = workspace::classroom::board_layout;
namespace model = quro_core::scene::model;

// The rows pin down the rules and where they give way. A bar 431 high is centred, (800 - 431) / 2
// = 184.5, but kept at least 12 from the top. Its greatest height is the area less 24, with a
// floor of 34 that shows at height 0. Panels hang from the bar's top: the pen's 40 below it, the
// eraser's 150, the file panel and web entry 281. In a short area they are pulled up: at 300 the
// file panel would start at 12 + 281 = 293 and stands at 80 instead, the web entry at 110.
TEST(BoardLayout, TheToolsBarAndItsPanelsStandWhereTheAreaLetsThem) {
  struct Case {
    float height, tools, tools_max, pen, eraser, files, web;
  };
  const Case cases[] = {
      {800, 184.5f, 776, 224.5f, 334.5f, 465.5f, 465.5f},
      {300, 12, 276, 52, 162, 80, 110},
      {200, 12, 176, 52, 110, 8, 10},
      {100, 12, 76, 12, 12, 8, 8},
      {0, 12, 34, 12, 12, 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    // The panel rules are handed the bar's top instead of working it out, so they can follow a bar
    // that stands somewhere other than its centred place.
    const float top = layout::tools_top(c.height);
    EXPECT_FLOAT_EQ(top, c.tools);
    EXPECT_FLOAT_EQ(layout::tools_max_height(c.height), c.tools_max);
    EXPECT_FLOAT_EQ(layout::pen_options_top(c.height, top), c.pen);
    EXPECT_FLOAT_EQ(layout::eraser_options_top(c.height, top), c.eraser);
    EXPECT_FLOAT_EQ(layout::file_panel_top(c.height, top), c.files);
    EXPECT_FLOAT_EQ(layout::web_entry_top(c.height, top), c.web);
  }
}

// The bar goes 42 above its object while that leaves at least 8 at the top: 200 - 42 = 158. At y
// 30 that would be -12, so it goes 8 under the object: 30 + 40 + 8 = 78. An object too tall for
// either, such as 20 to 720 in a view 600 high, gets the bar laid over it at 8. The "clamped low"
// row starts at 49 to miss the upper place by one pixel, 49 - 42 = 7.
TEST(BoardLayout, TheSelectionBarSitsAboveBelowOrClampedOverItsObject) {
  using Frame = model::Frame;
  struct Case {
    const char* name;
    std::optional<Frame> frame;
    float width, height, left, top;
  };
  const float nan = std::nanf("");
  // Across, the bar starts at the object's left edge, held between 8 and the width less 280, so
  // 990 becomes 720. In the view 200 wide the upper limit is -80 and the lower one has to win. A
  // missing frame gets a fixed 12, 12. NaN fails ordered comparisons, so the row checks that the
  // clamping still yields 8 and lets no NaN through to the layout.
  const Case cases[] = {
      {"above", Frame{{300, 200}, {100, 40}}, 1000, 600, 300, 158},
      {"below", Frame{{300, 30}, {100, 40}}, 1000, 600, 300, 78},
      {"clamped", Frame{{300, 20}, {100, 700}}, 1000, 600, 300, 8},
      {"clamped low", Frame{{300, 49}, {100, 600}}, 1000, 300, 300, 8},
      {"left edge", Frame{{-500, 200}, {100, 40}}, 1000, 600, 8, 158},
      {"right edge", Frame{{990, 200}, {100, 40}}, 1000, 600, 720, 158},
      {"narrow view", Frame{{150, 200}, {100, 40}}, 200, 600, 8, 158},
      {"no frame", std::nullopt, 1000, 600, 12, 12},
      {"not a number", Frame{{nan, nan}, {nan, nan}}, 1000, 600, 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [left, top] = layout::selection_bar_place(c.frame, c.width, c.height);
    EXPECT_FLOAT_EQ(left, c.left);
    EXPECT_FLOAT_EQ(top, c.top);
  }
}

// Page indexes count from zero and the text from one, so pages 2 and 3 read "3–4"; a single page
// in view is written without a range. Zoom is rounded to whole percent: five steps of 1.15 make
// 2.0114, shown as 201%.
TEST(BoardLayout, CountersHintsAndWidthsRead) {
  EXPECT_EQ(layout::page_counter(0, 0), "1 / 20 页");
  EXPECT_EQ(layout::page_counter(2, 3), "3–4 / 20 页");
  EXPECT_EQ(layout::page_counter(19, 19), "20 / 20 页");
  EXPECT_EQ(layout::zoom_text(1), "100%");
  EXPECT_EQ(layout::zoom_text(std::pow(1.15f, 5.0f)), "201%");
  EXPECT_EQ(layout::zoom_text(0.2f), "20%");
  EXPECT_EQ(layout::width_text(16), "16 px");
  EXPECT_EQ(layout::width_text(1), "1 px");
  struct Case {
    bool chrome, teacher, shared;
    std::string_view title, line;
  };
  const std::string_view write_line = "从「＋」发送 PPT、PDF、图片或视频，或直接在白板上书写。";
  // The waiting text is for someone in a shared class who is not the teacher. The teacher gets the
  // lesson text when the class is shared; unshared, the wording is the same as with no chrome at
  // all.
  const Case cases[] = {
      {true, false, true, "等老师放入课件", "老师放入的课件和板书会显示在这里。"},
      {false, false, false, "开始书写", write_line},
      {true, true, true, "开始这堂课", "从本课备课拖入素材，或直接在白板上书写。"},
      {true, true, false, "开始书写", write_line},
  };
  for (const auto& c : cases) {
    const auto text = layout::empty_hint_text(c.chrome, c.teacher, c.shared);
    EXPECT_EQ(text.title, c.title);
    EXPECT_EQ(text.line, c.line);
  }
}

// The classroom with a board area of a chosen height, a stroke maker and
// the drawn area's bounds.
struct AreaHarness : ClassroomHarness {
  // Draws once up front, so the driver has a frame to find elements in before a test makes its
  // first call.
  explicit AreaHarness(toolkit::Size size = {1280, 800}) : ClassroomHarness(size) { draw(); }
  // Redraws on each call, so the result reflects changes made since the last frame. A missing
  // element is reported as a failure but the test goes on with empty bounds, which can bring
  // further failures after the first.
  toolkit::Bounds bounds(const toolkit::ElementId& id) {
    draw();
    auto found = driver().find(id);
    EXPECT_TRUE(found.has_value());
    return found ? found->bounds : toolkit::Bounds{};
  }
  toolkit::Bounds area() { return bounds("object-drop-target"); }
  // The draw first puts the button where the current state places it; running until idle
  // afterwards lets the click's queued work finish before the caller looks at the board. The
  // ASSERT ends only this helper, so the calling test carries on after a missed click.
  void press(const toolkit::ElementId& id) {
    draw();
    ASSERT_TRUE(driver().click(id));
    app->run_until_idle();
  }
  // A pen stroke through board points, made the target of the select tool.
  model::Uuid stroke(float x, float y, float w, float h) {
    // Drives the model straight through its own begin, motion and finish, without the pointer, so
    // the coordinates are board units and do not depend on zoom or pan. The new stroke is read
    // from the back of the list, where new objects land on top, and its id is returned because
    // positions in the list change when an object is brought to the front.
    return on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_tool(scene::Tool::Pen);
      b.model.begin(x, y);
      b.model.motion(x + w / 2, y + h / 2);
      b.model.motion(x + w, y + h);
      b.model.finish();
      const auto id = b.model.doc.objects.back().id;
      b.model.set_tool(scene::Tool::Select);
      b.model.set_target(id);
      b.changed(cx);
      return id;
    });
  }
  // Measures the document's frame, not the drawn one, so zoom has no part in it. An object that is
  // gone fails the test and gives 0, as does one without a frame.
  float longer_side(const model::Uuid& id) {
    const auto* object = board().model.doc.get(id);
    EXPECT_NE(object, nullptr);
    if (object == nullptr) return 0;
    const auto frame = board().model.doc.frame(*object);
    return frame ? std::max(frame->size.x, frame->size.y) : 0;
  }
  std::uint32_t rgb_at(toolkit::Point at) {
    draw();
    return desktop_testing::frame_rgb(*app, window, at);
  }
};

// The hint depends on the document alone: one object hides it and removing that object brings it
// back, with no memory of having been dismissed.
TEST(EmptyBoard, TheHintShowsOnAnEmptyBoardBesideTheColumnAndGoesWithTheFirstObject) {
  AreaHarness h;
  const auto area = h.area();
  auto hint = h.bounds("empty-board-hint");
  EXPECT_FLOAT_EQ(hint.origin.x - area.origin.x, 20);
  EXPECT_FLOAT_EQ(hint.origin.y - area.origin.y, 44);
  const auto id = h.stroke(300, 300, 100, 60);
  h.draw();
  EXPECT_FALSE(h.driver().exists("empty-board-hint"));
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.remove_object(id, cx); });
  h.draw();
  EXPECT_TRUE(h.driver().exists("empty-board-hint")) << "the last object gone, the hint is back";
  // The camera column of a shared class moves it right.
  h.apply(student_chrome());
  h.draw();
  // 248 is the usual 20 plus 228 for the column. The offset is compared only when the column is
  // drawn in this layout.
  if (h.driver().exists("camera-column")) {
    hint = h.bounds("empty-board-hint");
    EXPECT_FLOAT_EQ(hint.origin.x - area.origin.x, 248);
  }
}

TEST(SelectionBar, OnlyATextOrStrokeTheParticipantMayEditGetsIt) {
  AreaHarness h;
  h.apply(teacher_chrome());
  const auto stroke = h.stroke(300, 300, 100, 60);
  h.draw();
  ASSERT_TRUE(h.driver().exists("selection-bar"));
  const auto bar = h.bounds("selection-bar");
  const auto area = h.area();
  const auto& m = h.board().model;
  const auto frame = m.doc.frame(*m.doc.get(stroke));
  ASSERT_TRUE(frame);
  // The frame is in board units and the bar in pixels of the view, so the stroke's top is scaled
  // by the zoom and shifted by the pan before the 42 of the placing rule is taken off.
  EXPECT_NEAR(bar.origin.y - area.origin.y, frame->position.y * m.zoom() + m.pan().y - 42, 0.5f) << "above the stroke";
  // Three pixels in from the left edge at half height lies in the bar's padding, so the sample is
  // the bar's ground colour and not a button's.
  EXPECT_EQ(h.rgb_at({bar.origin.x + 3, bar.origin.y + bar.size.height / 2}), 0xF4F7FBu);
  // A picture gets no bar; a target gone from the document neither.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    // The picture is made the target exactly as a stroke would be, so its kind is what keeps the
    // bar away, not a lack of selection.
    const auto picture = b.insert(model::Image{}, "图片", model::XY{100, 100}, 100, 80, cx);
    b.model.set_target(picture);
    b.changed(cx);
  });
  h.draw();
  EXPECT_FALSE(h.driver().exists("selection-bar"));
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_target(model::Uuid{});
    cx.notify();
  });
  h.draw();
  EXPECT_FALSE(h.driver().exists("selection-bar"));
}

// One press scales by 1.15 or its inverse, 1 / 1.15 = 0.8695652, so smaller then bigger comes back
// to the starting size within rounding. The longer side is what the limits of 12 and 4000 are held
// against.
TEST(SelectionBar, SmallerBiggerFrontAndRemoveActOnTheSelectedObject) {
  AreaHarness h;
  const auto first = h.stroke(300, 300, 100, 50);
  const float start = h.longer_side(first);
  ASSERT_GT(start, 0);
  h.press("smaller");
  EXPECT_NEAR(h.longer_side(first), start * 0.8695652f, 0.05f);
  h.press("bigger");
  EXPECT_NEAR(h.longer_side(first), start, 0.05f) << "a round trip gives the size back";
  // The press counts are chosen to run well past the limits. From 100 the side falls to 12 in
  // about 16 presses; from 12 up to 4000 is a factor of 333, or 42 steps of 1.15, so 60 is enough.
  for (int n = 0; n < 30; ++n) h.press("smaller");
  EXPECT_GE(h.longer_side(first), 12 - 0.01f) << "never below 12";
  for (int n = 0; n < 60; ++n) h.press("bigger");
  EXPECT_LE(h.longer_side(first), 4000 + 0.01f);
  // "front" lifts the first of two strokes to the top.
  const auto second = h.stroke(600, 300, 80, 40);
  // Making the second stroke moved the target to it, so the first must be selected again before
  // "front" can act on it.
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_target(first);
    b.changed(cx);
  });
  // Checks the starting order, later strokes at the back of the list and so on top; without it the
  // next check could pass without "front" doing anything.
  EXPECT_EQ(h.board().model.doc.objects.back().id, second);
  h.press("front");
  EXPECT_EQ(h.board().model.doc.objects.back().id, first);
  h.press("remove");
  EXPECT_EQ(h.board().model.doc.get(first), nullptr);
  EXPECT_NE(h.board().model.doc.get(second), nullptr);
  EXPECT_FALSE(h.driver().exists("selection-bar"));
}

// A full bar has eleven buttons: the eight named in the loop plus add-material, pan and fit-board.
// A student lacks add-material, which leaves 10, and one following another's view also lacks pan
// and fit-board, which leaves 8. A student missing one of the two rights gets no bar at all.
TEST(ToolsBar, WhoSeesWhichButtons) {
  struct Case {
    const char* name;
    std::optional<SessionChrome> chrome;
    bool following;
    bool bar, add, pan;
    unsigned buttons, rules;  // of a shown bar
  };
  auto one_right = student_chrome();
  one_right.can_operate = false;
  const Case cases[] = {
      {"no chrome", std::nullopt, false, true, true, true, 11, 2},
      {"teacher", teacher_chrome(), false, true, true, true, 11, 2},
      {"student with both rights", student_chrome(), false, true, false, true, 10, 2},
      {"student with one right", one_right, false, false, false, false, 0, 0},
      // Nothing after redo: no rule left hanging at the bar's end.
      {"student following", student_chrome(), true, true, false, false, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AreaHarness h;
    if (c.chrome) h.apply(*c.chrome);
    if (c.following) {
      // Following is started on the model itself, by giving it a view to keep to, so no second
      // participant is needed.
      h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
        quro_core::scene::viewport::follow_view(b.model, model::Frame{{0, 0}, {1600, 1000}});
        cx.notify();
      });
    }
    h.draw();
    auto d = h.driver();
    EXPECT_EQ(d.exists("board-tools"), c.bar);
    if (c.bar) {
      // Ties the drawn height to the arithmetic that places the bar. If a button or rule were
      // added to one and not the other, the bar would be centred or moved by a wrong height.
      EXPECT_NEAR(h.bounds("board-tools").size.height, layout::tools_height(c.buttons, c.rules), 0.5f);
    }
    for (const char* id : {"select", "box-select", "pen", "box-pen", "eraser", "text", "undo", "redo"}) {
      EXPECT_EQ(d.exists(std::string(id)), c.bar) << id;
    }
    EXPECT_EQ(d.exists("add-material"), c.add);
    EXPECT_EQ(d.exists("pan"), c.pan);
    EXPECT_EQ(d.exists("fit-board"), c.pan);
    // The counter stays while following; arrows and zoom only while not.
    EXPECT_TRUE(d.exists("page-counter"));
    for (const char* id : {"board-prev", "board-next", "zoom-out", "zoom-in"}) EXPECT_EQ(d.exists(std::string(id)), !c.following) << id;
  }
}

TEST(ToolsBar, ItStandsAtTheRightEdgeCentredAndScrollsInAShortArea) {
  AreaHarness h;
  const auto area = h.area();
  const auto bar = h.bounds("board-tools");
  EXPECT_FLOAT_EQ(area.right() - bar.right(), 22);
  // The same rule as in the layout test, here against the drawn frame: half of what remains beside
  // 431, and at least 12.
  EXPECT_NEAR(bar.origin.y - area.origin.y, std::max((area.size.height - 431) * 0.5f, 12.0f), 0.5f);
  // The look: the panel's ground beside a button, the rule under "text"'s group.
  EXPECT_EQ(h.rgb_at({bar.origin.x + 3, bar.origin.y + bar.size.height / 2}), 0x30383Eu);
  const auto redo = h.bounds("redo");
  bool rule = false;
  // Walks down 16 pixels under the button's centre and looks for the rule's colour, so the test
  // does not depend on the exact row where the rule is drawn.
  for (float y = redo.bottom(); y < redo.bottom() + 16; ++y) rule = rule || h.rgb_at({redo.center().x, y}) == 0x424D59u;
  EXPECT_TRUE(rule) << "the rule under redo";
  // An area 300 px high: top 12, at most 276 tall.
  const float chrome_rows = 800 - area.size.height;
  AreaHarness low({1280, 300 + chrome_rows});
  const auto low_area = low.area();
  ASSERT_NEAR(low_area.size.height, 300, 0.5f);
  const auto low_bar = low.bounds("board-tools");
  EXPECT_NEAR(low_bar.origin.y - low_area.origin.y, 12, 0.5f);
  EXPECT_LE(low_bar.size.height, 276.5f);
}

// The class's video windows open in the slots down the board's right edge,
// a fifth of its width across, where the tools bar stands too: the bar
// keeps to the edge and moves down past the windows it would cover, so
// that neither a face nor a material's grab edge lies under it; where it
// would not fit there whole it is laid in two columns, and only where
// those fit nowhere either does it cover the least of the windows it can,
// every tool in sight.
TEST(ToolsBar, ItKeepsClearOfTheVideoWindowsAndOfTheMaterialArea) {
  struct Case {
    toolkit::Size window;
    unsigned videos;
    unsigned columns;  // the bar's columns where it stands clear; 0 where it cannot
  };
  // The cases step through the three outcomes. At 1280 by 800 one window leaves room for a single
  // column and two windows force two columns; at 1600 by 1000 two windows still leave room for
  // one. With three windows at 1000 by 700 neither form fits clear.
  for (const Case& c : {Case{{1280, 800}, 1, 1}, Case{{1280, 800}, 2, 2}, Case{{1600, 1000}, 2, 1}, Case{{1000, 700}, 2, 2},
                        Case{{1024, 720}, 1, 1}, Case{{1024, 720}, 2, 2}, Case{{1000, 700}, 3, 0}}) {
    SCOPED_TRACE(std::to_string(c.window.width) + "x" + std::to_string(c.window.height) + " with " +
                 std::to_string(c.videos) + " videos");
    AreaHarness h(c.window);
    const auto area = h.area();
    // Kept as a value from before the windows are added: it is the place to compare with when the
    // bar must cover something, and the place to return to at the end.
    const auto centred = h.bounds("board-tools");
    // The height the bar is placed by is the one it takes: eleven buttons.
    EXPECT_NEAR(centred.size.height, layout::tools_height(11, 2), 0.5f);
    h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      // Windows go straight into the document, one in each slot from 0 up, so no video stream is
      // needed to make the bar move.
      for (unsigned n = 0; n < c.videos; ++n) {
        b.model.doc.windows.push_back(
            {model::Uuid::v4(b.model.doc.random()), {"room", "u-" + std::to_string(n)}, quro_core::scene::stage::slot(b.model, n)});
      }
      cx.notify();
    });
    const auto bar = h.bounds("board-tools");
    EXPECT_FLOAT_EQ(area.right() - bar.right(), 22) << "it keeps to the edge";
    // A bar that finds no clear place stays a single column, hence the 1 in place of 0.
    EXPECT_NEAR(bar.size.width, layout::tools_width(std::max(c.columns, 1u)), 0.5f);
    for (unsigned n = 0; n < c.videos && c.columns > 0; ++n) {
      const auto window = h.bounds(toolkit::ElementId("stage-video", n));
      EXPECT_FALSE(bar.intersects(window)) << "window " << n << " at " << window.origin.y << "–" << window.bottom()
                                           << " under the bar at " << bar.origin.y << "–" << bar.bottom();
    }
    if (c.columns == 0) {
      // Whole, and over less of the windows than at its centred place.
      const auto over = [&](const toolkit::Bounds& at) {
        float rows = 0;
        for (unsigned n = 0; n < c.videos; ++n) {
          const auto window = h.bounds(toolkit::ElementId("stage-video", n));
          rows += std::max(0.0f, std::min(window.bottom(), at.bottom()) - std::max(window.origin.y, at.origin.y));
        }
        return rows;
      };
      EXPECT_LT(over(bar), over(centred));
      EXPECT_NEAR(bar.size.height, centred.size.height, 0.5f);
    }
    EXPECT_LE(bar.bottom(), area.bottom() - 12 + 0.5f);
    // Every tool in sight, down to the last, and the rule between undo and
    // redo's group and what follows.
    for (const char* id : {"select", "pan", "undo", "fit-board"}) {
      const auto button = h.bounds(toolkit::ElementId(id));
      EXPECT_GE(button.origin.y, bar.origin.y) << id;
      EXPECT_LE(button.bottom(), bar.bottom()) << id;
      EXPECT_GE(button.origin.x, bar.origin.x) << id;
      EXPECT_LE(button.right(), bar.right()) << id;
    }
    const auto redo = h.bounds("redo");
    // Something must follow redo inside the bar, or there would be no rule to look for and the
    // scan below would mean nothing.
    ASSERT_LT(redo.bottom() + 9, bar.bottom());
    bool rule = false;
    for (float y = redo.bottom(); y < redo.bottom() + 16; ++y) rule = rule || h.rgb_at({redo.center().x, y}) == 0x424D59u;
    EXPECT_TRUE(rule) << "the rule under redo";
    // In two columns the break parts the tools from undo: no rule under pan.
    if (c.columns == 2) {
      const auto pan = h.bounds("pan");
      EXPECT_LT(pan.right(), redo.origin.x) << "undo opens the second column";
      bool dangling = false;
      // Stops two pixels short of the bar's bottom, so that its edge cannot be taken for a rule.
      for (float y = pan.bottom(); y < std::min(pan.bottom() + 16, bar.bottom() - 2); ++y) {
        dangling = dangling || h.rgb_at({pan.center().x, y}) == 0x424D59u;
      }
      EXPECT_FALSE(dangling) << "a rule under the first column's last tool";
    }
    // A material opened as wide as its area keeps its right edge, where it
    // is grabbed to narrow it, well apart from the bar.
    const auto& model = h.board().model;
    // The material area is in board units. Its right edge is scaled by the zoom, shifted by the
    // pan and moved by the area's own origin to become a window position that can be compared with
    // the bar.
    const auto materials = quro_core::scene::stage::material_area(model, 28, 32);
    const float edge = area.origin.x + (materials.position.x + materials.size.x) * model.zoom() + model.pan().x;
    EXPECT_LT(edge + 8, bar.origin.x);
    // What a press on a tool reaches is the tool, and its options open.
    h.press("eraser");
    // Shows that the button is reached at its new place: the click has to land on the eraser and
    // not on a video window.
    EXPECT_EQ(h.board().model.tool(), scene::Tool::Eraser);
    ASSERT_EQ(h.shown().menu, classroom::kSizeMenu);
    EXPECT_LE(h.bounds("eraser-options").right(), bar.origin.x);
    // Beside a bar moved down, the file panel and the address entry keep
    // their last rows in the area.
    for (const auto menu : {classroom::kImportMenu, classroom::kWebAddressMenu}) {
      // Where the bar covers windows, the places of these two panels are not checked.
      if (c.columns == 0) break;
      h.with([menu](ClassroomView& v, ClassroomView::Context& cx) {
        v.menu = menu;
        cx.notify();
      });
      const auto panel = h.bounds(toolkit::ElementId(menu == classroom::kImportMenu ? "import-panel" : "web-address"));
      EXPECT_GE(panel.origin.y, area.origin.y) << "panel " << int{menu};
      EXPECT_LE(panel.bottom(), area.bottom()) << "panel " << int{menu};
      EXPECT_LE(panel.right(), bar.origin.x) << "panel " << int{menu};
    }
    // Closes the last panel before the windows go, so the next check concerns the bar alone.
    h.with([](ClassroomView& v, ClassroomView::Context& cx) {
      v.menu.reset();
      cx.notify();
    });
    // With the windows gone the bar is centred again.
    h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.doc.windows.clear();
      cx.notify();
    });
    EXPECT_FLOAT_EQ(h.bounds("board-tools").origin.y, centred.origin.y);
  }
}

// The pen button is pressed twice because the first press only takes the tool; a press with the
// pen already in hand opens the options. The starting colour is none of the five swatches, which
// is why no ring shows at first.
TEST(PenOptions, ChoicesGoToTheBoardAndTheChosenSwatchIsRinged) {
  AreaHarness h;
  h.press("pen");
  h.press("pen");
  ASSERT_EQ(h.shown().menu, classroom::kPenMenu);
  const auto& m = [&]() -> const model::BoardModel& { return h.board().model; };
  EXPECT_EQ(m().pen_color(), 0xDF8A72u);
  EXPECT_EQ(m().pen_width(), 3);
  // The ring lies outside the swatch's fill, 9.5 pixels left of its centre, where white means
  // chosen; the centre gives the fill colour.
  auto ring = [&](std::size_t n) {
    const auto swatch = h.bounds(toolkit::ElementId("color", n));
    return h.rgb_at({swatch.center().x - 9.5f, swatch.center().y});
  };
  const std::uint32_t colors[] = {0xD36D61, 0x78A9CF, 0x9EC694, 0xE5CB72, 0xE5E7E1};
  for (std::size_t n = 0; n < 5; ++n) {
    EXPECT_NE(ring(n), 0xFFFFFFu) << "no swatch ringed at the start: " << n;
    const auto swatch = h.bounds(toolkit::ElementId("color", n));
    EXPECT_EQ(h.rgb_at(swatch.center()), colors[n]);
  }
  h.press(toolkit::ElementId("color", 1));
  EXPECT_EQ(m().pen_color(), 0x78A9CFu);
  EXPECT_EQ(ring(1), 0xFFFFFFu);
  EXPECT_NE(ring(0), 0xFFFFFFu);
  // Highlighter: 3 → 16, the colour keeps its RGB; back: 16 → 3.
  h.press("highlighter-mode");
  // The highlighter lives in the colour's top byte, here 0x5C over 0x78A9CF. Choosing a swatch
  // replaces the lower three bytes and keeps that one, so the mode outlasts a change of colour.
  EXPECT_EQ(m().pen_color(), 0x5C78A9CFu);
  EXPECT_EQ(m().pen_width(), 16);
  h.press(toolkit::ElementId("color", 2));
  EXPECT_EQ(m().pen_color(), 0x5C9EC694u) << "a colour keeps the highlighter";
  h.press("pen-mode");
  EXPECT_EQ(m().pen_width(), 3);
  h.press(toolkit::ElementId("pen-width", 3));
  EXPECT_EQ(m().pen_width(), 10);
  h.press("highlighter-mode");
  // Switching mode swaps the width only when it still has the other mode's default, 3 or 16. A
  // width picked by hand, such as 10, is left alone.
  EXPECT_EQ(m().pen_width(), 10) << "from 10 the width stays";
  h.press(toolkit::ElementId("pen-width", 0));
  EXPECT_EQ(m().pen_width(), 1);
  EXPECT_EQ(h.shown().menu, classroom::kPenMenu) << "choices keep the options open";
  // A colour with another opacity byte shows as the highlighter, kept.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_pen_color(0xFF123456);
    cx.notify();
  });
  h.press(toolkit::ElementId("color", 4));
  EXPECT_EQ(m().pen_color(), 0xFFE5E7E1u);
}

// The options must not swallow the press that closes them: the same press starts a stroke, so one
// drag both closes the menu and leaves one object on the board.
TEST(PenOptions, AnOutsidePressClosesAndStillDrawsAKeyChangingTheToolClosesThem) {
  AreaHarness h;
  h.press("pen");
  h.press("pen");
  ASSERT_EQ(h.shown().menu, classroom::kPenMenu);
  // Picks a swatch first, so the colour found in the ink later proves that the choice reached the
  // stroke that was drawn.
  h.press(toolkit::ElementId("color", 0));
  auto d = h.driver();
  const auto area = h.area();
  const toolkit::Point from{area.origin.x + 400, area.origin.y + 300};
  ASSERT_TRUE(d.mouse_down(from));
  ASSERT_TRUE(d.move_pointer({from.x + 40, from.y + 30}));
  ASSERT_TRUE(d.mouse_up({from.x + 80, from.y + 60}));
  h.app->run_until_idle();
  EXPECT_FALSE(h.shown().menu);
  ASSERT_EQ(h.board().model.doc.objects.size(), 1u) << "the press went on and drew";
  const auto* ink = std::get_if<model::Ink>(&h.board().model.doc.objects[0].content);
  ASSERT_NE(ink, nullptr);
  EXPECT_EQ(ink->color, 0xD36D61u);
  // Open again; the board's "t" takes the text tool and the next drawing closes them.
  h.press("pen");
  ASSERT_EQ(h.shown().menu, classroom::kPenMenu);
  // The key goes to whatever has the focus, so the board is given it first; otherwise "t" might
  // not reach the board's own shortcut.
  h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
    window.focus(v.board.read(cx.app()).focus);
  });
  ASSERT_TRUE(d.send_keystrokes("t"));
  // The options close while a frame is built with a different tool in hand, not in the key
  // handler, so a draw is needed before the menu is checked.
  h.draw();
  EXPECT_EQ(h.board().model.tool(), scene::Tool::Text);
  EXPECT_FALSE(h.shown().menu);
}

// Unlike the pen, the eraser opens its options with the press that takes the tool.
TEST(EraserOptions, TheFirstClickOpensThemAndASizeIsTaken) {
  AreaHarness h;
  h.press("eraser");
  EXPECT_EQ(h.shown().menu, classroom::kSizeMenu);
  h.draw();
  ASSERT_TRUE(h.driver().exists("eraser-options"));
  EXPECT_EQ(h.board().model.eraser_radius(), 4);
  const float sizes[] = {4, 10, 20};
  // Runs from the largest size down. The radius starts at 4, so choosing that one first would pass
  // even if the press did nothing.
  for (std::size_t n : {2u, 1u, 0u}) {
    h.press(toolkit::ElementId("eraser-size", n));
    EXPECT_EQ(h.board().model.eraser_radius(), sizes[n]);
  }
  EXPECT_EQ(h.shown().menu, classroom::kSizeMenu);
  // Over a shared screen neither bar nor options are drawn; both are kept.
  h.press("select");
  EXPECT_FALSE(h.shown().menu) << "another tool closes them at the next drawing";
}

// Uses the pointer from start to end: a level stroke 200 pixels long, then the largest eraser
// drawn down through its middle, from 40 above to 40 below.
TEST(EraserOptions, ARealEraserCutsTheStrokeItCrosses) {
  AreaHarness h;
  const auto area = h.area();
  auto d = h.driver();
  h.press("pen");
  const toolkit::Point from{area.origin.x + 300, area.origin.y + 300};
  ASSERT_TRUE(d.mouse_down(from));
  ASSERT_TRUE(d.move_pointer({from.x + 100, from.y}));
  ASSERT_TRUE(d.mouse_up({from.x + 200, from.y}));
  h.app->run_until_idle();
  ASSERT_EQ(h.board().model.doc.objects.size(), 1u);
  // A copy, since the eraser changes the document and there would otherwise be nothing to compare
  // with.
  const auto before = h.board().model.doc.objects[0];
  h.press("eraser");
  h.press(toolkit::ElementId("eraser-size", 2));
  ASSERT_TRUE(d.mouse_down({from.x + 100, from.y - 40}));
  ASSERT_TRUE(d.move_pointer({from.x + 100, from.y}));
  ASSERT_TRUE(d.mouse_up({from.x + 100, from.y + 40}));
  h.app->run_until_idle();
  const auto& objects = h.board().model.doc.objects;
  // A cut may show as more or fewer objects, a new id or another number of points, and any of them
  // counts. The order matters: the size is tested first, so the first object is looked at only
  // when there is exactly one.
  const bool changed = objects.size() != 1 || objects[0].id != before.id ||
                       std::get<model::Ink>(objects[0].content).points.size() != std::get<model::Ink>(before.content).points.size();
  EXPECT_TRUE(changed) << "the eraser cut the stroke";
}

TEST(BoardArea, InAreasTwoAndOneHundredPixelsHighEveryPanelStandsWhereItsRuleSays) {
  // A harness at the usual size serves just to measure the rows outside the board area; the
  // heights in the loop are those of the area, not of the window.
  const float chrome_rows = 800 - AreaHarness().area().size.height;
  for (const float height : {200.0f, 100.0f}) {
    SCOPED_TRACE(height);
    AreaHarness h({1280, height + chrome_rows});
    const auto area = h.area();
    ASSERT_NEAR(area.size.height, height, 0.5f);
    const float tools = layout::tools_top(height);
    auto top_of = [&](const char* id) { return h.bounds(std::string(id)).origin.y - area.origin.y; };
    EXPECT_NEAR(top_of("board-tools"), tools, 0.5f);
    EXPECT_LE(h.bounds("board-tools").size.height, layout::tools_max_height(height) + 0.5f);
    // The bar scrolls in so short an area: its menus are opened as its
    // buttons open them.
    auto open = [&](scene::Tool tool, std::uint8_t menu) {
      // The tool is set before the menu, because options that do not belong to the tool in hand
      // are closed at the next drawing.
      h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
        b.model.set_tool(tool);
        cx.notify();
      });
      h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
        v.menu = menu;
        cx.notify();
      });
      h.draw();
    };
    open(scene::Tool::Pen, classroom::kPenMenu);
    EXPECT_NEAR(top_of("pen-options"), layout::pen_options_top(height, tools), 0.5f);
    open(scene::Tool::Eraser, classroom::kSizeMenu);
    EXPECT_NEAR(top_of("eraser-options"), layout::eraser_options_top(height, tools), 0.5f);
    open(scene::Tool::Select, classroom::kImportMenu);
    EXPECT_NEAR(top_of("import-panel"), layout::file_panel_top(height, tools), 0.5f);
    open(scene::Tool::Select, classroom::kWebAddressMenu);
    EXPECT_NEAR(top_of("web-address"), layout::web_entry_top(height, tools), 0.5f);
    // A stroke taller than the view: its bar is clamped into the area.
    h.with([](ClassroomView& v, ClassroomView::Context& cx) {
      v.menu.reset();
      cx.notify();
    });
    // 2000 units high, the stroke leaves no room above or below in either area, so the clamped
    // case of the placing rule is the one drawn.
    h.stroke(300, 0, 200, 2000);
    h.draw();
    ASSERT_TRUE(h.driver().exists("selection-bar"));
    const float bar = top_of("selection-bar");
    EXPECT_GE(bar, 8 - 0.5f);
    // The lowest place allowed is the height less 70, giving 130 and 30 for the two areas, and 8
    // should that ever be smaller.
    EXPECT_LE(bar, std::max(height - 70, 8.0f) + 0.5f);
  }
}

// Checks that finding, raising and removing one object still work in a large document; it sets no
// time limit of its own.
TEST(BoardArea, FiveThousandObjectsAreDrawnAndTheSelectedOneStillTakesItsBar) {
  AreaHarness h;
  h.apply(teacher_chrome());
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    for (int n = 0; n < 5000; ++n) {
      // Lays the strokes out 100 to a row and 50 rows deep. Steps of 30 and 40 around a size of 20
      // keep them from overlapping.
      const float x = static_cast<float>(n % 100) * 30;
      const float y = static_cast<float>(n / 100) * 40;
      model::BoardObject object;
      // Two bytes make the id: the first runs 0 to 249, the second 1 to 20, so the 5000 pairs
      // differ and both values fit in a byte.
      object.id = cloud_scene_testing::id_of(static_cast<std::uint8_t>(n % 250), static_cast<std::uint8_t>(n / 250 + 1));
      object.name = "笔迹";
      object.content = model::Ink{{20, 20}, model::SharedPoints(std::vector<model::XY>{{0, 0}, {20, 20}}), 0xDF8A72, 3};
      object.frame = {{x, y}, {20, 20}};
      b.model.doc.objects.push_back(std::move(object));
    }
    // Announced once after the loop, so the board handles the whole batch as one change and not
    // 5000.
    b.changed(cx);
  });
  const auto first = h.board().model.doc.objects.front().id;
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_tool(scene::Tool::Select);
    b.model.set_target(first);
    b.changed(cx);
  });
  h.draw();
  auto d = h.driver();
  EXPECT_FALSE(d.exists("empty-board-hint"));
  EXPECT_TRUE(d.exists("selection-bar"));
  EXPECT_TRUE(d.exists("board-tools"));
  h.press("front");
  EXPECT_EQ(h.board().model.doc.objects.back().id, first);
  h.press("remove");
  EXPECT_EQ(h.board().model.doc.objects.size(), 4999u);
  EXPECT_FALSE(h.driver().exists("selection-bar"));
  for (int n = 0; n < 3; ++n) h.press("zoom-out");
  EXPECT_TRUE(h.driver().exists("page-counter"));
}

// Page indexes count from zero here. Previous on the first page and next on the last must stay
// put; 25 presses from page 1 are more than the 20 pages can take.
TEST(PagesAndZoom, ArrowsTurnFromTheFirstPageInViewAndZoomStopsAtItsLimits) {
  AreaHarness h;
  auto first = [&] { return quro_core::scene::viewport::visible_pages(h.board().model).first; };
  h.press("board-prev");
  EXPECT_EQ(first(), 0u);
  h.press("board-next");
  EXPECT_EQ(first(), 1u);
  for (int n = 0; n < 25; ++n) h.press("board-next");
  EXPECT_EQ(quro_core::scene::viewport::visible_pages(h.board().model).second, 19u) << "the last page stays in view";
  // With pages 3 and 4 in view, next goes to the second, prev to the one before the first.
  auto show_third_and_fourth = [&] {
    // Puts two pages in view, where counting from the first or the last of them would differ. Next
    // has to give 2 + 1 = 3 and previous 2 - 1 = 1; counted from the last page in view they would
    // give 4 and 2.
    h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_view({b.model.pan().x, -2500}, 1);
      b.changed(cx);
    });
    h.draw();
    ASSERT_EQ(quro_core::scene::viewport::visible_pages(h.board().model), (std::pair<unsigned, unsigned>{2, 3}));
  };
  show_third_and_fourth();
  h.press("board-next");
  EXPECT_EQ(first(), 3u);
  show_third_and_fourth();
  h.press("board-prev");
  EXPECT_EQ(first(), 1u);
  auto zoom = [&] { return h.board().model.zoom(); };
  // A step is a factor of 1.15. Seven give 2.66, still under the limit; an eighth would give 3.06
  // and is cut to 3.
  for (int n = 0; n < 5; ++n) h.press("zoom-in");
  EXPECT_EQ(layout::zoom_text(zoom()), "201%");
  h.press("zoom-in");
  h.press("zoom-in");
  EXPECT_LT(zoom(), 3.0f);
  h.press("zoom-in");
  EXPECT_FLOAT_EQ(zoom(), 3.0f) << "the eighth press reaches the limit";
  h.press("zoom-in");
  EXPECT_FLOAT_EQ(zoom(), 3.0f);
  // From 3 down to 0.2 is a factor of 15, or 20 steps, so 30 presses end at the lower limit with
  // some to spare.
  for (int n = 0; n < 30; ++n) h.press("zoom-out");
  EXPECT_FLOAT_EQ(zoom(), 0.2f);
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_view(b.model.pan(), 1.0f);
    cx.notify();
  });
  // Starts again from exactly 1, since the limits broke the chain of even steps. Eleven presses
  // give 0.215, and the twelfth would give 0.187 and is held at 0.2.
  for (int n = 0; n < 11; ++n) h.press("zoom-out");
  EXPECT_GT(zoom(), 0.2f);
  h.press("zoom-out");
  EXPECT_FLOAT_EQ(zoom(), 0.2f) << "the twelfth press reaches the limit";
}

// The stroke counts as one step of history although it had several motions: a single undo takes it
// away whole, and redo brings it back under the same id.
TEST(ToolsBar, UndoRedoFitAndEveryToolButtonAct) {
  AreaHarness h;
  h.apply(teacher_chrome());
  const auto id = h.stroke(300, 300, 100, 60);
  h.press("undo");
  EXPECT_EQ(h.board().model.doc.get(id), nullptr);
  h.press("redo");
  EXPECT_NE(h.board().model.doc.get(id), nullptr);
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    // Moves the stroke far out of sight, its left edge near 300 * 0.5 - 5000 = -4850, so fitting
    // has to change the pan to bring it back.
    b.model.set_view({-5000, -5000}, 0.5f);
    cx.notify();
  });
  h.press("fit-board");
  EXPECT_GT(h.board().model.pan().x, -5000) << "the stroke is fitted into view";
  struct Case {
    const char* id;
    scene::Tool tool;
  };
  const Case cases[] = {{"select", scene::Tool::Select}, {"box-select", scene::Tool::BoxSelect}, {"pen", scene::Tool::Pen},
                        {"box-pen", scene::Tool::Pen},   {"eraser", scene::Tool::Eraser},        {"text", scene::Tool::Text},
                        {"pan", scene::Tool::Pan}};
  for (const auto& c : cases) {
    h.press(std::string(c.id));
    EXPECT_EQ(h.board().model.tool(), c.tool) << c.id;
  }
  // Both pen buttons give the same tool and differ only in this flag, so the table cannot tell
  // them apart. After the presses that followed box-pen, the flag must be off again.
  EXPECT_TRUE(h.board().model.box_pen() == false);
}

}  // namespace
}  // namespace classroom_board_area_tests
