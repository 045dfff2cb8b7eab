/*
 * Drives the tray's quitting, closing and click handling against a headless app, with the upload
 * state and the tray host replaced by fakes. Both are callbacks held by the tray module outside
 * the app, so the fakes install them on construction and clear them on destruction, and each test
 * declares them before its ShellApp so that they outlive it. A test opens a home window, usually
 * hands it to tray::start, then triggers an action and lets the app run idle or moves its clock
 * before looking at windows, prompts and the quit count.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "kit/log.h"
#include "native/kelu.h"
#include "shell_support.h"
#include "tray.h"
#include "updater.h"

namespace {

using namespace std::chrono_literals;
using quro_core::control::recordings::Progress;
using shell_testing::ShellApp;

// The callbacks read the fields through this, so a test can change them at any time without
// registering again, but the object must not be moved.
struct UploadFake {
  bool running = false;
  std::optional<Progress> progress;
  UploadFake() {
    tray::set_uploads({[this] { return running; }, [this] { return progress; }});
  }
  ~UploadFake() { tray::set_uploads({}); }
};

// Whether a tray host shows the item, as the tray sees it.
struct TrayHostFake {
  explicit TrayHostFake(bool shown) {
    tray::set_tray_shown([shown] { return shown; });
  }
  ~TrayHostFake() { tray::set_tray_shown({}); }
};

// The quit callback writes through this, so the counter must stay in place while its app can still
// quit.
struct QuitCounter {
  int quits = 0;
  explicit QuitCounter(toolkit::App& app) {
    app.on_quit([this](toolkit::App&) { ++quits; });
  }
};

// The percentage is rounded down, 1 of 3 giving 33, and a total of 0 gives 0 instead of a division
// by zero. The cases near UINT64_MAX would overflow if done were simply multiplied by 100; half of
// that odd maximum is just under 50 percent, hence 49.
TEST(TrayQuit, UploadPercentIsClampedAndNeverOverflows) {
  struct Case {
    std::optional<Progress> progress;
    std::uint64_t percent;
  };
  const std::vector<Case> cases{
      {std::nullopt, 0},
      {Progress{1, 3}, 33},
      {Progress{0, 0}, 0},
      {Progress{7, 0}, 0},
      {Progress{5, 1}, 100},
      {Progress{3, 3}, 100},
      {Progress{UINT64_MAX - 1, UINT64_MAX}, 99},
      {Progress{UINT64_MAX / 2, UINT64_MAX}, 49},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray::upload_percent(c.progress), c.percent)
        << (c.progress ? std::to_string(c.progress->done) + "/" + std::to_string(c.progress->total) : "none");
  }
}

TEST(TrayQuit, QuitsAtOnceWithoutUploadsOrWithoutAHome) {
  UploadFake uploads;
  {
    ShellApp app;
    QuitCounter counter(*app);
    auto home = shell_testing::open_empty(*app);
    tray::start(home, *app);
    // The count is checked with no idle run in between: without uploads the quit happens inside
    // this call.
    tray::quit(*app);
    EXPECT_EQ(counter.quits, 1);
  }
  {
    // Check mode without the tray: no home, so uploads do not hold it up.
    uploads.running = true;
    ShellApp app;
    QuitCounter counter(*app);
    (void)shell_testing::open_empty(*app);
    tray::quit(*app);
    EXPECT_EQ(counter.quits, 1);
  }
}

TEST(TrayQuit, UploadsAskFirstAndCancelKeepsRunning) {
  UploadFake uploads;
  // Progress alone is enough to make the quit ask; running stays false here.
  uploads.progress = Progress{1, 3};
  ShellApp app;
  QuitCounter counter(*app);
  auto home = shell_testing::open_empty(*app);
  tray::start(home, *app);
  app->run_until_idle();
  toolkit::Window* window = app->window(home.id());
  window->hide();

  // The window was hidden, and a prompt in a hidden window could not be seen, so quitting has to
  // show it first.
  tray::quit(*app);
  app->run_until_idle();
  EXPECT_EQ(counter.quits, 0);
  EXPECT_TRUE(window->visible());  // brought back to ask
  ASSERT_TRUE(window->has_prompt());
  toolkit::Driver driver(*app, home);
  ASSERT_TRUE(driver.find(toolkit::ElementId("prompt")).has_value());
  window->answer_prompt(1);  // 取消
  app->run_until_idle();
  EXPECT_EQ(counter.quits, 0);
  EXPECT_FALSE(window->has_prompt());

  // Asked again; the first answer quits.
  updater::start(*app);
  // The shortcut takes the same path as tray::quit, and the earlier cancel is not remembered: it
  // asks again.
  ASSERT_TRUE(driver.send_keystrokes("ctrl-q").has_value());
  app->run_until_idle();
  ASSERT_TRUE(window->has_prompt());
  window->answer_prompt(0);  // 仍要退出
  app->run_until_idle();
  EXPECT_EQ(counter.quits, 1);
}

TEST(TrayQuit, ClicksArePolledAndOnlyTheLatestCounts) {
  UploadFake uploads;
  ShellApp app;
  QuitCounter counter(*app);
  auto home = shell_testing::open_empty(*app);
  tray::start(home, *app);
  app->run_until_idle();
  toolkit::Window* window = app->window(home.id());
  window->hide();
  // A posted click only waits to be picked up; nothing happens until the clock moves. By their
  // effects below, 1 shows the window and 2 quits.
  kelu_tray_post(1);
  kelu_tray_post(1);
  app->advance_clock(250ms);
  EXPECT_TRUE(window->visible());
  window->hide();
  kelu_tray_post(1);
  // Replaces the 1 that is still waiting, so the window stays hidden and one quit follows. Taking
  // once more afterwards gives 0, meaning nothing is left.
  kelu_tray_post(2);
  app->advance_clock(250ms);
  EXPECT_FALSE(window->visible());  // only the quit was seen
  EXPECT_EQ(counter.quits, 1);
  EXPECT_EQ(kelu_tray_take(), 0);
}

TEST(TrayCheck, HidesOnCloseShowsOnOpenAndNotesOnce) {
  UploadFake uploads;
  TrayHostFake tray_host(true);
  ShellApp app;
  auto home = shell_testing::open_empty(*app);
  tray::start(home, *app);
  const auto errors = quro_core::kit::log::ui_errors();
  auto task = app->spawn([home, errors](toolkit::App& inner) { return tray::check(home, inner, errors); });
  // The check runs as a task that waits between its steps, so the clock has to be moved before its
  // result can be read.
  app->advance_clock(3s);
  ASSERT_TRUE(task.ready());
  const auto& outcome = *task.result();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(*outcome, 18u);

  // Closing again hides again, without a second note.
  auto view = tray::pointer(home, *app);
  ASSERT_TRUE(view.has_value());
  kelu_window_close(*view);
  app->run_until_idle();
  EXPECT_FALSE(app->window(home.id())->visible());
  // Hidden, not destroyed: the tray needs the same window to bring it back.
  EXPECT_FALSE(app->window(home.id())->removed());
  EXPECT_EQ(tray::notes_given(), 1u);
  kelu_tray_stop();
}

// Without a tray host the check cannot hide and show the window: it fails
// with its sentence and leaves the window, and the program, as they were.
TEST(TrayCheck, FailsWithItsSentenceWhereNoTrayHostShowsTheItem) {
  UploadFake uploads;
  TrayHostFake no_tray_host(false);
  ShellApp app;
  QuitCounter counter(*app);
  auto home = shell_testing::open_empty(*app);
  tray::start(home, *app);
  const auto errors = quro_core::kit::log::ui_errors();
  auto task = app->spawn([home, errors](toolkit::App& inner) { return tray::check(home, inner, errors); });
  app->advance_clock(3s);
  ASSERT_TRUE(task.ready());
  const auto& outcome = *task.result();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "no tray host shows the menu-bar item");
  EXPECT_TRUE(app->window(home.id())->visible());
  // A failed check must not fall into the path where closing without a tray host quits the
  // program.
  EXPECT_EQ(counter.quits, 0);
  kelu_tray_stop();
}

// Where no tray host shows the item, a hidden home window could never be
// found again: closing it quits instead, asking first while recordings
// upload, and "取消" leaves the window where it was.
TEST(TrayClose, WithoutATrayHostClosingQuitsInsteadOfHiding) {
  UploadFake uploads;
  TrayHostFake no_tray_host(false);
  {
    ShellApp app;
    QuitCounter counter(*app);
    auto home = shell_testing::open_empty(*app);
    tray::start(home, *app);
    app->run_until_idle();
    // Taken first because the count belongs to the tray, not to this app, and may already be above
    // zero from an earlier test.
    const auto notes = tray::notes_given();
    kelu_window_close(*tray::pointer(home, *app));
    app->run_until_idle();
    EXPECT_EQ(counter.quits, 1);
    EXPECT_EQ(tray::notes_given(), notes);  // nothing was hidden
  }
  {
    // The same fake now reports an upload, so closing leads to the question instead of an
    // immediate quit.
    uploads.progress = Progress{1, 3};
    ShellApp app;
    QuitCounter counter(*app);
    auto home = shell_testing::open_empty(*app);
    tray::start(home, *app);
    app->run_until_idle();
    toolkit::Window* window = app->window(home.id());
    kelu_window_close(*tray::pointer(home, *app));
    app->run_until_idle();
    ASSERT_TRUE(window->has_prompt());
    window->answer_prompt(1);  // 取消
    app->run_until_idle();
    EXPECT_EQ(counter.quits, 0);
    EXPECT_TRUE(window->visible());
    EXPECT_FALSE(window->removed());
  }
  kelu_tray_stop();
}

}  // namespace
