// The classroom UI check's driver over stand-in phases on virtual time, the
// fixture that makes a room-less media session look like a class of two,
// the rules the steps judge by, and the session chromes the script hands
// the classroom.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/classroom/chromes.h"
#include "checks/classroom/classroom_check.h"
#include "checks/classroom/rules.h"
#include "checks/classroom/script.h"
#include "checks/harness/stop.h"
#include "classroom_support.h"
#include "headless_support.h"

namespace classroom_check_cases {

using namespace std::chrono_literals;
namespace check = workspace::classroom::checks;

// What the stand-in phases saw, in order, with the virtual time of each.
struct Seen {
  std::vector<std::string> calls;
  std::vector<std::chrono::nanoseconds> at;
  bool quit = false;
};

toolkit::Task<void> phase_stand_in(Seen* seen, toolkit::App* app, std::string name) {
  seen->calls.push_back(std::move(name));
  seen->at.push_back(app->clock().now().time_since_epoch());
  co_return;
}

struct DriverRun {
  DriverRun() {
    window = desktop_testing::open_view(*app, {400, 300}, [](auto&, toolkit::Window&, auto&) { return toolkit::div(); });
    start = app->clock().now().time_since_epoch();
  }

  // The driver with a script that records each step, `broken` run in it.
  void drive(std::function<void(std::uint32_t, toolkit::Window&)> broken = {}) {
    check::Phases phases{
        [this, broken](std::uint32_t step, toolkit::Window& shown, toolkit::App& inner) {
          seen.calls.push_back("step " + std::to_string(step));
          seen.at.push_back(inner.clock().now().time_since_epoch());
          if (broken) broken(step, shown);
        },
        [this](toolkit::App& inner) { return phase_stand_in(&seen, &inner, "volume"); },
        [this](toolkit::App& inner) { return phase_stand_in(&seen, &inner, "paste"); },
        [this](toolkit::App& inner) { return phase_stand_in(&seen, &inner, "ink"); },
        [this](toolkit::App&) {
          seen.calls.push_back("quit");
          seen.quit = true;
        },
        settled,
    };
    app->spawn([handle = toolkit::AnyWindowHandle(window.id()), phases](toolkit::App& cx) {
         return check::drive(cx, handle, phases);
       })
        .detach();
    for (int i = 0; i < 1000 && !seen.quit; ++i) app->advance_clock(10ms);
  }

