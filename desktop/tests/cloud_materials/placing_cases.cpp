// Placing materials on the shared board: the insert's box at a drop point or
// in the material area, the one fitting to the content's shape, stacking,
// who may insert and minimise, the frames of peers' live strokes, and the
// dismissal of failed transfers.
#include <cmath>

#include "cloud_scene_support.h"
#include "scene/model/page_id.h"
#include "scene/pdf_view.h"
#include "scene/stage.h"
#include "toolkit/raster.h"
#include "workspace/room/scene_queries.h"

namespace cloud_placing_tests {
namespace {

using namespace cloud_scene_testing;
using workspace::cloud_scene::Sending;
namespace ink_preview = quro_core::scene::ink_preview;

const Uuid kAsset = id_of(41);
// Carried by every preview and later given to the settled ink object, since the two are matched by
// this id.
const Uuid kStroke = id_of(50);

scene_replica::Proposal picture(const Uuid& asset = kAsset, std::string title = "图片") {
  return {scene_replica::File{asset, id_of(90), id_of(91), id_of(92)}, std::move(title)};
}

// The placement the replica shows for `id` (its pending insert or move included).
std::optional<scene_replica::Placement> placed(SceneHarness& h, const Uuid& id) {
  for (const auto& window : h.state().replica.projection()) {
    if (window.id == id) return window.placement;
  }
  // No value means the replica shows no such material; expect_placement reports that as a failure
  // before it reads any number.
  return std::nullopt;
}

// The id of the material the last insert made: the board's selected object.
Uuid inserted_id(SceneHarness& h) {
  // Relies on insert selecting what it made, so call this before anything else changes the
  // selection. If nothing is selected, the failure is recorded and a default id returned, and the
  // caller's own lookup then fails as well.
  const auto target = h.shown().model.target();
  EXPECT_TRUE(target.has_value()) << "the inserted material is selected";
  return target.value_or(Uuid());
}

// The board's loaded picture of `asset`, which gives its content aspect.
void load_picture(SceneHarness& h, const Uuid& asset, int width, int height) {
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) {
    // Puts a blank raster straight into the board's images, so no decoding or loading is involved.
    // Only the proportions count: 200 by 100 means an aspect of 2.
    board.images[asset] = std::make_shared<const toolkit::Raster>(toolkit::Raster::blank(width, height));
  });
}

// A viewport whose material area is about `width` × `height` board units.
model::Frame area_of(SceneHarness& h, float width, float height) {
  // material area = (0.8 W − 3 m) × (H − 2 m − 60) with the margin m = 0.012 W.
  const float w = width / 0.764f;
  const float m = 0.012f * w;
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) { board.model.set_viewport({w, height + 2 * m + 60}); });
  // Read back from the stage code, so a change to its layout formula fails here and not as a
  // puzzling offset in a test. Callers need the returned frame because they state their
  // expectations relative to its position.
  const auto area = quro_core::scene::stage::material_area(h.shown().model, 28, 32);
  EXPECT_NEAR(area.size.x, width, 0.05);
  EXPECT_NEAR(area.size.y, height, 0.05);
  return area;
}

// The tolerance absorbs float rounding from the viewport arithmetic. The stacking index is not
// compared; tests that care about it read it themselves.
void expect_placement(const std::optional<scene_replica::Placement>& got, float x, float y, float width, float height) {
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->x, x, 0.05);
  EXPECT_NEAR(got->y, y, 0.05);
  EXPECT_NEAR(got->width, width, 0.05);
  EXPECT_NEAR(got->height, height, 0.05);
}

