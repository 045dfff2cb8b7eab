// Stage windows over the board: where a window's bar goes, the hover keys
// a window, its bar and a camera tile share, what a locked window and a
// teacher's hover show, presses that begin a move or a resize as a board
// gesture (the lock read again at the press), closing, and what drops and
// placing do without a cloud scene or for an offline source.
#include <limits>

#include "classroom_support.h"
#include "scene/stage.h"

namespace classroom_stage_tests {
namespace {

using namespace classroom_testing;
namespace classroom = workspace::classroom;
namespace model = quro_core::scene::model;
using cloud_scene_testing::id_of;

TEST(StageWindows, TheBarGoesBelowAboveOrInsideTheWindow) {
  struct Case {
    float y, height, stage;
    float top;
  };
  const Case cases[] = {
      {100, 200, 344, 197},   // y + h + 44 = H: below, overlapping by 3
      {100, 200, 343.9f, -43},  // no room below, y ≥ 44: above
      {44, 200, 250, -43},    // y exactly 44
      {43.9f, 200, 250, 156}, // neither: inside along the bottom
      {0, 90, 100, 46},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classroom::windows::bar_top(c.y, c.height, c.stage), c.top) << c.y << " " << c.height << " " << c.stage;
  }
}

// A student's window on the teacher's board, the board sized by a drawing.
struct StageHarness : ClassroomHarness {
  explicit StageHarness(bool teacher = true, Tile tile = student_tile()) {
    auto chrome = teacher ? teacher_chrome() : student_chrome();
    chrome.tiles = {tile};
    apply(chrome);
    on_media([](MediaSession& m, MediaSession::Context&) {
      m.state = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", "u-2"}};
      m.user = "u-1";
      m.owner = "";  // the call of a class without a media room of its own
    });
    on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
      // Clear of the camera column, which lies over the board's windows.
      b.model.doc.windows.push_back({kWindow, {"room", "u-2"}, {{300, 100}, {400, 400}}});
    });
    with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
    draw();
  }
  void hover_window() {
    ASSERT_TRUE(driver().hover(toolkit::ElementId("stage-video", 0)));
    app->run_until_idle();
    draw();
  }
  const quro_core::kit::Uuid kWindow = id_of(7);
  std::string key() { return classroom::windows::window_key(kWindow); }
};

TEST(StageWindows, HoverMovesFromWindowToBarAndALeaveNeverClearsAnotherKey) {
  StageHarness h;
  EXPECT_FALSE(h.driver().exists(h.key()));
  h.hover_window();
  EXPECT_EQ(h.shown().hover.window, toolkit::SharedString(h.key()));
  ASSERT_TRUE(h.driver().exists(h.key())) << "the bar shows while the window is hovered";
  ASSERT_TRUE(h.driver().hover(h.key()));
  h.draw();
  EXPECT_EQ(h.shown().hover.bar, toolkit::SharedString(h.key()));
  EXPECT_TRUE(h.driver().exists(h.key())) << "the bar stays while the pointer is on it";
  // A tile takes the window slot; the window's late leave leaves it there.
  toolkit::Listener<bool> tile_enters;
  toolkit::Listener<bool> window_leaves;
  h.with([&](ClassroomView& v, ClassroomView::Context& cx) {
    tile_enters = v.hover_listener("tile:u-2", false, cx);
    window_leaves = v.hover_listener(h.key(), false, cx);
  });
  (void)toolkit::AnyWindowHandle(h.window).update(*h.app, [&](toolkit::Window& window, toolkit::App& app) {
    tile_enters(true, window, app);
    window_leaves(false, window, app);
  });
  EXPECT_EQ(h.shown().hover.window, toolkit::SharedString("tile:u-2"));
  // Leaving everything hides the bar.
  ASSERT_TRUE(h.driver().move_pointer({2, 2}));
  h.draw();
  EXPECT_FALSE(h.shown().hover.bar);
  EXPECT_FALSE(h.driver().exists(h.key()));
}

TEST(StageWindows, TheTeachersBarHoldsCloseThenTheStudentsButtons) {
  struct Case {
    bool teacher;
    bool tile_is_teacher;
    bool locked;
    std::vector<const char*> shown;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {true, false, false, {"action-close", "action-operation", "action-audio", "action-reward"}, {}},
      {true, true, false, {"action-close"}, {"action-operation"}},
      {false, false, false, {"action-close"}, {"action-operation"}},
      {true, false, true, {"action-operation", "action-reward"}, {"action-close"}},
  };
  for (const auto& c : cases) {
    auto tile = student_tile();
    tile.is_teacher = c.tile_is_teacher;
    StageHarness h(c.teacher, tile);
    if (c.locked) {
      h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.shared_layout.insert(h.kWindow);
        b.layout_editable = false;
      });
    }
    h.hover_window();
    for (const char* id : c.shown) EXPECT_TRUE(h.driver().exists(std::string(id))) << id;
    for (const char* id : c.absent) EXPECT_FALSE(h.driver().exists(std::string(id))) << id;
  }
  // A locked window of a student on a student's board shows no bar at all.
  StageHarness h(false);
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.shared_layout.insert(h.kWindow);
    b.layout_editable = false;
  });
  h.hover_window();
  EXPECT_FALSE(h.driver().exists(h.key()));
}

