#include "scene/eraser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kit/random.h"
#include "scene/model/document.h"
#include "scene/pen_stroke.h"

namespace quro_core::scene::eraser {
namespace {

using model::Attachment;
using model::AttachmentKind;
using model::Document;
using model::Frame;
using model::Ink;
using model::SharedPoints;

const Filter kEverything = [](const Uuid&) { return true; };

class Eraser : public ::testing::Test {
 protected:
  Eraser() { document.use_random(random); }

  // A stroke through board points, stored as the pen stores it (scale 1).
  Uuid stroke(std::vector<XY> points, float width,
              std::optional<Attachment> attachment = std::nullopt) {
    auto [ink, frame] = scene_test::pen_stroke(std::move(points), width, 0x112233);
    return add(ink, frame, attachment);
  }
  Uuid add(model::Content content, Frame frame, std::optional<Attachment> attachment = std::nullopt) {
    BoardObject object{Uuid::v4(random), "笔迹", std::move(content), frame, attachment};
    document.objects.push_back(object);
    return object.id;
  }
  // Sweeps a new trail through the board points; returns the trail.
  Trail sweep(float radius, const std::vector<XY>& path) {
    Trail trail(radius, random);
    for (const XY& p : path) trail.sweep(document, kEverything, p.x, p.y);
    return trail;
  }

