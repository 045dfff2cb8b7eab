/*
 * Runs command lines through the launch code and compares what comes out, without opening a window
 * except in the last test. Arguments become a LaunchMode through read_launch_mode, and plan_launch
 * and choose_root then take that mode together with the same arguments. Most tests are tables of
 * rows, so a new flag or a changed precedence shows up as one row. The last test starts the built
 * program itself under Xvfb and judges its exit status and output.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "child_process.h"
#include "launch_mode.h"
#include "window_root.h"

namespace {

// Puts a program path in front, as a real command line has, so the tables list just what follows
// it and back() on the result is valid even for an empty list.
std::vector<std::string> argv_of(std::initializer_list<const char*> rest) {
  std::vector<std::string> arguments{"/usr/bin/quroclass"};
  for (const char* argument : rest) arguments.emplace_back(argument);
  return arguments;
}

TEST(LaunchMode, CheckModeLooksOnlyAfterTheProgramPath) {
  struct Case {
    std::vector<std::string> arguments;
    bool checking;
  };
  // Two leading dashes anywhere after the first element are enough: a bare "--", an unknown
  // "--anything" and a wrong-case "--SMOKE" count, while "-x" and a link do not. The last two rows
  // hold a flag in the program path's place and no arguments at all; both give false.
  const std::vector<Case> cases{
      {argv_of({}), false},
      {argv_of({"quroclass://j/?c=1"}), false},
      {argv_of({"-"}), false},
      {argv_of({"-x"}), false},
      {argv_of({"--"}), true},
      {argv_of({"--SMOKE"}), true},
      {argv_of({"--smoke=1"}), true},
      {argv_of({"link", "--anything"}), true},
      {{"--program-path-only"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // One row has no arguments, and back() on an empty vector is undefined, hence the guard.
    EXPECT_EQ(checking(c.arguments), c.checking) << (c.arguments.empty() ? "" : c.arguments.back());
  }
}

TEST(LaunchMode, FlagsSetTheirFieldsByWholeArgument) {
  struct Case {
    std::vector<std::string> arguments;
    LaunchMode mode;
  };
  LaunchMode smoke;
  smoke.smoke = smoke.studio = true;
  LaunchMode courseware_smoke = smoke;
  // The argument after --courseware-check becomes the entry even when it is itself a flag, and
  // that flag still takes effect: "--courseware-check --smoke" sets the entry to "--smoke" and the
  // smoke fields too.
  courseware_smoke.courseware_entry = "--smoke";
  LaunchMode entry;
  // The first --courseware-check that has an entry wins, so the later "other" is ignored; with
  // nothing after it the flag changes no field.
  entry.courseware_entry = "index.html";
  LaunchMode studio;
  studio.studio = true;
  LaunchMode rtc;
  rtc.rtc_smoke = rtc.studio = true;
  LaunchMode embed;
  embed.embed_smoke = embed.studio = true;
  LaunchMode classroom;
  classroom.classroom_ui_smoke = true;
  LaunchMode board;
  board.text_smoke = board.scene_smoke = board.scene_rtc_smoke = board.video_object_smoke = true;
  // Flags combine in any order, as the board row shows. The last row's near misses (other case,
  // "=yes", one dash, a trailing space) leave the mode at its defaults, though some of them still
  // count for checking().
  const std::vector<Case> cases{
      {argv_of({}), LaunchMode{}},
      {argv_of({"--smoke"}), smoke},
      {argv_of({"--courseware-check", "--smoke"}), courseware_smoke},
      {argv_of({"--courseware-check"}), LaunchMode{}},
      {argv_of({"--courseware-check", "index.html", "--courseware-check", "other"}), entry},
      {argv_of({"--studio"}), studio},
      {argv_of({"--rtc-smoke"}), rtc},
      {argv_of({"--embed-smoke"}), embed},
      {argv_of({"--classroom-ui-smoke"}), classroom},
      {argv_of({"--scene-rtc-smoke", "--video-object-smoke", "--scene-smoke", "--text-smoke"}), board},
      {argv_of({"--SMOKE", "--smoke=yes", "-smoke", "--studio "}), LaunchMode{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_launch_mode(c.arguments), c.mode) << c.arguments.size() << " " << c.arguments.back();
  }
}

TEST(LaunchMode, EarlierCoreCheckPassesWin) {
  // Precedence comes from the order of the checks, not of the arguments: --control-smoke stands
  // first here, yet EmailAuth is found.
  EXPECT_EQ(find_core_check(argv_of({"--control-smoke", "--email-auth-smoke"})), CoreCheck::EmailAuth);
  EXPECT_EQ(find_core_check(argv_of({"--pdf-view-smoke", "--material-smoke", "--studio"})), CoreCheck::Material);
  EXPECT_EQ(find_core_check(argv_of({"--control-smoke"})), CoreCheck::Control);
  // --smoke sets LaunchMode fields but names no core check, so the result is empty.
  EXPECT_EQ(find_core_check(argv_of({"--smoke"})), std::nullopt);
  EXPECT_EQ(core_check_failure_prefix(CoreCheck::OidcProvider), "OIDC_PROVIDER_SMOKE_FAILED: ");
  EXPECT_EQ(core_check_flag(CoreCheck::PdfView), "--pdf-view-smoke");
}

TEST(LaunchMode, EachFlagDecidesTrayCloseRuleMenuAndWatchdog) {
  struct Case {
    std::vector<std::string> arguments;
    LaunchPlan plan;
  };
  // An unknown flag such as --whatever gets a different plan from a plain start, although it has
  // no field of its own, which is why plan_launch needs the arguments besides the mode. A link
  // leaves the plan as for a plain start.
  const std::vector<Case> cases{
      {argv_of({}), {kProductTitle, false, TrayStart::Start, false, true}},
      {argv_of({"quroclass:x"}), {kProductTitle, false, TrayStart::Start, false, true}},
      {argv_of({"--studio"}), {kStudioTitle, false, TrayStart::None, true, false}},
      {argv_of({"--smoke"}), {kStudioTitle, true, TrayStart::None, true, false}},
      {argv_of({"--classroom-ui-smoke"}), {kProductTitle, true, TrayStart::None, true, false}},
      {argv_of({"--tray-smoke"}), {kProductTitle, false, TrayStart::StartWithCheck, false, false}},
      {argv_of({"--courseware-check", "index.html"}), {kProductTitle, false, TrayStart::None, true, true}},
      {argv_of({"--whatever"}), {kProductTitle, false, TrayStart::None, true, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_launch(read_launch_mode(c.arguments), c.arguments), c.plan) << c.arguments.back();
  }
  // The literal carries the version number, so a new version has to be entered here too.
  EXPECT_EQ(kProductTitle, "QuroClass · 库罗中文 0.36.4");
}

TEST(WindowRootRows, FirstMatchingRowWins) {
  struct Case {
    std::vector<std::string> arguments;
    RootContent content;
    std::string_view flag;
  };
  // Rows put the losing flag first where they can, so argument order cannot explain the result.
  // The board flags rank text, video object, scene, then scene-rtc; a courseware entry beats them,
  // but --courseware-check without an entry falls through to Product with an empty flag.
  const std::vector<Case> cases{
      {argv_of({"--courseware-check", "entry", "--text-smoke"}), RootContent::CoursewareBoard, "--courseware-check"},
      {argv_of({"--courseware-check"}), RootContent::Product, ""},
      {argv_of({"--scene-rtc-smoke", "--scene-smoke", "--text-smoke"}), RootContent::BoardCheck, "--text-smoke"},
      {argv_of({"--scene-smoke", "--video-object-smoke"}), RootContent::BoardCheck, "--video-object-smoke"},
      {argv_of({"--scene-rtc-smoke", "--scene-smoke"}), RootContent::BoardCheck, "--scene-smoke"},
      {argv_of({"--scene-rtc-smoke"}), RootContent::BoardCheck, "--scene-rtc-smoke"},
      {argv_of({"--studio", "--classroom-ui-smoke"}), RootContent::ClassroomHarness, "--classroom-ui-smoke"},
      {argv_of({"--product-ui-smoke", "--scene-smoke"}), RootContent::BoardCheck, "--scene-smoke"},
      {argv_of({"--studio"}), RootContent::Studio, "--studio"},
      {argv_of({"--embed-smoke", "--smoke"}), RootContent::Studio, "--smoke"},
      {argv_of({}), RootContent::Product, ""},
  };
  for (const auto& c : cases) {
    const auto choice = choose_root(read_launch_mode(c.arguments), c.arguments);
    EXPECT_EQ(choice.content, c.content) << c.arguments.back();
    EXPECT_EQ(choice.flag, c.flag) << c.arguments.back();
  }
}

TEST(WindowRootRows, LabAndProductChecksFollowTheirFlags) {
  // --smoke and --rtc-smoke add up: media check, its rtc part and the board check are all on.
  // --embed-smoke alone turns on just the media check, and --studio neither check.
  auto both = argv_of({"--smoke", "--rtc-smoke"});
  auto lab = choose_root(read_launch_mode(both), both);
  EXPECT_TRUE(lab.lab_media_check && lab.lab_media_rtc && lab.lab_board_check);
  auto embed = argv_of({"--embed-smoke"});
  lab = choose_root(read_launch_mode(embed), embed);
  EXPECT_TRUE(lab.lab_media_check);
  EXPECT_FALSE(lab.lab_media_rtc || lab.lab_board_check);
  auto studio = argv_of({"--studio"});
  lab = choose_root(read_launch_mode(studio), studio);
  EXPECT_FALSE(lab.lab_media_check || lab.lab_board_check);

  auto product = argv_of({"--family-ui-smoke", "--login-ui-smoke"});
  const auto checks = choose_root(read_launch_mode(product), product).product_checks;
  // The checks come in a fixed order, login before family, though the command line names them the
  // other way round.
  EXPECT_EQ(checks, (std::vector<std::string_view>{"--login-ui-smoke", "--family-ui-smoke"}));
}

// Both product checks of one command line start; the one that fails ends
// the process with 1 however the other fares. Nothing listens on the
// service address, so the product check's first step fails.
TEST(WindowRootRows, TwoProductChecksRunAndAFailedOneEndsTheProcessWithOne) {
  // The program is built beside the checks' fixtures.
  const std::string program = (std::filesystem::path(QURO_CHECK_FIXTURES).parent_path() / "quroclass").string();
  // Stops with the path when the program has not been built, before anything is started.
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const child_process::ProbeRun run = child_process::run_under_xvfb({
      .screen = "1920x1200x24",
      .home_prefix = "two-product-checks",
      .command = {program, "--login-ui-smoke", "--product-ui-smoke"},
      .environment = {"KELU_CLASSROOM_URL=http://127.0.0.1:9/", "KELU_LOG_DIR={home}/logs"},
  });
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 1) << run.output;
  // The leading newline demands that the message begin a line of its own.
  EXPECT_NE(run.output.find("\nproduct UI effect failed: "), std::string::npos) << run.output;
}

}  // namespace
