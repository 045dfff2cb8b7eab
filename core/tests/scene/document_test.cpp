/*
 * Checks the board document itself: the stacking order of its objects, the edits that change them,
 * the undo and redo stacks, and the pages of PDF objects. Tests build a small board whose objects
 * have one-letter names, call one operation and compare the order as a string, bottom object
 * first. Setup writes to the object list directly and records nothing, so the undo stack holds
 * just what the tested calls put there. Many cases then undo, to show that an edit carries enough
 * to restore the board.
 */
#include "scene/model/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kit/random.h"

namespace quro_core::scene::model {
namespace {

// A board whose objects are named by one letter each, so that orders can be
// written as strings ("IPAB").
class Board {
 public:
  Board() { document.use_random(random); }

  // A parent must have been added earlier, since ids.at() throws for an unknown letter. Names
  // should not repeat, because a second use would overwrite the first id.
  Uuid add(char name, Content content, std::optional<char> parent = std::nullopt,
           Frame frame = {{0, 0}, {100, 50}}) {
    BoardObject object{Uuid::v4(random), std::string(1, name), std::move(content), frame, {}};
    // The base size equals the default frame size, so marks on a parent with that frame are at
    // scale 1.
    if (parent) object.attachment = Attachment{AttachmentKind::Object, 0, ids.at(*parent), {100, 50}};
    ids[name] = object.id;
    document.objects.push_back(object);
    return object.id;
  }

  // The list runs from bottom to top, so the last letter is the object in front.
  std::string order() const {
    std::string names;
    for (const auto& object : document.objects) names += object.name;
    return names;
  }

  // Reorders the board without an edit. Objects left out of the names disappear from it. The
  // copies are collected first because get() points into the list that is then replaced.
  void arrange(const std::string& names) {
    std::vector<BoardObject> arranged;
    for (char name : names) arranged.push_back(*document.get(ids.at(name)));
    document.objects = std::move(arranged);
  }

