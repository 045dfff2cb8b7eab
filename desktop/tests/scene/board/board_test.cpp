// The board entity, its input and its painting, driven headless; and the
// board in a real window under an Xvfb of its own.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "child_process.h"
#include "scene/board/board.h"
#include "scene/board/board_support.h"

namespace board_view_tests {
namespace {

using namespace board_testing;
using Policy = scene::Policy;
using Tool = quro_core::model::Tool;

// --- entity -----------------------------------------------------------------------

TEST(BoardEntity, UndoIsRoutedByToolSelectionTouchAndPolicy) {
  // The order matters: the value is used as an index into `chosen` below, where `Gone` stands for
  // an id that no object has.
  enum class Selected { Nothing, SharedInk, SharedMaterial, Text, Gone };
  struct Case {
    const char* name;
    Tool tool;
    Selected selected;
    bool ink_touched;
    bool in_room;
    bool text_undo;
    const char* expected;  // the last event
    bool local_history = false;
    bool shared_material = true;
  };
  // An undo ends in one of three places: the local history ("changed" as the last event), a
  // request to the class about ink, or one about layout. Several rows differ in a single flag, so
  // that it alone decides. With Select and nothing selected, for example, `ink_touched` turns
  // "layout-undo" into "ink-undo".
  const Case cases[] = {
      {"no room: always local", Tool::Pen, Selected::SharedInk, true, false, false, "changed"},
      {"eraser, untouched: local even on shared ink", Tool::Eraser, Selected::SharedInk, false, true, false, "changed"},
      {"box select, untouched: local", Tool::BoxSelect, Selected::Nothing, false, true, false, "changed"},
      {"pen, nothing selected: ink", Tool::Pen, Selected::Nothing, false, true, false, "ink-undo"},
      {"select, nothing selected, untouched: layout", Tool::Select, Selected::Nothing, false, true, false, "layout-undo"},
      {"select, nothing selected, touched: ink", Tool::Select, Selected::Nothing, true, true, false, "ink-undo"},
      {"selected shared stroke: ink", Tool::Select, Selected::SharedInk, false, true, false, "ink-undo"},
      {"selected shared material: layout", Tool::Select, Selected::SharedMaterial, false, true, false, "layout-undo"},
      {"selected text: local", Tool::Select, Selected::Text, false, true, false, "changed"},
      {"text undo, nothing selected: local", Tool::Pen, Selected::Nothing, false, true, true, "changed", true},
      {"text undo, local history used up: ink", Tool::Pen, Selected::Nothing, false, true, true, "ink-undo"},
      {"text undo, selected text, local history used up: still local", Tool::Select, Selected::Text, false, true, true,
       "changed"},
      {"text undo, the selected text was undone: ink", Tool::Select, Selected::Gone, true, true, true, "ink-undo"},
      {"text undo, untouched, no shared material: ink", Tool::Select, Selected::Gone, false, true, true, "ink-undo",
       false, false},
      {"select, nothing selected, untouched, no shared material, local history: local", Tool::Select,
       Selected::Nothing, false, true, false, "changed", true, false},
      {"select, nothing selected, untouched, no shared material: ink", Tool::Select, Selected::Nothing, false, true,
       false, "ink-undo", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h;
    const Uuid ink = fixed_id(1), picture = fixed_id(2), text = fixed_id(3);
    h.with([&](scene::Board& b, auto&) {
      b.model.doc.objects = {image_object(picture, {{0, 0}, {200, 100}}), ink_object(ink, {{0, 0}, {10, 10}}, {{0, 0}, {10, 10}}),
                             text_object(text, {{300, 300}, {100, 40}})};
      b.shared_inks = {ink};
      // Left out, the picture is still on the board but not shared, so there is no shared layout
      // an undo could be sent to.
      if (c.shared_material) b.shared_layout = {picture};
      b.layout_editable = true;
      b.editable_inks = {ink};
      if (c.in_room) b.ink_allowed = Policy::Allowed;
      b.model.set_tool(c.tool);
      // A move from nowhere to nowhere: it changes nothing visible but leaves one entry in the
      // local history for the undo to use up.
      if (c.local_history) b.model.doc.commit(quro_core::scene::model::edit::Move{text, {}, {}});
      // Lines up with `Selected`. The first entry is only a filler for `Nothing`, which sets no
      // target at all.
      const Uuid chosen[] = {Uuid(), ink, picture, text, fixed_id(4)};
      if (c.selected != Selected::Nothing) b.model.set_target(chosen[static_cast<int>(c.selected)]);
      b.ink_touched = c.ink_touched;
      b.text_undo = c.text_undo;
    });
    // Dropped so that only events of the undo are judged. Its first event must be "changed" on
    // every route, and the last one tells which route was taken.
    h.events.clear();
    h.with([](scene::Board& b, auto& cx) { b.undo(false, cx); });
    h.app->run_until_idle();
    ASSERT_FALSE(h.events.empty());
    EXPECT_EQ(h.events.back(), c.expected);
    EXPECT_EQ(h.events.front(), "changed");
  }
}

// A stroke drawn in a class with a shared material on the board, then a
// text: the first undo takes the text back, the next ones go on to the
// stroke instead of doing nothing.
TEST(BoardEntity, UndoPastATypedTextReachesTheSharedInk) {
  BoardHarness h;
  const Uuid picture = fixed_id(2);
  h.with([&](scene::Board& b, auto&) {
    // The picture lies far from the stroke and the text, so the clicks below do not hit it. Its
    // part is to make the board one with shared material, where an undo might otherwise be sent to
    // the layout.
    b.model.doc.objects = {image_object(picture, {{500, 400}, {100, 80}})};
    b.shared_layout = {picture};
    b.ink_allowed = Policy::Allowed;
    b.model.set_tool(Tool::Pen);
  });
  auto driver = h.driver();
  // The stroke is drawn with real pointer events, so it enters the local history as a user's
  // would, before that entry is taken away below.
  ASSERT_TRUE(driver.mouse_down({100, 100}).has_value());
  ASSERT_TRUE(driver.move_pointer({200, 150}).has_value());
  ASSERT_TRUE(driver.mouse_up({200, 150}).has_value());
  h.app->run_until_idle();
  h.with([&](scene::Board& b, auto&) {
    // What the cloud scene does with a stroke it takes over.
    quro_core::scene::model::IdSet drawn;
    for (const auto& object : b.model.doc.objects) {
      if (std::holds_alternative<quro_core::scene::model::Ink>(object.content)) drawn.insert(object.id);
    }
    // Inside a lambda a failed assertion leaves only the lambda, not the test; the setup after it
    // is then skipped and the later checks fail as well.
    ASSERT_EQ(drawn.size(), 1U);
    // Once the stroke is forgotten, the local history cannot undo it any more. The only way back
    // to it is a request to the class, which the harness records as "ink-undo".
    b.model.doc.forget_history(drawn);
    b.shared_inks = drawn;
    b.editable_inks = drawn;
    b.model.set_tool(Tool::Text);
  });
  ASSERT_TRUE(driver.click_at({400, 300}).has_value());
  h.app->run_until_idle();
  ASSERT_TRUE(driver.type_text("hi").has_value());
  h.app->run_until_idle();
  const auto texts = [&] {
    std::size_t count = 0;
    for (const auto& object : h.state().model.doc.objects) {
      if (std::holds_alternative<quro_core::scene::model::Text>(object.content)) ++count;
    }
    return count;
  };
  // Returns the last event of one undo or redo, or an empty string when the board emitted nothing.
  // That makes an undo without effect fail a comparison instead of passing unseen.
  const auto undo = [&](bool redo) {
    h.events.clear();
    h.with([redo](scene::Board& b, auto& cx) { b.undo(redo, cx); });
    h.app->run_until_idle();
    return h.events.empty() ? std::string() : h.events.back();
  };
  // The text is undone locally, then two undos go out as requests. On the way forward the local
  // redo comes first and restores the text, and only the redo after it is sent to the class.
  EXPECT_EQ(undo(false), "changed");
  EXPECT_EQ(texts(), 0U);
  EXPECT_EQ(undo(false), "ink-undo");
  EXPECT_EQ(undo(false), "ink-undo");
  EXPECT_EQ(undo(true), "changed");
  EXPECT_EQ(texts(), 1U);
  EXPECT_EQ(undo(true), "ink-redo");
}

// Ink is allowed but neither strokes nor materials are shared. The whole list is compared, so a
// request sent out besides the local undo would fail the test.
TEST(BoardEntity, SharedLayoutUndoFallsBackToLocalWhenNothingIsShared) {
  BoardHarness h;
  h.with([](scene::Board& b, auto&) { b.ink_allowed = Policy::Allowed; });
  h.events.clear();
  h.with([](scene::Board& b, auto& cx) { b.undo(false, cx); });
  h.app->run_until_idle();
  EXPECT_EQ(h.events, (std::vector<std::string>{"changed"}));
}

// Each insertion without a position is moved by (36, 28) from the one before: the first is at
// (100, 60) and the fifth at (244, 172). The sixth is back at the start, which keeps a long run of
// insertions from walking off the board.
TEST(BoardEntity, CascadeRestartsEveryFiveInserts) {
  BoardHarness h;
  std::vector<model::XY> positions;
  h.with([&](scene::Board& b, auto& cx) {
    // Set before the first insertion, as the expected starting x of 100 holds for this inset.
    b.left_inset = 40;
    for (int i = 0; i < 6; ++i) {
      const Uuid id = b.insert(model::Image{}, "图片", std::nullopt, 100, 80, cx);
      positions.push_back(b.model.doc.get(id)->frame.position);
      EXPECT_EQ(b.model.target(), id);
    }
  });
  EXPECT_FLOAT_EQ(positions[0].x, 100);
  EXPECT_FLOAT_EQ(positions[0].y, 60);
  EXPECT_FLOAT_EQ(positions[4].x, 100 + 4 * 36);
  EXPECT_FLOAT_EQ(positions[4].y, 60 + 4 * 28);
  EXPECT_FLOAT_EQ(positions[5].x, positions[0].x);
  EXPECT_FLOAT_EQ(positions[5].y, positions[0].y);
}

TEST(BoardEntity, FitContentOnAnEmptyPageZoomsByHeight) {
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto& cx) { b.fit_content(cx); });
  // The window is 600 high, so a zoom of 0.5 shows 1200 board units from top to bottom.
  EXPECT_FLOAT_EQ(h.state().model.zoom(), 0.5f);
  EXPECT_FLOAT_EQ(h.state().model.pan().y, 0);
}

TEST(BoardEntity, MinimizedListAppliesOnlyWhenItDiffers) {
  BoardHarness h;
  const Uuid a = fixed_id(1), b2 = fixed_id(2);
  h.with([&](scene::Board& b, auto& cx) {
    b.model.doc.objects = {image_object(a, {{0, 0}, {10, 10}}), image_object(b2, {{20, 0}, {10, 10}})};
    b.set_minimized({a, b2}, cx);
  });
  h.app->run_until_idle();
  // Read after the app has gone idle, so the repaint for the first list is already counted. The
  // same list given again must then leave the count alone, while the same ids in another order are
  // a real change.
  const auto frames = h.state().paint_count;
  h.with([&](scene::Board& b, auto& cx) { b.set_minimized({a, b2}, cx); });
  h.app->run_until_idle();
  EXPECT_EQ(h.state().paint_count, frames);  // nothing to repaint
  h.with([&](scene::Board& b, auto& cx) { b.set_minimized({b2, a}, cx); });
  EXPECT_EQ(h.state().model.doc.minimized, (std::vector<Uuid>{b2, a}));
}

// --- shared content ---------------------------------------------------------------

TEST(BoardShared, LayoutRemovesGoneMaterialsWithTheirMarksAndKeepsLocalOnes) {
  BoardHarness h;
  const Uuid kept = fixed_id(1), gone = fixed_id(2), attached = fixed_id(3), local = fixed_id(4);
  // The second item is missing from the later list, which is how a removed material is announced:
  // each call brings the full set.
  std::vector<scene::SharedItem> first{{kept, kept, false, {{0, 0}, {100, 100}}, "甲"}, {gone, gone, false, {{200, 0}, {100, 100}}, "乙"}};
  h.with([&](scene::Board& b, auto& cx) {
    b.apply_shared(first, true, {}, cx);
    auto mark = ink_object(attached, {{1, 1}, {5, 5}}, {{0, 0}, {10, 10}});
    // The stroke is attached to the material that will go, so it has to go with it. The other
    // stroke has no attachment and must survive.
    mark.attachment = model::Attachment{model::AttachmentKind::Object, 0, gone, {100, 100}};
    b.model.doc.objects.push_back(mark);
    b.model.doc.objects.push_back(ink_object(local, {{1, 1}, {5, 5}}, {{500, 500}, {10, 10}}));
    b.model.doc.layer();
    // The kept item also moves to (10, 10), which shows that a material already on the board is
    // updated and not just left in place.
    std::vector<scene::SharedItem> second{{kept, kept, false, {{10, 10}, {100, 100}}, "甲"}};
    // Passing false here makes the layout not editable. That locks the shared material but leaves
    // the user's own stroke unlocked.
    b.apply_shared(second, false, {}, cx);
  });
  const auto& doc = h.state().model.doc;
  EXPECT_NE(doc.get(kept), nullptr);
  EXPECT_EQ(doc.get(gone), nullptr);
  EXPECT_EQ(doc.get(attached), nullptr);
  EXPECT_NE(doc.get(local), nullptr);
  EXPECT_FLOAT_EQ(doc.get(kept)->frame.position.x, 10);
  // Not editable: every shared material is locked.
  EXPECT_TRUE(h.state().object_locked(kept));
  EXPECT_FALSE(h.state().object_locked(local));
}

// A shared text or stroke is locked unless its id is in the matching editable set. The general
// permission does not open it: the text stays locked with `text_allowed` granted until it is
// listed.
TEST(BoardShared, LockRules) {
  BoardHarness h;
  const Uuid text = fixed_id(1), ink = fixed_id(2);
  h.with([&](scene::Board& b, auto&) {
    b.policy_texts = {text};
    b.text_allowed = Policy::Allowed;
    b.shared_inks = {ink};
  });
  EXPECT_TRUE(h.state().object_locked(text));  // editable set empty
  EXPECT_TRUE(h.state().object_locked(ink));
  h.with([&](scene::Board& b, auto&) {
    b.editable_texts = {text};
    b.editable_inks = {ink};
  });
  EXPECT_FALSE(h.state().object_locked(text));
  EXPECT_FALSE(h.state().object_locked(ink));
}

// --- input ----------------------------------------------------------------------------

TEST(BoardInput, KeyTableFollowsTheToolsSwitch) {
  struct Case {
    const char* keys;
    Tool enabled_tool;  // tool after the keys with tools enabled
    bool needs_tools;
  };
  // Rows that expect Pan start from Pan, so they show that the key leaves the tool alone. Only
  // escape is marked as working without the tools, and it too ends at Pan.
  const Case cases[] = {
      {"p", Tool::Pen, true},       {"e", Tool::Eraser, true}, {"ctrl-e", Tool::Eraser, true}, {"t", Tool::Text, true},
      {"h", Tool::Pan, true},       {"m", Tool::BoxSelect, true}, {"ctrl-v", Tool::Pan, true}, {"escape", Tool::Pan, false},
  };
  for (bool enabled : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.keys) + (enabled ? " enabled" : " disabled"));
      BoardHarness h;
      h.with([&](scene::Board& b, auto& cx) {
        b.model.set_tool(Tool::Pan);
        b.set_tools(enabled, cx);
        // Turning the tools off may itself change the tool, so it is put back to Pan. The disabled
        // runs then have a known starting point to compare with.
        if (!enabled) b.model.set_tool(Tool::Pan);
      });
      auto driver = h.driver();
      // Clicks the board before typing, so that the keystrokes have the board to go to.
      ASSERT_TRUE(driver.click_at({200, 200}).has_value());
      h.app->run_until_idle();
      ASSERT_TRUE(driver.send_keystrokes(c.keys).has_value());
      h.app->run_until_idle();
      const Tool expected = enabled || !c.needs_tools ? c.enabled_tool : Tool::Pan;
      EXPECT_EQ(h.state().model.tool(), expected);
    }
  }
}

