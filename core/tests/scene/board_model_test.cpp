/*
 * Plays presses, drags and releases against a BoardModel in view pixels, then checks the gesture
 * in progress, the objects in board.doc and the edits on its undo stack. A gesture runs begin(),
 * motion() and finish() in that order: motion changes the gesture or the board live, and finish()
 * records one edit, or none if nothing changed. The eraser takes its path from erase_to() instead
 * of motion(). Tests of the gestures share a fixture with a seeded random source. The tables at
 * the end check resize arithmetic and font names without a board.
 */
#include "scene/model/board_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/random.h"

namespace quro_core::scene::model {
namespace {

// Ink points are relative to the ink's own frame, not to the board. Copying them into a vector
// lets a test compare them with a plain list. std::get throws if the object is not ink.
std::vector<XY> points_of(const BoardObject& object) {
  const auto items = std::get<Ink>(object.content).points.items();
  return {items.begin(), items.end()};
}

// The random source is declared before the board, so it is built first and destroyed last. The
// viewport matters to the panning test, whose limits are checked with these 1600 by 900 pixels.
class Gestures : public ::testing::Test {
 protected:
  Gestures() {
    board.doc.use_random(random);
    board.set_viewport({1600, 900});
  }

  // Puts the object straight on top of the list without recording an edit, so a later count of the
  // undo stack shows what the gesture alone recorded.
  Uuid add(Content content, Frame frame, std::optional<Attachment> attachment = std::nullopt) {
    BoardObject object{Uuid::v4(random), "", std::move(content), frame, attachment};
    board.doc.objects.push_back(object);
    return object.id;
  }
  // Draws in view pixels and leaves the Pen tool selected. The path needs at least one point, and
  // the stroke must really be committed, because the id returned is simply that of the topmost
  // object.
  Uuid draw(std::vector<XY> path) {
    board.set_tool(Tool::Pen);
    board.begin(path[0].x, path[0].y);
    for (std::size_t at = 1; at < path.size(); ++at) board.motion(path[at].x, path[at].y);
    board.finish();
    return board.doc.objects.back().id;
  }

  kit::SeededRandom random{21};
  BoardModel board;
};

TEST_F(Gestures, DefaultsMatchAFreshBoard) {
  // A separate board is used because the fixture has already changed its own.
  const BoardModel fresh;
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(fresh.gesture()));
  EXPECT_EQ(fresh.tool(), Tool::Select);
  EXPECT_EQ(fresh.pen_color(), 0xDF8A72u);
  EXPECT_EQ(fresh.pen_width(), 3);
  EXPECT_EQ(fresh.eraser_radius(), 4);
  EXPECT_EQ(fresh.zoom(), 1);
  EXPECT_EQ(fresh.pan(), (XY{0, 0}));
  EXPECT_FALSE(fresh.box_pen());
  EXPECT_FALSE(fresh.shared_view());
}

TEST_F(Gestures, PenStrokeBecomesInkWithAMargin) {
  board.set_pen_width(4);
  board.set_tool(Tool::Pen);
  board.begin(10, 10);
  // The id is copied before finish(), which puts the gesture back to Idle and so destroys the
  // Stroke that holds it.
  const Uuid planned = std::get<gesture::Stroke>(board.gesture()).id;
  board.motion(30, 10);
  board.motion(30, 10);  // an exact repeat adds nothing
  // A point that is not a number is dropped without ending the stroke: the points checked below
  // are just the two real ones.
  board.motion(NAN, 10);
  board.finish();
  ASSERT_EQ(board.doc.objects.size(), 1u);
  const BoardObject& stroke = board.doc.objects[0];
  EXPECT_EQ(stroke.id, planned);
  EXPECT_EQ(stroke.name, "笔迹");
  // The margin is half the pen width plus 2, here 4. The line (10,10)-(30,10) therefore gets a
  // frame from (6,6), 20 + 8 = 28 wide and 0 + 8 = 8 high.
  EXPECT_EQ(stroke.frame, (Frame{{6, 6}, {28, 8}}));
  EXPECT_EQ(std::get<Ink>(stroke.content).size, (XY{28, 8}));
  EXPECT_EQ(std::get<Ink>(stroke.content).width, 4);
  EXPECT_EQ(std::get<Ink>(stroke.content).color, 0xDF8A72u);
  // Points are stored from the frame's corner: (10,10) less (6,6) is (4,4), and (30,10) less (6,6)
  // is (24,4).
  EXPECT_EQ(points_of(stroke), (std::vector<XY>{{4, 4}, {24, 4}}));
  EXPECT_FALSE(stroke.attachment);
  ASSERT_EQ(board.doc.undo_stack().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<edit::Insert>(board.doc.undo_stack()[0]));
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));
}

