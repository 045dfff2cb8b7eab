// The text box's toolbar as the classroom shows it: the font menu pressed as
// a person would, its choice carried by the text's write to the room; and
// another participant's text being typed, painted with its outline and
// typist, and cut where a web page on the board lies above it.
#include "framed_support.h"
#include "scene/board/board_natives.h"

namespace classroom_text_toolbar_tests {
namespace {

using namespace classroom_testing;
namespace model = quro_core::scene::model;
using cloud_scene_testing::FakeCalls;
using cloud_scene_testing::id_of;
using toolkit::ElementId;

// The framed classroom of a teacher whose board edits reach scripted room
// calls through a cloud scene.
struct TextHarness : FramedHarness {
  TextHarness() {
    auto shown_board = shown().board;
    scene = app->new_entity<workspace::cloud_scene::CloudScene>([&](workspace::cloud_scene::CloudScene::Context& cx) {
      return workspace::cloud_scene::CloudScene::create(shown_board, "course", cx);
    });
    scene.update(*app, [&](workspace::cloud_scene::CloudScene& s, workspace::cloud_scene::CloudScene::Context& cx) {
      s.update_room(calls, true, cloud_scene_testing::me(), nullptr, nullptr, cloud_scene_testing::scene_record("1"), cx);
    });
    with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(scene, cx); });
    apply(teacher_chrome());
    redraw();
  }
  ~TextHarness() { scene = {}; }
  void press(const ElementId& id) {
    draw();
    ASSERT_TRUE(driver().click(id)) << id.to_string();
    app->run_until_idle();
  }
  void click_board(float x, float y) {
    const auto origin = board().bounds.origin;
    auto d = driver();
    ASSERT_TRUE(d.mouse_down({origin.x + x, origin.y + y}));
    ASSERT_TRUE(d.mouse_up({origin.x + x, origin.y + y}));
    app->run_until_idle();
  }
  // The last write of text `id` to the room, once the scene made it.
  std::optional<nlohmann::ordered_json> written(const model::Uuid& id) {
    for (int round = 0; round < 20; ++round) {
      const auto writes = calls->arguments("write");
      for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
        if ((*it)["path"] == "texts/" + id.to_string()) return *it;
      }
      app->advance_clock(std::chrono::milliseconds(250));
    }
    return std::nullopt;
  }
  std::shared_ptr<FakeCalls> calls = std::make_shared<FakeCalls>();
  toolkit::Entity<workspace::cloud_scene::CloudScene> scene;
};

TEST(TextToolbar, EachFontOfTheMenuIsTakenByTheBoxAndItsWrite) {
  const char* names[] = {"sans", "kai", "song", "round"};
  for (unsigned f = 0; f < 4; ++f) {
    SCOPED_TRACE(names[f]);
    TextHarness h;
    h.press("text");
    h.click_board(200, 200);
    ASSERT_TRUE(h.board().editor.has_value()) << "a click with the text tool opens a box";
    ASSERT_TRUE(h.driver().type_text("字体"));
    h.app->run_until_idle();
    h.press("text-font");
    ASSERT_TRUE(h.board().editor && h.board().editor->font_menu_open);
    for (unsigned k = 0; k < 4; ++k) EXPECT_TRUE(h.driver().exists(ElementId("text-font-item", k))) << k;
    h.press(ElementId("text-font-item", f));
    ASSERT_TRUE(h.board().editor.has_value()) << "a font keeps the box open";
    const model::Uuid id = h.board().editor->object.id;
    const auto* style = std::get_if<model::Text>(&h.board().editor->object.content);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->font, static_cast<model::TextFont>(f));
    // Another tool commits the box; its write carries the font.
    h.press("select");
    EXPECT_FALSE(h.board().editor.has_value());
    const auto write = h.written(id);
    ASSERT_TRUE(write.has_value()) << "the text was written to the room";
    EXPECT_EQ((*write)["object"]["font"], names[f]);
    EXPECT_EQ((*write)["object"]["text"], "字体");
  }
}

// The straight colour at a board point of the drawn window.
std::uint32_t board_rgb(FramedHarness& h, float x, float y) {
  const auto origin = h.board().bounds.origin;
  return desktop_testing::frame_rgb(*h.app, h.window, {origin.x + x, origin.y + y});
}

TEST(TextToolbar, AnotherTypistsBoxIsPaintedWithItsOutlineAndCutUnderAWebPage) {
  constexpr std::uint32_t kPreviewOutline = 0x92B9DF;
  FramedHarness h;
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.web_native = &board_testing::fake_web_native();
    b.model.set_view({0, 0}, 1);
    model::BoardObject page;
    page.id = id_of(30);
    page.name = "网页";
    page.content = model::Web{id_of(31), "https://example.org", {}};
    page.frame = {{400, 300}, {400, 300}};
    b.model.doc.objects.push_back(page);
    cx.notify();
  });
  h.redraw();
  // Another participant's live ink is a preview too, but no text.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    scene::RemoteInk ink;
    ink.preview.stroke = id_of(33);
    ink.preview.points = {{100, 100}, {160, 120}};
    ink.preview.width = 3;
    ink.frame = {{0, 0}, {1, 1}};
    b.set_remote_inks({ink}, cx);
  });
  h.redraw();
  EXPECT_GT(h.board().previews_painted, 0u) << "the live ink was painted";
  EXPECT_EQ(h.board().remote_texts_painted, 0u) << "live ink counts as no text";
  const std::uint64_t before = h.board().previews_painted;
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    scene::text::RemoteText remote;
    remote.typist = "学生";
    remote.object.id = id_of(32);
    remote.object.content = model::Text{"学生的字", 24, 0x26374B, false, model::TextFont::Sans};
    // From 200 to 600 across: its right half lies under the page.
    remote.object.frame = {{200, 400}, {400, 40}};
    b.set_remote_texts({remote}, cx);
  });
  h.redraw();
  EXPECT_GT(h.board().previews_painted, before) << "the preview was painted";
  EXPECT_GT(h.board().remote_texts_painted, 0u) << "the text was painted";
  // The outline 4 px around the box: whole left of the page, cut within it.
  EXPECT_EQ(board_rgb(h, 196, 420), kPreviewOutline) << "left edge";
  EXPECT_EQ(board_rgb(h, 300, 396), kPreviewOutline) << "top edge beside the page";
  EXPECT_NE(board_rgb(h, 500, 396), kPreviewOutline) << "top edge under the page";
  // A page above nothing leaves the preview whole.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.doc.objects.clear();
    b.changed(cx);
  });
  h.redraw();
  EXPECT_EQ(board_rgb(h, 500, 396), kPreviewOutline) << "no page, no cut";
}

}  // namespace
}  // namespace classroom_text_toolbar_tests