TEST(CloudScenePlacing, WithoutAPointTheMaterialTakesTheLargestFourByThreeBoxOfTheArea) {
  struct Case {
    float width, height;
    float dx, dy, w, h;
  };
  // In 1000 by 600 the height limits the box: 600 × 4/3 = 800 wide, and the 200 left over is split
  // into 100 on each side. In 1000 by 900 the width limits it: 1000 × 3/4 = 750 high, with 75
  // above and below.
  for (const Case& c : {Case{1000, 600, 100, 0, 800, 600}, Case{1000, 900, 0, 75, 1000, 750}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    SceneHarness h;
    h.intake(std::make_shared<FakeCalls>(), true, me(), scene_record("1"));
    // The viewport must be set before the insert, which takes its box from the material area as it
    // is at that moment.
    const auto area = area_of(h, c.width, c.height);
    h.with([](CloudScene& s, CloudScene::Context& cx) { s.insert(picture(), std::nullopt, cx); });
    const Uuid id = inserted_id(h);
    expect_placement(placed(h, id), area.position.x + c.dx, area.position.y + c.dy, c.w, c.h);
    // The entry and its value say different things: an entry means the material still waits to be
    // fitted, and an empty value means it has no drop box to be fitted into. Asserted first,
    // because at() throws on a missing key.
    ASSERT_TRUE(h.state().inserted.contains(id));
    EXPECT_FALSE(h.state().inserted.at(id).has_value()) << "no drop box without a point";
  }
}

TEST(CloudScenePlacing, APictureDroppedAtAPointIsFittedInsideItsDropBoxOnce) {
  struct Case {
    int width, height;
    float x, y, w, h;
  };
  // The drop box is 420 by 315 at (100, 50). A 2:1 picture keeps the width and becomes 210 high,
  // so y moves down by half of 105, to 102.5. A 1:2 picture keeps the height and becomes 157.5
  // wide, so x moves right by half of 262.5, to 231.25.
  for (const Case& c : {Case{200, 100, 100, 102.5f, 420, 210}, Case{100, 200, 231.25f, 50, 157.5f, 315}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    SceneHarness h;
    h.intake(std::make_shared<FakeCalls>(), true, me(), scene_record("1"));
    h.with([](CloudScene& s, CloudScene::Context& cx) { s.insert(picture(), model::XY{100, 50}, cx); });
    const Uuid id = inserted_id(h);
    // The drop point is the box's top left corner, not its centre. Until the picture has loaded,
    // the box keeps its 4:3 shape whatever the file holds.
    expect_placement(placed(h, id), 100, 50, 420, 315);
    EXPECT_TRUE(h.state().inserted.contains(id)) << "kept until the content's shape is known";

    load_picture(h, kAsset, c.width, c.height);
    // Fitting also removes the entry from `inserted`, and that removal is what makes the second
    // call below leave the material alone.
    h.with([](CloudScene& s, CloudScene::Context& cx) { s.fit_inserted(cx); });
    expect_placement(placed(h, id), c.x, c.y, c.w, c.h);
    EXPECT_FALSE(h.state().inserted.contains(id));

    // Fitted once: a later resize by the teacher is not undone.
    h.with([&](CloudScene& s, CloudScene::Context& cx) {
      // A square is not the shape of either picture, so a second fit would visibly change it.
      s.replica.change(id, scene_replica::Placement{0, 0, 50, 50, 0});
      s.fit_inserted(cx);
    });
    expect_placement(placed(h, id), 0, 0, 50, 50);
  }
}

TEST(CloudScenePlacing, ACoursewareDroppedAtAPointFillsTheMaterialArea) {
  SceneHarness h;
  h.intake(std::make_shared<FakeCalls>(), true, me(), scene_record("1"));
  const auto area = area_of(h, 1000, 600);
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    // The asset must be known as courseware before the insert, because that is what makes the
    // material area win over the drop point.
    s.webs[kAsset] = {"https://example.invalid/deck/index.html", model::WebKind{model::WebKind::Type::Courseware, ""}};
    s.insert(picture(), model::XY{100, 50}, cx);
  });
  const Uuid id = inserted_id(h);
  load_picture(h, kAsset, 200, 100);
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.fit_inserted(cx); });
  // The content has an aspect of 2 and the area is 1000 by 600, so it takes the full width and a
  // height of 500, with half of the remaining 100 above it. The drop point (100, 50) plays no part
  // in the result.
  expect_placement(placed(h, id), area.position.x, area.position.y + 50, 1000, 500);
}

TEST(CloudScenePlacing, AMaterialThatFailedToLoadKeepsItsInsertedBox) {
  SceneHarness h;
  h.intake(std::make_shared<FakeCalls>(), true, me(), scene_record("1"));
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.insert(picture(), model::XY{10, 20}, cx); });
  const Uuid id = inserted_id(h);
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    // A recorded failure means the shape will not become known, so fit_inserted drops the entry
    // and leaves the placement untouched.
    s.load_failures[kAsset] = "图片解码失败或超出限制";
    s.fit_inserted(cx);
  });
  EXPECT_FALSE(h.state().inserted.contains(id)) << "its entry is forgotten";
  load_picture(h, kAsset, 200, 100);
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.fit_inserted(cx); });
  // Had the entry survived, the 2:1 picture loaded afterwards would have been fitted to 420 by 210
  // at y 72.5.
  expect_placement(placed(h, id), 10, 20, 420, 315);
}

