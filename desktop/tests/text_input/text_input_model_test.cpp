// The text input's model: caret moves, edits and their limits, the
// clipboard, undo, and the UTF-16 offsets of the platform text input. No
// window: the headless platform's clipboard stands in for the system's.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "kit/text.h"

namespace input_tests {
namespace {

using toolkit::Utf16Range;
using workspace::input::ByteRange;

// `times` counts copies of `piece`, not bytes. repeat("你", 5000) is 15,000 bytes, which matters
// below because one limit is in bytes and the other in characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

// How often an entity notifies while `f` runs.
template <class F>
int notifications(InputApp& app, const toolkit::Entity<TextInput>& input, F&& f) {
  // The observer writes to this local by reference, and `subscription` stays in scope until the
  // count is returned, so it spans the whole of `f`. What is counted is calls of the observer:
  // several calls on the input within one `edit` add one at most, so a test that wants separate
  // counts needs separate edits.
  int count = 0;
  auto subscription = app->observe(input, [&](const toolkit::Entity<TextInput>&, toolkit::App&) { ++count; });
  f();
  return count;
}

// Checks the table both ways: the total below equals the number of rows, and each row finds
// exactly one binding for its action. A binding added without a row here fails on the total.
TEST(TextInputActions, NamesAndKeysInTheTextInputContext) {
  InputApp app;  // binds the keys
  struct Case {
    std::string_view name;
    const char* keystroke;  // as Linux reads it: "cmd" is Control
  };
  // The names are the strings `build_action` looks up, so renaming an action means changing its
  // row too.
  const std::vector<Case> cases{
      {"text_input::UndoText", "ctrl-z"},     {"text_input::RedoText", "ctrl-shift-z"}, {"text_input::Backspace", "backspace"},
      {"text_input::Delete", "delete"},       {"text_input::Left", "left"},             {"text_input::Right", "right"},
      {"text_input::SelectLeft", "shift-left"}, {"text_input::SelectRight", "shift-right"}, {"text_input::SelectAll", "ctrl-a"},
      {"text_input::Paste", "ctrl-v"},        {"text_input::Copy", "ctrl-c"},           {"text_input::Cut", "ctrl-x"},
      {"text_input::Home", "home"},           {"text_input::End", "end"},
      {"text_input::ShowCharacterPalette", "ctrl-space"},
  };
  EXPECT_EQ(app->keymap().bindings().size(), cases.size());
  for (const auto& c : cases) {
    auto action = toolkit::build_action(c.name);
    ASSERT_TRUE(action.has_value()) << c.name;
    EXPECT_EQ((*action)->name(), c.name);
    const auto bound = app->keymap().bindings_for(**action);
    // Fatal on purpose: `bound[0]` is read next, and an empty list would make that undefined
    // behaviour.
    ASSERT_EQ(bound.size(), 1u) << c.name;
    EXPECT_EQ(bound[0]->keystroke().to_string(), c.keystroke) << c.name;
    EXPECT_EQ(bound[0]->context(), std::optional<std::string>("TextInput")) << c.name;
  }
  // "text_input" is 10 characters, "::" is 2 and "ShowCharacterPalette" is 20, which makes 32.
  EXPECT_EQ(workspace::input::ShowCharacterPalette::kName.size(), 32u);
}

TEST(TextInputMoves, StepOverWholeGraphemeClusters) {
  struct Case {
    const char* name;
    std::string text;
    // Byte offsets into the UTF-8 text, first and last included, so a text of n clusters has n + 1
    // entries. The checks below rely on at least two entries.
    std::vector<std::size_t> boundaries;  // from 0 to the end
  };
  // The offsets follow from the encoded lengths. "e" is 1 byte and the combining acute 2, so the
  // first cluster ends at 3. A regional indicator is 4 bytes, so a flag is 8. The thumb and its
  // skin tone are 4 each, so after "a" the cluster runs from 1 to 9. CR LF counts as one cluster,
  // from 1 to 3.
  const std::vector<Case> cases{
      {"e and a combining acute", "e\xCC\x81x", {0, 3, 4}},
      {"a flag of two regional indicators", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", {0, 8, 16}},
      {"an emoji with a skin tone", "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {0, 1, 9}},
      {"CR LF", "a\r\nb", {0, 1, 3, 4}},
      {"Chinese", "你好", {0, 3, 6}},
  };
  InputApp app;
  for (const auto& c : cases) {
    auto input = app.make(Mode::Multiline, c.text);
    // `make` leaves the caret of a multiline input at the end, so it has to be brought to 0 first.
    // The "a\r\nb" row also shows that `home` goes to the start of the whole text: from the start
    // of the second line, the next Right would reach 4 and not 1.
    app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.home(cx); });
    // Starts at 1 because the caret already stands on boundaries[0].
    for (std::size_t i = 1; i < c.boundaries.size(); ++i) {
      app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.right(cx); });
      EXPECT_EQ(app.read(input).cursor_offset(), c.boundaries[i]) << c.name;
    }
    // The test compares and then decrements, so the body sees size - 2 down to 0 and the unsigned
    // index never wraps inside it. With three boundaries it visits 1, then 0. The last boundary is
    // skipped because the caret is already there.
    for (std::size_t i = c.boundaries.size() - 1; i-- > 0;) {
      app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.left(cx); });
      EXPECT_EQ(app.read(input).cursor_offset(), c.boundaries[i]) << c.name;
    }
    // Backspace and Delete take one cluster too.
    app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.end(cx); t.backspace(cx); });
    // Without its last cluster the text ends at the second last boundary: for the two flags that
    // is byte 8, which leaves the first flag whole.
    EXPECT_EQ(app.read(input).content.view(), c.text.substr(0, c.boundaries[c.boundaries.size() - 2])) << c.name;
    // `set` puts the full text back after the Backspace and leaves the caret at its end, so `home`
    // is needed before Delete can take the first cluster.
    app.edit(input, [&](TextInput& t, TextInput::Context& cx) { t.set(c.text, cx); t.home(cx); t.delete_forward(cx); });
    EXPECT_EQ(app.read(input).content.view(), c.text.substr(c.boundaries[1])) << c.name;
  }
}