TEST(BoardInput, DeleteNeedsTheToolsButEscapeDoesNot) {
  BoardHarness h;
  const Uuid picture = fixed_id(1);
  h.with([&](scene::Board& b, auto& cx) {
    b.model.doc.objects = {image_object(picture, {{400, 400}, {50, 50}})};
    b.set_tools(false, cx);
  });
  auto driver = h.driver();
  // The click falls on empty board, away from the picture at (400, 400). The picture is selected
  // only afterwards, as a click on empty ground could take the selection away again.
  ASSERT_TRUE(driver.click_at({200, 200}).has_value());
  h.with([&](scene::Board& b, auto&) { b.model.set_target(picture); });
  ASSERT_TRUE(driver.send_keystrokes("delete").has_value());
  h.app->run_until_idle();
  EXPECT_NE(h.state().model.doc.get(picture), nullptr);
  // The same selection that delete could not act on is cleared by escape with the tools still off.
  ASSERT_TRUE(driver.send_keystrokes("escape").has_value());
  h.app->run_until_idle();
  EXPECT_FALSE(h.state().model.target().has_value());
}

TEST(BoardInput, WheelLinesScrollAndControlZooms) {
  BoardHarness h;
  // Starts well away from the top, so a scroll in either direction has room and is not cut short
  // by an end of the page.
  h.with([](scene::Board& b, auto&) { b.model.set_view({0, -1000}, 1); });
  auto driver = h.driver();
  ASSERT_TRUE(driver.scroll_lines({200, 200}, {0, 3}).has_value());
  h.app->run_until_idle();
  // Three lines move the page by 60, so one line is 20 units. Only the distance is checked, not
  // the direction.
  EXPECT_FLOAT_EQ(std::fabs(h.state().model.pan().y + 1000), 60);
  ASSERT_TRUE(driver.inject(toolkit::ScrollWheelEvent{{200, 200}, {0, -100}, toolkit::ScrollUnit::Pixels, {.control = true}})
                  .has_value());
  h.app->run_until_idle();
  // With control held, zoom grows by an exponential of the wheel distance: 100 pixels multiply it
  // by exp(0.6), about 1.82. Steps of that kind combine by multiplication, so the same distance
  // back returns to the old zoom.
  EXPECT_NEAR(h.state().model.zoom(), std::exp(0.6f), 1e-4);
}

