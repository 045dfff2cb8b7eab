#include "scene/model/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/random.h"
#include "scene/eraser.h"
#include "scene/pen_stroke.h"

namespace document_changes_tests {
namespace {

using namespace quro_core::scene::model;
using quro_core::kit::Uuid;
namespace eraser = quro_core::scene::eraser;
namespace kit = quro_core::kit;

// Three strokes side by side, each 40 units wide, and a text box; the case
// changes the board after a revision is taken.
struct Sample {
  Sample() {
    document.use_random(random);
    for (int i = 0; i < 3; ++i) {
      const float x = 100 * static_cast<float>(i);
      auto [ink, frame] = scene_test::pen_stroke({{x, 10}, {x + 40, 10}}, 4, 0x112233);
      strokes.push_back(document.insert(ink, "笔迹", frame, std::nullopt));
    }
    text = document.insert(Text{"你好", 20, 0x000000, false, TextFont::Sans}, "文本", {{0, 200}, {80, 30}}, std::nullopt);
  }
  kit::SeededRandom random{5};
  Document document;
  std::vector<Uuid> strokes;
  Uuid text;
};

// What one case expects of the answer: everything, or the objects changed
// (by how they are found after the change) with whether each stood on the
// board before and stands on it now.
struct Expected {
  Uuid id;
  bool before = false;
  bool after = false;
};

struct Case {
  std::string name;
  std::function<void(Sample&)> change;
  // The expected objects, found on the board after the change; none: everything.
  std::optional<std::function<std::vector<Expected>(const Sample&)>> expected;
};

// The ids on the board that the board did not start with (eraser pieces).
std::vector<Uuid> new_ids(const Sample& board) {
  std::vector<Uuid> found;
  for (const auto& object : board.document.objects) {
    if (std::find(board.strokes.begin(), board.strokes.end(), object.id) == board.strokes.end() && object.id != board.text) {
      found.push_back(object.id);
    }
  }
  return found;
}

void sweep_middle(Sample& board) {
  // Straight down through the middle of the first stroke only.
  eraser::Trail trail(3, board.random);
  const eraser::Filter everything = [](const Uuid&) { return true; };
  (void)trail.sweep(board.document, everything, 20, -20);
  (void)trail.sweep(board.document, everything, 20, 40);
  board.document.erase(trail);
}

TEST(DocumentChanges, SinceARevisionNameWhatChangedWithItsBounds) {
  const std::vector<Case> cases = {
      {"nothing", [](Sample&) {}, [](const Sample&) { return std::vector<Expected>{}; }},
      {"add",
       [](Sample& board) {
         auto [ink, frame] = scene_test::pen_stroke({{500, 500}, {540, 520}}, 4, 0x445566);
         (void)board.document.insert(ink, "笔迹", frame, std::nullopt);
       },
       [](const Sample& board) { return std::vector<Expected>{{new_ids(board).at(0), false, true}}; }},
      {"remove", [](Sample& board) { board.document.remove(board.strokes[1]); },
       [](const Sample& board) { return std::vector<Expected>{{board.strokes[1], true, false}}; }},
      {"erase",
       sweep_middle,
       [](const Sample& board) {
         std::vector<Expected> expected{{board.strokes[0], true, false}};
         for (const Uuid& piece : new_ids(board)) expected.push_back({piece, false, true});
         return expected;
       }},
      {"move", [](Sample& board) { board.document.resize(board.strokes[2], 2); },
       [](const Sample& board) { return std::vector<Expected>{{board.strokes[2], true, true}}; }},
      {"in place", [](Sample& board) { board.document.get_mut(board.text)->frame.position.y += 50; },
       [](const Sample& board) { return std::vector<Expected>{{board.text, true, true}}; }},
      {"undo of an erase",
       [](Sample& board) {
         sweep_middle(board);
         board.document.undo();
       },
       // The pieces came and went; the stroke is back where it was.
       [](const Sample& board) { return std::vector<Expected>{{board.strokes[0], true, true}}; }},
      {"raise", [](Sample& board) { board.document.bring_front(board.strokes[0]); }, std::nullopt},
      {"rewritten", [](Sample& board) { board.document.objects.pop_back(); board.document.rewrote_objects(); }, std::nullopt},
      {"too old",
       [](Sample& board) {
         for (std::size_t i = 0; i <= kLogLimit; ++i) board.document.get_mut(board.text)->frame.position.x += 1;
       },
       std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Sample board;
    const std::uint64_t revision = board.document.revision();
    test.change(board);
    const Changes changes = board.document.changes_since(revision);
    if (!test.expected) {
      EXPECT_TRUE(changes.everything);
      continue;
    }
    ASSERT_FALSE(changes.everything);
    const std::vector<Expected> expected = (*test.expected)(board);
    ASSERT_EQ(changes.objects.size(), expected.size());
    for (const Expected& want : expected) {
      const auto found = std::find_if(changes.objects.begin(), changes.objects.end(),
                                      [&](const ObjectChange& change) { return change.id == want.id; });
      ASSERT_NE(found, changes.objects.end());
      EXPECT_EQ(found->before.has_value(), want.before);
      EXPECT_EQ(found->after.has_value(), want.after);
      if (const BoardObject* now = board.document.get(want.id); now != nullptr && found->after) {
        EXPECT_EQ(*found->after, *board.document.frame(*now));
      }
    }
    // The answer from now on is empty.
    EXPECT_TRUE(board.document.changes_since(board.document.revision()).none());
  }
}

TEST(DocumentChanges, BoundsAreWhereTheObjectStoodThenAndStandsNow) {
  Sample board;
  const Frame was = *board.document.frame(*board.document.get(board.strokes[2]));
  const std::uint64_t revision = board.document.revision();
  board.document.resize(board.strokes[2], 2);
  board.document.resize(board.strokes[2], 2);
  const Changes changes = board.document.changes_since(revision);
  ASSERT_EQ(changes.objects.size(), 1u);
  // Two moves since: the first one's start, the last one's end.
  EXPECT_EQ(changes.objects[0].before, was);
  EXPECT_EQ(changes.objects[0].after, board.document.frame(*board.document.get(board.strokes[2])));
  EXPECT_NEAR(changes.objects[0].after->size.x, was.size.x * 4, 0.01);
  // A revision the log never gave out is not answered object by object.
  EXPECT_TRUE(board.document.changes_since(board.document.revision() + 1).everything);
  // A new order comes back as everything, a normalising that kept the order as nothing.
  const std::uint64_t ordered = board.document.revision();
  board.document.layer();
  EXPECT_TRUE(board.document.changes_since(ordered).none());
}

}  // namespace
}  // namespace document_changes_tests
