// The text input's elements and view through the toolkit's headless driver,
// measured with the test fonts: the single-line field (masking, runs,
// caret, pointer), the multiline box (heights, wrapping, Up, Down, Enter),
// and how keys and pointer events reach an input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_fixture.h"
#include "text_input/multiline/multi_element.h"
#include "text_input/text_element.h"
#include "text_input/text_input_view.h"

namespace input_tests {
namespace {

using toolkit::Point;
using workspace::input::ByteRange;

// Compares red, green and blue and leaves alpha out. The tolerance is a fraction of full
// intensity: the default 0.06 lets a channel differ by about 15 of 255 steps, and tests pass a
// wider or a narrower one where blending or a close pair of colours needs it.
bool looks_like(toolkit::Rgba got, std::uint32_t want, float tolerance = 0.06f) {
  const toolkit::Rgba w = toolkit::rgb(want);
  auto near = [&](float a, float b) { return a > b - tolerance && a < b + tolerance; };
  return near(got.r, w.r) && near(got.g, w.g) && near(got.b, w.b);
}

// A window with one single-line field 300 px wide at (20, 20).
struct FieldWindow {
  // The draw callback captures this and reads input on each draw, so the object has to stay where
  // it was built for as long as its window can draw. input is declared before handle and is
  // therefore set before the window opens.
  FieldWindow(InputApp& app, toolkit::Entity<TextInput> field) : input(std::move(field)) {
    handle = open_host(*app, {500, 120}, [this](toolkit::Window&, toolkit::Context<HostView>&) {
      return toolkit::div().size_full().padding(toolkit::px(20)).child(toolkit::div().width(toolkit::px(300)).child(input));
    });
  }
  toolkit::Entity<TextInput> input;
  toolkit::WindowHandle<HostView> handle;
};

// "ab€" is three characters in five bytes, because the euro sign takes three. The test needs that
// gap to tell positions in the shown stars from byte offsets in the content.
TEST(TextField, MasksPasswordsAndPutsTheCaretAfterTheLastStar) {
  InputApp app;
  auto password = app.make(Mode::Masked, "ab€");
  FieldWindow window(app, password);
  toolkit::Driver driver(*app, window.handle);
  ASSERT_TRUE(driver.click(workspace::input::kFieldId).has_value());
  app.edit(password, [](TextInput& t, TextInput::Context& cx) { t.end(cx); });
  app->run_until_idle();
  ASSERT_TRUE(app.read(password).last_layout);
  EXPECT_EQ(app.read(password).last_layout->text(), "***");

  // The range counts characters, not bytes, so {3, 3} is the end of the text both behind stars and
  // revealed, although the content ends at byte 5.
  auto caret_x = [&] {
    auto handler = driver.text_input();
    EXPECT_TRUE(handler.has_value());
    return (*handler)->bounds_for_range({3, 3})->left();
  };
  const toolkit::Bounds bounds = *app.read(password).last_bounds;
  // Measured apart from the field with its font size 14 and line height 26, so the caret is
  // checked against a width the field did not supply.
  const float stars = app->text_system().layout("***", {}, toolkit::TextLayoutOptions{14, 26, {}, {}}).size().width;
  EXPECT_NEAR(caret_x(), bounds.left() + stars, 0.01);
  // The caret is drawn there, in the accent colour, below the stars.
  auto shot = driver.screenshot();
  ASSERT_TRUE(shot.has_value());
  // The caret can start between two pixels. The column is cut down to a whole pixel, and the check
  // below accepts that one or its right neighbour, with a wide tolerance for a partly covered
  // pixel.
  const int column = static_cast<int>(bounds.left() + stars);
  const int row = static_cast<int>(bounds.bottom() - 3);
  EXPECT_TRUE(looks_like(shot->pixel(column, row), 0x4D7396, 0.3f) || looks_like(shot->pixel(column + 1, row), 0x4D7396, 0.3f));

  // The pointer counts stars and lands on the bytes behind them.
  const float two_stars = app.read(password).last_layout->x_for_index(2);
  // Two stars stand for "ab", so the answer is byte 2. A point past the third star gives byte 5
  // here but character 3 from character_index_for_point: one function answers in bytes, the other
  // in characters.
  EXPECT_EQ(app.read(password).index_for_mouse_position({bounds.left() + two_stars + 0.3f, bounds.top() + 5}), 2u);
  EXPECT_EQ(app.read(password).index_for_mouse_position({bounds.left() + stars + 20, bounds.top() + 5}), 5u);
  EXPECT_EQ(app.read(password).character_index_for_point({bounds.left() + stars + 20, bounds.top() + 5}), 3u);

  app.edit(password, [](TextInput& t, TextInput::Context& cx) { t.toggle_revealed(cx); });
  app->run_until_idle();
  EXPECT_EQ(app.read(password).last_layout->text(), "ab€");
  const float plain = app->text_system().layout("ab€", {}, toolkit::TextLayoutOptions{14, 26, {}, {}}).size().width;
  EXPECT_NEAR(caret_x(), bounds.left() + plain, 0.01);
  // Guards the check before it: if the stars and the plain text were equally wide, a caret still
  // measured on the stars would pass.
  EXPECT_GT(std::abs(plain - stars), 1.0f);
}

// A six-byte text is split at the marked range into up to three runs: before, marked and after.
// Only the marked one is underlined, and a part without length is dropped, so {0, 2} gives two
// runs and {0, 6} one.
TEST(TextField, RunFilterKeepsOnlyNonEmptyRuns) {
  const toolkit::TextRun base{0, {}, toolkit::black(), std::nullopt, false, false};
  struct Case {
    const char* name;
    std::optional<ByteRange> marked;
    std::vector<std::pair<std::size_t, bool>> runs;  // length, underlined
  };
  // In the last case the empty range {3, 3} yields no underlined run, yet the text is still cut
  // there: two plain runs of 3 come out, not one of 6.
  const std::vector<Case> cases{
      {"no composition", std::nullopt, {{6, false}}},
      {"at the start", ByteRange{0, 2}, {{2, true}, {4, false}}},
      {"at the end", ByteRange{4, 6}, {{4, false}, {2, true}}},
      {"in the middle", ByteRange{2, 4}, {{2, false}, {2, true}, {2, false}}},
      {"the whole text", ByteRange{0, 6}, {{6, true}}},
      {"empty, inside", ByteRange{3, 3}, {{3, false}, {3, false}}},
  };
  for (const auto& c : cases) {
    const auto runs = workspace::input::composition_runs(6, base, c.marked);
    std::vector<std::pair<std::size_t, bool>> got;
    // Only length and underline are compared; font and colour come from the base run and are not
    // checked here.
    for (const auto& run : runs) got.emplace_back(run.length, run.underline);
    EXPECT_EQ(got, c.runs) << c.name;
  }
}

TEST(TextField, PointerPositionsMapToOffsets) {
  InputApp app;
  auto field = app.make(Mode::SingleLine, "hello world");
  // Without a painted layout there is nothing to measure against, and the field answers 0 for
  // whatever point it is given.
  EXPECT_EQ(app.read(field).index_for_mouse_position({30, 30}), 0u) << "before the first paint";
  FieldWindow window(app, field);
  const toolkit::Bounds b = *app.read(field).last_bounds;
  const TextInput& t = app.read(field);
  const float x5 = b.left() + t.last_layout->x_for_index(5);
  // Above and below the field x no longer matters: x5 would be offset 5, but a point above gives
  // the start, 0, and a point below the end, 11.
  EXPECT_EQ(t.index_for_mouse_position({x5, b.top() - 1}), 0u) << "above";
  EXPECT_EQ(t.index_for_mouse_position({x5, b.bottom() + 1}), 11u) << "below";
  EXPECT_EQ(t.index_for_mouse_position({x5 + 0.4f, b.top() + 5}), 5u);
  // Unlike index_for_mouse_position, which settles on some offset, this function answers nothing
  // for a point outside the field. The left and top edges themselves still count as inside.
  EXPECT_EQ(t.character_index_for_point({b.left() - 1, b.top() + 5}), std::nullopt) << "just outside";
  EXPECT_EQ(t.character_index_for_point({b.left(), b.top()}), 0u) << "at the very edge";
}

TEST(TextField, ClicksFocusPlaceExtendAndDragsEndOutside) {
  InputApp app;
  auto field = app.make(Mode::SingleLine, "hello world");
  FieldWindow window(app, field);
  toolkit::Driver driver(*app, window.handle);
  const toolkit::Bounds b = *app.read(field).last_bounds;
  // Returns a point 0.3 px to the right of the boundary before character i, so that rounding
  // cannot tip the click to the previous character. Layout and bounds are read anew on each call.
  auto x = [&](std::size_t i) { return b.left() + app.read(field).last_layout->x_for_index(i) + 0.3f; };
  const float y = b.top() + 10;
  // The range is stored with its smaller end first; the flag is true when the caret sits at that
  // smaller end.
  auto selection = [&] { return std::pair{app.read(field).selected_range, app.read(field).selection_reversed}; };

  ASSERT_TRUE(driver.click_at({x(5), y}).has_value());
  app->run_until_idle();
  EXPECT_TRUE(app->window(window.handle.id())->is_focused(app.read(field).focus_handle));
  EXPECT_EQ(selection(), std::pair(ByteRange{5, 5}, false));

  toolkit::Modifiers shift;
  shift.shift = true;
  // Injected as raw events because they have to carry the shift modifier. The caret was at 5 and
  // the click is at 2, so 5 stays as the fixed end and the range becomes {2, 5}, reversed.
  ASSERT_TRUE(driver.inject(toolkit::MouseDownEvent{toolkit::MouseButton::Left, {x(2), y}, shift, 1}).has_value());
  ASSERT_TRUE(driver.inject(toolkit::MouseUpEvent{toolkit::MouseButton::Left, {x(2), y}, shift, 1}).has_value());
  app->run_until_idle();
  EXPECT_EQ(selection(), std::pair(ByteRange{2, 5}, true)) << "shift-click extends, caret at the click";

  // A double click selects nothing more than a single one.
  ASSERT_TRUE(driver.mouse_down({x(7), y}, toolkit::MouseButton::Left, 2).has_value());
  ASSERT_TRUE(driver.mouse_up({x(7), y}, toolkit::MouseButton::Left, 2).has_value());
  app->run_until_idle();
  EXPECT_EQ(selection(), std::pair(ByteRange{7, 7}, false));

  // Press at 1, drag to 3, out of the field and release there.
  ASSERT_TRUE(driver.mouse_down({x(1), y}).has_value());
  ASSERT_TRUE(driver.move_pointer({x(3), y}).has_value());
  // The field ends at x = 320, 20 px of padding plus 300 px of width, so 460 lies outside it. The
  // move out does not stretch the selection: it stays at {1, 3}, where the last move inside left
  // it.
  ASSERT_TRUE(driver.move_pointer({460, y}).has_value());
  ASSERT_TRUE(driver.mouse_up({460, y}).has_value());
  app->run_until_idle();
  EXPECT_EQ(selection(), std::pair(ByteRange{1, 3}, false));
  EXPECT_FALSE(app.read(field).is_selecting) << "the release outside ended the drag";
  // A move with no button held. Were the drag still going, this would pull the selection towards
  // 0.
  ASSERT_TRUE(driver.move_pointer({x(0), y}).has_value());
  app->run_until_idle();
  EXPECT_EQ(selection(), std::pair(ByteRange{1, 3}, false));
}

TEST(TextField, FocusColoursTheBorderAndChangesNoSize) {
  InputApp app;
  auto field = app.make(Mode::SingleLine, "");
  FieldWindow window(app, field);
  toolkit::Driver driver(*app, window.handle);
  const auto before = driver.find(workspace::input::kFieldId);
  ASSERT_TRUE(before.has_value());
  EXPECT_NEAR(before->bounds.size.height, 40, 0.01) << "38 px inside a 1 px border";
  // The leftmost pixel column at half height lies on the 1 px border, away from the corners, so
  // the same pixel shows the border colour before and after the focus.
  const int x = static_cast<int>(before->bounds.left());
  const int y = static_cast<int>(before->bounds.center().y);
  EXPECT_TRUE(looks_like(driver.screenshot()->pixel(x, y), 0xDDE5EE));
  ASSERT_TRUE(driver.click(workspace::input::kFieldId).has_value());
  app->run_until_idle();
  const auto after = driver.find(workspace::input::kFieldId);
  // The border is there from the start and only changes its colour. One added on focus would push
  // the neighbouring elements aside.
  EXPECT_EQ(after->bounds, before->bounds);
  EXPECT_TRUE(looks_like(driver.screenshot()->pixel(x, y), 0x4D7396));

  // The sign-in form's large look: 45 px inside and no border until focused.
  auto large = app->new_entity<TextInput>([](TextInput::Context& cx) {
    TextInput input = TextInput::password("密码", cx);
    // Set while the entity is being built, so the first layout already uses the large size.
    input.large = true;
    return input;
  });
  FieldWindow large_window(app, large);
  toolkit::Driver large_driver(*app, large_window.handle);
  const auto box = large_driver.find(workspace::input::kFieldId);
  // 45 px plus 1 px above and below: the border keeps its room while unfocused and is painted
  // white, which the pixel check below confirms.
  EXPECT_NEAR(box->bounds.size.height, 47, 0.01);
  EXPECT_TRUE(looks_like(large_driver.screenshot()->pixel(static_cast<int>(box->bounds.left()), static_cast<int>(box->bounds.center().y)),
                         0xFFFFFF));
}

TEST(TextField, KeysTypeEditAndLeaveUndoToTheViewAround) {
  InputApp app;
  auto field = app.make(Mode::SingleLine);
  int undo_seen = 0;
  // The field sits inside a view that listens for UndoText. A single-line field leaves that action
  // alone, so it travels outwards and the counter shows that it arrived.
  auto handle = open_host(*app, {400, 100}, [&](toolkit::Window&, toolkit::Context<HostView>& cx) {
    return toolkit::div()
        .size_full()
        .on_action<workspace::input::UndoText>(
            cx.listener<workspace::input::UndoText>([&](HostView&, const auto&, toolkit::Window&, auto&) { ++undo_seen; }))
        .child(field);
  });
  toolkit::Driver driver(*app, handle);
  // With no input focused the bindings reach nothing.
  ASSERT_TRUE(driver.send_keystrokes("ctrl-z").has_value());
  EXPECT_EQ(undo_seen, 0);
  ASSERT_TRUE(driver.click(workspace::input::kFieldId).has_value());
  ASSERT_TRUE(driver.type_text("héllo 你好").has_value());
  // Traced: backspace drops 好, left goes before 你, shift-left selects the space and delete removes
  // it, leaving "héllo你". Select all and copy take that text; end drops the selection, so the
  // paste appends a second copy instead of replacing the first.
  ASSERT_TRUE(driver.send_keystrokes("backspace left shift-left delete home ctrl-a ctrl-c end ctrl-v").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(field).content.view(), "héllo你héllo你");
  // The text stays as it is after both keys, and the count of 1 below shows that ctrl-shift-z does
  // not reach the listener as a second UndoText.
  ASSERT_TRUE(driver.send_keystrokes("ctrl-z ctrl-shift-z").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(field).content.view(), "héllo你héllo你");
  EXPECT_EQ(undo_seen, 1) << "cmd-z went on to the enclosing view";
  // The window keeps a running count, so the test compares with the value just before the key.
  const int before = app->window(handle.id())->character_palette_requests();
  ASSERT_TRUE(driver.send_keystrokes("ctrl-space").has_value());
  EXPECT_EQ(app->window(handle.id())->character_palette_requests(), before + 1);
  // Enter is the form's: the field does not take it.
  ASSERT_TRUE(driver.send_keystrokes("enter").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(field).content.view(), "héllo你héllo你");
}

TEST(TextField, ARefusedPasteIsSaidUnderTheFieldUntilTheNextEdit) {
  InputApp app;
  auto field = app.make(Mode::SingleLine, "课程");
  FieldWindow window(app, field);
  toolkit::Driver driver(*app, window.handle);
  ASSERT_TRUE(driver.click(workspace::input::kFieldId).has_value());
  EXPECT_FALSE(driver.exists(toolkit::ElementId(workspace::input::kFieldNoticeId)));
  // Looks the field up again on each call, because the comparison needs the layout that includes
  // the notice, not the earlier one.
  const auto field_height = [&] { return driver.find(workspace::input::kFieldId)->bounds.size.height; };
  const float height = field_height();

  // 20 KB from the clipboard: nothing is inserted, and the field says why.
  app->write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string(20000, 'x')));
  ASSERT_TRUE(driver.send_keystrokes("end ctrl-v").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(field).content.view(), "课程");
  const auto notice = driver.find(workspace::input::kFieldNoticeId);
  ASSERT_TRUE(notice.has_value()) << notice.error();
  EXPECT_EQ(app.read(field).notice, std::string(workspace::input::kPasteTooLong));
  EXPECT_GE(notice->bounds.top(), driver.find(workspace::input::kFieldId)->bounds.bottom()) << "below the field";
  // The notice is a separate element below, so code that measures or clicks the field sees the
  // same box with and without it.
  EXPECT_EQ(field_height(), height) << "the field itself keeps its size";