TEST_F(Gestures, ViewPointsMapThroughPanAndZoom) {
  board.set_view({100, 50}, 2);
  board.set_pen_width(4);
  draw({{110, 70}, {150, 70}});
  // A view point loses the pan and is divided by the zoom: (110,70) becomes (5,10) and (150,70)
  // becomes (25,10). The margin of 4 is in board units, so the zoom does not shrink it.
  EXPECT_EQ(board.doc.objects[0].frame, (Frame{{1, 6}, {28, 8}}));
}

TEST_F(Gestures, BoxPenDrawsClosedRectangles) {
  board.set_box_pen();
  EXPECT_EQ(board.tool(), Tool::Pen);
  board.begin(10, 10);
  // A press without a drag draws nothing with the box pen, whereas the plain pen makes a one-point
  // stroke of it, as the eraser test below relies on.
  board.finish();
  EXPECT_TRUE(board.doc.objects.empty());
  EXPECT_TRUE(board.doc.undo_stack().empty());

  board.begin(10, 10);
  board.motion(70, 40);
  // Each motion replaces the far corner instead of adding a point, so (70,40) leaves no trace.
  board.motion(50, 30);
  board.finish();
  ASSERT_EQ(board.doc.objects.size(), 1u);
  // Margin 3.5 for width 3: the rectangle (10,10)-(50,30) shifted by (6.5, 6.5).
  EXPECT_EQ(board.doc.objects[0].frame, (Frame{{6.5f, 6.5f}, {47, 27}}));
  // The four corners start at the press, and the first is repeated to close the outline.
  EXPECT_EQ(points_of(board.doc.objects[0]),
            (std::vector<XY>{{3.5f, 3.5f}, {43.5f, 3.5f}, {43.5f, 23.5f}, {3.5f, 23.5f}, {3.5f, 3.5f}}));

  // Dragging back onto the start leaves one point, which draws nothing.
  board.begin(10, 10);
  board.motion(50, 30);
  board.motion(10, 10);
  board.finish();
  EXPECT_EQ(board.doc.objects.size(), 1u);
  // Choosing Pen turns the box pen off even though the tool is already Pen.
  board.set_tool(Tool::Pen);
  EXPECT_FALSE(board.box_pen());
}