TEST(CloudScenePlacing, TheNewMaterialStacksAboveMaterialsAndLiveWindowsButNotInk) {
  const Uuid live = id_of(60);
  struct Case {
    const char* name;
    ordered_json materials;
    ordered_json lives;
    std::int32_t expected;
  };
  // Builds a live window that differs only in its stacking index, the one value the insert has to
  // take into account.
  auto live_window = [&](std::int32_t z) {
    return ordered_json{{"id", live.to_string()},
                        {"participantId", kOther.to_string()},
                        {"placement", {{"x", 0}, {"y", 0}, {"width", 160}, {"height", 90}, {"zIndex", z}}},
                        {"sceneRevision", "1"}};
  };
  // The new index is one above the highest in use, or 0 on an empty layout. In the last row the
  // material is at 3 and the live window at 7, so the answer is 8; looking at materials alone
  // would give 4.
  const Case cases[] = {
      {"empty layout", ordered_json::array(), ordered_json::array(), 0},
      {"material at 7", ordered_json::array({material_record(id_of(61), id_of(62), 0, 0, 7)}), ordered_json::array(), 8},
      {"live window at 7", ordered_json::array({material_record(id_of(61), id_of(62), 0, 0, 3)}),
       ordered_json::array({live_window(7)}), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneHarness h;
    auto scene_json = scene_record("1", c.materials);
    // scene_record is given the materials only, so the live windows are added to its JSON before
    // the intake.
    scene_json["liveVideos"] = c.lives;
    h.intake(std::make_shared<FakeCalls>(), true, me(), scene_json);
    h.with([](CloudScene& s, CloudScene::Context& cx) { s.insert(picture(), model::XY{0, 0}, cx); });
    const auto got = placed(h, inserted_id(h));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->z_index, c.expected);
  }
}

TEST(CloudScenePlacing, OnlyTheConnectedTeacherInsertsAndMinimises) {
  struct Case {
    const char* name;
    bool access;
    bool teacher;
    std::string notice;
  };
  // Each row breaks one condition and keeps the other: the student has a connection and even the
  // right to edit materials, the teacher has the role but no connection. Neither may fall through
  // to an insert.
  const Case cases[] = {
      {"student who may edit materials", true, false, "仅老师可以插入课堂对象"},
      {"teacher while reconnecting", false, true, "请等待课堂连接恢复后插入"},
  };
  const Uuid shown_id = id_of(61);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneHarness h;
    // Null calls put the scene in the reconnecting state, while the scene record still arrives and
    // gives both rows a material to act on.
    h.intake(c.access ? std::make_shared<FakeCalls>() : nullptr, c.teacher, me(true, true),
             scene_record("1", ordered_json::array({material_record(shown_id, kAsset, 0, 0)})));
    h.with([](CloudScene& s, CloudScene::Context& cx) {
      s.insert(picture(), model::XY{0, 0}, cx);
      s.minimize(id_of(61), true, cx);
    });
    // Read after both calls, so the refused minimise must not replace or clear the message that
    // the insert left.
    EXPECT_EQ(h.state().notice, c.notice);
    // The one window counted is the material delivered by the intake.
    EXPECT_EQ(h.state().replica.projection().size(), 1u) << "nothing inserted";
    EXPECT_TRUE(h.state().replica.minimized().empty()) << "nothing minimised";
    EXPECT_TRUE(h.state().inserted.empty());
  }
}

TEST(CloudScenePlacing, ARestoredMaterialComesBackSelectedOnTop) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  const Uuid low = id_of(61);
  const Uuid high = id_of(63);
  h.intake(calls, true, me(),
           scene_record("1", ordered_json::array({material_record(low, kAsset, 0, 0, 1), material_record(high, id_of(64), 50, 50, 2)})));
  h.with([&](CloudScene& s, CloudScene::Context& cx) { s.minimize(low, true, cx); });
  // Checked before settle(), so the replica has to list the material as minimised at once, without
  // waiting for an answer.
  EXPECT_EQ(h.state().replica.minimized(), std::vector<Uuid>{low});
  h.with([&](CloudScene& s, CloudScene::Context& cx) { s.minimize(low, false, cx); });
  // Lets the queued work run before the selection and the new layout are read.
  h.settle();
  EXPECT_TRUE(h.state().replica.minimized().empty());
  EXPECT_EQ(h.shown().model.target(), low);
  const auto got = placed(h, low);
  ASSERT_TRUE(got.has_value());
  // It started at 1, below the other material's 2, so simply returning to its old place would fail
  // here.
  EXPECT_GT(got->z_index, 2) << "raised above the other material, and written as a layout change";
}