  kit::SeededRandom random{5};
  Document document;
};

TEST_F(Eraser, CutsTheSpansTheCapsulePassesOver) {
  const Uuid id = stroke({{0, 0}, {10, 0}, {20, 0}}, 2);
  Trail trail(3, random);
  EXPECT_FALSE(trail.sweep(document, kEverything, 10, -20));
  EXPECT_TRUE(trail.sweep(document, kEverything, 10, 20));
  EXPECT_EQ(trail.cuts().at(id), (std::vector<Span>{{0, 0.6}, {1.4, 2}}));
  // Passing the same ground again changes nothing.
  EXPECT_FALSE(trail.sweep(document, kEverything, 10, 20));
  EXPECT_FALSE(trail.sweep(document, kEverything, 10, -20));
  EXPECT_EQ(trail.cuts().at(id), (std::vector<Span>{{0, 0.6}, {1.4, 2}}));
  EXPECT_EQ(trail.points().size(), 4u);
}

TEST_F(Eraser, FilterDecidesWhichStrokesAreCut) {
  const Uuid id = stroke({{0, 0}, {10, 0}, {20, 0}}, 2);
  Trail trail(3, random);
  const Filter nothing = [](const Uuid&) { return false; };
  trail.sweep(document, nothing, 10, -20);
  EXPECT_FALSE(trail.sweep(document, nothing, 10, 20));
  EXPECT_FALSE(trail.cuts().contains(id));
}

TEST_F(Eraser, IgnoresCutsShorterThanAHundredthAndKeepsTinySpans) {
  // Width 0: the reach is the radius. A disc whose chord is below 0.01 does
  // not cut; one whose chord is longer does.
  struct Case {
    float distance;
    bool cut;
  };
  const Case cases[] = {{2.999999f, false}, {2.999f, true}};
  for (const auto& c : cases) {
    Document fresh;
    document = fresh;
    const Uuid id = stroke({{0, 0}, {100, 0}}, 0);
    const Trail trail = sweep(3, {{50, c.distance}});
    EXPECT_EQ(trail.cuts().contains(id), c.cut) << c.distance;
  }
  // A band from x = 0.01 leaves a span of a thousandth of a segment.
  document = Document{};
  const Uuid id = stroke({{0, 0}, {10, 0}}, 0);
  const Trail trail = sweep(4, {{4.01f, -10}, {4.01f, 10}});
  ASSERT_EQ(trail.cuts().at(id).size(), 2u);
  EXPECT_NEAR(trail.cuts().at(id)[0].end, 0.001, 1e-6);
  EXPECT_TRUE(piece(*document.get(id), 0, trail.cuts().at(id)[0].end, random).has_value());
}

// The log of changes names each stroke a step cut, where the sweep found it,
// so that a view asks only about those; after an uncut it answers nothing
// for earlier revisions, as what was taken out is in no log.
TEST_F(Eraser, ChangesSinceNameTheStrokesEachStepCut) {
  const Uuid low = stroke({{0, 0}, {10, 0}, {20, 0}}, 2);
  const Uuid high = stroke({{0, 40}, {10, 40}, {20, 40}}, 2);
  const Uuid dot = stroke({{40, 45}}, 2);
  Trail trail(3, random);
  const std::uint64_t start = trail.revision();
  EXPECT_FALSE(trail.sweep(document, kEverything, 10, -20));
  EXPECT_EQ(trail.revision(), start);
  EXPECT_TRUE(trail.sweep(document, kEverything, 10, 20));
  const std::uint64_t after_low = trail.revision();
  ASSERT_TRUE(trail.changes_since(start));
  ASSERT_EQ(trail.changes_since(start)->size(), 1u);
  EXPECT_EQ(trail.changes_since(start)->front().id, low);
  EXPECT_EQ(trail.changes_since(start)->front().index, 0u);
  // Over the same ground nothing is logged; the next step cuts the upper
  // stroke and the dot, both logged with their places.
  EXPECT_FALSE(trail.sweep(document, kEverything, 10, 20));
  EXPECT_EQ(trail.revision(), after_low);
  EXPECT_TRUE(trail.sweep(document, kEverything, 10, 45));
  EXPECT_TRUE(trail.sweep(document, kEverything, 40, 45));
  const auto later = trail.changes_since(after_low);
  ASSERT_TRUE(later);
  std::vector<std::pair<Uuid, std::size_t>> named;
  for (const Trail::Change& change : *later) named.emplace_back(change.id, change.index);
  EXPECT_EQ(named, (std::vector<std::pair<Uuid, std::size_t>>{{high, 1}, {dot, 2}}));
  EXPECT_TRUE(trail.changes_since(trail.revision())->empty());
  EXPECT_FALSE(trail.changes_since(trail.revision() + 1));
  // Uncutting forgets the log up to now; what follows is logged again.
  trail.uncut([&](const Uuid& id) { return id == high; });
  const std::uint64_t uncut = trail.revision();
  EXPECT_FALSE(trail.changes_since(start));
  EXPECT_FALSE(trail.changes_since(after_low));
  EXPECT_TRUE(trail.sweep(document, kEverything, 10, 41));
  const auto again = trail.changes_since(uncut);
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::any_of(again->begin(), again->end(), [&](const Trail::Change& change) { return change.id == high; }));
  EXPECT_TRUE(std::none_of(again->begin(), again->end(), [&](const Trail::Change& change) { return change.id == low; }));
}

TEST_F(Eraser, OnePointStrokesVanishEveryTime) {
  const Uuid id = stroke({{5, 5}}, 2);
  Trail trail(3, random);
  EXPECT_TRUE(trail.sweep(document, kEverything, 8, 5));
  EXPECT_TRUE(trail.cuts().at(id).empty());
  EXPECT_TRUE(trail.sweep(document, kEverything, 8, 6));
  Trail far(3, random);
  EXPECT_FALSE(far.sweep(document, kEverything, 30, 30));
  EXPECT_FALSE(far.cuts().contains(id));
}

TEST_F(Eraser, MaterialsAboveShieldTheirStrokes) {
  const Uuid id = stroke({{0, 0}, {100, 0}}, 2);
  add(model::Pdf{Uuid{}, SharedPoints({{600, 800}}), 0}, {{0, 2}, {100, 100}});
  EXPECT_FALSE(sweep(4, {{50, 3}}).cuts().contains(id));   // the eraser is on the PDF
  EXPECT_TRUE(sweep(4, {{50, -3}}).cuts().contains(id));   // beside it
}

TEST_F(Eraser, AttachedInkIsCutOnlyInsideItsPage) {
  const Uuid pdf = add(model::Pdf{Uuid{}, SharedPoints({{600, 800}}), 0}, {{0, 0}, {300, 400}});
  // Page-local points (400, 100) to (800, 100): board x 200 to 400, past the
  // page's right edge at 300.
  const Uuid id = add(Ink{{406, 6}, SharedPoints({{3, 3}, {403, 3}}), 0, 2}, {{397, 97}, {406, 6}},
                      Attachment{AttachmentKind::Page, 0, pdf, {}});
  ASSERT_EQ(document.frame(*document.get(id)), (Frame{{198.5f, 48.5f}, {203, 3}}));
  const Trail trail = sweep(5, {{150, 50}, {450, 50}});
  ASSERT_EQ(trail.cuts().at(id).size(), 1u);
  EXPECT_NEAR(trail.cuts().at(id)[0].start, 0.5, 1e-6);
  EXPECT_EQ(trail.cuts().at(id)[0].end, 1);
}

TEST(EraserCut, SplitsOneSpanBySegmentTests) {
  using Interval = std::optional<std::pair<double, double>>;
  struct Case {
    const char* what;
    std::vector<Interval> tests;  // per segment
    Span span;
    std::optional<std::vector<Span>> expected;
  };
  const Interval none;
  const Case cases[] = {
      {"nothing", {none, none, none, none}, {0, 4}, std::nullopt},
      {"middle", {none, std::pair{0.2, 0.5}, none, none}, {0, 4}, std::vector<Span>{{0, 1.2}, {1.5, 4}}},
      {"whole", {std::pair{0.0, 1.0}, std::pair{0.0, 1.0}, std::pair{0.0, 1.0}, std::pair{0.0, 1.0}},
       {0, 4}, std::vector<Span>{}},
      {"outside the span", {std::pair{0.0, 0.3}, none, std::pair{0.6, 1.0}, none}, {0.5, 2.5}, std::nullopt},
      {"two cuts", {std::pair{0.5, 1.0}, none, none, std::pair{0.0, 0.25}}, {0, 4},
       std::vector<Span>{{0, 0.5}, {1, 3}, {3.25, 4}}},
      {"empty interval", {std::pair{0.5, 0.5}, none, none, none}, {0, 4}, std::nullopt},
      {"start inside a cut", {none, std::pair{0.0, 0.75}, none, none}, {1.5, 2}, std::vector<Span>{{1.75, 2}}},
  };
  for (const auto& c : cases) {
    const SegmentTest test = [&](std::size_t segment) { return c.tests.at(segment); };
    EXPECT_EQ(cut(c.tests.size(), test, c.span.start, c.span.end), c.expected) << c.what;
  }
}

TEST(EraserSpanPoints, InterpolatesTheEnds) {
  const std::vector<Point> line{{0, 0}, {10, 0}, {20, 0}};
  struct Case {
    std::vector<Point> points;
    double start;
    double end;
    std::vector<Point> expected;
  };
  const Case cases[] = {
      {line, 0.5, 1.5, {{5, 0}, {10, 0}, {15, 0}}},
      {line, 1, 2, {{10, 0}, {20, 0}}},
      {line, 0, 2, {{0, 0}, {10, 0}, {20, 0}}},
      {line, 0, 0.6, {{0, 0}, {6, 0}}},
      {line, 1.4, 2, {{14, 0}, {20, 0}}},
      {line, -3, 9, {{0, 0}, {10, 0}, {20, 0}, {20, 0}}},
      {line, 0.25, 0.5, {{2.5, 0}, {5, 0}}},
      {{{3, 4}}, 0, 0, {{3, 4}}},
      {{}, 0, 1, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(span_points(c.points, c.start, c.end), c.expected) << c.start << ".." << c.end;
  }
}

TEST(EraserShifted, SubtractsInDoublePrecisionThenRounds) {
  const std::vector<Point> points{{0.1, 7.5}, {2, -1}};
  const std::vector<XY> moved = shifted(points, {0.1f, 0.5f});
  ASSERT_EQ(moved.size(), 2u);
  // In single precision 0.1f - 0.1f would be 0.
  EXPECT_EQ(moved[0].x, static_cast<float>(0.1 - static_cast<double>(0.1f)));
  EXPECT_NE(moved[0].x, 0.0f);
  EXPECT_EQ(moved[0].y, 7.0f);
  EXPECT_EQ(moved[1].x, static_cast<float>(2 - static_cast<double>(0.1f)));
}

TEST(EraserPiece, BuildsTheInkOfOneSpan) {
  kit::SeededRandom random(2);
  const Uuid parent = Uuid::v4(random);
  const BoardObject stroke{Uuid::v4(random), "笔迹",
                           Ink{{20, 10}, SharedPoints({{0, 0}, {10, 0}, {20, 0}}), 0xFF0000, 2},
                           {{100, 200}, {40, 20}},
                           Attachment{AttachmentKind::Page, 3, parent, {1, 1}}};
  const auto made = piece(stroke, 0.5, 1.5, random);
  ASSERT_TRUE(made);
  const auto& ink = std::get<Ink>(made->object.content);
  EXPECT_EQ(made->origin, (XY{2, -3}));
  EXPECT_EQ(ink.size, (XY{16, 6}));
  EXPECT_EQ(std::vector<XY>(ink.points.items().begin(), ink.points.items().end()),
            (std::vector<XY>{{3, 3}, {8, 3}, {13, 3}}));
  EXPECT_EQ(ink.color, 0xFF0000u);
  EXPECT_EQ(ink.width, 2);
  EXPECT_EQ(made->object.frame, (Frame{{104, 194}, {32, 12}}));
  EXPECT_EQ(made->object.name, "笔迹");
  ASSERT_TRUE(made->object.attachment);
  EXPECT_EQ(made->object.attachment->parent, parent);
  EXPECT_EQ(made->object.attachment->page, 3u);
  EXPECT_NE(made->object.id, stroke.id);
  EXPECT_EQ(made->source, stroke.id);
  EXPECT_EQ(made->start, 0.5);
  EXPECT_EQ(made->end, 1.5);

  BoardObject picture = stroke;
  picture.content = model::Image{};
  EXPECT_FALSE(piece(picture, 0, 1, random));
}

TEST(EraserPiece, MarginIsComputedInDoublePrecision) {
  kit::SeededRandom random(2);
  // Width 1.3: in single precision 0.65f + 2 would round differently.
  const BoardObject stroke{Uuid::v4(random), "笔迹",
                           Ink{{10, 10}, SharedPoints({{1.1f, 2.2f}, {7.7f, 3.3f}}), 0, 1.3f},
                           {{0, 0}, {10, 10}}, std::nullopt};
  const auto made = piece(stroke, 0, 1, random);
  ASSERT_TRUE(made);
  const double margin = 0.5 * static_cast<double>(1.3f) + 2;
  const XY origin{static_cast<float>(static_cast<double>(1.1f) - margin),
                  static_cast<float>(static_cast<double>(2.2f) - margin)};
  EXPECT_EQ(made->origin, origin);
  const auto& ink = std::get<Ink>(made->object.content);
  EXPECT_EQ(ink.size.x, static_cast<float>((static_cast<double>(7.7f) - static_cast<double>(1.1f)) + 2 * margin));
  EXPECT_EQ(ink.points[1].x, static_cast<float>(static_cast<double>(7.7f) - static_cast<double>(origin.x)));
}

TEST_F(Eraser, LeftGivesThePolylinesOfTheKeptSpans) {
  const Uuid id = stroke({{0, 0}, {10, 0}, {20, 0}}, 2);
  const Trail trail = sweep(3, {{10, -20}, {10, 20}});
  const auto points = std::get<Ink>(document.get(id)->content).points.items();
  const auto lines = trail.left(id, points);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0], (std::vector<XY>{{3, 3}, {9, 3}}));
  EXPECT_EQ((*lines)[1], (std::vector<XY>{{17, 3}, {23, 3}}));
  EXPECT_FALSE(trail.left(Uuid::v4(random), points));
}