TEST_F(Gestures, PenAttachesToThePdfPageUnderThePress) {
  const Frame pdf_frame{{0, 0}, {300, 400}};
  const Uuid pdf = add(Pdf{Uuid{}, SharedPoints({{600, 800}, {600, 800}, {600, 800}}), 0}, pdf_frame);
  // The reader view zoomed to half shows more than one page at once, which the test needs in order
  // to press on the second page and between two pages.
  ASSERT_TRUE(board.doc.read_pdf(pdf, PdfZoom{150, 200, 0.5f}, 0, 0));
  const auto pages = board.doc.pdf_frames(*board.doc.get(pdf));
  ASSERT_GE(pages.size(), 2u);
  const Frame first = pages[0].second;
  const Frame second = pages[1].second;

  // Between the two pages: nothing starts.
  board.set_tool(Tool::Pen);
  // Halfway between the bottom of the first page and the top of the second.
  const float gap_y = (first.far().y + second.position.y) / 2;
  board.begin(150, gap_y);
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));

  const XY press{second.position.x + second.size.x / 2, second.position.y + 10};
  board.begin(press.x, press.y);
  // This reference points into the board's gesture, so it must not be read after finish() has
  // replaced the gesture.
  const auto& stroke = std::get<gesture::Stroke>(board.gesture());
  ASSERT_TRUE(stroke.attachment);
  EXPECT_EQ(stroke.attachment->kind, AttachmentKind::Page);
  EXPECT_EQ(stroke.attachment->page, pages[1].first);
  EXPECT_EQ(stroke.attachment->parent, pdf);
  EXPECT_EQ(stroke.attachment->base_size, (XY{600, 800}));
  EXPECT_EQ(stroke.parent_frame, second);
  // Stroke points are kept in page units while drawing. The press is at the middle of a 600 wide
  // page, hence 300, and its 10 board units downwards are scaled by page height over shown height.
  EXPECT_FLOAT_EQ(stroke.points[0].x, 300);
  EXPECT_FLOAT_EQ(stroke.points[0].y, 10 * 800 / second.size.y);
  board.motion(press.x + 10, press.y);
  board.finish();
  const BoardObject& ink = board.doc.objects.back();
  ASSERT_TRUE(ink.attachment);
  // The committed stroke lies where it was drawn.
  const auto placed = board.doc.frame(ink);
  ASSERT_TRUE(placed);
  // The ink's own frame is in page units; frame() converts it to the board, where the press was
  // made.
  EXPECT_TRUE(placed->contains(press));
}

TEST_F(Gestures, PenOverMarksDrawsOnTheMaterialBeneath) {
  const Uuid picture = add(Image{}, {{0, 0}, {200, 100}});
  add(Text{"字", 20, 0, false, TextFont::Sans}, {{10, 10}, {50, 30}});
  add(Text{"字", 20, 0, false, TextFont::Sans}, {{500, 500}, {50, 30}});
  board.set_tool(Tool::Pen);
  // The press lies inside both the picture and the first text, which is on top because it was
  // added later. The text is passed over and the picture becomes the parent.
  board.begin(20, 20);
  const auto& on_picture = std::get<gesture::Stroke>(board.gesture());
  ASSERT_TRUE(on_picture.attachment);
  EXPECT_EQ(on_picture.attachment->kind, AttachmentKind::Object);
  EXPECT_EQ(on_picture.attachment->parent, picture);
  EXPECT_EQ(on_picture.attachment->base_size, (XY{200, 100}));
  // Only the second text lies here, and a text cannot carry ink, so the stroke stays free.
  board.begin(510, 510);
  EXPECT_FALSE(std::get<gesture::Stroke>(board.gesture()).attachment);
}

TEST_F(Gestures, PenOnCoursewareAttachesToItsPage) {
  const Uuid web = add(Web{}, {{0, 0}, {400, 300}});
  board.set_tool(Tool::Pen);
  board.begin(10, 10);
  EXPECT_EQ(std::get<gesture::Stroke>(board.gesture()).attachment->kind, AttachmentKind::Object);
  // An entry in web_pages is what turns the attachment from the whole object to one page of it.
  // The base size is still that of the object's frame.
  board.doc.web_pages[web] = 4;
  board.begin(10, 10);
  const auto& stroke = std::get<gesture::Stroke>(board.gesture());
  EXPECT_EQ(stroke.attachment->kind, AttachmentKind::Page);
  EXPECT_EQ(stroke.attachment->page, 4u);
  EXPECT_EQ(stroke.base, (XY{400, 300}));
}