TEST(BoardInput, PlainWebNoticeWinsOverTheRefusal) {
  BoardHarness h;
  const Uuid web = fixed_id(1);
  h.with([&](scene::Board& b, auto&) {
    b.model.doc.objects = {model::BoardObject{web, "网页", model::Web{web, "https://example.org/", {}}, {{100, 100}, {300, 200}}, std::nullopt}};
    // Both reasons to refuse the pen hold at (150, 150): the web page takes no shared marks and
    // ink is refused altogether. The notice about the page must come first, and the general one
    // appears only for the click beside it.
    b.model.set_tool(Tool::Pen);
    b.ink_allowed = Policy::Refused;
  });
  auto driver = h.driver();
  ASSERT_TRUE(driver.click_at({150, 150}).has_value());
  h.app->run_until_idle();
  EXPECT_EQ(h.state().notice, "普通网页的内容和滚动各自独立，暂不能附着共享笔迹");
  ASSERT_TRUE(driver.click_at({600, 500}).has_value());
  h.app->run_until_idle();
  EXPECT_EQ(h.state().notice, "现在不能在白板上写字，需要老师允许（或等连接恢复）");
  // Checked in addition to the text, since a notice also carries the time at which it was put up.
  EXPECT_TRUE(h.state().notice_at.has_value());
}