  // The next accepted edit takes the line away.
  ASSERT_TRUE(driver.type_text("a").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(field).content.view(), "课程a");
  EXPECT_FALSE(driver.exists(toolkit::ElementId(workspace::input::kFieldNoticeId)));

  // A paste with a NUL arrives whole, without the NUL.
  app->write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string("b\0c", 3)));
  ASSERT_TRUE(driver.send_keystrokes("ctrl-v").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(field).content.view(), "课程abc");
}

// A board text box 400 px wide at the window's top-left corner.
struct BoxWindow {
  // The window is 1,800 px high so that the tallest box in these tests, 1,600 px, fits without
  // being squeezed. As in FieldWindow, the callback captures this, so the object must stay in
  // place; width is copied.
  BoxWindow(InputApp& app, toolkit::Entity<TextInput> box, float width = 400) : input(std::move(box)) {
    handle = open_host(*app, {500, 1800}, [this, width](toolkit::Window&, toolkit::Context<HostView>&) {
      return toolkit::div().size_full().child(toolkit::div().width(toolkit::px(width)).child(input));
    });
  }
  toolkit::Entity<TextInput> input;
  toolkit::WindowHandle<HostView> handle;
};

// A line is 1.4 times the font size high: 24 gives 33.6 px and 10 gives 14 px. The box is never
// lower than two lines nor higher than 1,600 px; 48 lines would need 48 * 33.6 = 1,612.8 px and
// are cut to that limit.
TEST(BoardText, HeightFollowsTheLines) {
  InputApp app;
  struct Case {
    const char* name;
    std::string text;
    float font_size;
    float height;
  };
  // An empty text and a single line both get the two-line minimum of 67.2 px. A break at the end
  // opens a line of its own, so "a" with two breaks counts as three.
  const std::vector<Case> cases{
      {"empty", "", 24, 2 * 33.6f},
      {"one line", "a", 24, 2 * 33.6f},
      {"a and two line breaks", "a\n\n", 24, 3 * 33.6f},
      {"48 lines", std::string(47, '\n'), 24, 1600},
      {"size 10", "a\nb\nc\nd", 10, 4 * 14.0f},
  };
  for (const auto& c : cases) {
    auto box = app.make(Mode::Multiline, c.text);
    // The size is changed before the window opens, so the computed height and the first layout
    // both start from it.
    app.edit(box, [&](TextInput& t, TextInput::Context&) { t.font_size = c.font_size; });
    // Asked before anything is painted, when the box has no rows yet and the height has to follow
    // from the text and the font size.
    EXPECT_NEAR(workspace::input::multiline::box_height(app.read(box)), c.height, 0.01) << c.name;
    BoxWindow window(app, box);
    toolkit::Driver driver(*app, window.handle);
    // The layout puts boxes on whole pixels.
    EXPECT_NEAR(driver.find(workspace::input::kBoardTextId)->bounds.size.height, c.height, 0.5) << c.name;
    EXPECT_NEAR(app.read(box).line_height, c.font_size * 1.4f, 0.001) << c.name;
  }
}

