// The order rules of a preparation's items: where a drop or one step up or
// down puts an item, and the minutes' steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/library/item_order.h"

namespace {

using quro_core::control::materials::Item;
using quro_core::control::materials::LessonStage;
using workspace::library::Move;

constexpr LessonStage W = LessonStage::Warmup;
constexpr LessonStage R = LessonStage::Review;
constexpr LessonStage T = LessonStage::Teach;
// Wrapup gets U because W is taken by warmup. `staged_order` meets the same clash and writes "wu".
constexpr LessonStage U = LessonStage::Wrapup;

// Items from (id, stage) pairs; `staged_order` writes them "A:w", wrapup as "wu".
std::vector<Item> staged_items(std::vector<std::pair<std::string, LessonStage>> listed) {
  // The list keeps the order it is given, so a case can start from one that is not grouped by
  // stage.
  std::vector<Item> made;
  for (auto& [id, stage] : listed) {
    Item item;
    item.id = id;
    item.label = id;
    item.stage = stage;
    made.push_back(std::move(item));
  }
  return made;
}

std::string staged_order(const std::vector<Item>& list) {
  std::string text;
  for (const auto& item : list) {
    // Takes the first letter of the stage's text and ends each item with a space, the last one
    // too, so the expected strings end in a space as well.
    text += item.id + ":" + std::string(quro_core::control::materials::lesson_stage_text(item.stage)).substr(0, 1) +
            (item.stage == U ? "u" : "") + " ";
  }
  return text;
}

TEST(ItemOrder, DropsLandBeforeTheTargetOrAtTheEndOfTheStage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, LessonStage>> start;
    std::string id;
    LessonStage stage;
    // The id of the item to land in front of; without one the item goes to the end of `stage`.
    std::optional<std::string> before;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"onto a row of another stage", {{"A", W}, {"B", T}, {"C", T}}, "A", T, "C", "B:t A:t C:t "},
      {"teach B onto warmup A", {{"A", W}, {"B", T}}, "B", W, "A", "B:w A:w "},
      {"onto an empty stage's block", {{"A", W}, {"B", T}}, "B", R, std::nullopt, "A:w B:r "},
      {"onto its own block: the end of its stage", {{"A", T}, {"B", T}, {"C", U}}, "A", T, std::nullopt, "B:t A:t C:wu "},
      {"a target no other item has: the end of the stage", {{"A", T}, {"B", T}}, "A", T, "X", "B:t A:t "},
      {"an unsorted list becomes grouped", {{"C", U}, {"A", W}, {"B", T}}, "B", T, std::nullopt, "A:w B:t C:wu "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = staged_items(c.start);
    // True tells that the id was found, as against the missing id below.
    EXPECT_TRUE(workspace::library::place_item(list, c.id, c.stage, c.before));
    // Placing regroups the whole list and not just the moved item: from C:wu A:w B:t, moving B to
    // the end of teach gives A:w B:t C:wu.
    EXPECT_EQ(staged_order(list), c.expected);
  }
  auto list = staged_items({{"A", W}});
  EXPECT_FALSE(workspace::library::place_item(list, "missing", T, std::nullopt));
  // An unknown id leaves the list as it was.
  EXPECT_EQ(staged_order(list), "A:w ");
}

TEST(ItemOrder, StepsCrossStageBordersAndStopAtBothEnds) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, LessonStage>> start;
    std::string id;
    bool up;
    // Two different absences: no Move at all means the item stays, while a Move without a `before`
    // means the end of that stage.
    std::optional<Move> move;
    std::string expected;  // after the move is placed
  };
  const std::vector<Case> cases = {
      {"up within a stage", {{"A", T}, {"B", T}}, "B", true, Move{T, "A"}, "B:t A:t "},
      {"up on the first review item: last of warmup", {{"A", W}, {"B", R}, {"C", R}}, "B", true, Move{W, std::nullopt}, "A:w B:w C:r "},
      {"up on the first review item, warmup empty", {{"B", R}}, "B", true, Move{W, std::nullopt}, "B:w "},
      {"down within a stage, two behind", {{"A", T}, {"B", T}, {"C", T}}, "A", false, Move{T, "C"}, "B:t A:t C:t "},
      {"down within a stage, one behind", {{"A", T}, {"B", T}}, "A", false, Move{T, std::nullopt}, "B:t A:t "},
      {"down on the last teach item: first of wrapup", {{"A", T}, {"C", U}, {"D", U}}, "A", false, Move{U, "C"}, "A:wu C:wu D:wu "},
      {"down on the last review item, teach empty", {{"A", R}}, "A", false, Move{T, std::nullopt}, "A:t "},
      {"up on the first warmup item", {{"A", W}, {"B", W}}, "A", true, std::nullopt, "A:w B:w "},
      {"down on the last wrapup item", {{"A", U}, {"B", U}}, "B", false, std::nullopt, "A:wu B:wu "},
      {"an id no item has", {{"A", T}}, "X", true, std::nullopt, "A:t "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = staged_items(c.start);
    // step_move only works out the target; place_item carries it out. For A in A B C, one step
    // down is "before C", since B moves up once A is taken out. In A B nothing follows B, so it is
    // the end of the stage.
    const auto move = workspace::library::step_move(list, c.id, c.up);
    EXPECT_EQ(move, c.move);
    // The result is dropped because the order checked next shows whether the item was placed.
    if (move) (void)workspace::library::place_item(list, c.id, move->stage, move->before);
    EXPECT_EQ(staged_order(list), c.expected);
  }
}

TEST(ItemOrder, MinutesStayWithinOneTo240) {
  struct Case {
    std::uint32_t minutes;
    bool more;
    std::uint32_t expected;
  };
  // The result is held to the range in both directions: 0 gives 1 and 500 gives 240, whichever
  // button is pressed. The minutes are unsigned, so 0 less one must not be computed as it stands:
  // it would wrap to 4294967295 and end at 240.
  const Case cases[] = {{1, false, 1}, {2, false, 1}, {240, true, 240}, {239, true, 240}, {10, true, 11},
                        {0, false, 1}, {0, true, 1},  {500, false, 240}, {500, true, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minutes << (c.more ? " +" : " -"));
    EXPECT_EQ(workspace::library::stepped_minutes(c.minutes, c.more), c.expected);
  }
}

}  // namespace