TEST(TextInputMoves, ArrowsCollapseAndShiftArrowsFlipAtTheAnchor) {
  InputApp app;
  auto input = app.make(Mode::SingleLine, "abcd");
  // The range is kept in order whichever way it was made; the flag tells which end moves. False
  // puts the caret at the end of the range, true at its start, so both are compared together.
  auto selection = [&] { return std::pair{app.read(input).selected_range, app.read(input).selection_reversed}; };

  app.edit(input, [](TextInput& t, TextInput::Context&) { t.selected_range = {1, 3}; });
  // With something selected, an arrow only drops the selection at its own side: from 1..3 Left
  // gives 1 and Right gives 3, not 0 and 4.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.left(cx); });
  EXPECT_EQ(selection(), std::pair(ByteRange{1, 1}, false));
  app.edit(input, [](TextInput& t, TextInput::Context&) { t.selected_range = {1, 3}; });
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.right(cx); });
  EXPECT_EQ(selection(), std::pair(ByteRange{3, 3}, false));

  // Left at the start stays, and still notifies.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.home(cx); });
  EXPECT_EQ(notifications(app, input, [&] { app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.left(cx); }); }), 1);
  EXPECT_EQ(selection(), std::pair(ByteRange{0, 0}, false));

  // Shift+Right twice from 2, then Shift+Left past the anchor.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.move_to(2, cx); t.select_right(cx); t.select_right(cx); });
  EXPECT_EQ(selection(), std::pair(ByteRange{2, 4}, false));
  // The anchor is 2 and the caret starts at 4. The first two steps bring the caret back to 3 and
  // then 2, where the range is empty and not reversed. The next two take it to 1 and 0, so the
  // anchor becomes the end of the range and the flag turns true.
  const std::vector<std::pair<ByteRange, bool>> expected{{{2, 3}, false}, {{2, 2}, false}, {{1, 2}, true}, {{0, 2}, true}};
  for (const auto& step : expected) {
    app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.select_left(cx); });
    EXPECT_EQ(selection(), step);
  }
  // The way back from 0..2 reversed: the caret goes to 1, then 2, where the range is empty, then
  // 3, where it lies after the anchor again and the flag is false.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.select_right(cx); t.select_right(cx); t.select_right(cx); });
  EXPECT_EQ(selection(), std::pair(ByteRange{2, 3}, false));

  // Select all notifies (the toolkit merges the notifications of one
  // update); on an empty input it is 0..0.
  auto empty = app.make(Mode::SingleLine);
  EXPECT_EQ(notifications(app, empty, [&] { app.edit(empty, [](TextInput& t, TextInput::Context& cx) { t.select_all(cx); }); }), 1);
  EXPECT_EQ(app.read(empty).selected_range, (ByteRange{0, 0}));
}