TEST(BoardText, WrapsAtTheBoxWidthButNeverUnderTwentyPixels) {
  InputApp app;
  const std::string text = "ab cd ef gh ij";
  for (float width : {10.0f, 20.0f, 120.0f}) {
    auto box = app.make(Mode::Multiline, text);
    BoxWindow window(app, box, width);
    const auto& rows = app.read(box).rows;
    // A row is one line of the text as split at its line breaks; soft wraps add visual lines
    // inside that row. This text has no break, so it stays one row at every width.
    ASSERT_EQ(rows.size(), 1u);
    // The same floor as in the box: at 10 px the text is wrapped as if it had 20, so the widths 10
    // and 20 must give equally many lines.
    toolkit::TextLayoutOptions options{24, 33.6f, std::max(width, 20.0f), {}};
    const auto expected = app->text_system().layout(text, {}, options);
    EXPECT_EQ(rows[0].visual_lines(), expected.lines().size()) << width;
    // Keeps the comparison meaningful: at all three widths the text really has to wrap.
    EXPECT_GT(rows[0].visual_lines(), 1u);
    // A soft wrap grows the box one frame later, through the notification.
    toolkit::Driver driver(*app, window.handle);
    EXPECT_NEAR(driver.find(workspace::input::kBoardTextId)->bounds.size.height,
                static_cast<float>(std::max<std::size_t>(rows[0].visual_lines(), 2)) * 33.6f, 0.5);
  }
}