TEST_F(Gestures, SelectMovesTheTopmostObjectAndRecordsOneEdit) {
  const Uuid picture = add(Image{}, {{0, 0}, {100, 100}});
  board.set_tool(Tool::Select);
  board.begin(50, 50);
  EXPECT_EQ(board.target(), picture);
  board.motion(60, 70);
  // The frame follows the pointer during the drag, by (60,70) less (50,50), while the edit waits
  // for finish().
  EXPECT_EQ(board.doc.objects[0].frame.position, (XY{10, 20}));
  EXPECT_TRUE(board.doc.undo_stack().empty());
  board.motion(80, 80);
  board.finish();
  ASSERT_EQ(board.doc.undo_stack().size(), 1u);
  // One edit spans the whole drag: it runs from the frame at the press to the last one, moved by
  // (80,80) less (50,50), and the stop at (10,20) is not in it.
  const auto& move = std::get<edit::Move>(board.doc.undo_stack()[0]);
  EXPECT_EQ(move.before, (Frame{{0, 0}, {100, 100}}));
  EXPECT_EQ(move.after, (Frame{{30, 30}, {100, 100}}));
  board.doc.undo();
  EXPECT_EQ(board.doc.objects[0].frame.position, (XY{0, 0}));

  // A move that ends where it started records nothing.
  board.begin(50, 50);
  board.motion(90, 90);
  board.motion(50, 50);
  board.finish();
  // The undo above had already emptied the stack, so an empty stack shows that this drag added
  // nothing.
  EXPECT_TRUE(board.doc.undo_stack().empty());

  // A press on empty board picks nothing.
  board.begin(500, 500);
  EXPECT_FALSE(board.target());
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));
}

TEST_F(Gestures, HandlesExistOnlyForMarksWithinSevenPixels) {
  const Uuid picture = add(Image{}, {{300, 300}, {100, 100}});
  const Uuid note = add(Text{"字", 20, 0, false, TextFont::Sans}, {{0, 0}, {100, 50}});
  board.set_tool(Tool::Select);
  struct Case {
    float zoom;
    XY press;  // view pixels
    std::optional<ResizeHandle> handle;
  };
  // The reach is measured in view pixels, whatever the zoom. At zoom 2 the note's right edge is
  // drawn at 200, so a press at 206 is 6 pixels away and hits, while 208 is 8 away and misses. At
  // zoom 0.5 the press at -3 is 3 pixels left of the edge.
  const Case cases[] = {
      {1, {100, 50}, ResizeHandle{1, 1}},
      {1, {106, 25}, ResizeHandle{1, 0}},
      {1, {108, 25}, std::nullopt},
      {1, {50, -6}, ResizeHandle{0, -1}},
      {1, {50, 25}, std::nullopt},  // the middle moves instead
      {2, {206, 100}, ResizeHandle{1, 1}},
      {2, {208, 100}, std::nullopt},
      {0.5f, {-3, 10}, ResizeHandle{-1, 0}},
  };
  for (const auto& c : cases) {
    board.set_view(board.pan(), c.zoom);
    // Handles are offered for the target alone, so it has to be set before asking.
    board.set_target(note);
    const auto handle = board.resize_target(c.press.x, c.press.y);
    EXPECT_EQ(handle.has_value(), c.handle.has_value()) << c.press.x << "," << c.press.y;
    if (handle && c.handle) {
      EXPECT_EQ(handle->second, *c.handle) << c.press.x << "," << c.press.y;
    }
  }
  board.set_view(board.pan(), 1);
  board.set_target(picture);
  // This is exactly the picture's lower right corner, yet a picture offers no handles.
  EXPECT_FALSE(board.resize_target(400, 400));
  board.set_target(note);
  board.set_tool(Tool::BoxSelect);
  // The note is the target and the press is on its corner, but handles belong to the Select tool.
  EXPECT_FALSE(board.resize_target(100, 50));
}

TEST_F(Gestures, HandleResizeRecordsAMoveOnlyWhenTheFrameChanged) {
  const Uuid note = add(Text{"字", 20, 0, false, TextFont::Sans}, {{0, 0}, {100, 50}});
  board.set_tool(Tool::Select);
  board.begin(50, 25);  // picks the target
  board.finish();
  // The first press made the note the target, so this one can find a handle. Without it the press
  // would start no resize.
  board.begin(50, 50);  // its bottom edge
  ASSERT_TRUE(std::get<gesture::Transform>(board.gesture()).handle);
  board.motion(50, 70);
  board.finish();
  EXPECT_EQ(board.doc.get(note)->frame, (Frame{{0, 0}, {100, 70}}));
  ASSERT_EQ(board.doc.undo_stack().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<edit::Move>(board.doc.undo_stack()[0]));
  // The note is now 70 high, so 35 is the middle of the right edge, far from both corners.
  board.begin(100, 35);  // the right edge, released without change
  board.finish();
  EXPECT_EQ(board.doc.undo_stack().size(), 1u);
}

