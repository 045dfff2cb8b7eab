#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

// Runs the probe program with `arguments` against an Xvfb of its own. The
// simple input method makes the probe's key compositions the same everywhere.
child_process::ProbeRun run_probe(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{TOOLKIT_GTK_PROBE};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return child_process::run_under_xvfb({
      .screen = "1280x800x24",
      .home_prefix = "toolkit-gtk-home",
      .command = std::move(command),
      .environment = {"GTK_IM_MODULE=gtk-im-context-simple"},
  });
}

TEST(GtkWindow, OpensDrawsTakesAClickAndClosesUnderItsOwnXvfb) {
  const child_process::ProbeRun run = run_probe({});
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_WINDOW_OK frames="), std::string::npos) << run.output;
}

TEST(GtkWindow, KeysReachTheEditorThroughTheInputMethodAndTheClipboardRoundTrips) {
  const child_process::ProbeRun run = run_probe({"input"});
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_INPUT_OK text=aé preedit=yes"), std::string::npos) << run.output;
}

// A web page being operated holds GTK's focus: the keys it takes stay
// there, the focus keys it leaves come back to the content's controls.
TEST(GtkWindow, ANativeChildWithTheFocusHandsTabShiftTabAndEscapeBackToTheContent) {
  const child_process::ProbeRun run = run_probe({"native-focus"});
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_NATIVE_FOCUS_OK"), std::string::npos) << run.output;
}

// The platform services: each mode prints one line when every check held.
TEST(GtkWindow, ThePathPromptShowsGtksChooserAndEveryAnswerComesBack) {
  const child_process::ProbeRun run = run_probe({"chooser"});
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_CHOOSER_OK files=2 folder=1 cancel=yes closed=yes"), std::string::npos) << run.output;
}

TEST(GtkWindow, FilesDraggedFromAnotherProgramReachTheTargetAndAreRefusedElsewhere) {
  const child_process::ProbeRun run = run_probe({"drop"});
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_DROP_OK paths=2 over=yes refused=yes"), std::string::npos) << run.output;
}

TEST(GtkWindow, ResizingFromTheProgramReachesTheFrameAndTheDisplay) {
  const child_process::ProbeRun run = run_probe({"resize"});
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_RESIZE_OK 1000x720 1280x800 1000x720"), std::string::npos) << run.output;
}

// A loop that always has work must still let GTK's and a web view's own
// sources run, or a page's answers wait for as long as the app is busy.
TEST(GtkWindow, ABusyLoopLeavesRoomForTheOtherSourcesOfTheMainContext) {
  const child_process::ProbeRun run = run_probe({"busy"});
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_BUSY_OK heard=yes"), std::string::npos) << run.output;
}

// The same when the loop's timers come due while it runs, as they do on a
// machine slower than the app's periods: one turn must not last as long as
// the load does.
TEST(GtkWindow, TimersThatComeDueDuringATurnStillLeaveRoomForTheOtherSources) {
  const child_process::ProbeRun run = run_probe({"busy-timers"});
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_BUSY_TIMERS_OK heard=yes"), std::string::npos) << run.output;
}

}  // namespace