TEST(TextInputModel, ConstructorsAndSet) {
  InputApp app;
  auto field = app.make(Mode::SingleLine, "hello");
  // `create` leaves the caret at the start even when there is text. Tests that type at the end of
  // a single-line input therefore call `end` first.
  EXPECT_EQ(app.read(field).cursor_offset(), 0u);
  auto password = app.make(Mode::Masked);
  EXPECT_TRUE(app.read(password).content.empty());
  EXPECT_EQ(app.read(password).placeholder.view(), "密码");
  app.edit(password, [](TextInput& t, TextInput::Context& cx) {
    // The order matters: `set` hides a revealed password, so `toggle_revealed` has to come after
    // it.
    t.set(std::string("ab€"), cx);
    t.toggle_revealed(cx);
  });
  EXPECT_TRUE(app.read(password).revealed);
  EXPECT_EQ(app.read(password).displayed_text(), "ab€");
  // A new value must not appear in clear just because the previous one was being shown. The stored
  // content is still "xyz", so the selection is in bytes of the real text.
  app.edit(password, [](TextInput& t, TextInput::Context& cx) { t.set(std::string("xyz"), cx); });
  EXPECT_FALSE(app.read(password).revealed);
  EXPECT_EQ(app.read(password).displayed_text(), "***");
  EXPECT_EQ(app.read(password).selected_range, (ByteRange{3, 3}));

  // Switching an input off drops an open composition and notifies once per change.
  app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt, cx); });
  // Kept as a function because it runs twice: the first call changes the state, the second finds
  // the input already disabled.
  auto disable = [&] { app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.set_enabled(false, cx); }); };
  EXPECT_EQ(notifications(app, field, disable), 1);
  EXPECT_FALSE(app.read(field).marked_range);
  EXPECT_EQ(notifications(app, field, disable), 0) << "no change, no notification";
}

TEST(TextInputEdits, LimitsRefuseWholeEditsAndNotifyNothing) {
  InputApp app;
  struct Case {
    const char* name;
    Mode mode;
    std::string content;
    std::string typed;
    // `select_left` after `end` selects one whole character, 3 bytes for "你", and the typed text
    // then takes its place. The limit has to be judged on the text after the replacement, or a
    // full input could no longer be corrected.
    bool select_last;  // replace the last character instead of appending
    bool accepted;
  };
  // Single-line inputs are limited in bytes and boxes in characters. 5,000 Chinese characters are
  // 15,000 bytes, so they fit in 16,384 bytes although they are more than 4,096 characters. 4,096
  // of them in a box are only 12,288 bytes, so there it is the character count that refuses one
  // more "a".
  const std::vector<Case> cases{
      {"one byte more than 16,384", Mode::SingleLine, std::string(16384, 'a'), "b", false, false},
      {"a replacement at 16,384 bytes", Mode::SingleLine, std::string(16384, 'a'), "b", true, true},
      {"5,000 Chinese characters in a single line", Mode::SingleLine, "", repeat("你", 5000), false, true},
      {"one character more than 4,096 in a box", Mode::Multiline, repeat("你", 4096), "a", false, false},
      {"4,096 characters replaced in a box", Mode::Multiline, repeat("你", 4096), "a", true, true},
      {"a multiline paste over 4,096 characters", Mode::Multiline, "", std::string(4097, 'a'), false, false},
  };
  for (const auto& c : cases) {
    auto input = app.make(c.mode, c.content);
    app.edit(input, [&](TextInput& t, TextInput::Context& cx) {
      t.end(cx);
      if (c.select_last) t.select_left(cx);
    });
    // A copy, since the content it is compared with is read again after the edit.
    const std::string before = app.read(input).content.str();
    const int notified = notifications(app, input, [&] {
      app.edit(input, [&](TextInput& t, TextInput::Context& cx) { t.replace_text_in_range(std::nullopt, c.typed, cx); });
    });
    // A change of text can stand for acceptance because the typed text differs from what it
    // replaces in each accepted row. A row that replaced "a" with "a" would look refused.
    EXPECT_EQ(app.read(input).content.view() != before, c.accepted) << c.name;
    EXPECT_EQ(notified, c.accepted ? 1 : 0) << c.name;
    // A composition step is held to the same limits.
    if (!c.accepted) {
      app.edit(input, [&](TextInput& t, TextInput::Context& cx) { t.replace_and_mark_text_in_range(std::nullopt, c.typed, std::nullopt, cx); });
      EXPECT_EQ(app.read(input).content.view(), before) << c.name;
      EXPECT_FALSE(app.read(input).marked_range) << c.name;
    }
  }

  // `set` is not held to the limit; the next typed letter is.
  auto input = app.make(Mode::SingleLine);
  // 20,000 bytes is already over the limit of 16,384, so `set` must have stored them all and the
  // "b" must have been turned away for the size to stay 20,000.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) {
    t.set(std::string(20000, 'a'), cx);
    t.replace_text_in_range(std::nullopt, "b", cx);
  });
  EXPECT_EQ(app.read(input).content.size(), 20000u);
}