TEST(BoardText, NotifiesWhenItsVisualLinesChangeAndOnlyThen) {
  InputApp app;
  auto box = app.make(Mode::Multiline, "aaaa aaaa aaaa aaaa");
  float width = 400;
  // width is captured by reference, so changing the variable and redrawing is enough to lay the
  // box out at a new width.
  auto handle = open_host(*app, {500, 400}, [&](toolkit::Window&, toolkit::Context<HostView>&) {
    return toolkit::div().size_full().child(toolkit::div().width(toolkit::px(width)).child(box));
  });
  // Marks only the host as changed, so a notification counted below was raised by the box itself
  // while it was laid out.
  auto redraw_host = [&] {
    (void)handle.update(*app, [](HostView&, toolkit::Window&, toolkit::Context<HostView>& cx) { cx.notify(); });
    app->run_until_idle();
  };
  int notified = 0;
  // Counts what the box announces. It must announce a changed line count, so that its height is
  // worked out again, but staying quiet on an unchanged one matters as much: each announcement can
  // cause another draw, and one per draw would never settle.
  auto subscription = app->observe(box, [&](const toolkit::Entity<TextInput>&, toolkit::App&) { ++notified; });
  redraw_host();
  EXPECT_EQ(notified, 0) << "the same lines again";
  width = 90;  // the text now wraps
  redraw_host();
  EXPECT_EQ(notified, 1);
  EXPECT_GT(workspace::input::multiline::visual_line_count(app.read(box).rows), 1u);
  // A second draw at the narrow width has the same number of lines and must add nothing.
  redraw_host();
  EXPECT_EQ(notified, 1);
}