TEST_F(Gestures, MovesOfAttachedObjectsFollowTheirScale) {
  // A 600 by 800 page shown at 300 by 400 makes one board unit two page units. The ink at page
  // point (100,100) thus appears at board point (50,50), 5 units wide, and the press at (52,52) is
  // on it.
  const Uuid pdf = add(Pdf{Uuid{}, SharedPoints({{600, 800}}), 0}, {{0, 0}, {300, 400}});
  const Uuid ink = add(Ink{{10, 10}, SharedPoints({{5, 5}}), 0, 2}, {{100, 100}, {10, 10}},
                       Attachment{AttachmentKind::Page, 0, pdf, {}});
  board.begin_move(ink, std::nullopt, 52, 52);
  const auto& transform = std::get<gesture::Transform>(board.gesture());
  EXPECT_EQ(transform.scale, (XY{2, 2}));
  board.motion(62, 57);
  // The pointer moved (10,5) on the board, which is (20,10) in page units, and the frame is kept
  // in page units.
  EXPECT_EQ(board.doc.get(ink)->frame.position, (XY{120, 110}));
  board.finish();
  EXPECT_EQ(board.doc.undo_stack().size(), 1u);
  // An id that is not on the board starts no gesture.
  board.begin_move(Uuid::v4(random), std::nullopt, 0, 0);
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));
}

TEST_F(Gestures, KeptAspectResizesPictures) {
  const Uuid picture = add(Image{}, {{0, 0}, {200, 100}});
  board.begin_move(picture, ResizeHandle{1, 0}, 200, 50);
  // This has to follow begin_move(), since it shapes the gesture in progress and does nothing
  // without one.
  board.keep_aspect(2.0f);
  board.motion(300, 50);
  // The width becomes 200 + 100 = 300 and the height follows as 300 / 2 = 150. Without the kept
  // ratio this edge handle would change the width alone.
  EXPECT_EQ(board.doc.get(picture)->frame, (Frame{{0, 0}, {300, 150}}));
  board.motion(0, 50);
  // The drag counts from the press, so it is 0 - 200 and would leave no width. With a ratio of 2
  // the smallest frame is 24 by 12, as no side may go under 12.
  EXPECT_EQ(board.doc.get(picture)->frame, (Frame{{0, 0}, {24, 12}}));
}

TEST_F(Gestures, KeptAspectShapesNothingButAMoveOrResize) {
  board.keep_aspect(2.0f);  // no gesture
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));
  board.set_tool(Tool::Pen);
  board.begin(10, 10);
  board.keep_aspect(2.0f);
  board.motion(30, 10);
  board.finish();
  ASSERT_EQ(board.doc.objects.size(), 1u);
  // With width 3 the margin is 3.5, giving 20 + 7 = 27 by 7; a ratio of 2 would have shown here.
  EXPECT_EQ(board.doc.objects[0].frame, (Frame{{6.5f, 6.5f}, {27, 7}}));  // drawn as usual
}

