#include "scene/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "scene/model/board_model.h"

namespace quro_core::scene::model {
namespace {

BoardModel board_of(XY viewport, float zoom = 1, XY pan = {}) {
  BoardModel board;
  board.set_viewport(viewport);
  board.set_view(pan, zoom);
  return board;
}

TEST(BoardViewport, VerticalPanStaysInRange) {
  struct Case {
    float zoom;
    float pan_y;
    float expected;
  };
  const Case cases[] = {
      {1, -30000, -19150}, {1, 500, 50}, {1, -100, -100}, {0.04f, -30000, -50}, {0.04f, 60, 50},
  };
  for (const auto& c : cases) {
    BoardModel board = board_of({1600, 900}, c.zoom, {7, c.pan_y});
    viewport::clamp_scroll(board);
    EXPECT_FLOAT_EQ(board.pan().y, c.expected) << c.zoom << " " << c.pan_y;
    EXPECT_EQ(board.pan().x, 7);
  }
}

TEST(BoardViewport, VisiblePages) {
  struct Case {
    float pan_y;
    float zoom;
    float height;
    std::pair<unsigned, unsigned> pages;
  };
  const Case cases[] = {
      {-1500, 1, 900, {1, 2}}, {0, 1, 1000, {0, 0}}, {0, 1, 1001, {0, 1}}, {100, 1, 900, {0, 0}},
      {-19500, 1, 900, {19, 19}}, {-1e9f, 1, 900, {19, 19}}, {0, 0.2f, 900, {0, 4}}, {0, 1, 0, {0, 0}},
  };
  for (const auto& c : cases) {
    const BoardModel board = board_of({1600, c.height}, c.zoom, {0, c.pan_y});
    EXPECT_EQ(viewport::visible_pages(board), c.pages) << c.pan_y << " " << c.zoom;
  }
}

TEST(BoardViewport, PagesScrollAndZoom) {
  BoardModel board = board_of({1600, 900});
  viewport::go_to_page(board, 25);
  EXPECT_EQ(board.pan().y, -19000);
  viewport::go_to_page(board, 3);
  EXPECT_EQ(board.pan().y, -3000);
  viewport::scroll_board(board, 10, -100);
  EXPECT_EQ(board.pan(), (XY{10, -3100}));
  viewport::scroll_board(board, NAN, 5);
  EXPECT_EQ(board.pan(), (XY{10, -3100}));
  viewport::scroll_board(board, 0, 1e6f);
  EXPECT_EQ(board.pan().y, 50);

  board = board_of({1600, 900});
  const XY under = board.board_point(400, 300);
  viewport::zoom_at(board, 400, 300, 10);
  EXPECT_EQ(board.zoom(), 3);
  EXPECT_EQ(board.board_point(400, 300), under);
  viewport::zoom_at(board, 400, 300, 0.001f);
  EXPECT_FLOAT_EQ(board.zoom(), 0.2f);
}

TEST(BoardViewport, FollowingFreezesTheUsersOwnView) {
  BoardModel board = board_of({800, 450});
  viewport::follow_view(board, {{0, 0}, {1600, 900}});
  ASSERT_TRUE(board.shared_view());
  EXPECT_EQ(board.zoom(), 0.5f);
  const XY pan = board.pan();
  viewport::scroll_board(board, 0, 100);
  viewport::go_to_page(board, 4);
  viewport::zoom_at(board, 10, 10, 2);
  EXPECT_EQ(board.pan(), pan);
  EXPECT_EQ(board.zoom(), 0.5f);
  viewport::apply_board_view(board, {{0, 1000}, {800, 450}});
  EXPECT_EQ(board.zoom(), 1);
  EXPECT_EQ(board.pan(), (XY{0, -1000}));
  // Beyond the normal range a followed view is not clamped.
  viewport::apply_board_view(board, {{0, 19500}, {1600, 900}});
  EXPECT_EQ(board.pan().y, -9750);
}

TEST(BoardViewport, FollowIgnoresAnInvalidView) {
  const Frame invalid[] = {
      {{0, 0}, {0.5f, 100}}, {{0, -1001}, {100, 100}}, {{2000000, 0}, {100, 100}},
      {{NAN, 0}, {100, 100}}, {{0, 0}, {100, INFINITY}}, {{0, 20001}, {100, 100}},
  };
  for (const Frame& view : invalid) {
    BoardModel board = board_of({800, 450});
    viewport::follow_view(board, view);
    EXPECT_FALSE(board.shared_view()) << view.position.x << "," << view.position.y;
    // The user's own scrolling still works.
    viewport::scroll_board(board, 0, -100);
    EXPECT_EQ(board.pan().y, -100);
  }
  // A valid view is taken even before the first paint, and applied later.
  BoardModel board = board_of({0, 0});
  viewport::follow_view(board, {{0, 0}, {1600, 900}});
  EXPECT_TRUE(board.shared_view());
  EXPECT_EQ(board.zoom(), 1);
}

TEST(BoardViewport, SharedViewIsAlwaysAValidBoardView) {
  BoardModel board = board_of({1600, 900});
  board.set_shared_view(Frame{{0, -1001}, {100, 100}});
  EXPECT_FALSE(board.shared_view());
  const Frame view{{100, 0}, {800, 450}};
  board.set_shared_view(view);
  board.set_shared_view(Frame{{0, 0}, {NAN, 450}});  // ignored: the followed view stays
  EXPECT_EQ(board.shared_view(), view);
  EXPECT_EQ(board.pan(), (XY{0, 0}));  // followed, not yet shown
  board.set_shared_view(std::nullopt);
  EXPECT_FALSE(board.shared_view());
}

TEST(BoardViewport, FollowedViewIsLetterboxed) {
  BoardModel board = board_of({800, 800});
  viewport::follow_view(board, {{0, 0}, {1600, 900}});
  EXPECT_EQ(board.pan(), (XY{0, 175}));
  EXPECT_EQ(viewport::outside_shared(board), (std::vector<Frame>{{{0, 0}, {800, 175}}, {{0, 625}, {800, 175}}}));
}

TEST(BoardViewport, FittedCentresTheView) {
  struct Case {
    XY viewport;
    Frame view;
    std::optional<std::tuple<float, float, float>> fitted;
  };
  const Case cases[] = {
      {{800, 450}, {{0, 0}, {1600, 900}}, std::tuple{0.0f, 0.0f, 0.5f}},
      {{800, 800}, {{0, 0}, {1600, 900}}, std::tuple{0.0f, 175.0f, 0.5f}},
      {{1600, 900}, {{100, 1000}, {1600, 900}}, std::tuple{-100.0f, -1000.0f, 1.0f}},
      {{1600, 900}, {{0, 0}, {100, 100}}, std::tuple{650.0f, 300.0f, 3.0f}},  // zoom capped
      {{800, 450}, {{0, 0}, {1600, 0.5f}}, std::nullopt},
      {{800, 450}, {{0, -1001}, {1600, 900}}, std::nullopt},
      {{800, 450}, {{2000000, 0}, {1600, 900}}, std::nullopt},
      {{0, 0}, {{0, 0}, {1600, 900}}, std::nullopt},
      {{800, 0}, {{0, 0}, {1600, 900}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const BoardModel board = board_of(c.viewport);
    EXPECT_EQ(viewport::fitted(board, c.view), c.fitted) << c.viewport.x << "x" << c.viewport.y;
  }
}

TEST(BoardViewport, ValidBoardViews) {
  EXPECT_TRUE(viewport::valid_board_view({{-1000000, -1000}, {1, 1}}));
  EXPECT_TRUE(viewport::valid_board_view({{1000000, 20000}, {100000, 100000}}));
  EXPECT_FALSE(viewport::valid_board_view({{0, 0}, {100001, 10}}));
  EXPECT_FALSE(viewport::valid_board_view({{0, 0}, {10, 0.99f}}));
}

TEST(BoardViewport, OutsideSharedStrips) {
  struct Case {
    Frame view;  // zoom 1 and pan 0: view pixels equal board units
    std::vector<Frame> strips;
  };
  const Case cases[] = {
      {{{0, 0}, {1600, 900}}, {}},
      {{{200, 0}, {1200, 900}}, {{{0, 0}, {200, 900}}, {{1400, 0}, {200, 900}}}},
      {{{0, 100}, {1600, 700}}, {{{0, 0}, {1600, 100}}, {{0, 800}, {1600, 100}}}},
      {{{0.5f, 0}, {1599, 900}}, {}},  // both side strips only 0.5 wide
      {{{0.5f, 0}, {1500, 900}}, {{{1500.5f, 0}, {99.5f, 900}}}},
      {{{-100, -100}, {3000, 3000}}, {}},
  };
  for (const auto& c : cases) {
    BoardModel board = board_of({1600, 900});
    board.set_shared_view(c.view);
    EXPECT_EQ(viewport::outside_shared(board), c.strips) << c.view.position.x << " " << c.view.size.x;
  }
  BoardModel board = board_of({1600, 900});
  EXPECT_TRUE(viewport::outside_shared(board).empty());
}

}  // namespace
}  // namespace quro_core::scene::model
