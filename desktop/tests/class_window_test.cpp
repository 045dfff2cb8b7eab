/*
 * Opens a class window over a room that counts what it is asked, then checks who decides about
 * closing. A close request on the window is passed on to the room, and the room's state and its
 * answer about unsaved changes choose between a dialog, staying and leaving; the counters show
 * which way it went. Closing runs through queued work, so the app is run until idle before the
 * counters are read. The last test swaps in a platform that refuses windows and checks that the
 * room is left and one error is counted.
 */
#include <gtest/gtest.h>

#include "kit/log.h"
#include "shell_support.h"
#include "workspace/class_window.h"

namespace {

using quro_core::control::room::State;
using shell_testing::ShellApp;

// A room view that records what the class window asks of it.
struct FakeRoom {
  State state;
  bool unsaved_changes = false;
  int board_dialogs = 0;
  int unsaved_asks = 0;
  int leaves = 0;

  const State& last_state() const { return state; }
  void show_board_leave(toolkit::Context<FakeRoom>&) { ++board_dialogs; }
  // The answer is set by the test case, so the close path can be driven either way without a real
  // board.
  bool unsaved(toolkit::Context<FakeRoom>&) {
    ++unsaved_asks;
    return unsaved_changes;
  }
  void leave_now(toolkit::Context<FakeRoom>&) { ++leaves; }
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<FakeRoom>&) { return toolkit::div().size_full(); }
};
// Fails the build, not a test, when the fake no longer offers what the window needs from a room.
static_assert(workspace::class_window::RoomView<FakeRoom>);

// Builds the smallest state that tells the cases apart. A solo room is one whose policy allows a
// single participant; otherwise the policy is left out altogether.
State room_state(bool solo, bool ended) {
  State state;
  state.room["session"]["status"] = ended ? "ended" : "live";
  if (solo) state.room["session"]["policy"]["maxParticipants"] = 1;
  return state;
}

TEST(ClassWindow, CloseRequestsGoToTheRoom) {
  struct Case {
    const char* name;
    bool solo;
    bool ended;
    bool unsaved;
    int board_dialogs;
    int leaves;
  };
  // The free board's dialog depends on both flags: once ended, it leaves like an ordinary class.
  // With unsaved changes neither counter moves, so the room stays.
  const std::vector<Case> cases{
      {"ordinary class", false, false, false, 0, 1},
      {"running free board", true, false, false, 1, 0},
      {"ended free board", true, true, false, 0, 1},
      {"unsaved changes", false, false, true, 0, 0},
  };
  for (const auto& c : cases) {
    ShellApp app;
    auto room = app->new_entity<FakeRoom>([&](toolkit::Context<FakeRoom>&) {
      FakeRoom fake;
      fake.state = room_state(c.solo, c.ended);
      fake.unsaved_changes = c.unsaved;
      return fake;
    });
    auto window = workspace::class_window::open(room, "三年级语文", *app);
    ASSERT_TRUE(window.has_value()) << c.name;
    app->run_until_idle();
    toolkit::Window* raw = app->window(window->id());
    EXPECT_EQ(raw->title(), "三年级语文 · QuroClass");
    EXPECT_EQ(raw->background(), toolkit::rgb(0x24282D));
    raw->request_close();
    app->run_until_idle();
    EXPECT_FALSE(raw->removed()) << c.name;  // the product closes it after the room left
    const FakeRoom& after = room.read(*app);
    EXPECT_EQ(after.board_dialogs, c.board_dialogs) << c.name;
    EXPECT_EQ(after.leaves, c.leaves) << c.name;
  }
}

TEST(ClassWindow, AGoneRoomLetsTheWindowCloseAndTitlesKeepTheSuffix) {
  ShellApp app;
  auto room = app->make_entity<FakeRoom>();
  auto window = workspace::class_window::open(room, "", *app);
  ASSERT_TRUE(window.has_value());
  app->run_until_idle();
  EXPECT_EQ(app->window(window->id())->title(), " · QuroClass");
  EXPECT_EQ(app->window(window->id())->viewport_size(), (toolkit::Size{1920, 1080}));  // opened maximised

  auto alone = app->make_entity<FakeRoom>();
  const auto weak = alone.downgrade();
  EXPECT_FALSE(workspace::class_window::request_close<FakeRoom>(weak, *app));
  // Drops the strong handle, leaving only the weak one. The answer then turns from false, the
  // window must stay, to true, as no room is left to ask.
  alone = {};
  app->run_until_idle();
  EXPECT_TRUE(workspace::class_window::request_close<FakeRoom>(weak, *app));
}

// A platform whose windows cannot be opened.
class RefusingPlatform final : public toolkit::Platform {
 public:
  std::string_view name() const override { return "refusing"; }
  quro_core::Result<std::unique_ptr<toolkit::PlatformWindow>> open_window(const toolkit::PlatformWindowOptions&,
                                                                          toolkit::PlatformWindowDelegate&) override {
    return quro_core::fail("no display");
  }
  std::optional<toolkit::Bounds> primary_display() const override { return std::nullopt; }
  void run(toolkit::LoopDriver&) override {}
  void quit() override {}
  void wake() override {}
  void activate() override {}
  void write_to_clipboard(const toolkit::ClipboardItem&) override {}
  std::optional<toolkit::ClipboardItem> read_from_clipboard() override { return std::nullopt; }
};

TEST(ClassWindow, AWindowThatCannotOpenLeavesTheRoomAndSaysWhy) {
  ShellApp app(std::make_unique<RefusingPlatform>());
  auto room = app->make_entity<FakeRoom>();
  // Read beforehand and compared as a difference, so errors counted earlier do not upset the test.
  const auto errors = quro_core::kit::log::ui_errors();
  EXPECT_FALSE(workspace::class_window::open(room, "课", *app).has_value());
  EXPECT_EQ(room.read(*app).leaves, 1);
  EXPECT_EQ(quro_core::kit::log::ui_errors(), errors + 1);
}

}  // namespace
