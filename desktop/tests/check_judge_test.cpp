// The runner's judging of a check process: its lines in order, its status,
// placeholders.
#include <gtest/gtest.h>

#include <signal.h>

#include "check_judge_support.h"

namespace {

// Only the middle entry has a placeholder. The first and last are therefore also usable as printed
// text in the cases below, while the screenshot line has to be written out with a path.
const std::vector<std::string> kMediaLines{
    "CLASSROOM_AUTO_JOIN_OK before_peer=true capture=false",
    "UI_SHOT ok {}/media-strip-teacher.png",
    "CLASSROOM_MEDIA_OK server_grant=true native_audio_video=true capture=false exit_callback=true"};

TEST(CheckJudge, PassesOnlyWithStatusZeroAndEveryLineInOrder) {
  struct Case {
    const char* name;
    std::string err;
    int status;
    bool passes;
  };
  // The leading line matches no wanted pattern, so this output also shows that the search skips
  // lines it was not asked for.
  const std::string all = "DENSE_INPUT_OK: pointer\n" + kMediaLines[0] + "\nUI_SHOT ok /tmp/x/shots/media-strip-teacher.png\n" +
                          kMediaLines[2] + "\n";
  // In the swapped case the first two patterns match the second and third printed lines, so the
  // search is at the end when it looks for the last pattern, although that line was printed first.
  // The screenshot case with the student's name fails because the text after the placeholder is
  // still compared exactly.
  const Case cases[] = {
      {"every line, other lines between", all, 0, true},
      {"a missing line", "CLASSROOM_AUTO_JOIN_OK before_peer=true capture=false\n" + kMediaLines[2] + "\n", 0, false},
      {"an OK line with status 1", all, 1, false},
      {"out of order", kMediaLines[2] + "\n" + kMediaLines[0] + "\nUI_SHOT ok /s/media-strip-teacher.png\n", 0, false},
      {"a placeholder is not a wildcard for the rest", kMediaLines[0] + "\nUI_SHOT ok /s/media-strip-student.png\n" +
                                                          kMediaLines[2] + "\n", 0, false},
      {"a line is whole", kMediaLines[0] + " extra\nUI_SHOT ok /s/media-strip-teacher.png\n" + kMediaLines[2] + "\n", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reason text is evaluated again for the message, so a failed case shows what the judge
    // said, or nothing when it passed a case it should have refused.
    EXPECT_EQ(check_judge::judge_pass(c.err, c.status, kMediaLines).empty(), c.passes)
        << check_judge::judge_pass(c.err, c.status, kMediaLines);
  }
}

TEST(CheckJudge, AFailureIsItsExactLineAndStatusOneAfterTheWantedLines) {
  const std::string line = "the barrier folder holds markers of an earlier run";
  const std::vector<std::string> none;
  // With no wanted lines the search starts at the first printed line, so the message alone is
  // enough.
  EXPECT_EQ(check_judge::judge_failure(line + "\n", 1, none, line), "");
  EXPECT_NE(check_judge::judge_failure(line + "\n", 0, none, line), "");
  // One character after the message, or a prefix before it as in the next check, is enough to make
  // it a different line.
  EXPECT_NE(check_judge::judge_failure(line + ".\n", 1, none, line), "");
  EXPECT_NE(check_judge::judge_failure("ERROR: " + line + "\n", 1, none, line), "");

  // A failure row's wanted lines say how far the process got first: the
  // failure must come after them, not instead of them.
  const std::vector<std::string> wanted{"PRODUCT_UI_STEP_OK 6", "IMPORT_UI_OK {}"};
  EXPECT_EQ(check_judge::judge_failure("PRODUCT_UI_STEP_OK 6\nIMPORT_UI_OK files=2\n" + line + "\n", 1, wanted, line), "");
  EXPECT_NE(check_judge::judge_failure("PRODUCT_UI_STEP_OK 6\n" + line + "\n", 1, wanted, line), "");
  // The message is there, but the wanted lines use up the output to its end and nothing is left to
  // search after them.
  EXPECT_NE(check_judge::judge_failure(line + "\nPRODUCT_UI_STEP_OK 6\nIMPORT_UI_OK files=2\n", 1, wanted, line), "");
}

TEST(CheckJudge, PlaceholdersStandForAnyText) {
  const std::string pattern = "classroom media did not arrive phase={} frames={} audio={} peer=false notice={}";
  // The last hole matches empty text here, as the line ends right after "notice=".
  EXPECT_TRUE(check_judge::line_matches(pattern, "classroom media did not arrive phase=2 frames=0 audio=0 peer=false notice="));
  EXPECT_TRUE(check_judge::line_matches(pattern,
                                        "classroom media did not arrive phase=2 frames=310 audio=97 peer=false notice=正在连接音视频…"));
  // The holes may take any length, but the literal " peer=false notice=" between the last two
  // occurs nowhere in this line, so every attempt fails.
  EXPECT_FALSE(check_judge::line_matches(pattern, "classroom media did not arrive phase=2 frames=3 audio=9 peer=true notice="));
  EXPECT_TRUE(check_judge::line_matches("no placeholder", "no placeholder"));
  EXPECT_FALSE(check_judge::line_matches("no placeholder", "no placeholder "));
}

TEST(CheckJudge, ATriggerFiresOnAWholeLine) {
  const std::string pattern = "CLASSROOM_AUTO_JOIN_OK {}";
  EXPECT_TRUE(check_judge::printed("UI_SHOT ok /a.png\nCLASSROOM_AUTO_JOIN_OK before_peer=true capture=false\n", pattern));
  // Half a line is not the line yet.
  EXPECT_FALSE(check_judge::printed("UI_SHOT ok /a.png\nCLASSROOM_AUTO_JOIN_OK before", pattern));
  EXPECT_FALSE(check_judge::printed("", pattern));
  // The pattern has to start where the line starts; finding its text further along is not enough.
  EXPECT_FALSE(check_judge::printed("x CLASSROOM_AUTO_JOIN_OK y\n", pattern));
}

TEST(CheckJudge, ALinkIsJudgedByTheDelayAndLossItWasAskedFor) {
  using network_rig::Echoes;
  using network_rig::Link;
  // The band for this link is 114 to 300 ms, and the medians below are chosen around it: 115 and
  // 290 lie just inside, while 81 and 330 lie outside.
  const Link delayed{.delay_ms = 80, .jitter_ms = 20, .loss_percent = 3};
  // The same delays without a loss request, so the same 160 ms with all 200 echoes back passes
  // here and fails for the link above.
  const Link clean_delay{.delay_ms = 80, .jitter_ms = 20};
  const struct {
    const char* label;
    Link asked;
    Echoes seen;
    bool passes;
  } cases[] = {
      {"as asked", delayed, {200, 188, 161.0}, true},
      {"the least delay both ways", delayed, {200, 190, 115.0}, true},
      {"a loaded machine", delayed, {200, 190, 290.0}, true},
      {"no delay at all", delayed, {200, 190, 0.2}, false},
      {"one way only", delayed, {200, 190, 81.0}, false},
      {"delayed twice", delayed, {200, 190, 330.0}, false},
      {"nothing lost", delayed, {200, 200, 160.0}, false},
      {"nothing lost, none asked", clean_delay, {200, 200, 160.0}, true},
      {"nothing answered", delayed, {200, 0, 0.0}, false},
      {"nothing sent", delayed, {0, 0, 0.0}, false},
      {"loss alone", Link{.loss_percent = 10}, {200, 160, 0.3}, true},
  };
  // In the loss-only case the band is 0 to 50 ms, so 0.3 ms fits, and 40 missing echoes satisfy
  // the loss rule.
  for (const auto& c : cases) {
    EXPECT_EQ(check_judge::judge_link(c.asked, c.seen).empty(), c.passes)
        << c.label << ": " << check_judge::judge_link(c.asked, c.seen);
  }
}

TEST(CheckJudge, RoundTripsFailWhenTheirConnectsWereLost) {
  using network_rig::Link;
  using network_rig::RoundTrips;
  const Link clean{};
  const Link lossy{.delay_ms = 80, .jitter_ms = 20, .loss_percent = 3};
  // The last number of each measurement is the count of lost connects, out of the 20 passed to the
  // judge below. On the lossy link 2 lost are accepted, while 11 are more than half. The times do
  // not affect the verdict: the slow 1200 appears in a passing and in a failing case.
  const struct {
    const char* label;
    Link asked;
    RoundTrips seen;
    bool passes;
  } cases[] = {
      {"every connect up", clean, {0.2, 0.3, 1.0, 0}, true},
      {"one lost on a clean link", clean, {0.2, 0.3, 1.0, 1}, false},
      // The probe reads zeros then: nothing came up to be timed.
      {"all lost", clean, {0, 0, 0, 20}, false},
      {"all lost through a lossy link", lossy, {0, 0, 0, 20}, false},
      {"a few lost through a lossy link", lossy, {160, 170, 1200, 2}, true},
      {"most lost through a lossy link", lossy, {160, 170, 1200, 11}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_judge::judge_round_trips(c.asked, c.seen, 20).empty(), c.passes)
        << c.label << ": " << check_judge::judge_round_trips(c.asked, c.seen, 20);
  }
  // A run that tried nothing must not pass for one that lost nothing, so a count of 0 is refused
  // even on a clean link.
  EXPECT_FALSE(check_judge::judge_round_trips(clean, {}, 0).empty());
}

// The arguments are raw wait statuses as Linux encodes them: the exit code sits in the second
// byte, so code 3 is 3 << 8 = 768, and a terminating signal sits in the low bits, so the bare
// signal number stands for a killed child.
TEST(CheckJudge, AChildsEndIsToldByItsExitCodeOrSignal) {
  EXPECT_EQ(network_rig::ended_by(3 << 8), "exit code 3");
  EXPECT_EQ(network_rig::ended_by(0), "exit code 0");
  EXPECT_EQ(network_rig::ended_by(SIGKILL), "signal 9 (Killed)");
}

}  // namespace
