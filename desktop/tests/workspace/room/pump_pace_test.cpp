// The room pump's pace on virtual time: frame rate while the followers have
// something live and for a while after, the send pace, the state tick's
// beat, and the pointer that wakes a slow pump.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "workspace/room/pump_pace.h"

namespace {

using namespace std::chrono_literals;
using quro_core::kit::MonotonicTime;
using workspace::room::BoardActivity;
using workspace::room::PumpPace;
namespace room = workspace::room;

// Differs from both pump periods, so a result of 130 ms can only be the send spacing handed in by
// the caller.
constexpr std::chrono::milliseconds kPaceSpacing{130};
const MonotonicTime kPumpStart = MonotonicTime(10h);

// A row is one look at the board at `at` after kPumpStart. The rows share one PumpPace, so each
// result also depends on the looks before it and the row order matters.
struct PaceTick {
  const char* what;
  std::chrono::milliseconds at;
  std::optional<BoardActivity> board;
  bool sending = false;
  bool class_over = false;
  std::chrono::milliseconds wanted;
};

TEST(PumpPace, FrameRateWhileTheFollowersHaveSomethingLiveAndForAWhileAfter) {
  const BoardActivity still{.pointer_moves = 4, .remote_pen_changes = 1, .busy = false};
  const BoardActivity pointer{.pointer_moves = 5, .remote_pen_changes = 1, .busy = false};
  const BoardActivity pen{.pointer_moves = 5, .remote_pen_changes = 2, .busy = false};
  const BoardActivity drawing{.pointer_moves = 5, .remote_pen_changes = 2, .busy = true};
  // The quiet-after counts from the last live look and its end is already quiet. The gesture was
  // last seen at 9000 ms, so 10900 ms (1900 later) is still at frame rate and 11000 ms (2000
  // later) is quiet.
  const PaceTick ticks[] = {
      {"the first look at the board sees its counts move", 0ms, still, false, false, room::kPumpPeriod},
      {"nothing moved, still within the quiet-after", 1000ms, still, false, false, room::kPumpPeriod},
      {"quiet for the whole quiet-after", 2000ms, still, false, false, room::kQuietPumpPeriod},
      {"a frame held back by the send pace", 2500ms, still, true, false, kPaceSpacing},
      {"the pointer moves", 3000ms, pointer, false, false, room::kPumpPeriod},
      {"a peer's pen moves", 4900ms, pen, false, false, room::kPumpPeriod},
      {"a gesture under way keeps it live", 9000ms, drawing, false, false, room::kPumpPeriod},
      {"the gesture over, within the quiet-after", 10900ms, pen, false, false, room::kPumpPeriod},
      {"quiet again", 11000ms, pen, false, false, room::kQuietPumpPeriod},
      {"no board at all", 14000ms, std::nullopt, false, false, room::kQuietPumpPeriod},
      {"a class over is quiet whatever moves", 15000ms, drawing, true, true, room::kQuietPumpPeriod},
  };
  PumpPace pace;
  for (const PaceTick& tick : ticks) {
    // period() takes class_over before sending, while the rows list sending first. In the last row
    // both are true, and the class being over wins over the send spacing.
    EXPECT_EQ(pace.period(tick.board, tick.class_over, tick.sending, kPaceSpacing, kPumpStart + tick.at), tick.wanted) << tick.what;
    // Waiting on the send pace does not count as following: the 2500 ms row returns the spacing,
    // yet following() is false.
    EXPECT_EQ(pace.following(), tick.wanted == room::kPumpPeriod) << tick.what;
  }
}

TEST(PumpPace, TheQuietPumpWakesWithAStateTickDueWithinItsPeriod) {
  PumpPace pace;
  const BoardActivity board{};
  ASSERT_EQ(pace.period(board, false, false, kPaceSpacing, kPumpStart), room::kQuietPumpPeriod);
  // The 200 us make the rounding visible: from 600 ms the tick is 400.2 ms away. Rounded down to
  // 400 ms, the pump would wake just before the tick is due.
  pace.state_due(kPumpStart + 1000ms + 200us);
  EXPECT_EQ(pace.period(board, false, false, kPaceSpacing, kPumpStart + 600ms), 401ms) << "up to the tick, rounded up";
  EXPECT_EQ(pace.period(board, false, false, kPaceSpacing, kPumpStart + 400ms), room::kQuietPumpPeriod) << "a tick too far off";
  EXPECT_EQ(pace.period(board, false, false, kPaceSpacing, kPumpStart + 1001ms), room::kQuietPumpPeriod) << "a tick already past";
}

TEST(PumpPace, TheViewFollowerMovingTheViewCountsOnce) {
  PumpPace pace;
  ASSERT_EQ(pace.period(std::nullopt, false, false, kPaceSpacing, kPumpStart), room::kQuietPumpPeriod);
  pace.view_moved();
  EXPECT_EQ(pace.period(std::nullopt, false, false, kPaceSpacing, kPumpStart + 1s), room::kPumpPeriod);
  // The first look uses up the move. Were it still pending here, this look would be live again and
  // the pump would never slow down.
  EXPECT_EQ(pace.period(std::nullopt, false, false, kPaceSpacing, kPumpStart + 1s + room::kPumpQuietAfter), room::kQuietPumpPeriod);
}

TEST(PumpPace, APointerThatMovesWhileThePumpIsSlowStartsALoopThatTakesOver) {
  PumpPace pace;
  const std::uint64_t first = pace.start_loop();
  // No period has been asked for yet, but starting a loop already counts as running at frame rate,
  // so even a new pointer count wakes nothing.
  EXPECT_FALSE(pace.pointer_wakes(3, false)) << "a loop at frame rate runs";
  ASSERT_EQ(pace.period(BoardActivity{.pointer_moves = 3, .remote_pen_changes = 0, .busy = false}, false, false, kPaceSpacing, kPumpStart), room::kPumpPeriod);
  // The same count a whole quiet-after later slows the pump and leaves 3 as the count last seen,
  // which the next checks compare against.
  ASSERT_EQ(pace.period(BoardActivity{.pointer_moves = 3, .remote_pen_changes = 0, .busy = false}, false, false, kPaceSpacing, kPumpStart + room::kPumpQuietAfter),
            room::kQuietPumpPeriod);
  EXPECT_FALSE(pace.pointer_wakes(3, false)) << "the pointer has not moved since the pump last looked";
  EXPECT_TRUE(pace.pointer_wakes(4, false));
  EXPECT_FALSE(pace.pointer_wakes(4, true)) << "a class over is not pumped";
  const std::uint64_t second = pace.start_loop();
  EXPECT_TRUE(pace.current(second));
  EXPECT_FALSE(pace.current(first)) << "the slow loop ends at its next wake";
  // The second loop put the pace back to frame rate, so a further move must not start a third one
  // beside it.
  EXPECT_FALSE(pace.pointer_wakes(5, false));
}

}  // namespace