  kit::SeededRandom random{7};
  Document document;
  std::map<char, Uuid> ids;
};

Content pdf(std::vector<XY> sizes = {{600, 800}}) { return Pdf{Uuid{}, SharedPoints(std::move(sizes)), 0}; }
Content image() { return Image{}; }
Content video() { return Video{}; }
Content ink() { return Ink{{10, 10}, SharedPoints({{1, 1}, {5, 5}}), 0, 2}; }
Content text(float size = 20) { return Text{"你好", size, 0x26374B, false, TextFont::Sans}; }

// Builds a board from a compact script: an upper-case letter is a material
// (P pdf, A/B/C image, V video), a lower-case one a free mark, and "x>P"
// ink x attached to P.
Board build(const std::vector<std::string>& items) {
  // Items are added in the order given, which is also bottom to top, so a parent has to come
  // before the ink attached to it.
  Board board;
  for (const auto& item : items) {
    const char name = item[0];
    std::optional<char> parent;
    // Three characters mean the form "x>P", with the parent's letter last.
    if (item.size() == 3) parent = item[2];
    if (name == 'P' || name == 'Q') {
      board.add(name, pdf(), parent);
    } else if (name == 'V') {
      board.add(name, video(), parent);
    } else if (name >= 'A' && name <= 'Z') {
      board.add(name, image(), parent);
    } else if (name == 't') {
      // Of the lower-case letters only t makes a text; the others make ink.
      board.add(name, text(), parent);
    } else {
      board.add(name, ink(), parent);
    }
  }
  return board;
}

// The normal order from the bottom is: pictures with their ink, free marks, other materials with
// their ink, and marks without a usable parent. In "AsPtC" the image A lies below the PDF and
// counts as a picture, while C came after the PDF and stays above it as a material.
TEST(BoardLayer, NormalisesToPicturesMarksMaterials) {
  struct Case {
    std::vector<std::string> items;
    std::string expected;
  };
  const Case cases[] = {
      // No board picture when the PDF comes first: both images are materials.
      {{"P", "A", "i", "B"}, "iPAB"},
      // Already normal: picture A with its ink, free ink, pdf with its ink.
      {{"A", "i>A", "j", "P", "k>P"}, "AijPk"},
      {{"A", "s", "P", "C", "t>P"}, "AsPtC"},
      {{"P", "A"}, "PA"},
      // Ink on a missing parent or on a mark sorts at the very top.
      {{"i", "t", "j>t", "P"}, "itPj"},
      {{"A"}, "A"},
  };
  for (const auto& c : cases) {
    Board board = build(c.items);
    board.document.layer();
    EXPECT_EQ(board.order(), c.expected);
  }
}

TEST(BoardLayer, MovedInkReturnsToItsGroup) {
  Board board = build({"A", "i>A", "j", "P", "k>P"});
  // This puts the free ink j under picture A, where it does not belong; layering lifts it above A
  // and A's own ink.
  board.arrange("jAiPk");
  board.document.layer();
  EXPECT_EQ(board.order(), "AijPk");
}

TEST(BoardLayer, OrphanedMarkLandsOnTop) {
  Board board = build({"A", "P"});
  BoardObject orphan{Uuid::v4(board.random), "t", text(), {}, Attachment{AttachmentKind::Object, 0, Uuid::v4(board.random), {1, 1}}};
  // The mark names a parent that is not on the board. It starts at the very bottom, so that ending
  // up on top is the work of layer().
  board.document.objects.insert(board.document.objects.begin(), orphan);
  board.document.layer();
  EXPECT_EQ(board.order(), "APt");
}

TEST(BoardPictures, AreImagesBelowTheFirstOtherMaterial) {
  Board board = build({"A", "i", "B", "P", "C"});
  const IdSet pictures = board.document.board_pictures();
  // The ink between A and B does not end the run of pictures, but the PDF does, so C is not one of
  // them.
  EXPECT_EQ(pictures, (IdSet{board.ids['A'], board.ids['B']}));
}

TEST(BoardRaise, RaisesWithAttachedMarksAndRecordsLayer) {
  struct Case {
    std::vector<std::string> items;
    char raised;
    std::string expected;
  };
  // Raising moves an object within its own group first: A passes picture C but stays under the
  // free mark s. Once A is raised over P and V it no longer lies below the first other material,
  // so it becomes a material and s drops to the bottom.
  const Case cases[] = {
      {{"A", "C", "s"}, 'A', "CAs"},
      {{"A", "s", "P", "V"}, 'P', "AsVP"},
      {{"A", "s", "P", "V"}, 'A', "sPVA"},  // a picture raised over a material
      {{"P", "i>P", "A"}, 'P', "APi"},
      {{"P", "A"}, 'A', "PA"},  // the top object still records a Layer edit
  };
  for (const auto& c : cases) {
    Board board = build(c.items);
    // The board is put in normal order first, so the raise is the only thing that undo has to take
    // back.
    board.document.layer();
    const std::string before = board.order();
    board.document.bring_front(board.ids[c.raised]);
    EXPECT_EQ(board.order(), c.expected) << before;
    ASSERT_EQ(board.document.undo_stack().size(), 1u);
    const auto& layer = std::get<edit::Layer>(board.document.undo_stack().back());
    // The edit keeps the order of the whole board, not just of the raised object.
    EXPECT_EQ(layer.before.size(), board.document.objects.size());
    board.document.undo();
    EXPECT_EQ(board.order(), before);
  }
}

TEST(BoardRaise, UnknownIdRecordsNothing) {
  Board board = build({"A", "B"});
  board.document.bring_front(Uuid::v4(board.random));
  EXPECT_TRUE(board.document.undo_stack().empty());
  EXPECT_EQ(board.order(), "AB");
}

TEST(BoardRemove, TakesAttachedMarksAndClosesTheReaderView) {
  Board board = build({"P", "i>P", "j", "A"});
  const Uuid pdf_id = board.ids['P'];
  ASSERT_TRUE(board.document.read_pdf(pdf_id, std::nullopt, 0, 0));
  board.document.remove(pdf_id);
  EXPECT_EQ(board.order(), "jA");
  EXPECT_FALSE(board.document.views.contains(pdf_id));
  const auto& removed = std::get<edit::Remove>(board.document.undo_stack().back());
  ASSERT_EQ(removed.objects.size(), 2u);
  // The indices are the places held before anything was taken out, so P has 0 and its ink has 1.
  EXPECT_EQ(removed.objects[0].index, 0u);
  EXPECT_EQ(removed.objects[1].index, 1u);
  board.document.undo();
  // Putting both back at their indices gives "PijA". Restacking then moves the free ink j below
  // the first material.
  EXPECT_EQ(board.order(), "jPiA");  // back at its indices, then restacked
}

TEST(BoardRemove, RemoveAllLeavesAttachedMarks) {
  Board board = build({"P", "i>P", "j"});
  const Uuid pdf_id = board.ids['P'];
  ASSERT_TRUE(board.document.read_pdf(pdf_id, std::nullopt, 0, 0));
  const std::vector<Uuid> ids{pdf_id};
  board.document.remove_all(ids);
  // The ink i has lost its parent but keeps its place under j, so remove_all() takes only the ids
  // it is given and does not restack. It also leaves the reader view open, unlike remove().
  EXPECT_EQ(board.order(), "ij");
  EXPECT_TRUE(board.document.views.contains(pdf_id));
  const std::vector<Uuid> missing{Uuid::v4(board.random)};
  board.document.remove_all(missing);
  board.document.remove(Uuid::v4(board.random));
  // Unknown ids record nothing, so the one edit is the removal of the PDF.
  EXPECT_EQ(board.document.undo_stack().size(), 1u);
}

TEST(BoardResize, ClampsTheLongerSideAndTheFontSize) {
  struct Case {
    float factor;
    XY size;  // expected frame size; negative means "no edit"
  };
  // The longer side is held between 12 and 4000 and the shorter one follows: a factor of 0.01
  // would give 1 by 0.5, so the frame becomes 12 by 6. Factors that are zero, negative or not
  // finite are refused.
  const Case cases[] = {
      {0.01f, {12, 6}},
      {1000, {4000, 2000}},
      {2, {200, 100}},
      {1, {100, 50}},  // unchanged, still recorded
      {0, {-1, -1}},
      {-2, {-1, -1}},
      {std::numeric_limits<float>::quiet_NaN(), {-1, -1}},
      {std::numeric_limits<float>::infinity(), {-1, -1}},
  };
  for (const auto& c : cases) {
    Board board = build({"A"});
    board.document.resize(board.ids['A'], c.factor);
    const Frame frame = board.document.objects[0].frame;
    // A negative expected size marks the refused factors: no edit, and the frame as before.
    if (c.size.x < 0) {
      EXPECT_TRUE(board.document.undo_stack().empty()) << c.factor;
      EXPECT_EQ(frame.size, (XY{100, 50}));
      continue;
    }
    EXPECT_FLOAT_EQ(frame.size.x, c.size.x) << c.factor;
    EXPECT_FLOAT_EQ(frame.size.y, c.size.y) << c.factor;
    EXPECT_EQ(frame.position, (XY{0, 0}));
    ASSERT_EQ(board.document.undo_stack().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<edit::Move>(board.document.undo_stack().back()));
  }
}

TEST(BoardResize, TextScalesItsFontAndFrame) {
  struct Case {
    float font_size;
    float factor;
    float expected_font;
    float frame_ratio;
  };
  // The font size is held between 8 and 144, and the frame takes the ratio really reached. A
  // factor of 10 would give 200, so the font stops at 144 and the frame grows by 144 / 20 = 7.2.
  const Case cases[] = {
      {20, 10, 144, 7.2f},
      {20, 0.1f, 8, 0.4f},
      {20, 1.5f, 30, 1.5f},
  };
  for (const auto& c : cases) {
    Board board;
    board.add('t', text(c.font_size), std::nullopt, {{5, 5}, {100, 40}});
    board.document.resize(board.ids['t'], c.factor);
    const auto& object = board.document.objects[0];
    EXPECT_FLOAT_EQ(std::get<Text>(object.content).font_size, c.expected_font);
    EXPECT_FLOAT_EQ(object.frame.size.x, 100 * c.frame_ratio);
    EXPECT_FLOAT_EQ(object.frame.size.y, 40 * c.frame_ratio);
    EXPECT_EQ(object.frame.position, (XY{5, 5}));
    ASSERT_EQ(board.document.undo_stack().size(), 1u);
    // A text changes its content as well as its frame, so the edit is a Replace where an image
    // gets a Move.
    EXPECT_TRUE(std::holds_alternative<edit::Replace>(board.document.undo_stack().back()));
  }
}

TEST(BoardReplaceText, RecordsOnlyVisibleChanges) {
  Board board = build({"t", "A"});
  const BoardObject original = *board.document.get(board.ids['t']);
  // Gives a copy of the original text with one thing altered, so each case differs from it in a
  // single respect.
  const auto changed = [&](auto change) {
    BoardObject copy = original;
    change(copy);
    return copy;
  };
  struct Case {
    const char* what;
    BoardObject object;
    bool recorded;
  };
  // Only a difference in the text content or the frame counts. A frame with NaN is recorded
  // because NaN is unequal to everything.
  const Case cases[] = {
      {"identical", original, false},
      {"name only", changed([](BoardObject& o) { o.name = "文字"; }), false},
      {"attachment only",
       changed([](BoardObject& o) { o.attachment = Attachment{}; }), false},
      {"text", changed([](BoardObject& o) { std::get<Text>(o.content).text = "好"; }), true},
      {"colour", changed([](BoardObject& o) { std::get<Text>(o.content).color = 1; }), true},
      {"bold", changed([](BoardObject& o) { std::get<Text>(o.content).bold = true; }), true},
      {"font", changed([](BoardObject& o) { std::get<Text>(o.content).font = TextFont::Kai; }), true},
      {"frame", changed([](BoardObject& o) { o.frame.size.y = 41; }), true},
      {"NaN frame", changed([](BoardObject& o) { o.frame.position.x = NAN; }), true},
      {"not text", changed([](BoardObject& o) { o.content = Image{}; }), false},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy of the board, so its undo stack starts empty and the text is
    // unchanged.
    Board fresh = board;
    fresh.document.replace_text(c.object);
    EXPECT_EQ(fresh.document.undo_stack().size(), c.recorded ? 1u : 0u) << c.what;
    if (c.recorded) {
      EXPECT_EQ(fresh.document.objects[0].name, c.object.name) << c.what;
    }
  }
  // A changed copy of an image is not text either.
  Board fresh = board;
  BoardObject picture = *fresh.document.get(fresh.ids['A']);
  picture.frame.size.x = 1;
  fresh.document.replace_text(picture);
  EXPECT_TRUE(fresh.document.undo_stack().empty());
}

TEST(BoardObjects, CopiesSharePointLists) {
  Board board = build({"i", "P"});
  const BoardObject copy = board.document.objects[0];
  // Copying an object shares its point list instead of duplicating it, which keeps copies of long
  // strokes cheap.
  EXPECT_TRUE(std::get<Ink>(copy.content).points.shares_with(std::get<Ink>(board.document.objects[0].content).points));
  const BoardObject pdf_copy = board.document.objects[1];
  EXPECT_TRUE(std::get<Pdf>(pdf_copy.content).sizes.shares_with(std::get<Pdf>(board.document.objects[1].content).sizes));
}

// --- history -----------------------------------------------------------------

std::vector<std::size_t> kinds(const std::deque<Edit>& stack) {
  // Lists each edit by its position among the variant's alternatives, oldest edit first, so a
  // whole stack can be compared in one line.
  std::vector<std::size_t> result;
  for (const auto& edit : stack) result.push_back(edit.index());
  return result;
}

// These numbers follow the order of the alternatives in Edit, so they have to change if that order
// does. The forget test below also uses 5, for Replace.
constexpr std::size_t kInsertKind = 0, remove_kind = 1, move_kind = 2;

TEST(BoardHistory, UndoOnAFreshDocumentDoesNothing) {
  Document document;
  document.undo();
  document.redo();
  EXPECT_TRUE(document.objects.empty());
  EXPECT_TRUE(document.undo_stack().empty());
  EXPECT_TRUE(document.redo_stack().empty());
}

// All steps run on one document, so each row depends on those before it. Both stacks are written
// with the next edit to be taken at the end.
TEST(BoardHistory, ScriptsMoveEditsBetweenTheStacks) {
  // Each step: an action and the expected board and stacks afterwards.
  struct Step {
    const char* action;
    std::string order;
    std::vector<std::size_t> undo;
    std::vector<std::size_t> redo;
  };
  const Step steps[] = {
      {"insert A", "A", {kInsertKind}, {}},
      {"insert B", "AB", {kInsertKind, kInsertKind}, {}},
      {"undo", "A", {kInsertKind}, {kInsertKind}},
      {"redo", "AB", {kInsertKind, kInsertKind}, {}},
      {"undo", "A", {kInsertKind}, {kInsertKind}},
      {"insert C", "AC", {kInsertKind, kInsertKind}, {}},  // B can no longer be redone
      {"redo", "AC", {kInsertKind, kInsertKind}, {}},
      {"resize A", "AC", {kInsertKind, kInsertKind, move_kind}, {}},
      {"remove C", "A", {kInsertKind, kInsertKind, move_kind, remove_kind}, {}},
      {"undo", "AC", {kInsertKind, kInsertKind, move_kind}, {remove_kind}},
      {"undo", "AC", {kInsertKind, kInsertKind}, {remove_kind, move_kind}},
      {"undo", "A", {kInsertKind}, {remove_kind, move_kind, kInsertKind}},
      {"undo", "", {}, {remove_kind, move_kind, kInsertKind, kInsertKind}},
      {"undo", "", {}, {remove_kind, move_kind, kInsertKind, kInsertKind}},
      {"redo", "A", {kInsertKind}, {remove_kind, move_kind, kInsertKind}},
  };
  kit::SeededRandom random(3);
  Document document;
  document.use_random(random);
  std::map<char, Uuid> ids;
  std::map<Uuid, char> names;
  // The last letter of an action names the object; undo and redo carry none.
  for (const auto& step : steps) {
    const std::string action = step.action;
    if (action.starts_with("insert")) {
      const char name = action.back();
      ids[name] = document.insert(Image{}, std::string(1, name), {{0, 0}, {100, 50}}, std::nullopt);
    } else if (action == "undo") {
      document.undo();
    } else if (action == "redo") {
      document.redo();
    } else if (action.starts_with("resize")) {
      document.resize(ids[action.back()], 2);
    } else if (action.starts_with("remove")) {
      document.remove(ids[action.back()]);
    }
    std::string order;
    for (const auto& object : document.objects) order += object.name;
    EXPECT_EQ(order, step.order) << action;
    EXPECT_EQ(kinds(document.undo_stack()), step.undo) << action;
    EXPECT_EQ(kinds(document.redo_stack()), step.redo) << action;
  }
  // The resize is undone: A is back at its size.
  EXPECT_EQ(document.objects[0].frame.size, (XY{100, 50}));
}

TEST(BoardHistory, RemovedObjectsReturnAtTheirIndicesCappedToTheLength) {
  Board board = build({"A", "B", "C", "D", "E"});
  // B and D stand at indices 1 and 3.
  const std::vector<Uuid> taken{board.ids['B'], board.ids['D']};
  board.document.remove_all(taken);
  EXPECT_EQ(board.order(), "ACE");
  board.document.undo();
  EXPECT_EQ(board.order(), "ABCDE");

  board.document.redo();
  // Objects removed in the meantime (without an edit) shorten the list.
  board.document.objects.resize(1);
  board.document.undo();
  // Only A is left. B goes back in at 1, and D, meant for 3, is put at the end of the two objects
  // there.
  EXPECT_EQ(board.order(), "ABD");
}

TEST(BoardHistory, MissingObjectsAreSkippedButTheEditStillTravels) {
  Board board = build({"A"});
  board.document.resize(board.ids['A'], 2);
  board.document.objects.clear();
  // The Move has no object to act on, but it still passes to the redo stack, so the order of the
  // history is kept.
  board.document.undo();
  EXPECT_TRUE(board.document.undo_stack().empty());
  ASSERT_EQ(board.document.redo_stack().size(), 1u);
  board.document.redo();
  EXPECT_TRUE(board.document.objects.empty());
  EXPECT_EQ(board.document.undo_stack().size(), 1u);
}

TEST(BoardHistory, UndoingInkOnAPdfPageTurnsToThatPage) {
  struct Case {
    std::uint64_t ink_page;
    bool reader_open;
    std::size_t expected_page;
  };
  // Page 9 does not exist, so the last of the six pages, index 5, is shown. With a reader view
  // open the PDF keeps its page, because the reader shows pages by its own position.
  const Case cases[] = {{4, false, 4}, {9, false, 5}, {4, true, 0}};
  for (const auto& c : cases) {
    Board board;
    board.add('P', pdf({{600, 800}, {600, 800}, {600, 800}, {600, 800}, {600, 800}, {600, 400}}),
              std::nullopt, {{0, 0}, {300, 400}});
    if (c.reader_open) {
      ASSERT_TRUE(board.document.read_pdf(board.ids['P'], std::nullopt, 0, 0));
    }
    BoardObject stroke{Uuid::v4(board.random), "笔迹", ink(), {{0, 0}, {10, 10}},
                       Attachment{AttachmentKind::Page, c.ink_page, board.ids['P'], {}}};
    board.document.insert_board_object(stroke);
    board.document.undo();
    const auto& shown = *board.document.get(board.ids['P']);
    EXPECT_EQ(std::get<Pdf>(shown.content).page, c.expected_page) << c.ink_page;
    if (c.expected_page == 5) {
      // The width scale is 300 / 600 = 0.5, so the last page, 400 high, is shown 200 high.
      EXPECT_EQ(shown.frame.size, (XY{300, 200}));
    }
  }
}

TEST(BoardHistory, LayerUndoPutsUnknownObjectsLast) {
  Board board = build({"A", "B", "C"});
  board.document.bring_front(board.ids['A']);
  EXPECT_EQ(board.order(), "BCA");
  // A shared object projected without an edit.
  board.add('D', image());
  board.arrange("DBCA");
  board.document.undo();
  // The edit knows the order A, B, C from before the raise. D is not in it and goes on top, even
  // though it had been at the bottom.
  EXPECT_EQ(board.order(), "ABCD");
}

TEST(BoardHistory, KeepsTheNewestThousandEdits) {
  kit::SeededRandom random(1);
  Document document;
  document.use_random(random);
  const Uuid first = document.insert(Image{}, "A", {{0, 0}, {10, 10}}, std::nullopt);
  // Doubling and halving in turn keeps the size far from the upper limit over 1500 steps, and each
  // step records a Move.
  for (int step = 0; step < 1500; ++step) document.resize(first, step % 2 == 0 ? 2.0f : 0.5f);
  EXPECT_EQ(document.undo_stack().size(), kHistoryLimit);
  // The oldest edits, the insertion among them, are gone.
  EXPECT_TRUE(std::holds_alternative<edit::Move>(document.undo_stack().front()));
  // Twice as many calls as there are edits: those beyond the last one must do nothing.
  for (std::size_t step = 0; step < 2 * kHistoryLimit; ++step) document.undo();
  EXPECT_EQ(document.redo_stack().size(), kHistoryLimit);
  // The object survives all the undoing because its insertion is no longer in the history.
  EXPECT_EQ(document.objects.size(), 1u);
  for (std::size_t step = 0; step < 2 * kHistoryLimit; ++step) document.redo();
  EXPECT_EQ(document.undo_stack().size(), kHistoryLimit);
}

TEST(BoardHistory, ForgetDropsEditsThatMentionTheIds) {
  Board board = build({"P", "A"});
  const Uuid pdf_id = board.ids['P'];
  BoardObject stroke{Uuid::v4(board.random), "笔迹", ink(), {{0, 0}, {10, 10}},
                     Attachment{AttachmentKind::Page, 0, pdf_id, {}}};
  BoardObject note{Uuid::v4(board.random), "文字", text(), {{0, 0}, {10, 10}},
                   Attachment{AttachmentKind::Page, 0, pdf_id, {}}};
  board.document.insert_board_object(stroke);           // mentions P (parent)
  board.document.insert_board_object(note);             // mentions P (parent)
  BoardObject bigger = note;
  std::get<Text>(bigger.content).font_size = 40;
  board.document.replace_text(bigger);                  // a Replace: attachment not examined
  board.document.resize(board.ids['A'], 2);             // only A
  board.document.forget_history({pdf_id});
  // Both insertions go because their attachment names the PDF. The Replace of the note and the
  // Move of A remain.
  EXPECT_EQ(kinds(board.document.undo_stack()), (std::vector<std::size_t>{5, move_kind}));

  // An empty set of ids drops nothing.
  board.document.forget_history({});
  EXPECT_EQ(board.document.undo_stack().size(), 2u);
  board.document.forget_history({note.id});
  EXPECT_EQ(kinds(board.document.undo_stack()), (std::vector<std::size_t>{move_kind}));
}

TEST(BoardHistory, ForgetDropsLayerEditsListingTheId) {
  Board board = build({"A", "t", "B"});
  board.document.bring_front(board.ids['A']);
  board.document.resize(board.ids['B'], 2);
  board.document.undo();  // the Move goes to the redo stack
  // The text was not raised itself, but a Layer edit lists every object on the board, so it goes
  // too. The Move on the redo stack names only B and stays.
  board.document.forget_history({board.ids['t']});
  EXPECT_TRUE(board.document.undo_stack().empty());
  EXPECT_EQ(board.document.redo_stack().size(), 1u);
}

TEST(BoardHistory, RetainedAssetsFollowBoardAndHistory) {
  kit::SeededRandom random(9);
  Document document;
  document.use_random(random);
  const Uuid video_asset = Uuid::v4(random);
  const Uuid image_asset = Uuid::v4(random);
  const Uuid video = document.insert(Video{video_asset, 0}, "视频", {}, std::nullopt);
  document.insert(Image{image_asset}, "图片", {}, std::nullopt);
  const Uuid stroke = document.insert(ink(), "笔迹", {}, std::nullopt);
  document.insert(text(), "文字", {}, std::nullopt);
  document.remove(video);
  // The removed video's asset is kept because undo could bring the video back. Ink is kept under
  // its own object id, and a text needs no asset.
  EXPECT_EQ(document.retained_assets(), (IdSet{video_asset, image_asset, stroke}));
  document.forget_history({video});
  // With the Remove edit forgotten nothing can restore the video, so its asset is released.
  EXPECT_EQ(document.retained_assets(), (IdSet{image_asset, stroke}));
}

// --- PDF pages ---------------------------------------------------------------

TEST(BoardPdfPages, TurningResizesToThePageAtTheSameWidthScale) {
  struct Case {
    std::size_t page;
    std::size_t shown;
    XY size;
  };
  // The width scale 300 / 600 = 0.5 is kept from page to page. Page 1, 600 by 400, gives 300 by
  // 200. Page 7 is past the end, so the last page, 300 by 800, gives 150 by 400.
  const Case cases[] = {{1, 1, {300, 200}}, {0, 0, {300, 400}}, {7, 2, {150, 400}}};
  for (const auto& c : cases) {
    Board board;
    board.add('P', pdf({{600, 800}, {600, 400}, {300, 800}}), std::nullopt, {{0, 0}, {300, 400}});
    board.document.pdf_page(board.ids['P'], c.page);
    const auto& object = board.document.objects[0];
    EXPECT_EQ(std::get<Pdf>(object.content).page, c.shown);
    EXPECT_EQ(object.frame, (Frame{{0, 0}, c.size}));
    // Turning a page is not an edit, so undo does not take it back.
    EXPECT_TRUE(board.document.undo_stack().empty());
  }
}

TEST(BoardPdfPages, ReadingOpensAViewAndTurningClosesIt) {
  Board board;
  board.add('P', pdf({{600, 800}, {600, 800}, {600, 800}}), std::nullopt, {{0, 0}, {300, 400}});
  board.add('A', image());
  const Uuid id = board.ids['P'];
  EXPECT_FALSE(board.document.read_pdf(board.ids['A'], std::nullopt, 0, 0));
  EXPECT_FALSE(board.document.read_pdf(Uuid::v4(board.random), std::nullopt, 0, 0));
  // Without a reader view a PDF shows its current page alone.
  EXPECT_EQ(board.document.pdf_frames(*board.document.get(id)).size(), 1u);

  // A scroll distance that is not a number still opens the view, but leaves it at the start.
  EXPECT_TRUE(board.document.read_pdf(id, std::nullopt, NAN, 0));
  ASSERT_TRUE(board.document.views.contains(id));
  EXPECT_EQ(board.document.views.at(id).origin({{0, 0}, {300, 400}}), (std::pair{0.0, 0.0}));

  // Scrolling up by 200 board units at half scale moves 400 layout units.
  EXPECT_TRUE(board.document.read_pdf(id, std::nullopt, 0, -200));
  const auto [x, y] = board.document.views.at(id).origin({{0, 0}, {300, 400}});
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, 400);
  const auto frames = board.document.pdf_frames(*board.document.get(id));
  // The frame is 400 high at half scale and so covers 800 layout units. From 400 on it reaches
  // from the lower half of page 0 into page 1.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].first, 0u);
  EXPECT_EQ(frames[1].first, 1u);