  desktop_testing::HeadlessApp app;
  toolkit::WindowHandle<desktop_testing::FunctionView> window;
  std::chrono::nanoseconds start{};
  std::function<bool(toolkit::App&)> settled;
  Seen seen;
};

TEST(ClassroomCheckDriver, RunsTheStepsThenVolumePasteAndInkThenQuitsOnTheStepClock) {
  DriverRun run;
  run.drive();
  ASSERT_TRUE(run.seen.quit);
  std::vector<std::string> wanted;
  for (int step = 0; step <= 40; ++step) wanted.push_back("step " + std::to_string(step));
  wanted.push_back("volume");
  wanted.push_back("paste");
  wanted.push_back("ink");
  wanted.push_back("quit");
  EXPECT_EQ(run.seen.calls, wanted);
  // Each step follows its own 180 ms pause; nothing else waits.
  for (std::size_t step = 0; step <= 40; ++step) {
    EXPECT_EQ(run.seen.at[step] - run.start, std::chrono::milliseconds(180 * (step + 1))) << step;
  }
  EXPECT_EQ(run.seen.at[40] - run.start, 7380ms);
  EXPECT_EQ(run.seen.at[41], run.seen.at[40]);
  EXPECT_EQ(run.seen.at[42], run.seen.at[40]);
  EXPECT_EQ(run.seen.at[43], run.seen.at[40]);
}

TEST(ClassroomCheckDriver, AStepWaitsForTheProgramToSettle) {
  DriverRun run;
  // A document that opens 1 s into the run holds the first step until then;
  // the next follows its own pause.
  run.settled = [&run](toolkit::App& inner) { return inner.clock().now().time_since_epoch() - run.start >= 1000ms; };
  run.drive();
  ASSERT_TRUE(run.seen.quit);
  EXPECT_EQ(run.seen.at[0] - run.start, 1000ms);
  EXPECT_EQ(run.seen.at[1] - run.seen.at[0], 180ms);
  EXPECT_EQ(run.seen.at[40] - run.seen.at[0], 40 * 180ms);
}

TEST(ClassroomCheckDriverDeathTest, AFailureOrAClosedWindowEndsTheRunWithNothingAfter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A step's own sentence is the run's last line: no later step, no later
  // phase, no quit.
  EXPECT_EXIT(
      {
        DriverRun run;
        run.drive([](std::uint32_t step, toolkit::Window&) {
          if (step == 3) workspace::checks::stop("the third step does not hold");
          if (step > 3) workspace::checks::say("a later step ran");
        });
      },
      testing::ExitedWithCode(1), "the third step does not hold\n$");
  // A window that closes while the driver waits stops it at the next step.
  EXPECT_EXIT(
      {
        DriverRun run;
        run.drive([](std::uint32_t step, toolkit::Window& shown) {
          if (step == 5) shown.remove_window();
        });
      },
      testing::ExitedWithCode(1), "classroom UI window closed\n$");
}

// --- The fixture ------------------------------------------------------------------

TEST(ClassroomCheckFixture, MakesAClassOfTwoInTheViewsRoom) {
  for (const std::optional<std::string>& tag : {std::optional<std::string>(), std::optional<std::string>("class-7")}) {
    classroom_testing::ClassroomHarness h;
    h.with([&](workspace::classroom::ClassroomView& v, auto&) { v.room_tag = tag; });
    int changes = 0;
    h.app->subscribe<scene::media::SessionChanged>(h.media, [&](auto, const scene::media::SessionChanged&, toolkit::App&) { ++changes; })
        .detach();
    h.on_media([&](scene::media::MediaSession& m, auto& cx) { check::stage_live_class(m, tag, cx); });
    const std::string room = tag.value_or("");
    const auto& media = h.media.read(*h.app);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(media.state, (nlohmann::json{{"phase", 2}, {"remotePresent", true}, {"remoteUser", "student"}, {"mic", false}, {"camera", false}}));
    EXPECT_EQ(media.state.size(), 5u);
    EXPECT_EQ(media.user, "teacher");
    EXPECT_FALSE(media.realtime.has_value());
    const std::vector<quro_core::scene::model::LiveSource> sources{{room, "teacher"}, {room, "student"}};
    EXPECT_EQ(media.sources(), sources) << room;
    // The class screen counts the call as its own, so its camera column
    // offers both sources until they float on the board.
    EXPECT_EQ(h.shown().call_frame(*h.app).unplaced, sources) << room;
  }
}

// The minimized bar stays at the board's bottom-left corner while the camera
// column (which covers only the board's top-left) lists the class's tiles,
// and a press at the point the check presses brings the material back.
TEST(ClassroomCheckFixture, TheMinimizedBarSitsAtTheCornerBesideTheCameraColumn) {
  classroom_testing::ClassroomHarness h;
  h.on_media([&](scene::media::MediaSession& m, auto& cx) { check::stage_live_class(m, std::nullopt, cx); });
  h.with([](workspace::classroom::ClassroomView& v, auto& cx) {
    v.strip_expanded = true;
    cx.notify();
  });
  const auto id = cloud_scene_testing::id_of(7);
  h.on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    quro_core::scene::model::BoardObject picture;
    picture.id = id;
    picture.name = "图片";
    picture.content = quro_core::scene::model::Image{cloud_scene_testing::id_of(8)};
    picture.frame = {{300, 300}, {200, 100}};
    b.model.doc.objects.push_back(picture);
    b.minimize(id, true, cx);
  });
  h.draw();
  ASSERT_GT(h.board().left_inset, 0) << "the camera column is shown";
  const toolkit::Bounds board = h.board().bounds;
  const toolkit::Point corner{board.origin.x + 32, board.origin.y + board.size.height - 23};
  auto bar = h.driver().find(toolkit::ElementId("minimized", 0));
  ASSERT_TRUE(bar.has_value());
  EXPECT_TRUE(check::covers(bar->bounds, corner)) << bar->bounds.origin.x << "," << bar->bounds.origin.y;
  ASSERT_TRUE(h.driver().mouse_down(corner));
  (void)h.driver().mouse_up(corner);
  h.draw();
  EXPECT_TRUE(h.board().model.doc.minimized.empty());
}

