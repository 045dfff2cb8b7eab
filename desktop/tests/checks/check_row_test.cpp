// The check runner's command line read into its row: what each kind of
// option fills in, and the words for a command line that is not a row.
#include "checks/check_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using check_row::read_row;
using check_row::Row;

// Puts a program name before the options, as read_row takes the first word for the program. The
// vector comes by value, so a case's own list is left unchanged.
std::vector<std::string> runner_line(std::vector<std::string> options) {
  options.insert(options.begin(), "quroclass");
  return options;
}

// One command line mixes switches, lists, single texts, role options and four triggers, so it also
// shows that a --when moves the reading on by just its own words: the options after each action
// are still understood.
TEST(CheckRow, EachKindOfOptionFillsItsPartOfTheRow) {
  const auto row = read_row(
      runner_line({"--flag", "--classroom-media-smoke", "--arg", "{work}/a", "--service", "--hosts", "--roles", "teacher,student",
            "--teacher-line", "READY {}", "--student-failure", "FAILED", "--role-env", "student:KELU_X=1",
            "--stale", "student:ink-done", "--link", "student:80+20:3", "--png-size", "board=1920x1200",
            "--when", "teacher:READY {}", "--media-cut", "student:30", "--when", "student:GO", "--fault", "{}",
            "--when", "teacher:ROUND 3", "--restart", "student", "--when", "teacher:ROUND 4", "--restart-service", "now",
            "--grant-lifetime", "60,120", "--limit", "90", "--no-shot-dir", "--keep", "--speech", "speech_feed:同学们好：请坐"}));
  // Has to be an ASSERT, since the lines below read the row, which is there only when the reading
  // succeeded.
  ASSERT_TRUE(row.has_value()) << row.error();
  EXPECT_EQ(row->program, "quroclass");
  EXPECT_EQ(row->flag, "--classroom-media-smoke");
  // The "{work}" stays as it was written: the reading fills in no folder.
  EXPECT_EQ(row->extra, std::vector<std::string>{"{work}/a"});
  EXPECT_TRUE(row->service && row->hosts);
  EXPECT_FALSE(row->shot_dir);
  EXPECT_TRUE(row->keep);
  EXPECT_EQ(row->roles, (std::vector<std::string>{"teacher", "student"}));
  EXPECT_EQ(row->per_role.at("teacher").lines, std::vector<std::string>{"READY {}"});
  EXPECT_EQ(row->per_role.at("student").failure, "FAILED");
  EXPECT_EQ(row->per_role.at("student").environment, std::vector<std::string>{"KELU_X=1"});
  ASSERT_EQ(row->stale.size(), 1u);
  EXPECT_EQ(row->stale[0].second, "ink-done");
  // "80+20:3" is a delay of 80, a jitter of 20 and a loss of 3.
  EXPECT_EQ(row->links.at("student").delay_ms, 80);
  EXPECT_EQ(row->links.at("student").jitter_ms, 20);
  EXPECT_EQ(row->links.at("student").loss_percent, 3);
  ASSERT_EQ(row->png_sizes.size(), 1u);
  EXPECT_EQ(row->png_sizes[0].second, std::pair(1920, 1200));
  // One trigger for each --when, in the order given, which the indexes below count on.
  ASSERT_EQ(row->triggers.size(), 4u);
  EXPECT_EQ(row->triggers[0].line, "READY {}");
  EXPECT_EQ(row->triggers[0].partition, std::pair(std::string("student"), 30));
  // --media-cut shares the partition field with --partition, so this flag is what keeps the two
  // apart.
  EXPECT_TRUE(row->triggers[0].media_only);
  EXPECT_EQ(row->triggers[1].role, "student");
  EXPECT_EQ(row->triggers[1].fault, "{}");
  EXPECT_EQ(row->triggers[2].restart, "student");
  // --restart and --restart-service fill different fields; this and the check on the last trigger
  // show that neither sets the other's.
  EXPECT_FALSE(row->triggers[2].restart_service);
  EXPECT_TRUE(row->triggers[3].restart_service);
  EXPECT_FALSE(row->triggers[3].restart);
  EXPECT_EQ(row->grant_lifetime, nlohmann::json::array({60, 120}));
  EXPECT_EQ(row->limit, std::chrono::seconds(90));
  // The text has a full-width colon of its own, which is another character than the ASCII colon
  // the value is divided at, so the text arrives whole.
  EXPECT_EQ(row->speech, std::pair(std::string("speech_feed"), std::string("同学们好：请坐")));
}