TEST_F(Eraser, ErasingReplacesStrokesByPiecesInPlace) {
  const Uuid below = stroke({{0, 100}, {10, 100}}, 2);
  const Uuid cut_id = stroke({{0, 0}, {10, 0}, {20, 0}}, 2);
  const Uuid gone = stroke({{10, 10}}, 2);
  const Uuid above = stroke({{0, 200}, {10, 200}}, 2);
  const Trail trail = sweep(3, {{10, -20}, {10, 20}});
  ASSERT_TRUE(trail.cuts().at(gone).empty());
  document.erase(trail);

  ASSERT_EQ(document.objects.size(), 4u);
  EXPECT_EQ(document.objects[0].id, below);
  EXPECT_EQ(document.objects[3].id, above);
  ASSERT_EQ(document.undo_stack().size(), 1u);
  const auto& erase = std::get<model::edit::Erase>(document.undo_stack().back());
  ASSERT_EQ(erase.removed.size(), 2u);
  EXPECT_EQ(erase.removed[0].index, 1u);
  EXPECT_EQ(erase.removed[0].object.id, cut_id);
  EXPECT_EQ(erase.removed[1].index, 2u);
  EXPECT_EQ(erase.removed[1].object.id, gone);
  ASSERT_EQ(erase.added.size(), 2u);
  EXPECT_EQ(erase.added[0].index, 1u);
  EXPECT_EQ(erase.added[1].index, 2u);
  const auto& source = document.pieces().at(erase.added[1].object.id);
  EXPECT_EQ(source.source, cut_id);
  EXPECT_EQ(source.start, 1.4);
  EXPECT_EQ(source.end, 2);

  document.undo();
  ASSERT_EQ(document.objects.size(), 4u);
  EXPECT_EQ(document.objects[1].id, cut_id);
  EXPECT_EQ(document.objects[2].id, gone);
  EXPECT_EQ(document.pieces().size(), 2u);  // undo leaves the provenance alone

  // The next erase drops provenance of pieces that are gone from board and
  // history: forgetting the cut stroke drops the one edit that held them.
  document.forget_history({cut_id});
  ASSERT_TRUE(document.redo_stack().empty());
  document.erase(Trail(3, random));
  EXPECT_TRUE(document.pieces().empty());
  EXPECT_TRUE(document.undo_stack().empty());
}