// --- The rules ----------------------------------------------------------------------

TEST(ClassroomCheckRules, CursorColourIsThePensUnlessItIsVeryLight) {
  struct Case {
    std::uint32_t colour;
    std::uint32_t cursor;
  };
  // 3R + 6G + B: 3 × 0 + 6 × 0 + 0 = 0; 3 × 255 + 6 × 205 + 5 = 2000; one
  // more blue is 2001; white is 2550. The opacity byte never counts.
  const Case cases[] = {
      {0x000000, 0x000000}, {0xFFCD05, 0xFFCD05}, {0xFFCD06, check::kCursorAccent},
      {0xFFFFFF, check::kCursorAccent}, {0x5CFFCD05, 0xFFCD05}, {0x5CE5412B, 0xE5412B},
  };
  for (const Case& c : cases) EXPECT_EQ(check::cursor_colour(c.colour), c.cursor) << std::hex << c.colour;
}

TEST(ClassroomCheckRules, ARectangleCoversItsEdgesAndNoNaN) {
  const toolkit::Bounds rect{{10, 20}, {100, 50}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    toolkit::Point point;
    bool covered;
  };
  const Case cases[] = {
      {{10, 20}, true},      {{110, 70}, true},    {{10, 70}, true},  {{110, 20}, true},
      {{9.99f, 40}, false},  {{110.01f, 40}, false}, {{50, 19.99f}, false}, {{50, 70.01f}, false},
      {{nan, 40}, false},    {{50, nan}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(check::covers(rect, c.point), c.covered) << c.point.x << "," << c.point.y;
  // A NaN near edge holds nothing; a NaN size puts the far edge above every point.
  EXPECT_FALSE(check::covers({{nan, 20}, {100, 50}}, {50, 40}));
  EXPECT_TRUE(check::covers({{10, 20}, {nan, 50}}, {50, 40}));
  EXPECT_FALSE(check::covers({{10, 20}, {nan, 50}}, {5, 40}));
}

TEST(ClassroomCheckRules, AMaterialWindowIsAtLeast120Wide) {
  // z × w = 100: the window takes 120 px, and its bars follow that width.
  const check::MaterialWindow narrow{{{100, 200}, {50, 80}}, 2, {10, -30}};
  EXPECT_EQ(narrow.width(), 120);
  EXPECT_EQ(narrow.title_bar(30).x, 10 + 200 + 30);
  EXPECT_EQ(narrow.title_bar(30).y, -30 + 400 - 14);
  EXPECT_EQ(narrow.next_page().x, 210 + 60 + 46);
  EXPECT_EQ(narrow.next_page().y, 2 * 280 - 30 + 16);
  EXPECT_EQ(narrow.corner().x, 210 + 120 - 2);
  EXPECT_EQ(narrow.corner().y, 2 * 280 - 30 + 30);
  EXPECT_EQ(narrow.minimize_button().x, 210 + 120 - 40);
  EXPECT_EQ(narrow.minimize_button().y, 370 - 14);
  const check::MaterialWindow wide{{{100, 200}, {300, 80}}, 1, {0, 0}};
  EXPECT_EQ(wide.width(), 300);
  EXPECT_EQ(wide.corner().x, 100 + 300 - 2);
}

TEST(ClassroomCheckRules, AWhiteSquareNeedsNinetyPercent) {
  struct Case {
    float scale;
    std::optional<std::uint64_t> count;
    bool white;
  };
  EXPECT_EQ(check::square_pixels(1), 144u);
  EXPECT_EQ(check::square_pixels(2), 576u);
  const Case cases[] = {
      {1, 130, true}, {1, 129, false}, {1, 144, true}, {2, 519, true}, {2, 518, false}, {1, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check::mostly_white(c.count, check::square_pixels(c.scale)), c.white) << c.scale << " " << c.count.value_or(0);
  }
}

// --- The chromes --------------------------------------------------------------------

// The fourteen one-byte flags in the chrome's order, 2 for an unset one.
std::vector<int> flags_of(const workspace::classroom::SessionChrome& c) {
  auto optional = [](std::optional<bool> value) { return value ? int(*value) : 2; };
  return {c.connected, c.is_teacher,   c.shared,        c.can_operate, c.can_audio,     c.can_video,           c.can_share_screen,
          c.can_end,   c.members_open, c.messages_open, c.live,        optional(c.hand_raised), c.call_state, optional(c.recording_on)};
}

TEST(ClassroomCheckChromes, TheTeachersChromeHoldsBothTiles) {
  for (std::uint64_t stars : {0u, 1u}) {
    const auto chrome = check::teacher(stars);
    EXPECT_EQ(chrome.phase_text, "上课中 00:10");
    EXPECT_EQ(chrome.notice, "");
    EXPECT_EQ(chrome.stars, stars);
    EXPECT_FALSE(chrome.recording_sizes.has_value());
    ASSERT_EQ(chrome.tiles.size(), 2u);
    workspace::classroom::Tile teacher_tile{"teacher", "t", "我", 0, true, true, true, false, false};
    workspace::classroom::Tile student_tile{"student", "s", "学生", 2, false, false, true, true, true};
    EXPECT_EQ(chrome.tiles[0], teacher_tile);
    EXPECT_EQ(chrome.tiles[1], student_tile);
    EXPECT_EQ(flags_of(chrome), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2, 0, 2}));
  }
}