// Up and Down keep the column and stop at the end of a shorter line: from 5 in the first row, Down
// wants column 5 of "ab", which ends at 7 + 2 = 9. From 9, column 2, the next row gives 10 + 2 =
// 12.
TEST(BoardText, UpDownAndEnter) {
  InputApp app;
  const std::string text = "abcdef\nab\nabcdef";  // rows start at 0, 7 and 10
  auto box = app.make(Mode::Multiline, text);
  BoxWindow window(app, box);
  toolkit::Driver driver(*app, window.handle);
  ASSERT_TRUE(driver.click(workspace::input::kBoardTextId).has_value());
  struct Case {
    const char* name;
    std::size_t caret;
    const char* keys;
    ByteRange selection;
    bool reversed;
  };
  // The two edges differ: Down on the last line runs to the end of the text, 16, while Up on the
  // first line leaves the caret at 3.
  const std::vector<Case> cases{
      {"down onto a shorter line", 5, "down", {9, 9}, false},
      {"down from the end of the short line", 9, "down", {12, 12}, false},
      {"down on the last line", 12, "down", {16, 16}, false},
      {"up on the first line", 3, "up", {3, 3}, false},
      {"up from the last line", 15, "up", {9, 9}, false},
      {"shift-down extends", 2, "shift-down", {2, 9}, false},
      {"shift-up extends backwards", 12, "shift-up", {9, 12}, true},
  };
  for (const auto& c : cases) {
    // All cases share one box, so each starts by placing the caret, which also drops the selection
    // left by the one before.
    app.edit(box, [&](TextInput& t, TextInput::Context& cx) { t.move_to(c.caret, cx); });
    ASSERT_TRUE(driver.send_keystrokes(c.keys).has_value());
    app->run_until_idle();
    EXPECT_EQ(app.read(box).selected_range, c.selection) << c.name;
    EXPECT_EQ(app.read(box).selection_reversed, c.reversed) << c.name;
  }

  // Enter breaks the line, ctrl-z takes it back; at 4,096 characters Enter
  // does nothing.
  app.edit(box, [&](TextInput& t, TextInput::Context& cx) { t.move_to(2, cx); });
  ASSERT_TRUE(driver.send_keystrokes("enter").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(box).content.view(), "ab\ncdef\nab\nabcdef");
  ASSERT_TRUE(driver.send_keystrokes("ctrl-z").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(box).content.view(), text);
  // Fills the box exactly to its limit, so a single line break would already be one character too
  // many.
  app.edit(box, [&](TextInput& t, TextInput::Context& cx) { t.set(std::string(4096, 'a'), cx); });
  ASSERT_TRUE(driver.send_keystrokes("enter").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(box).content.size(), 4096u);

  // While composing, Up, Down and Enter are the input method's.
  app.edit(box, [&](TextInput& t, TextInput::Context& cx) {
    t.set(std::string("ab"), cx);
    // Adds "n" as text still being composed. Neither key may then touch the content or the caret,
    // so "abn" with the caret at 3 has to come out unchanged.
    t.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt, cx);
  });
  ASSERT_TRUE(driver.send_keystrokes("enter up").has_value());
  app->run_until_idle();
  EXPECT_EQ(app.read(box).content.view(), "abn");
  EXPECT_EQ(app.read(box).selected_range, (ByteRange{3, 3}));
}