// The list is rewritten in place: whether the pieces so far outnumber the
// strokes they replace or fall behind them, every object keeps its place
// in the order, each cut stroke's pieces stand where it stood, the edit
// names where each stood and stands, and undo gives the list back.
TEST_F(Eraser, ErasingKeepsTheOrderWhereverThePiecesOutnumberTheStrokes) {
  // Per row, top to bottom: C a stroke cut in two, G a dot erased whole,
  // K a stroke out of reach, T a text.
  const char* const cases[] = {"CCCCCCCC", "GGGCCCCK", "CCCGGGGK", "KCTCGKCT", "GCGCGCGC", "TTGGGGCC"};
  for (const char* rows : cases) {
    SCOPED_TRACE(rows);
    document = Document{};
    document.use_random(random);
    std::vector<Uuid> ids;
    for (std::size_t row = 0; rows[row] != '\0'; ++row) {
      const float y = 20.0f * static_cast<float>(row);
      switch (rows[row]) {
        case 'C': ids.push_back(stroke({{0, y}, {20, y}, {40, y}}, 2)); break;
        case 'G': ids.push_back(stroke({{20, y}}, 2)); break;
        case 'K': ids.push_back(stroke({{100, y}, {140, y}}, 2)); break;
        default: ids.push_back(add(model::Text{"字", 12, 0x112233, false, model::TextFont::Sans}, {{100, y}, {40, 16}})); break;
      }
    }
    const std::vector<BoardObject> before = document.objects;
    document.erase(sweep(3, {{20, -10}, {20, 20.0f * static_cast<float>(ids.size()) + 10}}));

    std::size_t at = 0;
    for (std::size_t row = 0; row < ids.size(); ++row) {
      if (rows[row] == 'G') continue;
      if (rows[row] != 'C') {
        ASSERT_LT(at, document.objects.size());
        EXPECT_EQ(document.objects[at++].id, ids[row]);
        continue;
      }
      for (int piece = 0; piece < 2; ++piece) {
        ASSERT_LT(at, document.objects.size());
        const auto source = document.pieces().find(document.objects[at].id);
        ASSERT_NE(source, document.pieces().end());
        EXPECT_EQ(source->second.source, ids[row]);
        EXPECT_EQ(source->second.start == 0, piece == 0);
        ++at;
      }
    }
    EXPECT_EQ(at, document.objects.size());
    const auto& erase = std::get<model::edit::Erase>(document.undo_stack().back());
    for (const auto& entry : erase.removed) EXPECT_EQ(before.at(entry.index).id, entry.object.id);
    for (const auto& entry : erase.added) EXPECT_EQ(document.objects.at(entry.index).id, entry.object.id);

    document.undo();
    ASSERT_EQ(document.objects.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(document.objects[i].id, before[i].id);
  }
}

// Each erase keeps the provenance of the pieces the board or the history
// still holds, and only theirs: what is on the board counts without any
// history, and what is only in the history counts without the board.
TEST_F(Eraser, ErasingKeepsTheProvenanceOfPiecesOnTheBoardOrInTheHistory) {
  struct Case {
    const char* name;
    // After a stroke was cut into two pieces: what happens before the next
    // erase, and how many pieces keep their provenance then.
    void (*change)(Document&);
    std::size_t kept;
  };
  const Case cases[] = {
      {"on the board, history forgotten",
       [](Document& doc) { doc.forget_history({std::get<model::edit::Erase>(doc.undo_stack().back()).removed[0].object.id}); }, 2},
      {"one taken off the board, history forgotten",
       [](Document& doc) {
         doc.forget_history({std::get<model::edit::Erase>(doc.undo_stack().back()).removed[0].object.id});
         doc.objects.pop_back();
         doc.rewrote_objects();
       },
       1},
      {"off the board, the erase undone", [](Document& doc) { doc.undo(); }, 2},
      {"on the board and in the history", [](Document&) {}, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    document = Document{};
    document.use_random(random);
    const Uuid whole = stroke({{0, 0}, {10, 0}, {20, 0}}, 2);
    document.erase(sweep(3, {{10, -20}, {10, 20}}));
    ASSERT_EQ(document.pieces().size(), 2u);
    ASSERT_EQ(document.objects.size(), 2u);
    test.change(document);
    document.erase(Trail(3, random));
    EXPECT_EQ(document.pieces().size(), test.kept);
    for (const auto& object : document.objects) {
      EXPECT_TRUE(object.id == whole || document.pieces().contains(object.id));
    }
  }
}

}  // namespace
}  // namespace quro_core::scene::eraser
