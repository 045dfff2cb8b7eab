/*
 * Exercises the layout history as two stacks, undo and redo, with the newest edit at the back of
 * each. A test adds edits with record, asks begin whether the newest one may still be reversed,
 * then reports with complete the placement and revision the window really got, after which the
 * edit stands on the other stack. An edit carries the revision it left behind, so begin can refuse
 * once the window has changed since.
 */
#include "scene/replica/history.h"

#include <gtest/gtest.h>

namespace quro_core::control::scene_replica::history {
namespace {

// Ids differ only in the last byte, so distinct windows need n within 0 to 255.
Uuid history_window(int n) {
  kit::Uuid::Bytes bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

Placement at(float x) { return {x, 0, 100, 100, 0}; }

TEST(LayoutHistory, KeepsTheNewest128) {
  History history;
  // Revisions run from "0" to "129"; with 128 kept, "0" and "1" fall off the front.
  for (int i = 0; i < 130; ++i) history.record(history_window(1), at(i), at(i + 1), std::to_string(i));
  ASSERT_EQ(history.undo.size(), 128u);
  EXPECT_EQ(history.undo.front().revision, "2");
  EXPECT_EQ(history.undo.back().revision, "129");
}

TEST(LayoutHistory, EqualPlacementsRecordNothing) {
  History history;
  // The waiting redo shows that a record without a change leaves that stack alone, while a real
  // edit clears it.
  history.redo.push_back({history_window(2), at(0), at(1), "1"});
  history.record(history_window(1), at(5), at(5), "3");
  history.record(history_window(1), std::nullopt, std::nullopt, "3");
  EXPECT_TRUE(history.undo.empty());
  EXPECT_EQ(history.redo.size(), 1u);
  history.record(history_window(1), std::nullopt, at(5), "3");  // an insert is an edit
  EXPECT_EQ(history.undo.size(), 1u);
  EXPECT_TRUE(history.redo.empty());
}

TEST(LayoutHistory, UndoThenRedo) {
  History history;
  const auto id = history_window(1);
  history.record(id, at(0), at(1), "5");
  EXPECT_EQ(history.begin(false, at(1), "5"), at(0));
  history.complete(id, at(0), "6");
  ASSERT_EQ(history.redo.size(), 1u);
  EXPECT_EQ(history.redo.back().revision, "6");
  EXPECT_TRUE(history.undo.empty());
  EXPECT_EQ(history.begin(true, at(0), "6"), at(1));
  history.complete(id, at(1), "7");
  ASSERT_EQ(history.undo.size(), 1u);
  EXPECT_EQ(history.undo.back().revision, "7");
  EXPECT_FALSE(history.pending);
}

TEST(LayoutHistory, AWindowChangedSinceIsNotOverwritten) {
  History history;
  const auto id = history_window(1);
  history.record(id, at(0), at(1), "5");
  history.record(history_window(2), at(0), at(1), "6");
  history.record(id, at(1), at(2), "7");
  // The window's newest edit left revision "7", but it now stands at "8". Both of its edits go,
  // "5" as well as "7", and window 2's edit stays.
  const auto refused = history.begin(false, at(2), "8");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kChangedSince);
  ASSERT_EQ(history.undo.size(), 1u);
  EXPECT_EQ(history.undo.front().id, history_window(2));
  EXPECT_EQ(History{}.begin(false, at(0), "1"), Result<std::optional<Placement>>(fail(kNothing)));
}

TEST(LayoutHistory, CompletingRefreshesTheOlderEditOfTheWindow) {
  History history;
  const auto id = history_window(1);
  history.record(id, at(0), at(1), "5");  // A to B
  history.record(id, at(1), at(2), "6");  // B to C
  ASSERT_EQ(history.begin(false, at(2), "6"), at(1));
  // The older edit was recorded under "5"; unless it is rewritten to "9", the second begin would
  // take the window for changed and refuse.
  history.complete(id, at(1), "9");
  ASSERT_EQ(history.undo.size(), 1u);
  EXPECT_EQ(history.undo.back().revision, "9");  // its after is B, where the window now stands
  EXPECT_EQ(history.begin(false, at(1), "9"), at(0));
}

TEST(LayoutHistory, ForgetKeepsTheOthersInOrder) {
  History history;
  history.undo = {{history_window(1), at(0), at(1), "1"}, {history_window(2), at(0), at(1), "2"},
                  {history_window(3), at(0), at(1), "3"}};
  history.redo = {{history_window(2), at(0), at(1), "4"}, {history_window(1), at(0), at(1), "5"}};
  history.forget(history_window(2));
  ASSERT_EQ(history.undo.size(), 2u);
  EXPECT_EQ(history.undo[0].revision, "1");
  EXPECT_EQ(history.undo[1].revision, "3");
  ASSERT_EQ(history.redo.size(), 1u);
  EXPECT_EQ(history.redo[0].revision, "5");
}

}  // namespace
}  // namespace quro_core::control::scene_replica::history
