// The built-in check's ink hooks: a test stroke drawn through the board
// model's gestures where a pointer would draw it, and a student's edit
// attempt that the board's ink policy limits.
#include <cmath>

#include "cloud_scene_support.h"
#include "scene/pdf_view.h"

namespace cloud_hooks_tests {
namespace {

using namespace cloud_scene_testing;

const Uuid kItem = id_of(61);
const Uuid kAsset = id_of(41);

// The board point of an ink object's first point (a stroke drawn on a PDF
// is attached to its page, its frame in page space).
model::XY first_point(const model::Document& doc, const model::BoardObject& object) {
  const auto& ink = std::get<model::Ink>(object.content);
  const auto p = ink.points[0];
  const auto frame = doc.frame(object).value_or(object.frame);
  return {frame.position.x + p.x * frame.size.x / ink.size.x, frame.position.y + p.y * frame.size.y / ink.size.y};
}

const model::BoardObject* newest_ink(SceneHarness& h) {
  const auto& objects = h.shown().model.doc.objects;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    if (std::holds_alternative<model::Ink>(it->content)) return &*it;
  }
  return nullptr;
}

TEST(CloudSceneHooks, TheTestStrokeStartsOnThePdfsFirstVisiblePageAtAnyZoom) {
  SceneHarness h;
  h.intake(std::make_shared<FakeCalls>(), true, me(),
           scene_record("1", ordered_json::array({material_record(kItem, kAsset, 100, 100)})));
  model::Frame page;
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) {
    auto* object = board.model.doc.get_mut(kItem);
    ASSERT_NE(object, nullptr);
    // A wide frame over tall pages: the reader view centres the page, so
    // its top lies below the object's.
    object->frame = model::Frame{{100, 100}, {400, 300}};
    model::SharedPoints sizes(std::vector<model::XY>(3, model::XY{1000, 400}));
    object->content = model::Pdf{kAsset, sizes, 0};
    auto view = quro_core::scene::pdf_view::View::make(sizes, 0, object->frame);
    ASSERT_TRUE(view.has_value());
    board.model.doc.views.insert_or_assign(kItem, std::move(*view));
    board.model.set_view({30, 40}, 2);
    const auto frames = board.model.doc.pdf_frames(*object);
    ASSERT_FALSE(frames.empty());
    page = *model::Frame::intersection(frames.front().second, object->frame);
  });
  ASSERT_GT(page.position.y, 100) << "the page lies below the object's top";
  h.with([](CloudScene& s, CloudScene::Context& cx) { ASSERT_TRUE(s.ink_smoke_draw(kItem, cx)); });
  const auto* stroke = newest_ink(h);
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(std::get<model::Ink>(stroke->content).points.size(), 100u);
  const auto start = first_point(h.shown().model.doc, *stroke);
  EXPECT_NEAR(start.x, page.position.x + 20, 0.01);
  EXPECT_NEAR(start.y, page.position.y + 35, 0.01);

  h.with([](CloudScene& s, CloudScene::Context& cx) { EXPECT_FALSE(s.ink_smoke_draw(id_of(70), cx)) << "no such material"; });
}

TEST(CloudSceneHooks, AStudentsEditLeavesOthersStrokesAndLockedOwnStrokes) {
  const Uuid theirs = id_of(80);
  const Uuid mine = id_of(81);
  SceneHarness h;
  const model::Frame own_frame{{300, 300}, {100, 50}};
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) {
    for (const auto& [id, frame] : {std::pair{theirs, model::Frame{{10, 10}, {100, 50}}}, std::pair{mine, own_frame}}) {
      board.model.doc.objects.push_back(model::BoardObject{
          id, "笔迹", model::Ink{{100, 50}, model::SharedPoints({{0, 0}, {100, 50}}), 0, 2}, frame, std::nullopt});
    }
    board.shared_inks = {theirs, mine};
    board.editable_inks = {};
  });
  h.with([&](CloudScene& s, CloudScene::Context& cx) { ASSERT_TRUE(s.ink_smoke_edit_student(theirs, mine, cx)); });
  ASSERT_NE(h.shown().model.doc.get(theirs), nullptr);
  EXPECT_EQ(h.shown().model.doc.get(mine)->frame, own_frame) << "a locked own stroke is kept as it was";

  // Editable, it grows by 1.3 (read before the scene takes the change in:
  // these strokes are the board's alone, not the scene's shared ink).
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) { board.editable_inks = {mine}; });
  h.with([&](CloudScene& s, CloudScene::Context& cx) {
    ASSERT_TRUE(s.ink_smoke_edit_student(theirs, mine, cx));
    const auto* grown = s.board.read(cx.app()).model.doc.get(mine);
    ASSERT_NE(grown, nullptr);
    EXPECT_NEAR(grown->frame.size.x, 130, 0.01);
  });

  // Once the other's stroke can go, the check stops.
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) { board.editable_inks = {theirs, mine}; });
  h.with([&](CloudScene& s, CloudScene::Context& cx) {
    const auto tried = s.ink_smoke_edit_student(theirs, mine, cx);
    ASSERT_FALSE(tried);
    EXPECT_EQ(tried.error(), "student removed teacher stroke");
  });
}

}  // namespace
}  // namespace cloud_hooks_tests
