#include "scene/stage.h"

#include <gtest/gtest.h>

#include "kit/random.h"
#include "scene/model/board_model.h"

namespace quro_core::scene::model {
namespace {

void expect_frame_near(const Frame& actual, const Frame& expected, float tolerance = 1e-3f) {
  EXPECT_NEAR(actual.position.x, expected.position.x, tolerance);
  EXPECT_NEAR(actual.position.y, expected.position.y, tolerance);
  EXPECT_NEAR(actual.size.x, expected.size.x, tolerance);
  EXPECT_NEAR(actual.size.y, expected.size.y, tolerance);
}

class Stage : public ::testing::Test {
 protected:
  Stage() {
    board.doc.use_random(random);
    board.set_viewport({1600, 900});
  }
  Uuid open(Frame stored) {
    const Uuid id = Uuid::v4(random);
    board.doc.windows.push_back({id, {"session", "participant"}, stored});
    return id;
  }

  kit::SeededRandom random{4};
  BoardModel board;
};

TEST_F(Stage, OpensACentredWindow) {
  const Frame stored = stage::open_window(board, std::nullopt);
  expect_frame_near(stored, {{125, 125}, {750, 750}});
  expect_frame_near(stage::window_rect(board, stored), {{200, 112.5f}, {1200, 675}});
  // Centred on a point near the edge, it is moved inside.
  expect_frame_near(stage::window_rect(board, stage::open_window(board, XY{1500, 100})),
                    {{400, 0}, {1200, 675}});
}

TEST_F(Stage, WindowRectsAreSixteenByNine) {
  // A square stored frame is drawn as the widest 16:9 rectangle inside it.
  expect_frame_near(stage::window_rect(board, {{0, 0}, {1000, 1000}}), {{0, 0}, {1600, 900}});
  expect_frame_near(stage::window_rect(board, {{0, 0}, {500, 1000}}), {{0, 225}, {800, 450}});
}

TEST_F(Stage, SlotsFillColumnsFromTheRightEdge) {
  struct Case {
    unsigned n;
    XY position;  // view pixels
  };
  const Case cases[] = {
      {0, {1260.8f, 19.2f}}, {1, {1260.8f, 218.4f}}, {3, {1260.8f, 616.8f}}, {4, {921.6f, 19.2f}},
  };
  for (const auto& c : cases) {
    const Frame drawn = stage::window_rect(board, stage::slot(board, c.n));
    expect_frame_near(drawn, {c.position, {320, 180}}, 2e-3f);
  }
}

TEST_F(Stage, TileWidthHasAFloor) {
  struct Case {
    float stage_width;
    float tile_width;
  };
  const Case cases[] = {{1600, 320}, {600, 160}, {100, 100}};
  for (const auto& c : cases) {
    board.set_viewport({c.stage_width, 900});
    EXPECT_NEAR(stage::window_rect(board, stage::slot(board, 0)).size.x, c.tile_width, 1e-3f) << c.stage_width;
  }
}

TEST_F(Stage, FreeSlotSkipsCoveredSlots) {
  expect_frame_near(stage::free_slot(board), stage::slot(board, 0));
  open(stage::slot(board, 0));
  expect_frame_near(stage::free_slot(board), stage::slot(board, 1));
  board.doc.windows.clear();
  for (unsigned n = 0; n < stage::kSlotCount; ++n) open(stage::slot(board, n));
  expect_frame_near(stage::free_slot(board), stage::slot(board, 0));
}

TEST_F(Stage, BeforeTheFirstPaintAStandbyStageIsUsed) {
  board.set_viewport({0, 0});
  expect_frame_near(stage::stage(board), {{0, 0}, {1777.7778f, 1000}});
  expect_frame_near(stage::window_rect(board, {{0, 0}, {1000, 1000}}), {{0, 0}, {1777.7778f, 1000}});
}

TEST_F(Stage, FollowedViewIsTheStage) {
  board.set_shared_view(Frame{{100, 0}, {800, 450}});
  board.set_view({-200, 0}, 2);
  expect_frame_near(stage::stage(board), {{0, 0}, {1600, 900}});
  board.set_view({-100, 10}, 2);
  expect_frame_near(stage::window_rect(board, {{0, 0}, {1000, 1000}}), {{100, 10}, {1600, 900}});
}

TEST_F(Stage, MaterialAreaLeavesTheRightFifth) {
  board.set_view({100, 0}, 2);
  expect_frame_near(stage::material_area(board, 40, 60), {{-40.4f, 29.6f}, {611.2f, 380.8f}});
}

TEST_F(Stage, InsideKeepsTheSize) {
  expect_frame_near(stage::inside(board, {{1500, -50}, {200, 100}}), {{1400, 0}, {200, 100}});
  expect_frame_near(stage::inside(board, {{100, 100}, {2000, 100}}), {{0, 100}, {2000, 100}});
}

TEST_F(Stage, DraggingAndResizingWindows) {
  const Uuid id = open(stage::open_window(board, std::nullopt));  // drawn at (200, 112.5, 1200, 675)
  stage::begin_window(board, id, std::nullopt, 300, 300);
  board.motion(5000, 300);
  expect_frame_near(stage::window_rect(board, board.doc.windows[0].frame), {{400, 112.5f}, {1200, 675}});
  board.finish();
  EXPECT_TRUE(board.doc.undo_stack().empty());

  const Frame start = board.doc.windows[0].frame;
  stage::begin_window(board, id, ResizeHandle{1, 0}, 1600, 400);
  board.motion(-2000, 400);  // the right edge far left: 160 wide at least
  const Frame narrow = stage::window_rect(board, board.doc.windows[0].frame);
  expect_frame_near(narrow, {{400, 112.5f}, {160, 90}});
  board.finish();

  board.doc.windows[0].frame = start;
  stage::begin_window(board, id, ResizeHandle{-1, 0}, 400, 400);
  board.motion(800, 400);  // the left edge moves right; the right edge stays
  const Frame kept = stage::window_rect(board, board.doc.windows[0].frame);
  EXPECT_NEAR(kept.position.x + kept.size.x, 1600, 1e-3f);
  EXPECT_NEAR(kept.size.x, 800, 1e-3f);
  EXPECT_NEAR(kept.size.y, 450, 1e-3f);

  stage::begin_window(board, Uuid::v4(random), std::nullopt, 0, 0);
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));
}

}  // namespace
}  // namespace quro_core::scene::model