TEST(BoardText, SelectionIsPaintedPerCharacterAndToTheEdgeAcrossASoftWrap) {
  InputApp app;
  // The selection fill 0x528AB8 at alpha 0x40 over the white window.
  const std::uint32_t selected = 0xD4E2ED;
  struct Case {
    const char* name;
    std::string text;
    float width;
    Point probe;
    bool highlighted;
  };
  // Rows are 33.6 px high, so y = 2 probes the first and y = 40 the second, which is empty in
  // "ab\n\ncd". Only a soft wrap carries the fill on to the box's edge: 87 of 90 px is filled,
  // while 300 of 400 px after a real line break is not.
  const std::vector<Case> cases{
      {"a selected character", "ab\n\ncd", 400, {2, 2}, true},
      {"past the end of a line", "ab\n\ncd", 400, {300, 2}, false},
      {"an empty line inside the selection", "ab\n\ncd", 400, {5, 40}, false},
      {"the last character before a soft wrap runs to the edge", "aaaa aaaa aaaa", 90, {87, 2}, true},
  };
  for (const auto& c : cases) {
    auto box = app.make(Mode::Multiline, c.text);
    BoxWindow window(app, box, c.width);
    app.edit(box, [](TextInput& t, TextInput::Context& cx) { t.select_all(cx); });
    toolkit::Driver driver(*app, window.handle);
    auto shot = driver.screenshot();
    ASSERT_TRUE(shot.has_value());
    const auto pixel = shot->pixel(static_cast<int>(c.probe.x), static_cast<int>(c.probe.y));
    EXPECT_EQ(looks_like(pixel, selected, 0.03f), c.highlighted) << c.name;
    // A pixel that merely differs from the selection colour is not enough: it must be the white
    // background, so a fill in a wrong colour fails too.
    if (!c.highlighted) {
      EXPECT_TRUE(looks_like(pixel, 0xFFFFFF, 0.03f)) << c.name;
    }
  }
}

