/*
 * Drives a TestEditor in a headless window through the same paths a platform would use: composing,
 * committing, typing, key bindings and named actions. One test walks a composition step by step
 * and compares the text, the marked range and the caret after each, then asks for positions and
 * takes the focus away. The other sends items through the clipboard and pastes them into the
 * editor. Both run in sequence on one editor, so each expectation depends on the text left by the
 * steps before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_editor.h"
#include "test_support.h"

namespace toolkit {
namespace {

using testing::EditorCopy;
using testing::EditorPaste;
using testing::Fonts;
using testing::HeadlessApp;
using testing::TestEditor;

// Opens a window with an editor as its root and runs the application until idle, so that a test
// can find and click the element at once.
struct EditorWindow {
  explicit EditorWindow(App& app) {
    WindowOptions options;
    options.size = {300, 80};
    auto opened = app.open_window<TestEditor>(options, [](Window&, App& cx) {
      return cx.new_entity<TestEditor>([](Context<TestEditor>& c) { return TestEditor(c.focus_handle()); });
    });
    EXPECT_TRUE(opened.has_value());
    handle = *opened;
    app.run_until_idle();
  }
  // Refers to the live editor, not a snapshot; read it again after each step.
  const TestEditor& editor(App& app) { return handle.root(app)->read(app); }
  WindowHandle<TestEditor> handle;
};

TEST(TextInput, CompositionThroughTheInputHandler) {
  HeadlessApp app(Fonts::None);
  EditorWindow window(*app);
  Driver driver(*app, window.handle);
  // Opening the window does not focus the editor, so composing fails until the click.
  EXPECT_EQ(driver.compose("n").error(), "no focused text input");
  ASSERT_TRUE(driver.click("editor").has_value());
  ASSERT_TRUE(driver.type_text("ab").has_value());

  // The expected ranges are in UTF-16 units of the whole line, whereas the selection passed in
  // counts from the start of the composed text.
  struct Step {
    enum Kind { Compose, Commit, End } kind;
    const char* text;
    std::optional<Utf16Range> selection;
    const char* expected;
    std::optional<Utf16Range> marked;
    Utf16Range caret;
  };
  // The typed "ab" stays in front throughout. In the third step "你" replaces the marked "ni" at
  // bytes 2 to 4 and fills bytes 2 to 5, which is units 2 to 3; the selection {0, 0} puts the
  // caret at 2 instead of 3.
  const std::vector<Step> steps{
      {Step::Compose, "n", std::nullopt, "abn", Utf16Range{2, 3}, {3, 3}},
      {Step::Compose, "ni", std::nullopt, "abni", Utf16Range{2, 4}, {4, 4}},
      {Step::Compose, "你", Utf16Range{0, 0}, "ab你", Utf16Range{2, 3}, {2, 2}},  // caret inside the marked text
      {Step::Commit, "你", std::nullopt, "ab你", std::nullopt, {3, 3}},
      {Step::Compose, "h", Utf16Range{9, 9}, "ab你h", Utf16Range{3, 4}, {4, 4}},  // a caret past the end: at its end
      {Step::Compose, "", std::nullopt, "ab你", std::nullopt, {3, 3}},           // an empty step ends it
      {Step::Compose, "ma", std::nullopt, "ab你ma", Utf16Range{3, 5}, {5, 5}},
      {Step::End, "", std::nullopt, "ab你ma", std::nullopt, {5, 5}},             // ended: the text stays
  };
  for (const auto& step : steps) {
    auto done = step.kind == Step::Compose  ? driver.compose(step.text, step.selection)
                : step.kind == Step::Commit ? driver.commit(step.text)
                                            : driver.end_composition();
    ASSERT_TRUE(done.has_value()) << done.error();
    app->run_until_idle();
    auto input = driver.text_input();
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(window.editor(*app).text, step.expected) << step.text;
    EXPECT_EQ((*input)->marked_text_range(), step.marked) << step.text;
    EXPECT_EQ((*input)->selected_text_range()->range, step.caret) << step.text;
  }

  // The candidate window sits at the composition, else at the caret.
  auto input = *driver.text_input();
  const Bounds editor = driver.find("editor")->bounds;
  // The text "ab你ma" is 5 units long, so the marked "x" covers unit 5, 40 px from the left and 8
  // px wide. Once committed, only the caret at unit 6 is left, with the minimum width of 2 px.
  ASSERT_TRUE(driver.compose("x").has_value());
  EXPECT_EQ(candidate_window_bounds(*input), (Bounds{{editor.left() + 5 * TestEditor::kUnitWidth, editor.top()}, {8, 30}}));
  ASSERT_TRUE(driver.commit("x").has_value());
  EXPECT_EQ(candidate_window_bounds(*input), (Bounds{{editor.left() + 6 * TestEditor::kUnitWidth, editor.top()}, {2, 30}}));

  // Questions in UTF-16: a character outside the BMP counts two units.
  ASSERT_TRUE(driver.type_text("😀b").has_value());
  // The emoji follows the six units of "ab你max" and takes units 6 and 7. Asking for {6, 7} cuts
  // the pair, so the whole character comes back and the adjusted range says {6, 8}.
  std::optional<Utf16Range> adjusted;
  EXPECT_EQ(input->text_for_range({6, 7}, adjusted), "😀");
  EXPECT_EQ(adjusted, (Utf16Range{6, 8}));
  EXPECT_EQ(input->character_index_for_point({editor.left() + 17, editor.top() + 5}), 2u);
  EXPECT_EQ(input->character_index_for_point({editor.left() - 1, editor.top() + 5}), std::nullopt);

  // Keys with a command modifier type nothing; without focus nothing takes text.
  const int edits = window.editor(*app).edits;
  ASSERT_TRUE(driver.send_keystrokes("ctrl-q alt-w").has_value());
  EXPECT_EQ(window.editor(*app).edits, edits);
  app->window(window.handle.id())->blur();
  // Typing without focus succeeds and is dropped, while a commit reports an error.
  ASSERT_TRUE(driver.type_text("zz").has_value());
  EXPECT_EQ(window.editor(*app).text, "ab你max😀b");
  EXPECT_EQ(driver.commit("z").error(), "no focused text input");
  app->window(window.handle.id())->show_character_palette();
  EXPECT_EQ(app->window(window.handle.id())->character_palette_requests(), 1);
}

TEST(Clipboard, RoundTripsTextPicturesAndFilesAndPastesThroughKeyBindings) {
  HeadlessApp app(Fonts::None);
  EXPECT_EQ(app->read_from_clipboard(), std::nullopt);
  const ClipboardItem mixed{{ClipboardEntry(ClipboardFiles{{"/tmp/a.pdf", "/tmp/b c.png"}}),
                             ClipboardEntry(ClipboardPicture{PictureFormat::Png, {0x89, 'P', 'N', 'G'}}), ClipboardEntry(std::string("图"))}};
  app->write_to_clipboard(mixed);
  EXPECT_EQ(app->read_from_clipboard(), mixed);
  // The text is found although files and a picture come before it in the item.
  EXPECT_EQ(app->read_from_clipboard()->text(), "图");
  // An item without entries reads back as an empty clipboard.
  app->write_to_clipboard(ClipboardItem{});
  EXPECT_EQ(app->read_from_clipboard(), std::nullopt);

  // The bindings hold only in the key context "Editor", so the editor must have the focus before
  // the keys are sent.
  app->bind_keys({*KeyBinding::make<EditorPaste>("cmd-v", "Editor"), *KeyBinding::make<EditorCopy>("cmd-c", "Editor")});
  EditorWindow window(*app);
  Driver driver(*app, window.handle);
  app->write_to_clipboard(ClipboardItem::plain_text("剪贴板"));
  ASSERT_TRUE(driver.click("editor").has_value());
  // The second paste goes in at the caret that the first one left after its 9 bytes.
  ASSERT_TRUE(driver.send_keystrokes("cmd-v cmd-v").has_value());
  EXPECT_EQ(window.editor(*app).text, "剪贴板剪贴板");

  ASSERT_TRUE(window.handle.update(*app, [](TestEditor& editor, Window&, Context<TestEditor>&) {
                                  // Byte offsets: each of these characters takes three, so 3 to 9
                                  // selects the second and third, "贴板".
                                  editor.selection_start = 3;
                                  editor.selection_end = 9;
                                }).has_value());
  ASSERT_TRUE(driver.send_keystrokes("cmd-c").has_value());
  EXPECT_EQ(app->read_from_clipboard(), ClipboardItem::plain_text("贴板"));
  // The copied text replaces the selection it came from, so the line reads the same afterwards.
  ASSERT_TRUE(driver.dispatch_action("test_editor::Paste").has_value());
  EXPECT_EQ(window.editor(*app).text, "剪贴板剪贴板");
  EXPECT_EQ(driver.dispatch_action("test_editor::Nope").error(), "unknown action: test_editor::Nope");
}

}  // namespace
}  // namespace toolkit
