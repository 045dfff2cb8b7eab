// The paste check on a headless classroom whose clipboard function reads
// the window's own clipboard: it passes on a sound board; a step that
// fails gives its sentence with the person's clipboard item back and the
// pointer slot let go; `until` on virtual time.
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "checks/classroom/paste_check.h"
#include "framed_support.h"
#include "workspace/paste/paste.h"

namespace classroom_paste_check_tests {
namespace {

using namespace classroom_testing;
namespace paste = workspace::paste;

// The check's clipboard is the app's; the hook reads it as the native one would.
struct CheckHarness : FramedHarness {
  CheckHarness() {
    with([this](ClassroomView& v, ClassroomView::Context&) {
      v.clipboard = [this]() -> std::optional<native::ClipboardContent> {
        auto item = app->read_from_clipboard();
        if (!item || !item->text()) return std::nullopt;
        return *item->text();
      };
    });
    on_board([](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.set_tool(scene::Tool::Pen); });
    redraw();
  }
  quro_core::Result<void> run() { return paste::check::run(*app, window, view); }
};

TEST(PasteCheckRun, PassesAndLeavesTheClipboardItemItFound) {
  CheckHarness h;
  h.app->write_to_clipboard(toolkit::ClipboardItem::plain_text("原有内容"));
  auto done = h.run();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(h.app->read_from_clipboard()->text(), "原有内容");
  EXPECT_FALSE(paste::CHECK_POINTER.held().has_value());
  EXPECT_EQ(h.board().model.tool(), scene::Tool::Pen);
}

TEST(PasteCheckRun, AFailedStepGivesItsSentenceAfterRestoringTheClipboard) {
  CheckHarness h;
  // Tools off: the hook only shows its notice, so no text reaches the board.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.set_tools(false, cx);
    b.model.set_tool(scene::Tool::Pen);
  });
  h.redraw();
  h.app->write_to_clipboard(toolkit::ClipboardItem::plain_text("原有内容"));
  auto done = h.run();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "no pasted text");
  EXPECT_EQ(h.app->read_from_clipboard()->text(), "原有内容") << "the person's copy is back";
  EXPECT_FALSE(paste::CHECK_POINTER.held().has_value());
}

// Stand-in hooks, each with one fault, take Ctrl+V before the classroom's
// own: the check must name what each one got wrong, and still hand the
// person's copy back.
TEST(PasteCheckRun, EachFaultyHookIsNamedByItsSentence) {
  // The text as the clipboard function gives it, or none.
  auto copied = [](ClassroomView& v) -> std::optional<std::string> {
    auto content = v.clipboard ? v.clipboard() : std::nullopt;
    if (!content || !std::holds_alternative<std::string>(*content)) return std::nullopt;
    return std::get<std::string>(*content);
  };
  struct Case {
    const char* name;
    std::function<void(CheckHarness&)> install;
    const char* sentence;  // the whole sentence, or its start when `prefix`
    bool prefix;
  };
  const Case cases[] = {
      {"ignores the held pointer",
       [&](CheckHarness& h) {
         h.keys_first = [&h, &copied](const toolkit::KeyDownEvent& event, toolkit::Window& window, toolkit::App& app) {
           if (!paste::pastes(event.keystroke) || !window.is_focused(h.board().focus)) return;
           app.stop_propagation();
           h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
             if (auto text = copied(v)) paste::paste_text(v, *text, std::nullopt, window, cx);
           });
         };
       },
       "the text is not at the pointer: ", true},
      {"leaves the text tool in hand",
       [](CheckHarness& h) {
         h.keys_first = [&h](const toolkit::KeyDownEvent& event, toolkit::Window& window, toolkit::App&) {
           if (!paste::pastes(event.keystroke) || !window.is_focused(h.board().focus)) return;
           h.with([&](ClassroomView& v, ClassroomView::Context& cx) { paste::key_down(v, event, window, cx); });
           h.on_board([](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.set_tool(scene::Tool::Text); });
         };
       },
       "pasting text changed the tool in hand: Text vs Pen", false},
      // The text box's own paste is a key binding, handled before any key
      // listener: a hook that takes it over stands in its place.
      {"takes the paste of an open text box onto the board",
       [&](CheckHarness& h) {
         h.paste_first = [&h, &copied](toolkit::Window& window, toolkit::App& app) {
           app.stop_propagation();
           const toolkit::Point held = paste::CHECK_POINTER.held().value_or(std::nullopt).value_or(toolkit::Point{});
           const toolkit::Point origin = h.board().bounds.origin;
           h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
             if (auto text = copied(v)) paste::paste_text(v, *text, toolkit::Point{held.x - origin.x, held.y - origin.y}, window, cx);
           });
         };
       },
       "the text box closed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckHarness h;
    c.install(h);
    h.app->write_to_clipboard(toolkit::ClipboardItem::plain_text("原有内容"));
    auto done = h.run();
    h.keys_first = nullptr;
    h.paste_first = nullptr;
    ASSERT_FALSE(done.has_value());
    if (c.prefix) {
      EXPECT_TRUE(done.error().starts_with(c.sentence)) << done.error();
    } else {
      EXPECT_EQ(done.error(), c.sentence);
    }
    EXPECT_EQ(h.app->read_from_clipboard()->text(), "原有内容") << "the person's copy is back";
    EXPECT_FALSE(paste::CHECK_POINTER.held().has_value());
  }
}

TEST(PasteCheckRun, UntilAnswersAtOnceOrGivesItsSentenceAtTheLimit) {
  CheckHarness h;
  int asked = 0;
  std::optional<quro_core::Result<void>> at_once;
  h.app->spawn([&](toolkit::App& app) -> toolkit::Task<void> {
        at_once = co_await paste::check::until(app, h.window, "never", 30, [&](toolkit::Window&, toolkit::App&) {
          ++asked;
          return true;
        });
      }).detach();
  h.app->run_until_idle();
  ASSERT_TRUE(at_once.has_value());
  EXPECT_TRUE(at_once->has_value());
  EXPECT_EQ(asked, 1);

  std::optional<quro_core::Result<void>> late;
  const auto start = h.app->clock().now();
  h.app->spawn([&](toolkit::App& app) -> toolkit::Task<void> {
        late = co_await paste::check::until(app, h.window, "the pasted text did not reach the student", 30,
                                            [](toolkit::Window&, toolkit::App&) { return false; });
      }).detach();
  while (!late) {
    h.app->run_until_idle();
    if (!late) h.app.clock.advance(std::chrono::milliseconds(60));
  }
  ASSERT_FALSE(late->has_value());
  EXPECT_EQ(late->error(), "the pasted text did not reach the student");
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(h.app->clock().now() - start).count();
  EXPECT_GE(waited, 30000);
  EXPECT_LT(waited, 30120);
}

}  // namespace
}  // namespace classroom_paste_check_tests