TEST(TextInputEdits, DisabledInputMovesButNeverChanges) {
  InputApp app;
  auto input = app.make(Mode::SingleLine, "abc");
  app->write_to_clipboard(toolkit::ClipboardItem::plain_text("zz"));
  app.edit(input, [](TextInput& t, TextInput::Context& cx) {
    t.set_enabled(false, cx);
    t.end(cx);
    t.left(cx);
  });
  EXPECT_EQ(app.read(input).cursor_offset(), 2u);
  // The caret is at 2 with nothing selected. Backspace selects the character before it, 1..2, and
  // the removal itself is refused, so the selection is all that remains of the key press.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.backspace(cx); });
  EXPECT_EQ(app.read(input).selected_range, (ByteRange{1, 2})) << "Backspace only selects";
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.backspace(cx); t.delete_forward(cx); });
  EXPECT_EQ(app.read(input).selected_range, (ByteRange{1, 2})) << "further presses change nothing";
  app.edit(input, [](TextInput& t, TextInput::Context& cx) {
    // Cut comes before paste and works on the 1..2 selected above: its "b" takes the place of "zz"
    // on the clipboard while the text stays.
    t.cut(cx);
    t.paste(cx);
    t.replace_text_in_range(std::nullopt, "x", cx);
    t.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt, cx);
  });
  EXPECT_EQ(app.read(input).content.view(), "abc");
  EXPECT_FALSE(app.read(input).marked_range);
  EXPECT_EQ(app->read_from_clipboard()->text(), "b") << "cut still copies";
}

TEST(TextInputClipboard, PasteAdaptsLineBreaksToTheMode) {
  struct Case {
    std::string clipboard;
    const char* single_line;  // also masked
    const char* multiline;
  };
  // CR LF is one break, so "a\r\n\r\nb\r" has three: two spaces and a trailing one in a single
  // line, three "\n" in a box. A lone 0xFF and the unfinished sequence E4 BD each become one
  // U+FFFD, 3 bytes long. The literals are split before "b" because it is a hex digit and would be
  // read as part of the escape.
  const std::vector<Case> cases{
      {"a\r\nb", "a b", "a\nb"},
      {"a\rb", "a b", "a\nb"},
      {"a\nb", "a b", "a\nb"},
      {"a\r\n\r\nb\r", "a  b ", "a\n\nb\n"},
      {"", "", ""},
      {"a\xFF" "b\xE4\xBD", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
  };
  InputApp app;
  for (const auto& c : cases) {
    for (Mode mode : {Mode::SingleLine, Mode::Masked, Mode::Multiline}) {
      auto input = app.make(mode, "xy");
      app->write_to_clipboard(toolkit::ClipboardItem::plain_text(c.clipboard));
      // Everything is selected first, so the result is the adapted clipboard alone. In the row
      // with empty text the paste still replaces the selection and leaves nothing.
      app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.select_all(cx); t.paste(cx); });
      EXPECT_EQ(app.read(input).content.view(), mode == Mode::Multiline ? c.multiline : c.single_line)
          << static_cast<int>(mode) << " " << c.clipboard;
      EXPECT_TRUE(quro_core::kit::is_valid_utf8(app.read(input).content.view()));
    }
  }

  // Bad bytes are repaired before the size check: one bad byte at the limit
  // grows to three and the paste is refused whole.
  auto input = app.make(Mode::SingleLine);
  // 16,383 letters and the bad byte make exactly 16,384, which would fit as it is. After the
  // repair it is 16,386.
  app->write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string(16383, 'a') + "\xFF"));
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.paste(cx); });
  EXPECT_TRUE(app.read(input).content.empty());

  // No clipboard text: nothing happens.
  app->write_to_clipboard(toolkit::ClipboardItem{});
  // An item without text differs from one holding empty text: here the selected "keep" survives,
  // while an empty string above clears the selection.
  auto kept = app.make(Mode::SingleLine, "keep");
  app.edit(kept, [](TextInput& t, TextInput::Context& cx) { t.select_all(cx); t.paste(cx); });
  EXPECT_EQ(app.read(kept).content.view(), "keep");
}