TEST_F(Gestures, BoxSelectionSelectsAndMovesTouchedMarks) {
  const Uuid a = draw({{10, 10}, {30, 10}});
  const Uuid b = draw({{100, 100}, {120, 130}});
  draw({{500, 500}, {520, 500}});
  board.set_tool(Tool::BoxSelect);
  board.begin(0, 0);
  // The box ends at (125,125), inside the frame of b, which reaches down to 133.5. Touching a mark
  // is enough to select it.
  board.motion(125, 125);
  board.finish();
  EXPECT_EQ(board.selection(), (std::vector<Uuid>{a, b}));
  const auto frame = board.selection_frame();
  ASSERT_TRUE(frame);
  // Stroke frames (margin 3.5): a (6.5, 6.5)-(33.5, 13.5), b (96.5, 96.5)-(123.5, 133.5).
  EXPECT_EQ(*frame, (Frame{{6.5f, 6.5f}, {117, 127}}));

  // 5 pixels outside the frame still grabs the selection.
  const std::size_t edits = board.doc.undo_stack().size();
  // The right edge is at 123.5, so the press is at 128.5 and the drag to (138.5,70) moves
  // everything by (10,10).
  board.begin(123.5f + 5, 60);
  ASSERT_TRUE(std::holds_alternative<gesture::MoveSelection>(board.gesture()));
  board.motion(138.5f, 70);
  board.finish();
  EXPECT_EQ(board.doc.get(a)->frame.position, (XY{16.5f, 16.5f}));
  ASSERT_EQ(board.doc.undo_stack().size(), edits + 1);
  // Both strokes travel in a single edit, so one undo takes the whole move back.
  EXPECT_EQ(std::get<edit::MoveMany>(board.doc.undo_stack().back()).items.size(), 2u);

  // Dropping back at the start records nothing.
  board.begin(50, 50);
  board.motion(80, 80);
  board.motion(50, 50);
  board.finish();
  EXPECT_EQ(board.doc.undo_stack().size(), edits + 1);

  // 7 pixels outside starts a new box and empties the selection.
  board.begin(133.5f + 7, 60);
  EXPECT_TRUE(std::holds_alternative<gesture::SelectBox>(board.gesture()));
  EXPECT_TRUE(board.selection().empty());
}

TEST_F(Gestures, ToolChangesKeepTheSelectionOnlyForTheSameTool) {
  board.set_selection({Uuid::v4(random)});
  board.set_tool(Tool::Select);
  EXPECT_EQ(board.selection().size(), 1u);
  board.set_tool(Tool::Pen);
  EXPECT_TRUE(board.selection().empty());
  board.set_selection({Uuid::v4(random)});
  board.set_box_pen();
  // The box pen is still the Pen tool, so this counts as no change of tool.
  EXPECT_EQ(board.selection().size(), 1u);
  board.set_tool(Tool::Eraser);
  EXPECT_TRUE(board.selection().empty());
}

TEST_F(Gestures, ToolChangeCommitsTheStrokeInProgress) {
  board.set_tool(Tool::Pen);
  board.begin(10, 10);
  board.motion(20, 20);
  // Leaving the tool ends the stroke as finish() would, so nothing drawn is lost.
  board.set_tool(Tool::Select);
  EXPECT_EQ(board.doc.objects.size(), 1u);
  board.set_tool(Tool::Text);
  // The text tool starts no gesture in the model.
  board.begin(10, 10);
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));
}

TEST_F(Gestures, EraserGestureCommitsOneEraseEdit) {
  const Uuid whole = draw({{10, 10}});
  const Uuid line = draw({{100, 0}, {200, 0}});
  const std::size_t edits = board.doc.undo_stack().size();
  board.set_tool(Tool::Eraser);
  board.set_view(board.pan(), 2);
  board.begin(0, 0);
  const auto& erasing = std::get<gesture::Erasing>(board.gesture());
  EXPECT_EQ(erasing.trail.radius(), 2);  // 4 view pixels at zoom 2
  const Erasable all = [](const Uuid&) { return true; };
  // This is board point (500,500). The press does not start the eraser's path; the first
  // erase_to() does. A path from the press at (0,0) would have run through the dot at (10,10).
  EXPECT_FALSE(board.erase_to(all, 1000, 1000));
  board.finish();
  EXPECT_EQ(board.doc.undo_stack().size(), edits);  // nothing cut, nothing recorded

  board.begin(0, 0);
  // A position that is not a number is ignored and the gesture goes on, as the next call shows.
  EXPECT_FALSE(board.erase_to(all, NAN, 0));
  EXPECT_TRUE(board.erase_to(all, 20, 20));  // board point (10, 10)
  EXPECT_TRUE(board.erasing(whole));
  EXPECT_FALSE(board.erasing(line));
  board.finish();
  ASSERT_EQ(board.doc.undo_stack().size(), edits + 1);
  const auto& erase = std::get<edit::Erase>(board.doc.undo_stack().back());
  ASSERT_EQ(erase.removed.size(), 1u);
  EXPECT_EQ(erase.removed[0].object.id, whole);
  // The eraser covers the whole dot, so no pieces remain to be added.
  EXPECT_TRUE(erase.added.empty());
  EXPECT_EQ(board.doc.get(whole), nullptr);
  EXPECT_FALSE(board.erase_to(all, 20, 20));  // no longer erasing
}

