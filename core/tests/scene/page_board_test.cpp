/*
 * Exercises the page board through the calls a user interface would make: choose a tool, then
 * begin, motion and finish a gesture, and look at the current page. Strokes and card moves end up
 * on that page's own undo stack, and its revision counts changes. Zoom and pan belong to the board
 * and decide which board point lies under a screen point. The tests also cover changing pages, PDF
 * cards and the generated stress strokes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model.h"

namespace quro_core::model {
namespace {

TEST(PageBoard, DefaultsToThreePagesOfThreeCards) {
  const BoardModel board;
  ASSERT_EQ(board.pages().size(), 3u);
  for (const Page& page : board.pages()) {
    ASSERT_EQ(page.cards.size(), 3u);
    EXPECT_EQ(page.cards[0].position, (XY{50, 38}));
    EXPECT_EQ(page.cards[0].size, (XY{465, 510}));
    EXPECT_EQ(page.cards[2].position, (XY{560, 315}));
    EXPECT_EQ(page.revision, 0u);
  }
  EXPECT_EQ(board.tool, Tool::Pen);
  EXPECT_EQ(board.color, 0xD36555u);
  EXPECT_EQ(board.width, 3);
  EXPECT_EQ(board.zoom(), 1);
  // A PDF board gets one page per size, each with a single card of that size. An empty list still
  // gives one page, so there is always a current page.
  const BoardModel pdf = BoardModel::for_pdf({{600, 800}, {800, 600}});
  ASSERT_EQ(pdf.pages().size(), 2u);
  ASSERT_EQ(pdf.pages()[1].cards.size(), 1u);
  EXPECT_EQ(pdf.pages()[1].cards[0].size, (XY{800, 600}));
  EXPECT_EQ(BoardModel::for_pdf({}).pages().size(), 1u);
}

TEST(PageBoard, PenStrokesOnCardsAreCardRelative) {
  BoardModel board;
  board.material = 4;
  // The first card starts at (50, 38), so (60, 40) is stored as (10, 2) and (70, 45) as (20, 7).
  // Such points stay right when the card moves. The repeated motion adds no point.
  board.begin({60, 40});
  board.motion({70, 45});
  board.motion({70, 45});
  board.finish();
  const Stroke& stroke = board.current().strokes.at(0);
  EXPECT_EQ(stroke.card, 0u);
  EXPECT_EQ(stroke.material, 4u);
  EXPECT_EQ(stroke.points, (std::vector<XY>{{10, 2}, {20, 7}}));
  EXPECT_EQ(stroke.color, 0xD36555u);

  // Without a card the points stay in board coordinates, and the material number is left out
  // although the board still has one.
  board.begin({10, 10});  // off every card
  board.finish();
  const Stroke& loose = board.current().strokes.at(1);
  EXPECT_FALSE(loose.card);
  EXPECT_FALSE(loose.material);
  EXPECT_EQ(loose.points, (std::vector<XY>{{10, 10}}));  // one click is kept
}

TEST(PageBoard, CardHitsIncludeEdgesAndPreferLaterCards) {
  struct Case {
    XY point;
    std::optional<std::size_t> card;
  };
  // The second card covers x 100 to 200 and y 50 to 150, edges included, and lies within the
  // first. At x 200.01 the point has left it and falls through to the first card.
  const Case cases[] = {
      {{150, 100}, 1},  // inside both: the later card wins
      {{50, 50}, 0},
      {{200, 100}, 1},  // right edge of the later card
      {{200, 150}, 1},  // bottom-right corner
      {{200.01f, 150}, 0},
      {{250, 250}, std::nullopt},
  };
  for (const auto& c : cases) {
    BoardModel board;
    board.current().cards = {{{0, 0}, {210, 210}}, {{100, 50}, {100, 100}}};
    board.set_tool(Tool::Select);
    board.begin(c.point);
    EXPECT_EQ(board.selected, c.card) << c.point.x << "," << c.point.y;
  }
}

TEST(PageBoard, MovingACardRecordsOnlyARealMove) {
  BoardModel board;
  board.set_tool(Tool::Select);
  // This grabs the second card, at (560, 95), with an offset of (40, 5). The offset is kept while
  // dragging, so the pointer at (620, 130) puts the card at (580, 125).
  board.begin({600, 100});
  board.motion({620, 130});
  EXPECT_EQ(board.current().cards[1].position, (XY{580, 125}));
  // Back at the start, the drag as a whole changed nothing, so finish() must not leave an undo
  // step that would appear to do nothing.
  board.motion({600, 100});
  board.finish();
  EXPECT_TRUE(board.current().undo_stack.empty());
  EXPECT_EQ(board.current().revision, 2u);  // each drag step changes the page

  board.begin({600, 100});
  board.motion({650, 100});
  board.finish();
  // One entry covers the whole drag, from the position at begin() to the one at finish().
  ASSERT_EQ(board.current().undo_stack.size(), 1u);
  board.current().undo();
  EXPECT_EQ(board.current().cards[1].position, (XY{560, 95}));
  board.current().redo();
  EXPECT_EQ(board.current().cards[1].position, (XY{610, 95}));

  board.begin({5, 5});  // no card: nothing selected, nothing moves
  EXPECT_FALSE(board.selected);
  EXPECT_TRUE(std::holds_alternative<page_gesture::Idle>(board.gesture));
}

TEST(PageBoard, UndoRedoAndClearPerPage) {
  BoardModel board;
  Page& page = board.current();
  page.add({std::nullopt, std::nullopt, {{1, 1}}, 1, 1});
  page.add({std::nullopt, std::nullopt, {{2, 2}}, 2, 1});
  page.undo();
  EXPECT_EQ(page.strokes.size(), 1u);
  page.redo();
  EXPECT_EQ(page.strokes.size(), 2u);
  EXPECT_EQ(page.strokes[1].color, 2u);
  page.undo();
  // A new edit after an undo drops the undone stroke for good; otherwise redo() would bring back
  // colour 2 on top of a different history.
  page.add({std::nullopt, std::nullopt, {{3, 3}}, 3, 1});
  EXPECT_TRUE(page.redo_stack.empty());
  page.redo();
  EXPECT_EQ(page.strokes.size(), 2u);

  // Read before clearing, so the later check sees exactly two changes, the clear and its undo. The
  // second clear() adds neither a revision nor an undo entry.
  const std::uint64_t revision = page.revision;
  page.clear();
  EXPECT_TRUE(page.strokes.empty());
  page.clear();  // nothing left: no edit
  EXPECT_EQ(page.undo_stack.size(), 3u);
  page.undo();
  EXPECT_EQ(page.strokes.size(), 2u);
  EXPECT_EQ(page.revision, revision + 2);
  page.redo();
  EXPECT_TRUE(page.strokes.empty());

  Page empty;
  empty.undo();
  empty.redo();
  EXPECT_EQ(empty.revision, 0u);
  // Pages keep their own history.
  board.change_page(1);
  EXPECT_TRUE(board.current().undo_stack.empty());
}

TEST(PageBoard, ZoomStaysInRangeAndKeepsThePointerPoint) {
  struct Case {
    float factor;
    float zoom;
  };
  // From zoom 1 the factors 10 and 0.01 run into the limits 2.5 and 0.35, while NaN changes
  // nothing.
  const Case cases[] = {{10, 2.5f}, {0.01f, 0.35f}, {1.5f, 1.5f}, {NAN, 1}};
  for (const auto& c : cases) {
    BoardModel board;
    board.pan = {30, 40};
    const XY under = board.board_point({300, 200});
    board.zoom_at({300, 200}, c.factor);
    EXPECT_FLOAT_EQ(board.zoom(), c.zoom) << c.factor;
    // The same screen point has to show the same board point even where the zoom was clamped, so
    // the pan must follow the zoom reached and not the factor asked for.
    const XY after = board.board_point({300, 200});
    EXPECT_NEAR(after.x, under.x, 1e-3f);
    EXPECT_NEAR(after.y, under.y, 1e-3f);
  }
}

TEST(PageBoard, SetZoomClampsAndIgnoresNonFiniteValues) {
  struct Case {
    float zoom;
    float kept;
  };
  // 9 is clamped to 2.5, but infinity isn't treated as a very large zoom: like NaN, it keeps the
  // earlier 0.8.
  const Case cases[] = {{1, 1}, {0.5f, 0.5f}, {0.1f, 0.35f}, {9, 2.5f}, {NAN, 0.8f}, {INFINITY, 0.8f}, {-INFINITY, 0.8f}};
  for (const auto& c : cases) {
    BoardModel board;
    board.set_zoom(0.8f);
    board.pan = {12, -7};
    board.set_zoom(c.zoom);
    EXPECT_FLOAT_EQ(board.zoom(), c.kept) << c.zoom;
    EXPECT_EQ(board.pan, (XY{12, -7})) << "the pan is the caller's";
  }
}

TEST(PageBoard, PanToolDragsTheView) {
  BoardModel board;
  board.set_tool(Tool::Pan);
  board.begin({100, 100});
  board.motion({130, 90});
  // A non-finite position is skipped; if it were added, the pan could never become finite again.
  board.motion({INFINITY, 0});
  board.finish();
  EXPECT_EQ(board.pan, (XY{30, -10}));
  // The board itself starts no gesture for these tools.
  for (Tool idle : {Tool::Eraser, Tool::Text, Tool::BoxSelect}) {
    board.set_tool(idle);
    board.begin({10, 10});
    EXPECT_TRUE(std::holds_alternative<page_gesture::Idle>(board.gesture));
  }
}

TEST(PageBoard, PagesAndMaterialCards) {
  BoardModel board;
  board.selected = 1;
  // The stroke must land on page 0, where it began, so it has to be committed before the page
  // index changes. Index 99 is capped at the last page, 2.
  board.begin({60, 40});  // a stroke in progress is committed by the page change
  board.change_page(99);
  EXPECT_EQ(board.page(), 2u);
  EXPECT_FALSE(board.selected);
  EXPECT_EQ(board.pages()[0].strokes.size(), 1u);

  EXPECT_FALSE(board.insert_pdf_card(300, 400));  // the page has cards
  // Sets the board's material number and resizes the page's first card to 300 by 400.
  board.set_material_page(3, 300, 400);
  EXPECT_EQ(board.material, 3u);
  EXPECT_EQ(board.current().cards[0].size, (XY{300, 400}));

  BoardModel blank = BoardModel::for_pdf({});
  EXPECT_TRUE(blank.insert_pdf_card(300, 400));
  EXPECT_EQ(blank.current().cards.at(0).position, (XY{100, 90}));
  EXPECT_EQ(blank.material, 0u);
  EXPECT_FALSE(blank.insert_pdf_card(300, 400));
  BoardModel no_cards = BoardModel::for_pdf({});
  no_cards.set_material_page(1, 10, 10);  // no card to resize: must not fail
  // The revision rises even though there was no card to resize.
  EXPECT_EQ(no_cards.current().revision, 1u);
}

// The stress strokes follow a fixed formula, so runs are comparable. Each one is a separate undo
// step and belongs to the first card with the board's material.
TEST(PageBoard, StressAddsDenseStrokes) {
  BoardModel board;
  board.material = 2;
  board.stress();
  const Page& page = board.current();
  ASSERT_EQ(page.strokes.size(), 100u);
  EXPECT_EQ(page.undo_stack.size(), 100u);
  EXPECT_EQ(page.strokes[0].points.size(), 80u);
  EXPECT_EQ(page.strokes[0].points[0], (XY{24, 80}));
  EXPECT_EQ(page.strokes[0].color, 0x648C77u);
  EXPECT_EQ(page.strokes[1].color, 0x6D90B0u);
  EXPECT_EQ(page.strokes[2].color, 0xC7A36Cu);
  // Point 79 lies at x = 5 * 79 + 24 = 419. This and the y below are compared exactly, so the
  // expected values are worked out in single precision too.
  EXPECT_EQ(page.strokes[41].points[79].x, 5.0f * 79 + 24);
  EXPECT_EQ(page.strokes[41].points[79].y,
            8.0f * std::sin(0.18f * 79 + 0.35f * 41) + 9.0f * 1 + 80.0f);
  EXPECT_EQ(page.strokes[0].card, 0u);
  EXPECT_EQ(page.strokes[0].material, 2u);
  EXPECT_EQ(page.strokes[0].width, 1.3f);
}

}  // namespace
}  // namespace quro_core::model