// --- frames of peers' live strokes ------------------------------------------------------

ink_preview::Preview preview_on(std::optional<Uuid> parent, std::optional<Uuid> page) {
  // Sets just the stroke's id and where it was drawn; the remaining fields keep their defaults.
  ink_preview::Preview preview;
  preview.stroke = kStroke;
  preview.parent = parent;
  preview.page = page;
  return preview;
}

// Page 2 gets id_of(102, 0xB0), so a low number such as id_of(9, 0xB0) is sure to be outside the
// list. The cast to eight bits limits the index to 155.
Uuid pdf_page(int index) { return id_of(static_cast<std::uint8_t>(100 + index), 0xB0); }

// The shared material `item` on the board as a four-page PDF whose reader
// view shows page 2, with the scene's page list.
void read_pdf(SceneHarness& h, const Uuid& item) {
  h.with([&](CloudScene& s, CloudScene::Context&) {
    // The order matters: a page id is turned into a page number by its position in this list, so
    // the third id stands for page 2.
    s.pdf_pages[kAsset] = {pdf_page(0), pdf_page(1), pdf_page(2), pdf_page(3)};
  });
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) {
    auto* object = board.model.doc.get_mut(item);
    ASSERT_NE(object, nullptr);
    model::SharedPoints sizes(std::vector<model::XY>(4, model::XY{600, 800}));
    object->content = model::Pdf{kAsset, sizes, 0};
    // Opened at page 2 and built from the object's own frame, so the page frames it reports lie
    // where the object is on the board.
    auto view = quro_core::scene::pdf_view::View::make(sizes, 2, object->frame);
    ASSERT_TRUE(view.has_value());
    board.model.doc.views.insert_or_assign(item, std::move(*view));
  });
}

TEST(CloudScenePreviewFrame, APeersStrokeIsDrawnOnThePageItWasDrawnOn) {
  const Uuid item = id_of(61);
  SceneHarness h;
  h.intake(std::make_shared<FakeCalls>(), true, me(), scene_record("1", ordered_json::array({material_record(item, kAsset, 100, 100)})));
  read_pdf(h, item);
  // Reads the scene and the board anew on each call, so the last check sees the ink object added
  // just before it.
  const auto frame_of = [&](const ink_preview::Preview& preview) {
    return h.state().preview_frame(h.shown(), preview);
  };
  const auto* object = h.shown().model.doc.get(item);
  ASSERT_NE(object, nullptr);
  // The expected frame comes from the reader view itself, so the test checks which page was chosen
  // and does not repeat the view's layout arithmetic.
  const auto page_two = h.shown().model.doc.views.at(item).page_frame(2, object->frame);
  ASSERT_TRUE(page_two.has_value());

  const auto on_page = frame_of(preview_on(item, pdf_page(2)));
  ASSERT_TRUE(on_page.has_value()) << "page 2 of the reader view";
  EXPECT_EQ(*on_page, *page_two);
  EXPECT_NE(*on_page, object->frame) << "not the PDF's whole frame";
  EXPECT_FALSE(frame_of(preview_on(item, id_of(9, 0xB0)))) << "a page not in the list";
  EXPECT_FALSE(frame_of(preview_on(item, std::nullopt))) << "a PDF needs a page";
  EXPECT_FALSE(frame_of(preview_on(id_of(70), std::nullopt))) << "a parent not on the board";
  EXPECT_EQ(frame_of(preview_on(std::nullopt, std::nullopt)), (model::Frame{{0, 0}, {1, 1}})) << "no parent";

  // Once the stroke has settled on the board its previews are not drawn.
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) {
    // It has the same id as the previews' stroke, which is how a settled stroke is recognised. The
    // preview without a parent had a frame a moment ago and now has none, so the finished stroke
    // is not drawn twice.
    board.model.doc.objects.push_back(model::BoardObject{kStroke, "笔迹", model::Ink{{1, 1}, {}, 0, 2},
                                                         model::Frame{{0, 0}, {1, 1}}, std::nullopt});
  });
  EXPECT_FALSE(frame_of(preview_on(std::nullopt, std::nullopt)));
}