// A name typed, pasted or set into a single-line field is stored as it
// reads: the characters that reorder what follows them go. Passwords and
// the board's text boxes keep what they are given.
TEST(TextInputClipboard, SingleLineFieldsDropTheCharactersThatReorderAName) {
  // U+202E is the right-to-left override: what follows it is drawn backwards, so "gpj.exe" reads
  // as "exe.jpg".
  const std::string spoof = "桃花\u202Egpj.exe";
  // Each way replaces the whole text, `set` by itself and the other two through `select_all`, so
  // one expected result serves all three. The functions hold `spoof` by reference and are used
  // only within this test.
  const struct {
    const char* way;
    std::function<void(TextInput&, TextInput::Context&)> edit;
  } ways[] = {
      {"set", [&](TextInput& t, TextInput::Context& cx) { t.set(toolkit::SharedString(spoof), cx); }},
      {"paste", [](TextInput& t, TextInput::Context& cx) { t.select_all(cx); t.paste(cx); }},
      {"typed", [&](TextInput& t, TextInput::Context& cx) { t.select_all(cx); t.replace_text_in_range(std::nullopt, spoof, cx); }},
  };
  InputApp app;
  for (const auto& way : ways) {
    for (Mode mode : {Mode::SingleLine, Mode::Masked, Mode::Multiline}) {
      auto input = app.make(mode, "xy");
      app->write_to_clipboard(toolkit::ClipboardItem::plain_text(spoof));
      app.edit(input, [&](TextInput& t, TextInput::Context& cx) { way.edit(t, cx); });
      const TextInput& shown = app.read(input);
      EXPECT_EQ(shown.content.view(), mode == Mode::SingleLine ? "桃花gpj.exe" : spoof) << way.way << " " << static_cast<int>(mode);
      // The caret has to be placed by the length of the stored text. `spoof` is 16 bytes and the
      // stored name 13, as U+202E takes 3, so a caret placed by the incoming length would lie past
      // the end.
      EXPECT_LE(shown.selected_range.end, shown.content.size()) << way.way;
    }
  }
  // Nothing but reordering characters adds nothing.
  auto input = app.make(Mode::SingleLine, "名");
  // Both characters are dropped, so what is left to insert is empty and the text stays as it was.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.replace_text_in_range(std::nullopt, "\u202E\u200F", cx); });
  EXPECT_EQ(app.read(input).content.view(), "名");
}