TEST(BoardInput, DoubleClickOnTextEditsIt) {
  BoardHarness h;
  const Uuid text = fixed_id(1);
  h.with([&](scene::Board& b, auto&) { b.model.doc.objects = {text_object(text, {{100, 100}, {200, 40}})}; });
  auto driver = h.driver();
  // The click count of 2 is passed in the events themselves, so no first click and no timing
  // between two clicks is needed.
  ASSERT_TRUE(driver.mouse_down({120, 110}, toolkit::MouseButton::Left, 2).has_value());
  ASSERT_TRUE(driver.mouse_up({120, 110}, toolkit::MouseButton::Left, 2).has_value());
  h.app->run_until_idle();
  ASSERT_TRUE(h.state().editor.has_value());
  EXPECT_EQ(h.state().editor->object.id, text);
}

TEST(BoardInput, ReleaseOutsideTheBoardEndsTheStroke) {
  // The board takes the left 400 of 800 pixels. The release at x 600 therefore lands on the
  // element beside it, and the board must still hear of it, or the stroke would go on without a
  // button held.
  BoardHarness h({800, 600}, 400);
  h.with([](scene::Board& b, auto&) { b.model.set_tool(Tool::Pen); });
  auto driver = h.driver();
  ASSERT_TRUE(driver.mouse_down({100, 100}).has_value());
  h.app->run_until_idle();
  ASSERT_TRUE(driver.move_pointer({300, 150}).has_value());
  h.app->run_until_idle();
  ASSERT_TRUE(driver.mouse_up({600, 200}).has_value());
  h.app->run_until_idle();
  EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(h.state().model.gesture()));
  // The stroke is finished, not thrown away: exactly one ink object is left behind.
  ASSERT_EQ(h.state().model.doc.objects.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<model::Ink>(h.state().model.doc.objects[0].content));
}

// --- painting ---------------------------------------------------------------------------