TEST_F(Gestures, EraserSplitsAStrokeIntoPieces) {
  const Uuid line = draw({{0, 0}, {100, 0}});
  board.set_tool(Tool::Eraser);
  board.begin(0, 0);
  const Erasable all = [](const Uuid&) { return true; };
  // The first position lies above the line and cuts nothing. The second draws the path down
  // through (50,0), which splits the line in its middle.
  board.erase_to(all, 50, -20);
  board.erase_to(all, 50, 20);
  board.finish();
  EXPECT_EQ(board.doc.get(line), nullptr);
  ASSERT_EQ(board.doc.objects.size(), 2u);
  for (const auto& piece : board.doc.objects) {
    ASSERT_TRUE(board.doc.pieces().contains(piece.id));
    // Each piece is a new object with its own id and remembers the stroke it was cut from.
    EXPECT_EQ(board.doc.pieces().at(piece.id).source, line);
  }
  board.doc.undo();
  ASSERT_EQ(board.doc.objects.size(), 1u);
  EXPECT_EQ(board.doc.objects[0].id, line);
}

TEST_F(Gestures, LiveStrokeFollowsItsParent) {
  const Uuid picture = add(Image{}, {{0, 0}, {200, 100}});
  board.set_tool(Tool::Pen);
  board.begin(20, 20);
  board.motion(30, 30);
  // The picture still stands where it was at the press, so the stroke may go on.
  EXPECT_FALSE(board.reconcile_active_ink());
  board.doc.get_mut(picture)->frame.position = {5, 0};
  EXPECT_TRUE(board.reconcile_active_ink());
  EXPECT_EQ(board.doc.objects.size(), 2u);  // committed as drawn
  // Reconciling ended the gesture, so this motion has nothing to extend and the count stays at
  // picture plus stroke.
  board.motion(40, 40);
  EXPECT_EQ(board.doc.objects.size(), 2u);

  board.begin(20, 20);
  board.doc.objects.erase(board.doc.objects.begin());  // the picture goes
  EXPECT_TRUE(board.reconcile_active_ink());
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));
  // The one object left is the stroke committed earlier.
  EXPECT_EQ(board.doc.objects.size(), 1u);  // dropped, not committed

  board.begin(600, 600);  // a free stroke is never reconciled
  EXPECT_FALSE(board.reconcile_active_ink());
}

TEST_F(Gestures, PanningDragsTheViewWithinItsRange) {
  board.set_tool(Tool::Pan);
  board.begin(100, 100);
  board.motion(150, 400);
  // The drag asks for (50,300); the vertical part is held at 50.
  EXPECT_EQ(board.pan(), (XY{50, 50}));  // the vertical pan stops 50 pixels down
  board.motion(-100, -50000);
  // The pan is worked out from the press, not from the value held back before: -100 - 100 is -200.
  // Vertically -50100 is asked for and -19150 is the limit.
  EXPECT_EQ(board.pan(), (XY{-200, -19150}));
  board.finish();
  // While a shared view is set, the Pan tool starts no gesture.
  board.set_shared_view(Frame{{0, 0}, {1600, 900}});
  board.begin(0, 0);
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(board.gesture()));
}