  EXPECT_TRUE(board.document.read_pdf(id, PdfZoom{150, 200, 100}, 0, 0));
  // A zoom of 100 is held at the upper limit of 8.
  EXPECT_FLOAT_EQ(board.document.views.at(id).zoom(), 8);

  board.document.pdf_page(id, 2);
  // Turning to a page directly closes the reader view, so the PDF is back to one page.
  EXPECT_FALSE(board.document.views.contains(id));
  EXPECT_EQ(board.document.pdf_frames(*board.document.get(id)).size(), 1u);
  // An image is not a PDF: it only loses a (non-existent) view.
  board.document.pdf_page(board.ids['A'], 1);
  EXPECT_EQ(board.document.objects[1].frame.size, (XY{100, 50}));
}

TEST(BoardPdfPages, UnusablePageSizesOpenNoView) {
  // A zero height, a width that is not a number, an infinite height and a PDF without pages: none
  // can be laid out, so each is refused and no view is left behind.
  const std::vector<std::vector<XY>> bad = {{{600, 0}}, {{NAN, 800}}, {{600, INFINITY}}, {}};
  for (const auto& sizes : bad) {
    Board board;
    board.add('P', pdf(sizes));
    EXPECT_FALSE(board.document.read_pdf(board.ids['P'], std::nullopt, 0, 0));
    EXPECT_TRUE(board.document.views.empty());
  }
}

}  // namespace
}  // namespace quro_core::scene::model