TEST(TextInputClipboard, NothingOfAPasteIsLostWithoutAWord) {
  struct Case {
    const char* name;
    Mode mode;
    std::string content;
    std::string clipboard;
    std::string result;                 // the text after the paste
    bool told;                          // `notice` says the paste was refused
  };
  const std::string at_limit(16384, 'a');
  // Strings with a NUL are built with an explicit length, since the constructor from a literal
  // alone would stop at the first NUL and the row would test nothing. In the row with text already
  // there, 2 + 16,383 = 16,385 bytes is one too many, although the clipboard alone would fit.
  const std::vector<Case> cases{
      // A NUL ends no text: the bytes after it arrive, the NUL does not.
      {"a NUL in a single line", Mode::SingleLine, "", std::string("a\0b", 3), "ab", false},
      {"a NUL in a password", Mode::Masked, "", std::string("p\0\0w", 4), "pw", false},
      {"a NUL in a box", Mode::Multiline, "", std::string("x\0\ny", 4), "x\ny", false},
      {"only NULs", Mode::SingleLine, "keep", std::string("\0\0", 2), "keep", false},
      // Up to the limit a paste goes in; past it, nothing and a line saying so.
      {"exactly the limit", Mode::SingleLine, "", at_limit, at_limit, false},
      {"one byte past the limit", Mode::SingleLine, "", at_limit + "a", "", true},
      {"past the limit with the text there", Mode::SingleLine, "ab", std::string(16383, 'a'), "ab", true},
      {"a long password", Mode::Masked, "", std::string(20000, 'p'), "", true},
      // NULs are dropped before the size is judged.
      {"NULs that bring it to the limit", Mode::SingleLine, "", at_limit + std::string(5, '\0'), at_limit, false},
      // A board box keeps refusing silently; a disabled field refuses everything.
      {"a box past 4,096 characters", Mode::Multiline, "", std::string(4097, 'a'), "", false},
  };
  InputApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = app.make(c.mode, c.content);
    app->write_to_clipboard(toolkit::ClipboardItem::plain_text(c.clipboard));
    // Moved in an edit of its own, before the counting starts, so that the caret move adds nothing
    // to `notified`.
    app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.end(cx); });
    const int notified = notifications(app, input, [&] { app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.paste(cx); }); });
    EXPECT_EQ(app.read(input).content.view(), c.result);
    EXPECT_EQ(app.read(input).notice.has_value(), c.told);
    // The count is checked for refused pastes that set the notice: the text did not change, so
    // without a notification the new line would not be drawn.
    if (c.told) {
      EXPECT_EQ(*app.read(input).notice, workspace::input::kPasteTooLong);
      EXPECT_EQ(notified, 1) << "the line is drawn";
    }
  }

  // The line goes with the next accepted edit, a composition step or `set`;
  // a disabled field says nothing at all.
  auto field = app.make(Mode::SingleLine);
  // Leaves the field with a notice for the next check to clear. The assertion ends only this
  // function when it fails, not the test. The field must be enabled when it is called.
  const auto refuse = [&] {
    app->write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string(20000, 'x')));
    app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.paste(cx); });
    ASSERT_TRUE(app.read(field).notice.has_value());
  };
  refuse();
  app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.replace_text_in_range(std::nullopt, "a", cx); });
  EXPECT_FALSE(app.read(field).notice.has_value());
  refuse();
  app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt, cx); });
  EXPECT_FALSE(app.read(field).notice.has_value());
  refuse();
  app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.set(std::string("b"), cx); });
  EXPECT_FALSE(app.read(field).notice.has_value());
  app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.set_enabled(false, cx); });
  app->write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string(20000, 'x')));
  // The last `set` cleared the notice, so one found here could only come from this paste.
  const int notified = notifications(app, field, [&] { app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.paste(cx); }); });
  EXPECT_FALSE(app.read(field).notice.has_value());
  EXPECT_EQ(notified, 0);
}

TEST(TextInputClipboard, PasswordsAreNeverCopiedOrCut) {
  InputApp app;
  for (bool revealed : {false, true}) {
    auto input = app.make(Mode::Masked, "secret");
    // A known text on the clipboard, so that a copy or cut of the password would show up as a
    // change.
    app->write_to_clipboard(toolkit::ClipboardItem::plain_text("before"));
    app.edit(input, [&](TextInput& t, TextInput::Context& cx) {
      if (revealed) t.toggle_revealed(cx);
      t.select_all(cx);
      t.copy(cx);
      t.cut(cx);
    });
    // Read after both copy and cut, with the password hidden and then revealed: showing it on
    // screen does not allow it to be copied.
    EXPECT_EQ(app->read_from_clipboard()->text(), "before") << revealed;
    EXPECT_EQ(app.read(input).content.view(), "secret") << revealed;
  }
  // An ordinary field copies and cuts; an empty selection copies nothing.
  auto field = app.make(Mode::SingleLine, "hello");
  // The new field has its caret at 0 and nothing selected, so "before" from the loop above must
  // still be on the clipboard.
  app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.copy(cx); });
  EXPECT_EQ(app->read_from_clipboard()->text(), "before");
  const int notified = notifications(app, field, [&] {
    // Writing `selected_range` directly notifies nobody, unlike the move methods, so the count
    // belongs to `copy` alone.
    app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.selected_range = {1, 3}; t.copy(cx); });
  });
  EXPECT_EQ(notified, 0) << "copying notifies nothing";
  // Uses the selection left by the copy: bytes 1..3 of "hello" are "el".
  app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.cut(cx); });
  EXPECT_EQ(app->read_from_clipboard()->text(), "el");
  EXPECT_EQ(app.read(field).content.view(), "hlo");
}