TEST(BoardView, CursorRulesHideTheSystemCursorAndPickEachResizeDirection) {
  using Cursor = toolkit::CursorStyle;
  // `at` is in window pixels. With the view set to no pan and zoom 1 below, these are the board's
  // coordinates too, so the points lie exactly on the edges and corners of the text box.
  struct Case {
    const char* name;
    Tool tool;
    toolkit::Point at;
    Cursor expected;
  };
  // A text box at (100, 100)–(300, 200) is the single selection.
  const Case cases[] = {
      {"pen draws its own cursor", Tool::Pen, {400, 400}, Cursor::None},
      {"eraser draws its own cursor", Tool::Eraser, {400, 400}, Cursor::None},
      {"select, away from the box", Tool::Select, {400, 400}, Cursor::Arrow},
      {"top edge", Tool::Select, {200, 100}, Cursor::ResizeUpDown},
      {"left edge", Tool::Select, {100, 150}, Cursor::ResizeLeftRight},
      {"top-left corner", Tool::Select, {100, 100}, Cursor::ResizeUpLeftDownRight},
      {"bottom-right corner", Tool::Select, {300, 200}, Cursor::ResizeUpLeftDownRight},
      {"top-right corner", Tool::Select, {300, 100}, Cursor::ResizeUpRightDownLeft},
      {"bottom-left corner", Tool::Select, {100, 200}, Cursor::ResizeUpRightDownLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardHarness h;
    const Uuid text = fixed_id(1);
    h.with([&](scene::Board& b, auto&) {
      b.model.set_view({0, 0}, 1);
      b.model.doc.objects = {text_object(text, {{100, 100}, {200, 100}})};
      b.model.set_tool(c.tool);
      // Selected even for the pen and eraser rows, which shows that these tools hide the system
      // cursor with a selection present.
      b.model.set_target(text);
    });
    h.redraw();
    auto driver = h.driver();
    // The cursor follows the frame drawn for the pointer's place: move, let
    // the board draw, move again.
    ASSERT_TRUE(driver.move_pointer(c.at).has_value());
    h.redraw();
    ASSERT_TRUE(driver.move_pointer(c.at).has_value());
    h.app->run_until_idle();
    EXPECT_EQ(h.win().cursor(), c.expected);
  }
}

// The board draws the pen's cursor itself, so it must also stop drawing it
// when the pointer leaves the window, whose last pointer position stays
// inside the board.
TEST(BoardView, ThePenCursorGoesWhenThePointerLeaves) {
  BoardHarness h({800, 600});
  h.with([](scene::Board& b, auto&) { b.model.set_tool(Tool::Pen); });
  h.redraw();
  // The plain colour is taken at a spot inside the area searched below, before the pointer has
  // been there, so any other colour found later comes from the cursor.
  const auto ground = h.rgb_at({404, 392});
  auto driver = h.driver();
  const auto cursor_drawn = [&] {
    // Looks through 20 × 20 pixels, mostly up and to the right of the pointer at (400, 400), where
    // the pen is drawn. A single differing pixel is enough.
    for (float y = 382; y < 402; ++y) {
      for (float x = 398; x < 418; ++x) {
        if (h.rgb_at({x, y}) != ground) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(driver.move_pointer({400, 400}).has_value());
  h.redraw();
  ASSERT_TRUE(cursor_drawn()) << "the pen is drawn at the pointer";
  // The exit event still carries a position inside the board, so the position alone cannot tell
  // the board that the pointer has gone.
  ASSERT_TRUE(driver.inject(toolkit::MouseExitEvent{{400, 400}, {}}).has_value());
  h.redraw();
  EXPECT_FALSE(cursor_drawn()) << "and goes with it";
}

TEST(BoardPaint, ResizedOncePerSizeChange) {
  BoardHarness h({800, 600});
  // Drops what the first layout recorded. Moving the view and drawing again must then add no
  // "resized", because the board's size has not changed.
  h.events.clear();
  h.with([](scene::Board& b, auto&) { b.model.set_view({0, -100}, 1); });
  h.redraw();
  EXPECT_EQ(std::count(h.events.begin(), h.events.end(), "resized"), 0);
  h.app->update([&](toolkit::App& app) {
    (void)h.window.update(app, [](desktop_testing::FunctionView& view, toolkit::Window&, auto& cx) {
      // The harness takes this value as the board's new width, so the board really changes size
      // within the same window.
      view.value = 500;
      cx.notify();
    });
  });
  h.app->run_until_idle();
  // A further frame at the same new size, to show that the event belongs to the change and not to
  // each frame after it.
  h.redraw();
  EXPECT_EQ(std::count(h.events.begin(), h.events.end(), "resized"), 1);
  EXPECT_FLOAT_EQ(h.state().bounds.size.width, 500);
}

TEST(BoardPaint, BackgroundPlaceholdersAndEdgeObjects) {
  BoardHarness h({800, 600});
  const Uuid shared = fixed_id(1), local = fixed_id(2);
  std::vector<scene::SharedItem> items{{shared, shared, false, {{100, 100}, {200, 150}}, "图"}};
  h.with([&](scene::Board& b, auto& cx) {
    b.apply_shared(items, true, {}, cx);
    b.model.doc.objects.push_back(image_object(local, {{400, 100}, {200, 150}}));
  });
  h.redraw();
  // Three samples: the bare ground, a point in the lower right of the shared picture, and the same
  // spot in the local one 300 units further right. Only the shared picture without pixels gets the
  // loading colour.
  EXPECT_EQ(h.rgb_at({50, 50}), 0x24282Du);
  EXPECT_EQ(h.rgb_at({280, 230}), 0x34413Au);  // shared picture still loading
  EXPECT_EQ(h.rgb_at({580, 230}), 0x24282Du);  // a local one shows its dark frame only
  // An object whose rectangle only touches the right edge is visible (and
  // clipped away): painting does not skip it, and nothing leaks.
  const Uuid edge = fixed_id(3);
  // The object begins at x 800, exactly where the board ends, so the last column at x 799 has to
  // keep the ground colour.
  h.with([&](scene::Board& b, auto&) { b.model.doc.objects.push_back(image_object(edge, {{800, 0}, {50, 50}})); });
  h.redraw();
  EXPECT_EQ(h.rgb_at({799, 10}), 0x24282Du);
}

TEST(BoardPaint, RemotePensShowTheirLabels) {
  BoardHarness h;
  h.with([](scene::Board& b, auto& cx) {
    quro_core::scene::pen_preview::RemotePen pen;
    pen.who = "老师";
    pen.at = {100, 100};
    // White is the case of interest: the icon gets a fixed blue in its place. The sample is 12
    // pixels into an icon whose corner lies 4 left of and 20 above the pen, at (108, 92).
    pen.color = 0xFFFFFF;
    b.set_remote_pens({pen}, cx);
  });
  h.redraw();
  // The pen icon of a white pen is drawn in the sleeve blue.
  EXPECT_EQ(h.rgb_at({100 - 4 + 12, 100 - 20 + 12}), 0x4D7396u);
}

TEST(BoardPaint, AnArrowsLabelStandsAboveItsTipClearOfWhatItPointsAt) {
  BoardHarness h;
  h.with([](scene::Board& b, auto& cx) {
    b.model.set_view({0, 0}, 1);
    quro_core::scene::pen_preview::RemotePen pen;
    pen.who = "老师";
    pen.at = {200, 200};
    pen.arrow = true;
    b.set_remote_pens({pen}, cx);
  });
  h.redraw();
  // Taken far from the pointer, to compare both the area that must stay free and the area that
  // must hold the label.
  const std::uint32_t ground = h.rgb_at({600, 500});
  // A text box begun at the tip runs right and down from it: its first line
  // stays the board's own.
  for (float x = 220; x < 244; x += 4) {
    // Covers x 220 to 243 and y 212 to 227, right of and below the tip at (200, 200). The label is
    // then looked for at y 190, above the tip.
    for (float y = 212; y < 228; y += 3) EXPECT_EQ(h.rgb_at({x, y}), ground) << x << "," << y;
  }
  bool label = false;
  for (float x = 220; x < 236; x += 2) label = label || h.rgb_at({x, 190}) != ground;
  EXPECT_TRUE(label) << "the label above the tip";
}

// A peer's pointer, live ink and strokes change only the board where they
// were and where they are: the frame after each paints those areas alone,
// over the last frame, and comes out pixel for pixel as a whole frame does
// (a long label, a wide highlighter, a zoomed board); live ink, which only
// the board's canvas paints, does so without building the view again. A
// change of the view at the same time draws everything.
TEST(BoardPaint, APeersPointerInkAndStrokesRedrawOnlyTheirAreasAsAWholeFrameDoes) {
  using quro_core::scene::pen_preview::RemotePen;
  const auto pen = [](float x, float y, bool arrow, bool eraser) {
    RemotePen made;
    made.who = "王老师的助教 Abc";
    made.at = {x, y};
    made.color = arrow ? 0 : 0x802F6FB3;
    made.arrow = arrow;
    made.eraser = eraser;
    return made;
  };
  const auto live = [](std::size_t points, float width) {
    scene::RemoteInk ink;
    ink.preview.stroke = fixed_id(40);
    ink.preview.color = 0x2F6FB3;
    ink.preview.width = width;
    for (std::size_t i = 0; i < points; ++i) {
      // A wave with points 9 units apart. More points extend the same curve to the right and leave
      // the earlier points where they are, as growing ink does.
      ink.preview.points.push_back({200 + 9 * static_cast<float>(i), 300 + 25 * std::sin(0.7f * static_cast<float>(i))});
    }
    ink.frame = {{0, 0}, {1, 1}};
    return ink;
  };
  const auto stroke = [](std::uint8_t n, float width) {
    // Strokes with neighbouring numbers are 40 units apart and 90 wide, so they overlap. Removing
    // one must bring back the parts of the others beneath it. The fractional positions put their
    // edges between pixels.
    return ink_object(fixed_id(n), {{0, 0}, {30, 40}, {60, 5}, {90, 35}}, {{120.5f + 40 * n, 90.25f + 15 * n}, {90, 40}},
                      0xD36D61, width);
  };
  // Hands over the full set of shared strokes each time, so one that is left out is removed. The
  // ids are collected first because the objects are then moved away.
  const auto project = [](scene::Board& b, std::vector<model::BoardObject> objects, toolkit::Context<scene::Board>& cx) {
    scene::IdSet ids;
    for (const auto& object : objects) ids.insert(object.id);
    b.project_ink(std::move(objects), std::move(ids), cx);
  };
  // `before` sets up the frame the change is drawn over and `change` is the only thing measured.
  // Areas must cover both the old place and the new one, or remains of the old would stay on the
  // screen.
  struct Case {
    const char* what;
    std::function<void(scene::Board&, toolkit::Context<scene::Board>&)> before;
    std::function<void(scene::Board&, toolkit::Context<scene::Board>&)> change;
    bool pixels_only = false;  // painted by a frame for pictures alone
  };
  const std::vector<Case> cases = {
      {"a pen moved", [&](auto& b, auto& cx) { b.set_remote_pens({pen(100, 100, false, false)}, cx); },
       [&](auto& b, auto& cx) { b.set_remote_pens({pen(340, 260, false, false)}, cx); }},
      {"an arrow and an eraser came and went",
       [&](auto& b, auto& cx) { b.set_remote_pens({pen(500, 120, true, false)}, cx); },
       [&](auto& b, auto& cx) { b.set_remote_pens({pen(150, 400, false, true)}, cx); }},
      {"live ink grew", [&](auto& b, auto& cx) { b.set_remote_inks({live(6, 3)}, cx); },
       [&](auto& b, auto& cx) { b.set_remote_inks({live(30, 3)}, cx); }, true},
      {"wide live ink ended", [&](auto& b, auto& cx) { b.set_remote_inks({live(20, 24)}, cx); },
       [&](auto& b, auto& cx) { b.set_remote_inks({}, cx); }, true},
      {"a stroke arrived over others", [&](auto& b, auto& cx) { project(b, {stroke(1, 4), stroke(2, 12)}, cx); },
       [&](auto& b, auto& cx) { project(b, {stroke(1, 4), stroke(2, 12), stroke(3, 30)}, cx); }},
      {"a stroke went", [&](auto& b, auto& cx) { project(b, {stroke(1, 4), stroke(2, 12), stroke(3, 8)}, cx); },
       [&](auto& b, auto& cx) { project(b, {stroke(1, 4), stroke(3, 8)}, cx); }},
  };
  // The second zoom makes widths and positions fall on fractions of pixels, where a damaged area
  // rounded too tightly would miss the soft edge of a line.
  for (const float zoom : {1.0f, 1.75f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at zoom " + std::to_string(zoom));
      BoardHarness h;
      h.with([&](scene::Board& b, auto& cx) {
        b.model.set_view({-13.5f, 7.25f}, zoom);
        // A large object beneath the pens and strokes, so the partial frame has to repaint more
        // than plain ground.
        b.model.doc.objects.push_back(image_object(fixed_id(90), {{60, 60}, {500, 380}}));
        c.before(b, cx);
      });
      // Until the sharp ink tiles are in place, further frames may still come on their own. They
      // would be mistaken for the frame the change draws.
      h.settle();
      const std::uint64_t frames = h.win().frame_count();
      const std::uint64_t built = h.win().built_frame_count();
      h.with([&](scene::Board& b, auto& cx) { c.change(b, cx); });
      h.app->run_until_idle();
      ASSERT_GT(h.win().frame_count(), frames) << "the change drew a frame";
      // The damage list is present only for a partial frame; a whole frame leaves it empty. This
      // check keeps the pixel comparison from passing merely because everything was redrawn.
      ASSERT_TRUE(h.win().last_damage().has_value()) << "a frame of the board's areas alone";
      if (c.pixels_only) {
        EXPECT_EQ(h.win().built_frame_count(), built) << "the view is not built again";
      }
      // Has to be taken before `shot`, which draws a whole frame over this one. The two pictures
      // then show the same board state, drawn in the two ways.
      auto partial = h.driver().screenshot();
      ASSERT_TRUE(partial.has_value());
      const toolkit::Raster whole = h.shot();
      int differing = 0;
      for (int y = 0; y < whole.height; ++y) {
        for (int x = 0; x < whole.width; ++x) differing += partial->pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
      }
      EXPECT_EQ(differing, 0);
    }
  }
  // The view moving beside a peer's pointer: a whole frame.
  BoardHarness h;
  h.with([&](scene::Board& b, auto& cx) { b.set_remote_pens({pen(100, 100, false, false)}, cx); });
  h.settle();
  h.with([&](scene::Board& b, auto& cx) {
    b.model.set_view({40, 30}, 1.5f);
    // The pen alone would damage two small areas, but the view set just before it moves every
    // pixel of the board.
    b.set_remote_pens({pen(200, 100, false, false)}, cx);
  });
  h.app->run_until_idle();
  EXPECT_FALSE(h.win().last_damage().has_value());
}

TEST(BoardPaint, TheOwnStrokeUnderWayRedrawsOnlyItsAreasAsAWholeFrameDoes) {
  struct Case {
    const char* what;
    float zoom;
    std::uint32_t color;  // 0x1000000 and up: the highlighter
    float width;
    std::vector<toolkit::Point> path;  // the press, then the motions
  };
  // The paths include a turn back across a wide line, where new ink overlaps old, and a point at
  // (795, 595), where a 12 wide stroke reaches past the 800×600 window.
  const std::vector<Case> cases = {
      {"a pen stroke over a picture", 1.0f, 0xD36D61, 3, {{150, 200}, {190, 230}, {260, 215}, {330, 300}, {300, 380}}},
      {"a wide stroke doubling back, zoomed", 1.75f, 0x2F6FB3, 24, {{400, 300}, {470, 260}, {420, 330}, {380, 250}}},
      {"the highlighter to the board's edge", 1.0f, 0x1FFE066, 12, {{600, 500}, {700, 560}, {795, 595}, {640, 420}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardHarness h;
    h.with([&](scene::Board& b, auto&) {
      b.model.set_view({-13.5f, 7.25f}, c.zoom);
      b.model.doc.objects.push_back(image_object(fixed_id(90), {{60, 60}, {500, 380}}));
      b.model.set_tool(Tool::Pen);
      b.model.set_pen_color(c.color);
      b.model.set_pen_width(c.width);
    });
    h.settle();
    auto driver = h.driver();
    // Brings the pointer to the start before the press, so the pen's own cursor is already there
    // and its arrival is not part of the measured motions.
    ASSERT_TRUE(driver.move_pointer(c.path.front()).has_value());
    h.app->run_until_idle();
    ASSERT_TRUE(driver.mouse_down(c.path.front()).has_value());
    h.app->run_until_idle();
    // Each motion is compared by itself. `shot` leaves a whole frame behind at the end of every
    // round, so an error in one partial frame is not carried into the next.
    for (std::size_t i = 1; i < c.path.size(); ++i) {
      SCOPED_TRACE("motion " + std::to_string(i));
      const std::uint64_t frames = h.win().frame_count();
      const std::uint64_t built = h.win().built_frame_count();
      ASSERT_TRUE(driver.move_pointer(c.path[i]).has_value());
      h.app->run_until_idle();
      ASSERT_GT(h.win().frame_count(), frames) << "the motion drew a frame";
      ASSERT_TRUE(h.win().last_damage().has_value()) << "a frame of the stroke's areas alone";
      // A motion only paints the canvas anew. Building the view for each one would give the same
      // pixels, so the count is the only thing that shows the difference.
      EXPECT_EQ(h.win().built_frame_count(), built) << "the view is not built again";
      auto partial = h.driver().screenshot();
      ASSERT_TRUE(partial.has_value());
      const toolkit::Raster whole = h.shot();
      int differing = 0;
      for (int y = 0; y < whole.height; ++y) {
        for (int x = 0; x < whole.width; ++x) differing += partial->pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
      }
      EXPECT_EQ(differing, 0);
    }
    ASSERT_TRUE(driver.mouse_up(c.path.back()).has_value());
    h.app->run_until_idle();
    EXPECT_TRUE(std::holds_alternative<model::gesture::Idle>(h.state().model.gesture()));
    // On release the stroke turns from a gesture into an object of the document, which makes two
    // objects with the picture.
    EXPECT_FALSE(h.win().last_damage().has_value()) << "the finished stroke draws a whole frame";
    EXPECT_EQ(h.state().model.doc.objects.size(), 2u);
  }
}

TEST(BoardView, ThePointerTheOthersSeeIsOnlyOneOverTheBoardNotOverAPanelOnIt) {
  // The cover lies over x 500 to 800 while the board keeps the full width beneath it. The pointer
  // at x 650 is thus inside the board's bounds and still not over the board.
  BoardHarness h({800, 600}, 0, 300);
  h.with([](scene::Board& b, auto&) { b.model.set_view({0, 0}, 1); });
  h.redraw();
  auto driver = h.driver();
  ASSERT_TRUE(driver.move_pointer({200, 200}).has_value());
  h.app->run_until_idle();
  ASSERT_TRUE(h.state().pointer.has_value());
  EXPECT_FLOAT_EQ(h.state().pointer->x, 200);
  // Onto the panel lying over the board's right part (the chat): the board
  // draws again by itself and no longer shows a pointer.
  ASSERT_TRUE(driver.move_pointer({650, 300}).has_value());
  h.app->run_until_idle();
  // No redraw is asked for after the motion, only idling, so the board itself has to notice that
  // the pointer was covered and drop it.
  EXPECT_FALSE(h.state().pointer.has_value());
  // Back on the board, it is shown again.
  ASSERT_TRUE(driver.move_pointer({300, 250}).has_value());
  h.app->run_until_idle();
  ASSERT_TRUE(h.state().pointer.has_value());
  EXPECT_FLOAT_EQ(h.state().pointer->x, 300);
}

}  // namespace
}  // namespace board_view_tests

// --- a real window -----------------------------------------------------------------

// The board in a GTK window: an Xvfb of its own, the probe
// (board_window_probe.cpp) and the colours it read back from the display.
namespace board_window {
namespace {

// Each channel within `slack` of the expected colour.
::testing::AssertionResult near_colour(const std::string& got, std::uint32_t expected, int slack) {
  // A name the probe did not report arrives here as an empty string and fails as a missing sample,
  // before any attempt to read it as a number.
  if (got.size() != 6) return ::testing::AssertionFailure() << "no sample (" << got << ")";
  const auto value = static_cast<std::uint32_t>(std::stoul(got, nullptr, 16));
  // Channels are compared one at a time, so a large error in one cannot be evened out by the
  // others. With slack 2, an expected 0x20 accepts 0x1E to 0x22.
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((value >> shift) & 0xFF);
    const int b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > slack) return ::testing::AssertionFailure() << got << " is not near " << std::hex << expected;
  }
  return ::testing::AssertionSuccess();
}

// The probe's lines: "BOARD_PIXEL <name> <rrggbb>" samples, and counts
// "<MARKER> <n>".
struct ProbeReport {
  std::map<std::string, std::string> pixels;
  std::map<std::string, long> counts;
  long count(const std::string& marker) const {
    const auto found = counts.find(marker);
    // A marker that was not printed counts as -1, which differs from a reported 0 and still fails
    // the comparisons made below.
    return found == counts.end() ? -1 : found->second;
  }
};

ProbeReport read_report(const std::string& output) {
  ProbeReport report;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string marker, name, value;
    words >> marker;
    long number = 0;
    // A pixel line with a part missing leaves the stream failed, so the number read after it fails
    // too and the line is dropped. Lines of other output are passed over in the same way, and for
    // a repeated name or marker the last line wins.
    if (marker == "BOARD_PIXEL" && (words >> name >> value)) {
      report.pixels[name] = value;
    } else if (words >> number) {
      report.counts[marker] = number;
    }
  }
  return report;
}

TEST(BoardWindow, InkAndTextReachTheScreenUnderItsOwnXvfb) {
  const child_process::ProbeRun run = child_process::run_under_xvfb(
      {.screen = "1024x768x24", .home_prefix = "board-window-home", .command = {DESKTOP_BOARD_WINDOW_PROBE}});
  // The checks go from outside inwards: the display and process could be set up, the probe ended
  // with status 0, and it got as far as its closing marker. Samples from a run that stopped early
  // would be misleading.
  ASSERT_EQ(run.problem, "");
  const std::string& output = run.output;
  ASSERT_EQ(run.status, 0) << output;
  ASSERT_NE(output.find("BOARD_WINDOW_DONE"), std::string::npos) << output;

  const ProbeReport report = read_report(output);
  // A copy that can be changed, because `[]` on a map adds an empty entry for a name it lacks, and
  // near_colour then reports the missing sample.
  std::map<std::string, std::string> pixels = report.pixels;
  const long text_pixels = report.count("BOARD_TEXT_PIXELS");
  EXPECT_TRUE(near_colour(pixels["red"], 0xD02020, 2));
  EXPECT_TRUE(near_colour(pixels["green"], 0x20B040, 2));
  EXPECT_TRUE(near_colour(pixels["blue"], 0x2040D0, 2));
  EXPECT_TRUE(near_colour(pixels["white"], 0xF0F0F0, 2));
  // Half yellow over the board colour 0x24282D.
  EXPECT_TRUE(near_colour(pixels["highlighter"], 0x8A7C26, 4));
  EXPECT_TRUE(near_colour(pixels["ground"], 0x24282D, 1));
  EXPECT_TRUE(near_colour(pixels["between"], 0x24282D, 1));
  // Smoothed edges make the exact number of text pixels depend on the font rendering, so only a
  // lower bound is set. A missing count, read as -1, fails as well.
  EXPECT_GT(text_pixels, 40) << "the text box shows (almost) nothing of its colour";
}

// The eraser as a user drives it: GTK's own pointer and key events, sent by
// xdotool, slowly across one stroke and in one jump across the other. Each
// stroke must be cut where the eraser crossed it and kept beside the cut.
TEST(BoardWindow, EraserCutsStrokesThroughRealPointerEvents) {
  const child_process::ProbeRun run = child_process::run_under_xvfb(
      {.screen = "1024x768x24", .home_prefix = "board-eraser-home", .command = {DESKTOP_BOARD_WINDOW_PROBE, "--eraser"}});
  ASSERT_EQ(run.problem, "");
  const std::string& output = run.output;
  ASSERT_EQ(run.status, 0) << output;
  ASSERT_NE(output.find("BOARD_ERASER_DONE"), std::string::npos) << output;

  // The same report format as in the drawing test. Each stroke gives one sample on the eraser's
  // path and one beside it.
  const ProbeReport report = read_report(output);
  std::map<std::string, std::string> pixels = report.pixels;
  EXPECT_TRUE(near_colour(pixels["slow-cut"], 0x24282D, 1)) << "the slow drag erased nothing";
  // In the fast drag the pointer jumps over the stroke without an event on it, so this holds only
  // if the whole way between two pointer positions is erased and not just the positions
  // themselves.
  EXPECT_TRUE(near_colour(pixels["fast-cut"], 0x24282D, 1)) << "the fast drag erased nothing";
  EXPECT_TRUE(near_colour(pixels["slow-kept"], 0xD02020, 2)) << "the slow drag erased more than it crossed";
  EXPECT_TRUE(near_colour(pixels["fast-kept"], 0x20B040, 2)) << "the fast drag erased more than it crossed";
  // Each stroke cut in two.
  EXPECT_EQ(report.count("BOARD_INKS"), 4) << output;
}

}  // namespace
}  // namespace board_window