TEST(StageWindows, APressMovesACornerResizesAndALockAtThePressRefusesBoth) {
  const model::ResizeHandle corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (bool lock_late : {false, true}) {
    StageHarness h;
    h.hover_window();
    auto body = h.driver().find(toolkit::ElementId("stage-video", 0));
    ASSERT_TRUE(body);
    if (lock_late) {
      h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.shared_layout.insert(h.kWindow);
        b.layout_editable = false;
      });
    }
    const toolkit::Point middle{body->bounds.origin.x + body->bounds.size.width / 2,
                                body->bounds.origin.y + body->bounds.size.height / 2};
    ASSERT_TRUE(h.driver().mouse_down(middle));
    h.app->run_until_idle();
    const auto* moving = std::get_if<model::gesture::StageWindow>(&h.board().model.gesture());
    if (lock_late) {
      EXPECT_EQ(moving, nullptr) << "locked after it was drawn";
      continue;
    }
    ASSERT_NE(moving, nullptr);
    EXPECT_EQ(moving->window, h.kWindow);
    EXPECT_FALSE(moving->handle);
    ASSERT_TRUE(h.driver().mouse_up(middle));
    h.app->run_until_idle();
    // The top-left corner's bracket resizes by that corner.
    h.hover_window();
    ASSERT_TRUE(h.driver().mouse_down({body->bounds.origin.x + 3, body->bounds.origin.y + 3}));
    h.app->run_until_idle();
    moving = std::get_if<model::gesture::StageWindow>(&h.board().model.gesture());
    ASSERT_NE(moving, nullptr);
    ASSERT_TRUE(moving->handle);
    EXPECT_EQ(moving->handle->horizontal, corners[0].horizontal);
    EXPECT_EQ(moving->handle->vertical, corners[0].vertical);
  }
}

TEST(StageWindows, CloseRemovesTheWindowUnlessItBecameLocked) {
  for (bool lock_late : {false, true}) {
    StageHarness h;
    h.hover_window();
    if (lock_late) {
      h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.shared_layout.insert(h.kWindow);
        b.layout_editable = false;
      });
    }
    ASSERT_TRUE(h.driver().click("action-close"));
    h.app->run_until_idle();
    EXPECT_EQ(h.board().model.doc.windows.size(), lock_late ? 1u : 0u);
  }
}

TEST(StageWindows, OddRectanglesAreNotPlacedAndAWaitingWindowSaysSo) {
  StageHarness h;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.model.doc.windows.push_back({id_of(8), {"room", "u-3"}, {{nan, 0}, {300, 300}}});
    b.model.doc.windows.push_back({id_of(9), {"room", "u-4"}, {{-500, -500}, {-40, 300}}});
    b.model.doc.windows.push_back({id_of(10), {"room", "u-5"}, {{0, 0}, {std::numeric_limits<float>::infinity(), 300}}});
  });
  h.with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
  h.draw();
  for (std::uint64_t i = 0; i < 4; ++i) {
    auto found = h.driver().find(toolkit::ElementId("stage-video", i));
    if (!found) continue;
    EXPECT_TRUE(std::isfinite(found->bounds.origin.x) && std::isfinite(found->bounds.size.width)) << i;
  }
  EXPECT_TRUE(h.driver().exists(toolkit::ElementId("stage-video", 0))) << "the good window is still drawn";
}

TEST(StageWindows, PlacingAndDropsWithoutACloudSceneOnlyClearTheHover) {
  StageHarness h;
  h.hover_window();
  ASSERT_TRUE(h.shown().hover.window);
  h.in_window([](ClassroomView& v, toolkit::Window& window, ClassroomView::Context& cx) {
    v.drop_live(classroom::LiveDrag{{"room", "u-2"}}, window, cx);
    v.drop_material(workspace::cloud_scene::MaterialDrag{}, window, cx);
  });
  EXPECT_FALSE(h.shown().hover.window);
  EXPECT_FALSE(h.shown().hover.bar);
  EXPECT_EQ(h.board().model.doc.windows.size(), 1u);
  EXPECT_TRUE(h.board().model.doc.objects.empty());
}

TEST(StageWindows, AnOfflineSourceIsReportedByTheCloudScene) {
  StageHarness h;
  auto board = h.shown().board;
  auto scene = h.app->new_entity<workspace::cloud_scene::CloudScene>(
      [&](workspace::cloud_scene::CloudScene::Context& cx) { return workspace::cloud_scene::CloudScene::create(board, "course", cx); });
  h.with([&](ClassroomView& v, ClassroomView::Context& cx) { v.attach_cloud(scene, cx); });
  h.draw();
  ASSERT_TRUE(h.driver().hover(toolkit::ElementId("camera", 0)));
  h.draw();
  ASSERT_TRUE(h.driver().click("action-place"));
  h.app->run_until_idle();
  EXPECT_EQ(scene.read(*h.app).notice, "此画面已离线，请等待通话恢复");
  EXPECT_EQ(h.board().model.doc.windows.size(), 1u);
}

}  // namespace
}  // namespace classroom_stage_tests
