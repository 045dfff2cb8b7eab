// The session chrome as the classroom applies it: an equal chrome costs
// nothing, a rising star count flashes with one sound, a student sees
// notices for the rights the teacher changed, the board's tools follow the
// right to operate; and the small pieces drawn from it.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "classroom_support.h"

namespace classroom_chrome_tests {
namespace {

using namespace std::chrono_literals;
using namespace classroom_testing;
namespace classroom = workspace::classroom;
using workspace::ui::Icon;

// Equality is judged on the whole chrome: a repeat of the same values must end before it touches
// the view, the flash or the notices. The second half shows the other side, where one changed text
// costs a single redraw even though the right to operate stayed as it was.
TEST(SessionChrome, AnEqualChromeRequestsNoRedrawAndStartsNoTimer) {
  ClassroomHarness h;
  auto chrome = student_chrome();
  chrome.stars = 2;
  chrome.tiles = {student_tile()};
  h.apply(chrome);
  h.app->run_until_idle();
  // Cleared only after the app is idle, so the redraws of the first chrome are not charged to its
  // repeat.
  h.redraws = 0;
  chrome.stars = 2;
  h.apply(chrome);
  // Five seconds outlast both the 2.6 s flash and the 4 s notices, so a timer started by mistake
  // would have fired and redrawn by now.
  h.app->advance_clock(5s);
  EXPECT_EQ(h.redraws, 0) << "no redraw, and no flash or notice timer to redraw later";
  EXPECT_FALSE(h.shown().star_flash);
  EXPECT_FALSE(h.shown().notices);
  // A text alone differs: the chrome is taken and the board told the same right.
  chrome.phase_text = "上课中";
  h.apply(chrome);
  h.app->run_until_idle();
  EXPECT_EQ(h.redraws, 1);
  EXPECT_EQ(h.shown().chrome->phase_text, "上课中");
}

TEST(SessionChrome, EachRiseOfTheStarsSoundsOnceAndFlashesForItsOwnTime) {
  ClassroomHarness h;
  auto stars = [&](std::uint64_t count) {
    auto chrome = student_chrome();
    chrome.stars = count;
    h.apply(chrome);
    h.app->run_until_idle();
  };
  // The first count is only the baseline that later counts are compared with; 3 is not treated as
  // a rise from 0.
  stars(3);
  EXPECT_TRUE(h.sounds.empty()) << "the first chrome never flashes";
  EXPECT_FALSE(h.shown().star_flash);
  stars(4);
  EXPECT_EQ(h.sounds, std::vector<bool>{false}) << "one Glass sound";
  EXPECT_TRUE(h.shown().star_flash);
  // The flash holds for 2600 ms after the rise: still lit at 2599 ms, gone one millisecond later.
  h.app->advance_clock(2599ms);
  EXPECT_TRUE(h.shown().star_flash);
  h.app->advance_clock(1ms);
  EXPECT_FALSE(h.shown().star_flash);
  stars(6);
  EXPECT_EQ(h.sounds.size(), 2u) << "a jump of two is one sound";
  // A drop is silent but must still be remembered. If the last count stayed at 6, the next 6 would
  // look equal and the rise from 5 would make no sound.
  stars(5);
  EXPECT_EQ(h.sounds.size(), 2u) << "a drop is silent";
  stars(6);
  EXPECT_EQ(h.sounds.size(), 3u) << "the rise after a drop flashes again";
  EXPECT_EQ(h.shown().last_stars, 6u);
}

TEST(SessionChrome, TwoRisesASecondApartFlashUntilTheSecondOnesEnd) {
  ClassroomHarness h;
  auto stars = [&](std::uint64_t count) {
    auto chrome = student_chrome();
    chrome.stars = count;
    h.apply(chrome);
    h.app->run_until_idle();
  };
  // Needed as the baseline; without it the chrome with one star would be the first and would not
  // flash.
  stars(0);
  stars(1);
  h.app->advance_clock(1s);
  stars(2);
  // The clock is now 2.6 s after the first rise but only 1.6 s after the second, so the first
  // timer has fired and must leave the flash alone. One more second reaches the second rise's own
  // 2.6 s.
  h.app->advance_clock(1600ms);
  EXPECT_TRUE(h.shown().star_flash) << "the first rise's timer finds a younger flash";
  h.app->advance_clock(1000ms);
  EXPECT_FALSE(h.shown().star_flash);
}

TEST(SessionChrome, AStudentSeesNoticesForChangedRightsInTableOrderForFourSeconds) {
  ClassroomHarness h;
  auto rights = [&](bool operate, bool audio, bool video, bool screen) {
    auto chrome = student_chrome();
    chrome.can_operate = operate;
    chrome.can_audio = audio;
    chrome.can_video = video;
    chrome.can_share_screen = screen;
    h.apply(chrome);
    h.app->run_until_idle();
  };
  rights(false, true, false, false);
  EXPECT_FALSE(h.shown().notices) << "the first chrome of a student shows none";
  // Audio goes from on to off and video from off to on, which gives two notices; operate and
  // screen keep their values and give none.
  rights(false, false, true, false);
  ASSERT_TRUE(h.shown().notices);
  const std::vector<classroom::Notice> expected{{Icon::MicOff, "老师已关闭你的麦克风", false},
                                                {Icon::Camera, "老师允许你开摄像头了", true}};
  EXPECT_EQ(*h.shown().notices, expected);
  h.app->advance_clock(2s);
  rights(true, false, true, true);
  const std::vector<classroom::Notice> replaced{{Icon::Pen, "老师已授权你操作，可以写字、点课件了", true},
                                                {Icon::Screen, "老师允许你共享屏幕了", true}};
  ASSERT_TRUE(h.shown().notices);
  EXPECT_EQ(*h.shown().notices, replaced) << "the newer list replaces the older at once";
  // Four seconds after the first list its timer is due, while the second list is only 2 s old. A
  // timer that cleared whatever is shown would take the newer list away too early.
  h.app->advance_clock(2s);
  EXPECT_TRUE(h.shown().notices) << "the first list's timer leaves the newer one";
  h.app->advance_clock(2s);
  EXPECT_FALSE(h.shown().notices);
  // Two lists have been shown, so the generation is 2: neither the first chrome nor a list running
  // out raises it.
  EXPECT_EQ(h.shown().notice_generation, 2u);
  // Withdrawals carry their own icons.
  rights(false, false, false, false);
  // Audio was already off, so only three of the four rights change here and the microphone has no
  // entry.
  const std::vector<classroom::Notice> withdrawn{{Icon::Lock, "老师已收回操作授权", false},
                                                 {Icon::CameraOff, "老师已关闭你的摄像头", false},
                                                 {Icon::Screen, "老师已收回屏幕共享", false}};
  // A missing list compares as an empty one, so it fails the expectation instead of reading an
  // empty optional.
  EXPECT_EQ(h.shown().notices.value_or(std::vector<classroom::Notice>{}), withdrawn);
}

TEST(SessionChrome, ATeachersChromeNeverShowsNotices) {
  ClassroomHarness h;
  // Both rights flip on each pass, which would give a student two notices from the second pass on.
  // For a teacher no permissions are even remembered, so there is nothing to compare with.
  for (bool on : {true, false, true}) {
    auto chrome = teacher_chrome();
    chrome.can_audio = on;
    chrome.can_video = !on;
    h.apply(chrome);
    h.app->run_until_idle();
    EXPECT_FALSE(h.shown().notices);
    EXPECT_FALSE(h.shown().last_permissions);
  }
}

TEST(SessionChrome, TheBoardsToolsFollowTheRightToOperate) {
  ClassroomHarness h;
  // The pen is chosen first so that the fall back to Select can be observed.
  h.on_board([](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.set_tool(scene::Tool::Pen); });
  auto chrome = student_chrome();
  chrome.can_operate = false;
  h.apply(chrome);
  EXPECT_FALSE(h.board().tools_enabled);
  EXPECT_EQ(h.board().model.tool(), scene::Tool::Select) << "withdrawing the right leaves the pen";
  h.draw();
  EXPECT_FALSE(h.driver().exists("board-tools"));
  chrome.can_operate = true;
  h.apply(chrome);
  EXPECT_TRUE(h.board().tools_enabled);
  h.draw();
  EXPECT_TRUE(h.driver().exists("board-tools"));
}

TEST(SessionChrome, NetworkLevelsFollowRoundTripAndLoss) {
  struct Case {
    nlohmann::json state;
    std::uint8_t level;
  };
  // Level 3 needs a round trip under 150 and a loss under 5; 399 with a loss of 14 is still 2, and
  // a loss of 15 makes it 1. A phase other than 2, or a round trip that is not a positive whole
  // number, gives 0. A loss that is absent or not a number does not lower the level.
  const Case cases[] = {
      {{{"phase", 2}, {"rtt", 120}, {"downLoss", 4}}, 3},
      {{{"phase", 2}, {"rtt", 120}, {"downLoss", 5}}, 2},
      {{{"phase", 2}, {"rtt", 149}, {"downLoss", 0}}, 3},
      {{{"phase", 2}, {"rtt", 150}, {"downLoss", 0}}, 2},
      {{{"phase", 2}, {"rtt", 399}, {"downLoss", 14}}, 2},
      {{{"phase", 2}, {"rtt", 399}, {"downLoss", 15}}, 1},
      {{{"phase", 2}, {"rtt", 500}}, 1},
      {{{"phase", 2}, {"rtt", 0}, {"downLoss", 0}}, 0},
      {{{"phase", 1}, {"rtt", 120}}, 0},
      {{{"phase", 2}, {"rtt", "120"}}, 0},
      {{{"phase", 2}, {"rtt", -5}}, 0},
      {{{"phase", 2}, {"rtt", 120.5}}, 0},
      {{{"phase", 2}, {"rtt", 120}, {"downLoss", "x"}}, 3},
      {nlohmann::json::array(), 0},
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classroom::network_level(c.state), c.level) << c.state.dump();
  }
  EXPECT_FALSE(classroom::network_bars(0));
  for (std::uint8_t level = 1; level <= 3; ++level) EXPECT_TRUE(classroom::network_bars(level));
}

// The fill's width inside a 200 px track, drawn.
float drawn_fill(float fraction) {
  desktop_testing::HeadlessApp app;
  auto handle = desktop_testing::open_view(*app, {200, 20}, [fraction](auto&, auto&, auto&) {
    return toolkit::div().size_full().child(classroom::progress_bar(fraction).id("track"));
  });
  toolkit::Driver driver(*app, handle);
  auto track = driver.find("track");
  EXPECT_TRUE(track.has_value());
  auto picture = driver.screenshot();
  EXPECT_TRUE(picture.has_value());
  // The expectations above do not leave the function, so this guards the reads below. No caller
  // accepts -1, so a failed drawing cannot pass as an empty bar.
  if (!track || !picture) return -1;
  // Counts the fill's pixels along the track's middle row.
  const int y = static_cast<int>(track->bounds.origin.y + 2);
  int filled = 0;
  for (int x = 0; x < picture->width; ++x) {
    // Only exact matches count, so pixels blended at the fill's edges are left out; callers allow
    // 6 px for partial and full fills.
    if (picture->pixel(x, y).to_rgba32() == toolkit::rgb(0x86B6DC).to_rgba32()) ++filled;
  }
  return static_cast<float>(filled);
}

TEST(SessionChrome, AProgressBarKeepsItsFillWithinTheTrack) {
  EXPECT_EQ(drawn_fill(-0.2f), 0);
  // NaN fails every ordered comparison, so a plain clamp would let it through to the layout; it
  // has to draw as empty.
  EXPECT_EQ(drawn_fill(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_NEAR(drawn_fill(1.7f), 200, 6);
  EXPECT_NEAR(drawn_fill(0.5f), 100, 6);
}

TEST(SessionChrome, ABigChromeWithOddTilesIsTakenWhole) {
  ClassroomHarness h;
  auto chrome = teacher_chrome();
  const std::string long_label(10000, 'x');
  for (int i = 0; i < 1000; ++i) {
    // Each tile has its own id but all thousand share one user, so nothing may rely on a user
    // having a single tile.
    auto tile = student_tile("s-" + std::to_string(i), "u-dup");
    tile.label = long_label;
    chrome.tiles.push_back(std::move(tile));
  }
  h.apply(chrome);
  h.on_media([](MediaSession& m, MediaSession::Context&) {
    m.state = {{"phase", 2}, {"remotePresent", true}, {"remoteUser", "u-dup"}};
    m.user = "u-1";
    m.owner = "";
  });
  h.draw();
  EXPECT_EQ(h.shown().chrome->tiles.size(), 1000u);
  EXPECT_TRUE(h.driver().exists(toolkit::ElementId("camera", 1))) << "the remote tile, after the own";
}

}  // namespace
}  // namespace classroom_chrome_tests
