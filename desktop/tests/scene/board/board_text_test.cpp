// Text boxes on the board: style actions, moving, committing, the policy.
#include "scene/board/board.h"
#include "scene/board/board_support.h"

namespace board_text_tests {
namespace {

using namespace board_testing;
using Policy = scene::Policy;
using scene::text::TextAction;
using Tool = quro_core::model::Tool;

// Each row starts one box at a given size and width, applies one action, and checks both values,
// so an action that changes the wrong one fails too. The rows hold font size to 12 through 96 and
// width to 120 through 1200.
TEST(BoardText, StyleActionsClamp) {
  struct Case {
    TextAction action;
    float size_before, size_after;
    float width_before, width_after;
  };
  // A step that would overshoot lands on the limit instead of being refused. Larger normally adds
  // 2, so 95 would become 97 and is cut to 96; Narrower takes 150 straight to 120.
  const Case cases[] = {
      {TextAction::Smaller, 12, 12, 360, 360}, {TextAction::Smaller, 24, 22, 360, 360}, {TextAction::Larger, 96, 96, 360, 360},
      {TextAction::Larger, 95, 96, 360, 360},  {TextAction::Narrower, 24, 24, 120, 120}, {TextAction::Narrower, 24, 24, 150, 120},
      {TextAction::Wider, 24, 24, 1200, 1200}, {TextAction::Wider, 24, 24, 1190, 1200},
  };
  for (const Case& c : cases) {
    auto object = text_object(fixed_id(1), {{0, 0}, {c.width_before, 40}});
    std::get<model::Text>(object.content).font_size = c.size_before;
    scene::text::apply_style(c.action, object);
    EXPECT_FLOAT_EQ(std::get<model::Text>(object.content).font_size, c.size_after);
    EXPECT_FLOAT_EQ(object.frame.size.x, c.width_after);
  }
  // Bold has no effect on Kai. The second box accepts it, then loses it when its font changes to
  // Song, so a font change can also clear the bold flag.
  auto kai = text_object(fixed_id(1), {{0, 0}, {100, 40}});
  std::get<model::Text>(kai.content).font = model::TextFont::Kai;
  scene::text::apply_style(TextAction::Bold, kai);
  EXPECT_FALSE(std::get<model::Text>(kai.content).bold);
  auto sans = text_object(fixed_id(1), {{0, 0}, {100, 40}});
  scene::text::apply_style(TextAction::Bold, sans);
  EXPECT_TRUE(std::get<model::Text>(sans.content).bold);
  EXPECT_TRUE(scene::text::apply_style(scene::text::font_action(model::TextFont::Song), sans));
  EXPECT_FALSE(std::get<model::Text>(sans.content).bold);
}

struct TextHarness : BoardHarness {
  TextHarness() : BoardHarness({800, 600}) {}
  // Without a target this opens a new box at the point; with one it edits that existing box.
  // Running until idle lets queued work finish before a test reads the editor.
  void begin_at(model::XY point, std::optional<Uuid> target = std::nullopt) {
    with([&](scene::Board& b, auto& cx) { b.begin_text(target, point, win(), cx); });
    app->run_until_idle();
  }
  // Replaces the whole input rather than appending to it. An editor must be open, because the
  // optional is dereferenced unchecked.
  void type(std::string text) {
    auto entity = state().editor->input;
    entity.update(*app, [&](workspace::input::TextInput& input, auto& cx) { input.set(toolkit::SharedString(std::move(text)), cx); });
  }
};

TEST(BoardText, CommitMeasuresAndWhitespaceWritesNothing) {
  TextHarness h;
  h.begin_at({100, 100});
  ASSERT_TRUE(h.state().editor.has_value());
  h.type("  一行  ");
  h.with([](scene::Board& b, auto& cx) { b.commit_text(cx); });
  ASSERT_EQ(h.state().model.doc.objects.size(), 1u);
  const auto& box = h.state().model.doc.objects[0];
  EXPECT_EQ(std::get<model::Text>(box.content).text, "  一行  ");  // stored untrimmed
  // One line at the starting font size of 24 is 1.4 * 24 = 33.6 high.
  EXPECT_NEAR(box.frame.size.y, 1.4f * 24, 0.01f);
  // A commit also leaves the text tool: Select becomes active and the box just saved is the
  // target.
  EXPECT_EQ(h.state().model.tool(), Tool::Select);
  EXPECT_EQ(h.state().model.target(), box.id);
  // Copied because box refers into the objects vector, which is empty by the time this id is
  // compared again.
  const Uuid saved = box.id;
  EXPECT_EQ(h.state().committed_text, saved);
  // Three lines are three line heights.
  h.begin_at({0, 0}, box.id);
  h.type("一\n二\n三");
  h.with([](scene::Board& b, auto& cx) { b.commit_text(cx); });
  EXPECT_NEAR(h.state().model.doc.objects[0].frame.size.y, 3 * 1.4f * 24, 0.5f);
  // A long box commits with its measured height.
  h.begin_at({0, 0}, box.id);
  h.type(std::string(5000, 'a'));
  h.with([](scene::Board& b, auto& cx) { b.commit_text(cx); });
  // The text has no line breaks, so it can only pass 336, ten line heights, by wrapping.
  EXPECT_GT(h.state().model.doc.objects[0].frame.size.y, 10 * 1.4f * 24);
  // Whitespace only: the existing box goes, a new one writes nothing.
  h.begin_at({0, 0}, box.id);
  h.type(" \n ");
  // Cleared after typing so that only the commit's own events are compared; removing the box must
  // report exactly one change.
  h.events.clear();
  h.with([](scene::Board& b, auto& cx) { b.commit_text(cx); });
  h.app->run_until_idle();
  EXPECT_TRUE(h.state().model.doc.objects.empty());
  EXPECT_EQ(h.events, (std::vector<std::string>{"changed"}));
  h.begin_at({100, 100});
  h.type("   ");
  h.with([](scene::Board& b, auto& cx) { b.commit_text(cx); });
  EXPECT_TRUE(h.state().model.doc.objects.empty());
  // Neither blank box was saved: the last saved text is still the first.
  EXPECT_EQ(h.state().committed_text, saved);
}

TEST(BoardText, PressRunsUnderFourPixelsAndMovesFromFour) {
  TextHarness h;
  h.begin_at({100, 200});
  // One full gesture: press at x 300, drag by dx, release at the same spot. Drag and release must
  // both report the event as handled, even when the movement is too short to move the box.
  const auto press_and_move = [&](float dx) {
    h.with([&](scene::Board& b, auto& cx) {
      b.press_text(true, TextAction::Larger, {300, 300}, cx);
      EXPECT_TRUE(b.drag_text(toolkit::MouseMoveEvent{{300 + dx, 300}, toolkit::MouseButton::Left, {}}, cx));
      EXPECT_TRUE(b.release_text(toolkit::MouseUpEvent{toolkit::MouseButton::Left, {300 + dx, 300}, {}, 1}, cx));
    });
  };
  press_and_move(3);
  EXPECT_FLOAT_EQ(std::get<model::Text>(h.state().editor->object.content).font_size, 26);
  EXPECT_FLOAT_EQ(h.state().editor->object.frame.position.x, 100);
  // Starts from the state the first gesture left. The size stays 26 because a move cancels the
  // action, and x goes from 100 to 104, so the whole travel counts and not just the part past the
  // threshold.
  press_and_move(4);
  EXPECT_FLOAT_EQ(std::get<model::Text>(h.state().editor->object.content).font_size, 26);
  EXPECT_FLOAT_EQ(h.state().editor->object.frame.position.x, 104);
}

TEST(BoardText, AttachedBoxStaysOnItsParent) {
  TextHarness h;
  const Uuid picture = fixed_id(1);
  h.with([&](scene::Board& b, auto&) { b.model.doc.objects = {image_object(picture, {{100, 100}, {400, 300}})}; });
  // The point lies inside the picture, which is what attaches the new box. Its frame position is
  // then relative to the picture, as the limits below show.
  h.begin_at({150, 150});
  ASSERT_TRUE(h.state().editor->object.attachment.has_value());
  h.with([&](scene::Board& b, auto& cx) {
    b.press_text(false, TextAction::Done, {150, 150}, cx);
    (void)b.drag_text(toolkit::MouseMoveEvent{{-500, -500}, toolkit::MouseButton::Left, {}}, cx);
  });
  // The drag goes far past the picture's top left corner, so the position stops at 0, 0 in the
  // picture's own coordinates.
  EXPECT_FLOAT_EQ(h.state().editor->object.frame.position.x, 0);
  EXPECT_FLOAT_EQ(h.state().editor->object.frame.position.y, 0);
  // Continues the same press, since there was no release in between.
  h.with([&](scene::Board& b, auto& cx) { (void)b.drag_text(toolkit::MouseMoveEvent{{2000, 2000}, toolkit::MouseButton::Left, {}}, cx); });
  // The far limit is the parent's size minus the box's: a new box is 360 by 70, giving 40 and 230
  // in a 400 by 300 picture.
  EXPECT_FLOAT_EQ(h.state().editor->object.frame.position.x, 400 - 360);
  EXPECT_FLOAT_EQ(h.state().editor->object.frame.position.y, 300 - 70);
}

TEST(BoardText, PolicyWithdrawalDropsExistingBoxesButKeepsNewOnes) {
  TextHarness h;
  const Uuid text = fixed_id(1);
  h.with([&](scene::Board& b, auto&) { b.model.doc.objects = {text_object(text, {{100, 100}, {200, 40}})}; });
  h.begin_at({0, 0}, text);
  h.type("改了");
  // The first flag still allows text, but listing the edited box's id is enough to close its
  // editor.
  h.with([&](scene::Board& b, auto& cx) { b.set_text_policy(true, {}, {text}, cx); });
  EXPECT_FALSE(h.state().editor.has_value());
  EXPECT_EQ(h.state().notice, "文字编辑权限已收回，未提交的修改已取消");
  // Typed text reaches the document only on commit, so the dropped edit leaves the stored text as
  // it was.
  EXPECT_EQ(std::get<model::Text>(h.state().model.doc.get(text)->content).text, "你好");
  h.with([](scene::Board& b, auto& cx) { b.set_text_policy(true, {}, {}, cx); });
  h.begin_at({400, 400});
  // A box that is not in the document yet survives a policy update with empty lists; only the
  // false flag below closes it.
  h.with([](scene::Board& b, auto& cx) { b.set_text_policy(true, {}, {}, cx); });
  EXPECT_TRUE(h.state().editor.has_value());
  h.with([](scene::Board& b, auto& cx) { b.set_text_policy(false, {}, {}, cx); });
  EXPECT_FALSE(h.state().editor.has_value());
}

TEST(BoardText, ToolbarSitsBelowBoxesNearTheTop) {
  TextHarness h;
  h.begin_at({100, 35});
  h.redraw();
  auto toolbar = h.win().find("text-toolbar");
  ASSERT_TRUE(toolbar.has_value());
  // Above the box the toolbar would start at 35 - 36 = -1, outside the window, so it goes 4 below
  // the 70 high box, at 109.
  EXPECT_NEAR(toolbar->bounds.origin.y, 35 + 70 + 4, 1.5f);
  h.with([](scene::Board& b, auto& cx) { b.commit_text(cx); });
  h.begin_at({100, 236});
  h.redraw();
  toolbar = h.win().find("text-toolbar");
  ASSERT_TRUE(toolbar.has_value());
  // Here there is room above: 236 - 36 = 200.
  EXPECT_NEAR(toolbar->bounds.origin.y, 236 - 36, 1.5f);
  EXPECT_TRUE(h.win().find(toolkit::ElementId("text-style", 5)).has_value());
  EXPECT_TRUE(h.win().find(toolkit::ElementId("text-color", 0)).has_value());
}

}  // namespace
}  // namespace board_text_tests