TEST(TextInputUndo, KeepsOneHundredStepsAndRedoUntilANewEdit) {
  InputApp app;
  auto box = app.make(Mode::Multiline);
  // Each edit saves the text before it. The 101st pushes out the oldest, the empty text, so 100
  // undo steps lead back to "a" and not to an empty box. The five further presses below find no
  // step left and change nothing.
  for (int i = 0; i < 101; ++i) {
    app.edit(box, [](TextInput& t, TextInput::Context& cx) { t.replace_text_in_range(std::nullopt, "a", cx); });
  }
  EXPECT_EQ(app.read(box).undo_stack.size(), 100u);
  for (int i = 0; i < 105; ++i) app.edit(box, [](TextInput& t, TextInput::Context& cx) { t.undo_text(cx); });
  EXPECT_EQ(app.read(box).content.view(), "a") << "the text after the first edit";
  app.edit(box, [](TextInput& t, TextInput::Context& cx) { t.redo_text(cx); });
  EXPECT_EQ(app.read(box).content.view(), "aa");
  EXPECT_EQ(app.read(box).cursor_offset(), 2u);
  // Starts from "aa" with many undone steps still waiting. The "b" discards them, so the redo in
  // the same update has nothing to apply.
  app.edit(box, [](TextInput& t, TextInput::Context& cx) {
    t.replace_text_in_range(std::nullopt, "b", cx);
    t.redo_text(cx);
  });
  EXPECT_EQ(app.read(box).content.view(), "aab") << "a new edit clears redo";

  // `set` keeps the history: undo brings back the text before the last edit.
  app.edit(box, [](TextInput& t, TextInput::Context& cx) { t.set(std::string("other"), cx); t.undo_text(cx); });
  // The "b" edit saved "aa", and `set` saved nothing: the "aab" it replaced cannot be reached by
  // undo.
  EXPECT_EQ(app.read(box).content.view(), "aa");

  // Single-line inputs keep no history.
  auto field = app.make(Mode::SingleLine);
  app.edit(field, [](TextInput& t, TextInput::Context& cx) { t.replace_text_in_range(std::nullopt, "a", cx); t.undo_text(cx); });
  EXPECT_EQ(app.read(field).content.view(), "a");
  EXPECT_TRUE(app.read(field).undo_stack.empty());
}

TEST(TextInputUndo, ACompositionIsOneStep) {
  InputApp app;
  auto box = app.make(Mode::Multiline, "我");
  // With no range given, each step replaces the text marked by the step before: "n" becomes "ni"
  // and not "nni".
  app.edit(box, [](TextInput& t, TextInput::Context& cx) {
    t.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt, cx);
    t.replace_and_mark_text_in_range(std::nullopt, "ni", std::nullopt, cx);
    t.undo_text(cx);  // while composing: nothing
  });
  EXPECT_EQ(app.read(box).content.view(), "我ni");
  EXPECT_TRUE(app.read(box).marked_range);
  // With no range given, the committed text takes the place of the marked "ni" and closes the
  // composition.
  app.edit(box, [](TextInput& t, TextInput::Context& cx) { t.replace_text_in_range(std::nullopt, "你", cx); });
  EXPECT_EQ(app.read(box).content.view(), "我你");
  // The one saved text is from before the composition began. The passing "我n" and "我ni" must not
  // be in the list, or undo would stop at half-typed letters.
  EXPECT_EQ(app.read(box).undo_stack, std::vector<std::string>{"我"});
  app.edit(box, [](TextInput& t, TextInput::Context& cx) { t.undo_text(cx); });
  EXPECT_EQ(app.read(box).content.view(), "我");

  // A composition ended by the platform keeps its text as one step.
  app.edit(box, [](TextInput& t, TextInput::Context& cx) {
    t.replace_and_mark_text_in_range(std::nullopt, "ma", std::nullopt, cx);
    t.unmark_text();
  });
  EXPECT_EQ(app.read(box).content.view(), "我ma");
  EXPECT_FALSE(app.read(box).marked_range);
  app.edit(box, [](TextInput& t, TextInput::Context& cx) { t.undo_text(cx); });
  EXPECT_EQ(app.read(box).content.view(), "我");
}

