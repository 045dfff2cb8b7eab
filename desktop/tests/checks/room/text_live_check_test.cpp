// The live text check's readings of the student's board: which live and
// saved texts make a typing step seen, and when a move is seen live and
// then saved.
#include <gtest/gtest.h>

#include <vector>

#include "checks/room/text_live_check.h"

namespace text_live_check_tests {

namespace {

namespace live = workspace::room::text_live_check;
using quro_core::kit::Uuid;
using quro_core::model::XY;

const Uuid kSaved = Uuid::parse("00000000-0000-4000-8000-0000000000e1").value();
const Uuid kOther = Uuid::parse("00000000-0000-4000-8000-0000000000e2").value();

live::Seen typing(std::optional<std::string> text, std::optional<std::pair<std::size_t, std::size_t>> marked,
                  std::optional<std::string> saved, std::vector<std::string> labels = {"老师"}) {
  live::Seen seen;
  if (text) seen.live = live::BoardText{*text, kSaved, {0, 0}};
  seen.marked = marked;
  if (saved) seen.saved = live::BoardText{*saved, kSaved, {0, 0}};
  seen.labels = text ? std::move(labels) : std::vector<std::string>{};
  seen.painted = 1;
  return seen;
}

TEST(TextLiveCheck, ATypingStepIsSeenOnlyWithTheTeachersLiveTextAndTheSavedTextOfTheTable) {
  using Marked = std::pair<std::size_t, std::size_t>;
  live::Seen unpainted = typing("你好", std::nullopt, std::nullopt);
  unpainted.painted = 0;
  live::Seen other_box = typing("改一下", std::nullopt, "你好世界");
  other_box.live->id = kOther;
  struct Case {
    const char* name;
    std::uint64_t step;
    live::Seen seen;
    bool seen_ok;
  };
  const Case cases[] = {
      {"the new empty box", 0, typing("", std::nullopt, std::nullopt), true},
      {"no box yet", 0, typing(std::nullopt, std::nullopt, std::nullopt), false},
      {"a saved text already there", 0, typing("", std::nullopt, "旧"), false},
      {"typed and painted", 1, typing("你好", std::nullopt, std::nullopt), true},
      {"typed but never painted", 1, unpainted, false},
      {"the composition in bytes", 2, typing("你好shi", Marked{6, 9}, std::nullopt), true},
      {"the composition in characters", 2, typing("你好shi", Marked{2, 5}, std::nullopt), false},
      {"the composition missing", 2, typing("你好shi", std::nullopt, std::nullopt), false},
      {"a composition left after the commit", 3, typing("你好世界", Marked{6, 12}, std::nullopt), false},
      {"a second typist", 3, typing("你好世界", std::nullopt, std::nullopt, {"老师", "学生"}), false},
      {"a student's box", 3, typing("你好世界", std::nullopt, std::nullopt, {"学生"}), false},
      {"saved", 4, typing(std::nullopt, std::nullopt, "你好世界"), true},
      {"saved with the box still live", 4, typing("你好世界", std::nullopt, "你好世界"), false},
      {"the saved text edited", 5, typing("改一下", std::nullopt, "你好世界"), true},
      {"another box typed", 5, other_box, false},
      {"the edit saved", 6, typing(std::nullopt, std::nullopt, "改一下"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(live::typing_seen(c.step, c.seen), c.seen_ok);
  }
  EXPECT_EQ(live::seen_text(typing("你好shi", Marked{6, 9}, std::nullopt)), "(Some((\"你好shi\", Some(6..9))), None)");
  EXPECT_EQ(live::expected_text(live::expected(5)), "(Some((\"改一下\", None)), Some(\"你好世界\"))");
  EXPECT_EQ(live::expected_text(live::expected(9)), "(None, Some(\"改一下\"))");
}

TEST(TextLiveCheck, AMoveIsSeenLiveBeforeItIsSavedWithinHalfAUnit) {
  const XY target{340, 300};
  auto seen_at = [](std::optional<XY> live_at, std::optional<XY> saved_at, std::string text = "改一下") {
    live::Seen seen;
    if (live_at) seen.live = live::BoardText{text, kSaved, *live_at};
    if (saved_at) seen.saved = live::BoardText{text, kSaved, *saved_at};
    return seen;
  };
  struct Case {
    const char* name;
    std::uint32_t step;
    live::Seen seen;
    bool seen_ok;
  };
  const Case cases[] = {
      {"the live box moved, the saved one not", 7, seen_at(XY{340.4f, 299.6f}, XY{220, 240}), true},
      {"the live box half a unit off", 7, seen_at(XY{340.5f, 300}, XY{220, 240}), false},
      {"already saved at the target", 7, seen_at(XY{340, 300}, XY{340, 300}), false},
      {"no live box", 7, seen_at(std::nullopt, XY{220, 240}), false},
      {"another text", 7, seen_at(XY{340, 300}, XY{220, 240}, "你好世界"), false},
      {"saved at the target", 8, seen_at(std::nullopt, XY{340, 300.4f}), true},
      {"saved short of it", 8, seen_at(std::nullopt, XY{340, 299.5f}), false},
      {"nothing saved", 8, seen_at(std::nullopt, std::nullopt), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(live::move_seen(c.step, c.seen, target), c.seen_ok);
  }
  EXPECT_EQ(live::placed_text(std::nullopt), "None");
  EXPECT_EQ(live::placed_text(live::BoardText{"改一下", kSaved, {340, 300}}),
            "Some((\"改一下\", XY { x: 340.0, y: 300.0 }))");
}

// The drag moves a box by the board offset; a box on a PDF page keeps its
// frame in the page's units, so there it moves by the offset times the
// page's units per board unit.
TEST(TextLiveCheck, AMoveTargetIsTheOffsetInTheBoxsOwnUnits) {
  EXPECT_EQ(live::moved_origin(live::BoardText{"改一下", kSaved, {220, 240}}), (XY{340, 300}));
  EXPECT_EQ(live::moved_origin(live::BoardText{"改一下", kSaved, {88, 113}, {0.5f, 0.25f}}), (XY{148, 128}));
}

}  // namespace

}  // namespace text_live_check_tests