TEST(CloudScenePreviewFrame, WebPagesGoBySyntheticIdsAndPicturesTakeNoPage) {
  const Uuid web = id_of(61);
  const Uuid photo = id_of(63);
  const Uuid photo_asset = id_of(64);
  SceneHarness h;
  h.intake(std::make_shared<FakeCalls>(), true, me(),
           scene_record("1", ordered_json::array({material_record(web, kAsset, 100, 100), material_record(photo, photo_asset, 600, 100)})));
  h.with([&](CloudScene& s, CloudScene::Context&) {
    s.webs[kAsset] = {"https://example.invalid/", model::WebKind{}};
  });
  h.on_board([&](scene::Board& board, toolkit::Context<scene::Board>&) {
    auto* object = board.model.doc.get_mut(web);
    ASSERT_NE(object, nullptr);
    object->content = model::Web{kAsset, "https://example.invalid/", model::WebKind{}};
    // The deck is showing page 3, and only strokes drawn on that page may appear over it.
    board.model.doc.web_pages[web] = 3;
  });
  const auto* object = h.shown().model.doc.get(web);
  ASSERT_NE(object, nullptr);
  const auto& scene = h.state();
  // A web page fills its object, so the stroke gets the object's whole frame, unlike a PDF, where
  // it gets the frame of one page.
  EXPECT_EQ(scene.preview_frame(h.shown(), preview_on(web, model::page_id(3))), object->frame) << "web index 3";
  EXPECT_FALSE(scene.preview_frame(h.shown(), preview_on(web, model::page_id(4)))) << "a page the deck does not show";
  // Cut down to 32 bits this number would read as page 0, so it has to be refused and not
  // shortened. The shift starts from a 64-bit one because shifting a 32-bit int by 40 is
  // undefined.
  EXPECT_FALSE(scene.preview_frame(h.shown(), preview_on(web, model::page_id(std::uint64_t{1} << 40))))
      << "a synthetic id beyond 32 bits";
  EXPECT_FALSE(scene.preview_frame(h.shown(), preview_on(photo, model::page_id(0)))) << "a page id on a picture";
  EXPECT_TRUE(scene.preview_frame(h.shown(), preview_on(photo, std::nullopt)));

  // Without a cloud scene only synthetic page ids are placed.
  namespace queries = workspace::room::scene_queries;
  // The lists of PDF page ids belong to the cloud scene, so without one an ordinary page id cannot
  // be resolved. A synthetic id carries its own number and needs only the board.
  EXPECT_EQ(queries::preview_frame(nullptr, h.shown(), preview_on(web, model::page_id(3))), object->frame);
  EXPECT_FALSE(queries::preview_frame(nullptr, h.shown(), preview_on(web, id_of(9, 0xB0))));
}

// --- the transfer list ------------------------------------------------------------------

TEST(CloudSceneTransfers, OnlyFailedEntriesAreDismissedAndTheOthersKeepTheirOrder) {
  SceneHarness h;
  const Uuid running = id_of(1, 0xC0);
  const Uuid failed = id_of(2, 0xC0);
  const Uuid other = id_of(3, 0xC0);
  h.with([&](CloudScene& s, CloudScene::Context&) {
    // The empty error is written out as an optional string because every tuple in a braced list
    // must have the same type. An entry without an error counts as still running.
    for (const auto& [id, name, error] : {std::tuple{running, "a.png", std::optional<std::string>()},
                                          std::tuple{failed, "b.pdf", std::optional<std::string>("上传失败")},
                                          std::tuple{other, "c.mp4", std::optional<std::string>("上传失败")}}) {
      Sending entry;
      entry.id = id;
      entry.name = name;
      entry.error = error;
      s.sending.push_back(std::move(entry));
    }
  });
  // Builds the list again on each call, so every check sees the order left by the dismissal before
  // it.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& entry : h.state().sending) out.push_back(entry.name);
    return out;
  };
  h.with([&](CloudScene& s, CloudScene::Context& cx) { s.dismiss_sending(running, cx); });
  EXPECT_EQ(names(), (std::vector<std::string>{"a.png", "b.pdf", "c.mp4"})) << "a running entry is not dismissed";
  // Removes the middle entry, where a removal that swapped in another element or dropped the wrong
  // one would show in the names.
  h.with([&](CloudScene& s, CloudScene::Context& cx) { s.dismiss_sending(failed, cx); });
  EXPECT_EQ(names(), (std::vector<std::string>{"a.png", "c.mp4"}));
  // An unknown id changes nothing, so dismissing an entry that has already gone is harmless.
  h.with([&](CloudScene& s, CloudScene::Context& cx) { s.dismiss_sending(id_of(9, 0xC0), cx); });
  EXPECT_EQ(names(), (std::vector<std::string>{"a.png", "c.mp4"}));
}

}  // namespace
}  // namespace cloud_placing_tests