// A handle names the sides that move: -1 for left or top, 1 for right or bottom, 0 for neither. An
// edge changes one side length, while a corner keeps the ratio and follows the larger relative
// change. The opposite side or corner stays put, and sides stay between 12 and 4000.
TEST(ResizeHandles, ResizedFollowsTheHandle) {
  struct Case {
    ResizeHandle handle;
    Frame frame;
    XY drag;
    Frame expected;
  };
  const Frame box{{0, 0}, {100, 50}};
  // In the first case the width doubles and the height grows to 60 / 50 = 1.2, so the factor is 2.
  // With the top left handle, the far corner (200,150) stays fixed while the size doubles, which
  // puts the position at (0,50).
  const Case cases[] = {
      {{1, 1}, box, {100, 10}, {{0, 0}, {200, 100}}},  // the width's ratio dominates
      {{1, 1}, box, {10, 50}, {{0, 0}, {200, 100}}},   // the height's ratio dominates
      {{1, 1}, box, {-200, -200}, {{0, 0}, {24, 12}}},
      {{1, 1}, box, {10000, 0}, {{0, 0}, {4000, 2000}}},
      {{-1, 0}, {{50, 0}, {100, 50}}, {-30, 0}, {{20, 0}, {130, 50}}},
      {{1, 0}, box, {-500, 0}, {{0, 0}, {12, 50}}},
      {{0, -1}, {{0, 100}, {100, 50}}, {0, 20}, {{0, 120}, {100, 30}}},
      {{-1, -1}, {{100, 100}, {100, 50}}, {-100, 0}, {{0, 50}, {200, 100}}},
      {{0, 0}, box, {30, 30}, box},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.handle.resized(c.frame, c.drag.x, c.drag.y), c.expected)
        << int(c.handle.horizontal) << "," << int(c.handle.vertical) << " by " << c.drag.x << "," << c.drag.y;
  }
}

// Here the ratio is given, so an edge handle changes both sides. The width is limited so that
// neither side leaves 12 to 4000.
TEST(ResizeHandles, ResizedToKeepsTheRatio) {
  struct Case {
    ResizeHandle handle;
    XY drag;
    float aspect;
    Frame expected;
  };
  const Frame box{{0, 0}, {100, 50}};
  // At ratio 0.5 the width stops at 2000 because the height is then 4000. At ratio 1000 a height
  // of 12 would need a width of 12000, so no size fits and the frame stays as it was.
  const Case cases[] = {
      {{1, 0}, {60, 0}, 2, {{0, 0}, {160, 80}}},
      {{1, 0}, {-500, 0}, 2, {{0, 0}, {24, 12}}},  // never below 24 wide
      {{0, 1}, {0, 50}, 2, {{0, 0}, {200, 100}}},
      {{1, 1}, {100, 5}, 2, {{0, 0}, {200, 100}}},
      {{1, 1}, {5, 50}, 2, {{0, 0}, {200, 100}}},
      {{-1, -1}, {-100, -5}, 2, {{-100, -50}, {200, 100}}},
      {{1, 0}, {100000, 0}, 0.5f, {{0, 0}, {2000, 4000}}},
      {{1, 0}, {10, 0}, 1000, box},  // no allowed width: unchanged
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.handle.resized_to(box, c.drag.x, c.drag.y, c.aspect), c.expected)
        << int(c.handle.horizontal) << "," << int(c.handle.vertical) << " by " << c.drag.x << "," << c.drag.y;
  }
}

TEST(TextFonts, WireNamesAreExact) {
  struct Case {
    const char* text;
    std::optional<TextFont> strict;
    TextFont lenient;
  };
  const Case cases[] = {
      {"sans", TextFont::Sans, TextFont::Sans}, {"kai", TextFont::Kai, TextFont::Kai},
      {"song", TextFont::Song, TextFont::Song}, {"round", TextFont::Round, TextFont::Round},
      {"Kai", std::nullopt, TextFont::Sans},    {"kai ", std::nullopt, TextFont::Sans},
      {"", std::nullopt, TextFont::Sans},
  };
  // The strict reader takes exact spelling only and gives nothing for a capital, a trailing space
  // or an empty text. The lenient one falls back to Sans for those.
  for (const auto& c : cases) {
    EXPECT_EQ(text_font_from_wire(c.text), c.strict) << c.text;
    EXPECT_EQ(text_font_from_wire_lenient(c.text), c.lenient) << c.text;
  }
  EXPECT_EQ(font_index(TextFont::Round), 3u);
  EXPECT_EQ(wire_name(TextFont::Song), "song");
}

}  // namespace
}  // namespace quro_core::scene::model
