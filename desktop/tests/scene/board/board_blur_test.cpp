// The text editor commits when its input loses the focus: a press on the
// board, the focus moving to another element, the window deactivated; a
// press on the toolbar or a band keeps it editing.
#include <algorithm>

#include "scene/board/board.h"
#include "scene/board/board_support.h"

namespace board_blur_tests {
namespace {

using namespace board_testing;
using scene::text::TextAction;
using Tool = quro_core::model::Tool;

struct BlurHarness : BoardHarness {
  BlurHarness() : BoardHarness({800, 600}) {}
  void begin_at(model::XY point) {
    with([&](scene::Board& b, auto& cx) { b.begin_text(std::nullopt, point, win(), cx); });
    app->run_until_idle();
  }
  void type(std::string text) {
    auto entity = state().editor->input;
    entity.update(*app, [&](workspace::input::TextInput& input, auto& cx) { input.set(toolkit::SharedString(std::move(text)), cx); });
    app->run_until_idle();
  }
};

TEST(BoardTextBlur, LosingTheFocusCommitsAndToolbarPressesKeepEditing) {
  struct Case {
    const char* name;
    void (*lose)(BlurHarness&);
    bool commits;
  };
  const Case cases[] = {
      {"focus moves to another element",
       [](BlurHarness& h) {
         const toolkit::FocusHandle other = h.app->focus_handle();
         h.win().focus(other);
       },
       true},
      {"the window is deactivated", [](BlurHarness& h) { h.win().delegate()->on_active_changed(false); }, true},
      {"press on a toolbar button",
       [](BlurHarness& h) { ASSERT_TRUE(h.driver().click(toolkit::ElementId("text-style", scene::text::code(TextAction::Larger))).has_value()); },
       false},
      {"press on a grab band",
       [](BlurHarness& h) { ASSERT_TRUE(h.driver().click(toolkit::ElementId("text-band-top")).has_value()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlurHarness h;
    h.with([](scene::Board& b, auto&) { b.model.set_tool(Tool::Text); });
    h.begin_at({100, 100});
    ASSERT_TRUE(h.state().editor.has_value());
    h.redraw();
    ASSERT_TRUE(h.win().is_focused(h.state().editor->input.read(*h.app).focus_handle));
    h.type("你好");
    h.events.clear();
    c.lose(h);
    h.app->run_until_idle();
    if (c.commits) {
      EXPECT_FALSE(h.state().editor.has_value());
      ASSERT_EQ(h.state().model.doc.objects.size(), 1u);
      EXPECT_EQ(std::get<model::Text>(h.state().model.doc.objects[0].content).text, "你好");
      EXPECT_EQ(h.state().model.tool(), Tool::Select);
      EXPECT_EQ(h.state().model.target(), h.state().model.doc.objects[0].id);
      EXPECT_EQ(std::count(h.events.begin(), h.events.end(), "changed"), 1);
    } else {
      ASSERT_TRUE(h.state().editor.has_value());
      EXPECT_TRUE(h.state().model.doc.objects.empty());
      EXPECT_TRUE(h.win().is_focused(h.state().editor->input.read(*h.app).focus_handle));
    }
  }
}

// A box committed and a new one begun in the same press: the first box's
// blur, heard after that press, leaves the new box editing.
TEST(BoardTextBlur, ALateBlurLeavesTheNextBoxEditing) {
  BlurHarness h;
  h.begin_at({100, 100});
  h.type("一");
  h.with([&](scene::Board& b, auto& cx) { b.begin_text(std::nullopt, {300, 300}, h.win(), cx); });
  h.app->run_until_idle();
  ASSERT_TRUE(h.state().editor.has_value());
  EXPECT_EQ(h.state().model.doc.objects.size(), 1u);
  EXPECT_TRUE(h.win().is_focused(h.state().editor->input.read(*h.app).focus_handle));
}

}  // namespace
}  // namespace board_blur_tests