TEST(TextInputUtf16, ConvertsAtTheTextInputBoundary) {
  InputApp app;
  // In bytes "a" is 0..1, the emoji 1..5 and "b" 5..6. In UTF-16 the emoji is a surrogate pair, so
  // the same pieces are 0..1, 1..3 and 3..4. The expected values below come from these two rows of
  // offsets.
  const std::string text = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600, b
  auto input = app.make(Mode::SingleLine, text);
  const TextInput& t = app.read(input);
  EXPECT_EQ(t.range_to_utf16({1, 5}), (Utf16Range{1, 3}));
  EXPECT_EQ(t.range_from_utf16({1, 3}), (ByteRange{1, 5}));
  // Offset 2 falls between the two surrogates and has no byte offset of its own; it moves forward
  // to 5 instead of into the middle of the 4 bytes.
  EXPECT_EQ(t.range_from_utf16({2, 2}), (ByteRange{5, 5})) << "inside the pair: after it";
  EXPECT_EQ(t.range_from_utf16({3, 1}), (ByteRange{1, 5})) << "a reversed range is put in order";
  EXPECT_EQ(t.range_from_utf16({2, 99}), (ByteRange{5, 6})) << "clamped to the text";

  // Filled in by the call with the range the returned text really covers, so that the caller can
  // tell when it differs from the one asked for.
  std::optional<Utf16Range> adjusted;
  EXPECT_EQ(t.text_for_range({1, 2}, adjusted), "\xF0\x9F\x98\x80");
  EXPECT_EQ(adjusted, (Utf16Range{1, 3})) << "widened across the pair";
  // A masked input hands no text to the platform and leaves the adjusted range unset, yet it still
  // reports its selection, as the last check here shows.
  auto masked = app.make(Mode::Masked, text);
  std::optional<Utf16Range> untouched;
  EXPECT_EQ(app.read(masked).text_for_range({0, 4}, untouched), std::nullopt);
  EXPECT_FALSE(untouched);
  EXPECT_EQ(app.read(masked).selected_text_range().range, (Utf16Range{0, 0}));

  // Every range an input method may send, in order or not, past the end or
  // inside the pair, edits on character boundaries: never a cut character,
  // never duplicated text.
  for (std::size_t start = 0; start <= 6; ++start) {
    for (std::size_t end = 0; end <= 6; ++end) {
      // A new input for each pair, since the edit changes the text the offsets refer to. The text
      // is 4 UTF-16 units long, so 5 and 6 are past the end, and the pairs with `start` above
      // `end` are the reversed ranges.
      auto target = app.make(Mode::SingleLine, text);
      app.edit(target, [&](TextInput& v, TextInput::Context& cx) { v.replace_text_in_range(Utf16Range{start, end}, "x", cx); });
      const std::string_view result = app.read(target).content.view();
      EXPECT_TRUE(quro_core::kit::is_valid_utf8(result)) << start << ".." << end;
      EXPECT_EQ(std::count(result.begin(), result.end(), 'x'), 1);
      // The text is 6 bytes and the "x" adds one, so 7 is the most a correct edit can leave. A
      // reversed range taken as it stands could repeat part of the text and exceed this.
      EXPECT_LE(result.size(), text.size() + 1) << start << ".." << end;
    }
  }
}

TEST(TextInputCompose, StepsMarkEndAndPlaceTheCaret) {
  InputApp app;
  auto input = app.make(Mode::SingleLine, "ab");
  // The caret given with a composition step is counted from the start of the marked text, in
  // UTF-16 units. 9 is past the 2 units of "ni", so it is limited to them: 2 + 2 = 4 in the whole
  // text.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) {
    t.end(cx);
    t.replace_and_mark_text_in_range(std::nullopt, "ni", Utf16Range{9, 9}, cx);
  });
  EXPECT_EQ(app.read(input).marked_range, (ByteRange{2, 4}));
  EXPECT_EQ(app.read(input).selected_range, (ByteRange{4, 4})) << "a caret past the marked text goes to its end";
  // Empty text replaces the marked "ni" and leaves nothing to mark, so the range is cleared
  // instead of being kept as an empty 2..2.
  app.edit(input, [](TextInput& t, TextInput::Context& cx) { t.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt, cx); });
  EXPECT_EQ(app.read(input).content.view(), "ab");
  EXPECT_FALSE(app.read(input).marked_range);
  EXPECT_EQ(app.read(input).selected_range, (ByteRange{2, 2})) << "an empty step ends it where it began";
}

}  // namespace
}  // namespace input_tests