TEST(BoardText, CandidateWindowIsACaretBoxAtTheRangeStart) {
  InputApp app;
  auto box = app.make(Mode::Multiline, "ab\ncd");
  BoxWindow window(app, box);
  const TextInput& t = app.read(box);
  // Offset 3 is the "c" that opens the second row. The answer is 2 px wide, not as wide as "cd":
  // only the start of the range decides where the box stands.
  const auto bounds = t.bounds_for_range({3, 5}, {});
  ASSERT_TRUE(bounds.has_value());
  EXPECT_EQ(bounds->size.width, 2);
  EXPECT_NEAR(bounds->size.height, 33.6, 0.001);
  EXPECT_NEAR(bounds->top(), t.rows[1].origin.y, 0.001);
  EXPECT_NEAR(bounds->left(), t.rows[1].origin.x, 0.001);
  auto unpainted = app.make(Mode::Multiline, "ab");
  // A box that was never painted has no rows to take a position from, so it answers nothing
  // instead of a made-up place.
  EXPECT_EQ(app.read(unpainted).bounds_for_range({0, 1}, {}), std::nullopt);
}

// A focused input inside a clipped box, beside a live part that changes on
// its own (a level meter): frames that paint only the meter must keep the
// input taking typed text.
TEST(TextField, TypedTextArrivesWhileOnlyALivePartIsRepainted) {
  InputApp app;
  auto field = app.make(Mode::SingleLine, "");
  // Handed to the live part as its value and also used to pick its colour, so each step gives the
  // meter something new to paint.
  std::uint64_t level = 0;
  auto window = open_host(*app, {500, 160}, [&](toolkit::Window&, toolkit::Context<HostView>&) {
    return toolkit::div()
        .size_full()
        .child(toolkit::div()
                   .live_part(toolkit::ElementId("meter"), level)
                   .width(toolkit::px(20))
                   .height(toolkit::px(10))
                   .background(toolkit::rgb(level % 2 == 0 ? 0x86B6DC : 0x41494B)))
        .child(toolkit::div().overflow_hidden().margin_top(toolkit::px(80)).width(toolkit::px(300)).child(field));
  });
  toolkit::Driver driver(*app, window);
  ASSERT_TRUE(driver.click(workspace::input::kFieldId).has_value());
  app->run_until_idle();
  std::string typed;
  for (const char letter : std::string("hello")) {
    // The meter moves between two keys, and only it is drawn again.
    ++level;
    // notify_live asks for the live part alone. An ordinary notify would draw the whole view,
    // field included, and the test would no longer cover the case it is for.
    ASSERT_TRUE(window.update(*app, [](HostView&, toolkit::Window&, toolkit::Context<HostView>& cx) { cx.notify_live(); }));
    app->run_until_idle();
    ASSERT_TRUE(driver.type_text(std::string(1, letter)).has_value()) << "after " << typed;
    app->run_until_idle();
    typed += letter;
    // Checked after every letter, so a failure names the first key that was lost after a meter
    // frame.
    EXPECT_EQ(app.read(field).content.view(), typed);
  }
}

}  // namespace
}  // namespace input_tests