// The sentences are compared word for word, so a changed wording in the reading has to be changed
// here too.
TEST(CheckRow, ACommandLineThatIsNoRowSaysWhy) {
  struct Case {
    std::vector<std::string> options;
    const char* problem;
  };
  // The cases about options that need each other are well formed one by one, so they pass the
  // reading of each option and fail only in the check at the end: --service with --media-ready
  // rotate, for one, lacks just the --session.
  const Case cases[] = {
      {{"--flag"}, "--flag wants a value"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"--kill", "student"}, "--kill wants a --when before it"},
      {{"--when", "student", "--kill", "student"},
       "--when wants ROLE:LINE, then --fault JSON, --control CALL, --kill ROLE, --restart ROLE, --restart-service now, "
       "--partition ROLE:SECONDS or --media-cut ROLE:SECONDS"},
      {{"--when", "student:GO", "--shots", "2"},
       "--when wants ROLE:LINE, then --fault JSON, --control CALL, --kill ROLE, --restart ROLE, --restart-service now, "
       "--partition ROLE:SECONDS or --media-cut ROLE:SECONDS"},
      {{"--service", "--hosts", "--when", "a:b", "--partition", "student:x"}, "--partition wants ROLE:SECONDS"},
      {{"--link", "student:80"}, "--link wants ROLE:MS+JITTER[:LOSS]"},
      {{"--png-size", "board"}, "--png-size wants PREFIX=WxH"},
      {{"--speech", "speech_feed"}, "--speech wants SINK:TEXT"},
      {{"--speech", ":同学们好"}, "--speech wants SINK:TEXT"},
      {{"--role-line", "READY"}, "--role-line wants ROLE:VALUE"},
      {{"--stale", "a:b:c"}, "--stale wants ROLE:FILE"},
      {{"--media-ready", "twice"}, "--media-ready is rotate or dismiss"},
      {{"--service", "--media-ready", "rotate"}, "--media-ready wants --service and --session"},
      {{"--link", "student:80+20"}, "--link and --partition want --hosts"},
      {{"--hosts"}, "--hosts wants --service"},
      {{"--restart", "student"}, "--restart wants a --when before it"},
      {{"--when", "teacher:GO", "--restart-service", "later"}, "--restart-service wants the word now"},
      {{"--when", "teacher:GO", "--restart-service", "now"}, "--restart-service wants --service"},
      {{"--peer"}, "--peer, --trtc-file-app and --trtc-each want --trtc"},
  };
  for (const Case& c : cases) {
    const auto row = read_row(runner_line(c.options));
    // Stops at the first line that is wrongly taken for a row, as error() may be read only when
    // there is no row.
    ASSERT_FALSE(row.has_value()) << c.problem;
    EXPECT_EQ(row.error(), c.problem);
  }
  // Calls read_row directly, because runner_line would add a program and the list would not be
  // empty.
  const auto none = read_row({});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "no program");
}

// A number the row cannot hold is refused in words, never thrown out of the
// reading: signs, units, exponents, spaces and values past an int.
TEST(CheckRow, ABadNumberIsRefusedInWords) {
  struct Case {
    std::vector<std::string> options;
    const char* problem;
  };
  // These sentences are named because several cases share each of them.
  const char* const kShots = "--shots wants a whole number";
  const char* const kLimit = "--limit wants a whole number of seconds above 0";
  const char* const kLifetime = "--grant-lifetime wants SECONDS[,SECONDS...], whole numbers";
  const char* const kLink = "--link wants ROLE:MS+JITTER[:LOSS]";
  // The values fail at different points: " 3" and "+3" at the first character, "3 " and "1e3"
  // where the digits end, 99999999999 by its size. 4294967296 is 2 to the 32nd, which would turn
  // into 0 if it were cut to 32 bits. "60," is split into "60" and an empty part, and the empty
  // part is refused.
  const Case cases[] = {
      {{"--shots", "x"}, kShots},
      {{"--shots", "-1"}, kShots},
      {{"--shots", "+3"}, kShots},
      {{"--shots", " 3"}, kShots},
      {{"--shots", "3 "}, kShots},
      {{"--shots", "99999999999"}, kShots},
      {{"--shots", ""}, kShots},
      {{"--limit", "90s"}, kLimit},
      {{"--limit", "1e3"}, kLimit},
      {{"--limit", "0"}, kLimit},
      {{"--limit", "4294967296"}, kLimit},
      {{"--grant-lifetime", "60,"}, kLifetime},
      {{"--grant-lifetime", "60,x"}, kLifetime},
      {{"--grant-lifetime", "-60"}, kLifetime},
      {{"--grant-lifetime", "60.5"}, kLifetime},
      {{"--link", "student:99999999999+1"}, kLink},
      {{"--link", "student:80+-1"}, kLink},
      {{"--png-size", "board=ax1200"}, "--png-size wants PREFIX=WxH"},
      {{"--png-size", "board=1920x"}, "--png-size wants PREFIX=WxH"},
      {{"--service", "--hosts", "--when", "a:b", "--media-cut", "student:99999999999"}, "--media-cut wants ROLE:SECONDS"},
  };
  for (const Case& c : cases) {
    const auto row = read_row(runner_line(c.options));
    // Names the option and its value, as the expected sentence alone would not tell apart the
    // cases that share it. Each case has at least two words, so both indexes exist.
    ASSERT_FALSE(row.has_value()) << c.options[0] << " " << c.options[1];
    EXPECT_EQ(row.error(), c.problem) << c.options[0] << " " << c.options[1];
  }
  // The edges that must still be accepted: 0 where it is allowed, and 2147483647, the largest
  // value of a 32-bit int, as the limit.
  const auto row = read_row(runner_line({"--shots", "0", "--limit", "2147483647", "--grant-lifetime", "0"}));
  ASSERT_TRUE(row.has_value()) << row.error();
  EXPECT_EQ(row->shots, 0);
  EXPECT_EQ(row->limit, std::chrono::seconds(2147483647));
  // A single lifetime is a plain number and not a list of one, so it equals json(0).
  EXPECT_EQ(row->grant_lifetime, nlohmann::json(0));
}

}  // namespace