TEST(ClassroomCheckChromes, ABareTeachersChromeHasNoTilesAndNoEnd) {
  const auto chrome = check::bare_teacher("上课中 00:15", "对方画面到达不稳（检查）");
  EXPECT_EQ(chrome.phase_text, "上课中 00:15");
  EXPECT_EQ(chrome.notice, "对方画面到达不稳（检查）");
  EXPECT_TRUE(chrome.tiles.empty());
  EXPECT_EQ(chrome.stars, 0u);
  EXPECT_EQ(flags_of(chrome), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 0, 2}));
}

TEST(ClassroomCheckChromes, AStudentsChromeCarriesItsTwoRights) {
  for (bool operation : {false, true}) {
    for (bool audio : {false, true}) {
      const auto chrome = check::student("上课中 00:12 · 操作需老师授权", operation, audio);
      EXPECT_EQ(chrome.phase_text, "上课中 00:12 · 操作需老师授权");
      EXPECT_EQ(chrome.notice, "");
      EXPECT_EQ(chrome.stars, 0u);
      EXPECT_FALSE(chrome.recording_sizes.has_value());
      ASSERT_EQ(chrome.tiles.size(), 1u);
      workspace::classroom::Tile teacher_tile{"teacher", "t", "老师", 0, true, true, true, false, false};
      EXPECT_EQ(chrome.tiles[0], teacher_tile);
      EXPECT_EQ(flags_of(chrome), (std::vector<int>{1, 0, 1, operation, audio, 1, 0, 0, 0, 0, 1, 2, 0, 2}));
    }
  }
}

}  // namespace classroom_check_cases
