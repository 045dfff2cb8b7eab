// The built-in checks' harness: its waits on virtual time, the barrier
// folder's files and roles, the lines and status of a stop (in a child
// process, as a check ends), the printed forms of numbers and display
// lists, and the end of a check.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "checks/harness/barrier.h"
#include "checks/harness/fixture.h"
#include "checks/harness/format.h"
#include "checks/harness/run.h"
#include "checks/harness/shot.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "headless_support.h"
#include "testkit/environment.h"

namespace harness_tests {

namespace {

using namespace std::chrono_literals;
namespace checks = workspace::checks;
using quro_core::Result;

// --- Waits ----------------------------------------------------------------------

class Waits : public testing::Test {
 protected:
  // Starts `wait` as a task; its result lands in `result`.
  void start(std::function<toolkit::Task<Result<void>>(toolkit::App&)> wait) {
    // result_ is written only after the awaited wait has ended, so an empty result_ means that the
    // wait still runs. The tests look at it between two steps of the clock.
    app_->spawn([this, wait = std::move(wait)](toolkit::App& app) -> toolkit::Task<void> {
          auto task = wait(app);
          result_ = co_await std::move(task);
        })
        .detach();
    // Runs the task up to its first pause while virtual time stands still. A probe made at once is
    // therefore noted at 0 ms, before start returns.
    app_->run_until_idle();
  }
  // Counts from start_, which a test with several cases sets again before each one; otherwise a
  // later case would be measured from the first.
  std::chrono::milliseconds since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(app_.clock.now() - start_);
  }

  desktop_testing::HeadlessApp app_;
  quro_core::kit::MonotonicTime start_ = app_.clock.now();
  // Empty while the wait runs, then its success or its error text. Cases in a loop reset it, or
  // the result of the case before would pass for the new one.
  std::optional<Result<void>> result_;
  // The virtual time of each probe since start_. Its size also serves the probes as their call
  // counter.
  std::vector<std::chrono::milliseconds> probed_;
};

TEST_F(Waits, TheFirstProbeRunsAtOnceOrAfterOnePeriod) {
  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once);
    probed_.clear();
    result_.reset();
    start_ = app_.clock.now();
    start([&](toolkit::App& app) {
      // The period is a duration, but the limit after it is a bare number of seconds: here a probe
      // every 100 ms for at most 5 s.
      return checks::until(app, 100ms, 5, [&]() -> Result<bool> {
        probed_.push_back(since_start());
        // The probe notes itself before it answers, so the third call is the first to say true.
        return probed_.size() == 3;
      }, "never", at_once);
    });
    // Long enough for the third probe of the later start, at 300 ms. A wait that went on after its
    // success would leave a fourth entry and fail the comparison of the whole list.
    app_->advance_clock(350ms);
    ASSERT_TRUE(result_.has_value());
    EXPECT_TRUE(result_->has_value());
    const std::vector<std::chrono::milliseconds> wanted =
        at_once ? std::vector{0ms, 100ms, 200ms} : std::vector{100ms, 200ms, 300ms};
    EXPECT_EQ(probed_, wanted);
  }
}

TEST_F(Waits, TheLimitIsReachedAtWholeSeconds) {
  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once);
    result_.reset();
    start([&](toolkit::App& app) {
      return checks::until(app, 10ms, 15, [] { return false; }, "media did not arrive", at_once);
    });
    // With a period of 10 ms a probe falls due at 14,990 ms and the next at 15,000 ms, so the two
    // steps stand on either side of the limit.
    app_->advance_clock(14990ms);
    EXPECT_FALSE(result_.has_value()) << "14.99 s is 14 whole seconds";
    app_->advance_clock(10ms);
    ASSERT_TRUE(result_.has_value()) << "15 s is the limit";
    ASSERT_FALSE(result_->has_value());
    EXPECT_EQ(result_->error(), "media did not arrive");
  }
}

// A busy machine can hold the process past the whole limit between two
// probes; what came meanwhile (the peer's marker) still counts.
TEST_F(Waits, AWaitHeldUpPastItsLimitProbesOnceMoreBeforeGivingUp) {
  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once);
    result_.reset();
    bool arrived = false;
    start([&](toolkit::App& app) {
      return checks::until(app, 50ms, 10, [&] { return arrived; }, "PDF peer did not settle", at_once);
    });
    // A few probes run and fail first, so the wait is pausing between two probes when the flag
    // changes.
    app_->advance_clock(100ms);
    ASSERT_FALSE(result_.has_value());
    arrived = true;
    // Moves the clock itself instead of having the application advance it, which stands for the
    // process being held up. At the next step 100 ms + 12 s + 50 ms = 12.15 s have gone, past the
    // limit of 10 s, and the last probe must still find the flag.
    app_.clock.advance(12s);
    app_->advance_clock(50ms);
    ASSERT_TRUE(result_.has_value());
    EXPECT_TRUE(result_->has_value()) << result_->error();
  }
}

TEST_F(Waits, AProbeErrorEndsTheWaitWithItsText) {
  // Whether the first probe runs at once is left to the default here; one period of 50 ms is
  // enough for it in both modes.
  start([&](toolkit::App& app) {
    return checks::until(app, 50ms, 60, []() -> Result<bool> { return quro_core::fail("quick class: 访客暂停"); },
                         "quick class: opening timeout");
  });
  app_->advance_clock(50ms);
  ASSERT_TRUE(result_.has_value());
  // The probe's own error comes through unchanged, and the timeout sentence is not used.
  EXPECT_EQ(result_->error(), "quick class: 访客暂停");
}

TEST_F(Waits, ASettleWaitEndsWhenItHoldsOrAtItsLimit) {
  struct Case {
    int holds_at;  // the test that first answers true; 0: never
    std::chrono::milliseconds ends_at;
    bool passes;
  };
  // Tests run at 0, 20 and 40 ms, so the third one to answer ends the wait at 40 ms. One that
  // never holds ends at the limit of 100 ms with the sentence given.
  for (const Case c : {Case{1, 0ms, true}, Case{3, 40ms, true}, Case{0, 100ms, false}}) {
    SCOPED_TRACE(c.holds_at);
    int tested = 0;
    std::optional<std::chrono::milliseconds> ended;
    result_.reset();
    start_ = app_.clock.now();
    // Spawned here instead of through start, because the time of the end has to be taken right
    // after the wait returns, not after the clock step that woke it.
    app_->spawn([&](toolkit::App& app) -> toolkit::Task<void> {
          // True at exactly one call. The count is 1 at the first call, so a holds_at of 0 is
          // never met.
          auto task = checks::settle(app, [&] { return ++tested == c.holds_at; }, 100ms, 20ms, "step 4: still pending");
          result_ = co_await std::move(task);
          ended = since_start();
        })
        .detach();
    app_->run_until_idle();
    // Steps of 10 ms are finer than the period of 20 ms, so `ended` shows the exact time. Twenty
    // steps make 200 ms, twice the limit, so a wait that never ends fails the test instead of
    // looping forever.
    for (int tick = 0; tick < 20 && !result_; ++tick) app_->advance_clock(10ms);
    ASSERT_TRUE(result_.has_value());
    EXPECT_EQ(result_->has_value(), c.passes);
    EXPECT_EQ(ended, c.ends_at);
    if (!c.passes) {
      EXPECT_EQ(result_->error(), "step 4: still pending");
    }
  }
}

TEST_F(Waits, AttemptsAreCountedNotTimed) {
  struct Case {
    int true_at;  // 0: never
    bool passes;
    std::size_t probes;
  };
  // Of three attempts allowed, the first case stops early after two, the second uses up all three
  // and fails, and the third shows that a success at the last attempt still counts.
  for (const Case c : {Case{2, true, 2}, Case{0, false, 3}, Case{3, true, 3}}) {
    SCOPED_TRACE(c.true_at);
    probed_.clear();
    result_.reset();
    start_ = app_.clock.now();
    start([&](toolkit::App& app) {
      return checks::attempts(app, 3, 50ms, [&, c] {
        probed_.push_back(since_start());
        return static_cast<int>(probed_.size()) == c.true_at;
      }, "the panel did not open");
    });
    // Far more than the 150 ms that three attempts take, so a fourth would show up in the number
    // of probes.
    app_->advance_clock(1s);
    ASSERT_TRUE(result_.has_value());
    EXPECT_EQ(result_->has_value(), c.passes);
    if (!c.passes) {
      EXPECT_EQ(result_->error(), "the panel did not open");
    }
    EXPECT_EQ(probed_.size(), c.probes);
    // The first attempt comes after one period, not at once.
    EXPECT_EQ(probed_.front(), 50ms);
  }
}

// --- The barrier folder ---------------------------------------------------------

TEST(Barrier, OnlyTeacherExactlyIsTheTeacherAndNamesCarryNoRawText) {
  struct Case {
    std::optional<std::string> text;
    checks::Role role;
  };
  // The comparison is exact: a capital, a trailing space, an empty text, a path and an unset
  // variable each give the student.
  const Case cases[] = {{"teacher", checks::Role::Teacher}, {"Teacher", checks::Role::Student},
                        {"teacher ", checks::Role::Student}, {"", checks::Role::Student},
                        {"../x", checks::Role::Student},     {std::nullopt, checks::Role::Student}};
  // The barrier folder inside a folder of the test's own, where "../x"
  // would land.
  quro_test::TempDir outer;
  const std::filesystem::path barrier_folder = outer.path() / "barrier";
  std::filesystem::create_directories(barrier_folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(unset)"));
    EXPECT_EQ(checks::role_of(c.text), c.role);
    quro_test::ScopedEnvironment env;
    if (c.text) {
      env.set("KELU_MEDIA_ROLE", *c.text);
    } else {
      env.unset("KELU_MEDIA_ROLE");
    }
    env.set("KELU_MEDIA_INK_BARRIER", barrier_folder.string());
    const auto barrier = checks::Barrier::from_environment();
    ASSERT_TRUE(barrier.has_value());
    EXPECT_EQ(barrier->role, c.role);
    // The name is built from own(), so raw text of the variable would show up in the list of files
    // below. Five of the six cases write the same student marker, so marking must also succeed
    // when the file is already there.
    ASSERT_TRUE(barrier->mark("renewed-" + std::string(barrier->own()), "ok").has_value());
  }
  // Whatever the variable held, only the two role names were written, inside the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(barrier_folder)) names.push_back(entry.path().filename());
  // A directory is listed in no set order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"renewed-student", "renewed-teacher"}));
  EXPECT_FALSE(std::filesystem::exists(outer.path() / "x"));
}

TEST(Barrier, ATwoProcessCheckNeedsTheRoleAndTheFolder) {
  quro_test::TempDir folder;
  struct Case {
    std::optional<std::string> role;
    std::optional<std::string> folder;
    const char* failure;  // empty: a barrier
  };
  // An empty role is still a role that was set, and gives a barrier; only an unset one is missing.
  // When both variables are unset, the role is the one reported.
  const Case cases[] = {{"teacher", folder.path().string(), ""},
                        {"", folder.path().string(), ""},
                        {std::nullopt, folder.path().string(), "KELU_MEDIA_ROLE is missing"},
                        {"student", std::nullopt, "KELU_MEDIA_INK_BARRIER is missing"},
                        {std::nullopt, std::nullopt, "KELU_MEDIA_ROLE is missing"}};
  for (const auto& c : cases) {
    quro_test::ScopedEnvironment env;
    auto put = [&env](const char* name, const std::optional<std::string>& value) {
      if (value) {
        env.set(name, *value);
      } else {
        env.unset(name);
      }
    };
    put("KELU_MEDIA_ROLE", c.role);
    put("KELU_MEDIA_INK_BARRIER", c.folder);
    const auto barrier = checks::Barrier::required();
    if (std::string(c.failure).empty()) {
      ASSERT_TRUE(barrier) << barrier.error();
      EXPECT_EQ(barrier->folder, folder.path());
    } else {
      ASSERT_FALSE(barrier);
      EXPECT_EQ(barrier.error(), c.failure);
    }
  }
}

TEST(Barrier, DataIsNeverSeenUnderItsFinalNameHalfWritten) {
  quro_test::TempDir folder;
  const checks::Barrier teacher{folder.path(), checks::Role::Teacher};
  // The final name is taken by a folder: the rename fails, and the peer
  // finds nothing under the final name's file.
  std::filesystem::create_directories(folder.path() / "view-2.json" / "inside");
  // A file cannot be renamed onto a folder, so the write fails at its last step, and data has to
  // hand that failure on.
  EXPECT_FALSE(teacher.data("view-2.json", "{\"zoom\":2}").has_value());
  // Asks for a regular file, since the folder made above exists under this very name.
  EXPECT_FALSE(std::filesystem::is_regular_file(folder.path() / "view-2.json"));
  // A good write leaves the whole bytes under the final name and no part.
  ASSERT_TRUE(teacher.data("view-1.json", "{\"zoom\":1}").has_value());
  std::ifstream file(folder.path() / "view-1.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "{\"zoom\":1}");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "view-1.json.part"));
  EXPECT_TRUE(teacher.exists("view-1.json"));
}

TEST(Barrier, AFolderHoldingOwnFilesOfAnEarlierRunIsRefused) {
  struct Case {
    std::vector<std::string> files;
    checks::Role role;
    bool refused;
  };
  // A role is refused over files that it writes itself, while the other role's files may already
  // come from the peer of this run: "board-1-student" stops the student but not the teacher. A
  // ".part" counts like its finished file. Among the names without a role, "view-3.json" and
  // "pen-3" stop the teacher, "pen-0" and "erase-seen" the student.
  const Case cases[] = {
      {{}, checks::Role::Teacher, false},
      {{"renewed-teacher"}, checks::Role::Teacher, true},
      {{"renewed-teacher"}, checks::Role::Student, false},
      {{"permission-2-student.part"}, checks::Role::Student, true},
      {{"board-1-student"}, checks::Role::Teacher, false},
      {{"view-3.json"}, checks::Role::Teacher, true},
      {{"view-3.json.part"}, checks::Role::Teacher, true},
      {{"view-3.json"}, checks::Role::Student, false},
      {{"auto-join-ready"}, checks::Role::Student, false},
      {{"pen-3"}, checks::Role::Teacher, true},
      {{"pen-0"}, checks::Role::Student, true},
      {{"pen-done"}, checks::Role::Student, false},
      {{"erase-seen"}, checks::Role::Student, true},
      {{"erase-seen"}, checks::Role::Teacher, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.files) + " " + std::string(checks::role_name(c.role)));
    quro_test::TempDir folder;
    // Each stream is a temporary that closes at the end of its statement, so the files are on disk
    // before the folder is examined.
    for (const auto& name : c.files) std::ofstream(folder.path() / name) << "ok";
    const checks::Barrier barrier{folder.path(), c.role};
    const auto checked = barrier.refuse_stale();
    EXPECT_EQ(!checked.has_value(), c.refused);
    if (!checked) {
      EXPECT_EQ(checked.error(), "the barrier folder holds markers of an earlier run");
    }
  }
  // A folder that is not there yet holds nothing.
  EXPECT_TRUE((checks::Barrier{"/nonexistent/barrier", checks::Role::Teacher}.refuse_stale().has_value()));
}

TEST_F(Waits, TwoRolesMeetAtTheirMarkers) {
  quro_test::TempDir folder;
  const checks::Barrier teacher{folder.path(), checks::Role::Teacher};
  const checks::Barrier student{folder.path(), checks::Role::Student};
  // meet writes the caller's own marker first and then probes for the peer's, here every 50 ms for
  // at most 25 s.
  start([&](toolkit::App& app) { return teacher.meet(app, "board-1", 50ms, 25, "board step 1 peer timeout"); });
  // The marker is there before the clock has moved. If each role waited first, both would wait for
  // the other until their limits.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "board-1-teacher"));
  app_->advance_clock(3s);
  EXPECT_FALSE(result_.has_value());
  ASSERT_TRUE(student.mark("board-1-student", "ok").has_value());
  // One period after the student's marker appears, the teacher's next probe finds it.
  app_->advance_clock(50ms);
  ASSERT_TRUE(result_.has_value());
  EXPECT_TRUE(result_->has_value());
  // Alone, the wait ends with its sentence at its limit.
  result_.reset();
  start([&](toolkit::App& app) { return teacher.meet(app, "board-2", 50ms, 25, "board step 2 peer timeout"); });
  app_->advance_clock(25s);
  ASSERT_TRUE(result_.has_value());
  EXPECT_EQ(result_->error(), "board step 2 peer timeout");
}

// --- Stops, as a check ends ---------------------------------------------------------

struct Ended {
  // Stays -1 when the pipe could not be made, and is -1 too when a signal ended the child, so
  // neither passes for an exit status.
  int status = -1;
  std::string err;
};

// Runs `body` in a child process and returns its standard error and status
// (0 when `body` returns).
Ended in_child(const std::function<void()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  // Text still buffered at the fork would be copied into the child and could be printed there as
  // well, into the captured output.
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    body();
    std::fflush(stderr);
    // Leaves without exit handlers or static destructors, which belong to the test program that
    // was copied by the fork.
    _exit(0);
  }
  // The parent's own write end must be closed before it reads; while it is open, read never
  // reports the end and the loop would hang.
  close(pipe_fds[1]);
  Ended ended;
  char buffer[4096];
  // Reads to the end before waiting for the child. A child that had filled the pipe would block in
  // its write, and the parent would wait for it forever.
  ssize_t got = 0;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) ended.err.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST(Stops, PrintTheirLineAloneAndEndWithStatusOne) {
  struct Case {
    std::string name;
    std::function<void()> body;
    std::string err;
    int status;
  };
  const std::vector<int> two{1, 2};
  // The error texts are compared whole, with their line ends and the padding that lines up "left"
  // and "right". The last case holds the checks that pass: they print nothing and return.
  const Case cases[] = {
      {"stop", [] { checks::stop("teacher did not auto-connect alone"); }, "teacher did not auto-connect alone\n", 1},
      // Byte for byte what the sign-in check has always printed.
      {"equal", [] { checks::expect_eq("s.error_field", std::string_view("Some(Email)"), std::string_view("Some(Code)")); },
       "assertion `left == right` failed: s.error_field\n  left: Some(Email)\n right: Some(Code)\n", 1},
      {"not equal", [] { checks::expect_ne("frames moved", std::uint64_t{3}, std::uint64_t{3}); },
       "assertion `left != right` failed: frames moved\n  left: 3\n right: 3\n", 1},
      {"numbers", [] { checks::expect_eq("zoom", -0.0, 1e21); },
       "assertion `left == right` failed: zoom\n  left: -0.0\n right: 1e21\n", 1},
      {"condition", [] { checks::expect(false, "s.validate_login(cx)"); }, "assertion failed: s.validate_login(cx)\n", 1},
      {"error", [] { (void)checks::unwrap(Result<int>(quro_core::fail("课堂不存在"))); }, "课堂不存在\n", 1},
      {"absent", [] { (void)checks::unwrap(std::optional<int>(), "the room view"); }, "the room view is missing\n", 1},
      {"index", [&] { (void)checks::at(two, 5, "windows"); }, "windows has no entry 5 (it has 2)\n", 1},
      {"fixture", [] { (void)checks::fixture("no-such-fixture.mp4"); },
       "check fixture missing: " + (checks::fixtures_folder() / "no-such-fixture.mp4").string() + "\n", 1},
      {"holding", [&] {
         checks::expect_eq("same", 2, 2);
         checks::expect_ne("apart", 1, 2);
         checks::expect(true, "true");
         (void)checks::at(two, 1, "windows");
         // Reached only if each check above returned, so this line alone on standard error with
         // status 0 shows that a holding check neither prints nor ends the process.
         checks::say("AFTER_OK");
       },
       "AFTER_OK\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stop ends the process it runs in, so each case needs a child of its own.
    const Ended ended = in_child(c.body);
    EXPECT_EQ(ended.err, c.err);
    EXPECT_EQ(ended.status, c.status);
  }
}

TEST(Stops, ARunEndsByItsCheckResult) {
  // Success: the application is asked to quit and nothing is printed.
  const Ended passed = in_child([] {
    desktop_testing::HeadlessApp app;
    app->spawn([](toolkit::App& cx) {
         // The inner lambda is called at once with cx; run is given the task of the check, not a
         // function.
         return checks::run(cx, [](toolkit::App&) -> toolkit::Task<Result<void>> { co_return quro_core::ok(); }(cx));
       })
        .detach();
    app->run_until_idle();
    // Speaks only when the application was not asked to quit, so the empty output expected below
    // covers that as well.
    if (!app->quitting()) checks::say("NOT_QUITTING");
  });
  EXPECT_EQ(passed.err, "");
  EXPECT_EQ(passed.status, 0);
  const Ended failed = in_child([] {
    desktop_testing::HeadlessApp app;
    app->spawn([](toolkit::App& cx) {
         return checks::run(cx, [](toolkit::App&) -> toolkit::Task<Result<void>> {
           co_return quro_core::fail("native exit callback timeout");
         }(cx));
       })
        .detach();
    app->run_until_idle();
    // A failed check ends the process inside run_until_idle. If it did not, this line would stand
    // in the captured text.
    checks::say("NOT_STOPPED");
  });
  EXPECT_EQ(failed.err, "native exit callback timeout\n");
  EXPECT_EQ(failed.status, 1);
}

TEST(Stops, ChecksStartedTogetherQuitAfterTheLastHasPassed) {
  const Ended ended = in_child([] {
    desktop_testing::HeadlessApp app;
    // One counter shared by both checks through the capture. It stands for two checks, so the
    // first success leaves the application running and the second asks it to quit.
    const checks::Runs runs(2);
    auto passing = [&runs](toolkit::App& cx) {
      return checks::run(cx, [](toolkit::App&) -> toolkit::Task<Result<void>> { co_return quro_core::ok(); }(cx), runs);
    };
    app->spawn(passing).detach();
    app->run_until_idle();
    checks::say(app->quitting() ? "FIRST_QUITS" : "FIRST_GOES_ON");
    app->spawn(passing).detach();
    app->run_until_idle();
    checks::say(app->quitting() ? "SECOND_QUITS" : "SECOND_GOES_ON");
  });
  EXPECT_EQ(ended.err, "FIRST_GOES_ON\nSECOND_QUITS\n");
  EXPECT_EQ(ended.status, 0);
}

TEST(Shots, AMissingWindowSaysFailedAndAQuietShotSaysNothing) {
  desktop_testing::HeadlessApp app;
  // A failed shot returns false instead of ending the process, so the output can be captured here
  // without a child.
  testing::internal::CaptureStderr();
  // The new application has no window 999. Both calls return false, and the last argument of the
  // second only silences its line.
  EXPECT_FALSE(checks::shot(*app, toolkit::AnyWindowHandle(999), "/tmp/none/media-strip-teacher.png"));
  EXPECT_FALSE(checks::shot(*app, toolkit::AnyWindowHandle(999), "/tmp/none/quick-class-teacher.png", false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "UI_SHOT failed /tmp/none/media-strip-teacher.png\n");
}

// --- Printed forms ----------------------------------------------------------------

TEST(Formats, NumbersReadBackAndKeepTheirPoint) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values keep ".0" in the plain form, as 123456.0 does, while the exponent form goes
  // without it, as in 1e16. Small values change form too: 0.0001 stays plain, 1.5e-7 does not. The
  // sign of zero is kept.
  const Case cases[] = {{-31.5, "-31.5"}, {-100.0, "-100.0"}, {0.0, "0.0"}, {-0.0, "-0.0"},
                        {1e21, "1e21"},   {1e16, "1e16"},     {123456.0, "123456.0"}, {1.5e-7, "1.5e-7"},
                        {0.0001, "0.0001"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(checks::number_text(c.value), c.text);
  // A float is printed with the digits a float needs. Widened to double first, the same value
  // would read 0.10000000149011612.
  EXPECT_EQ(checks::number_text(0.1F), "0.1");
  const std::vector<double> list{-31.5, -100.0};
  EXPECT_EQ(checks::numbers_text(list), "[-31.5, -100.0]");
  EXPECT_EQ(checks::numbers_text({}), "[]");
}

TEST(Formats, DisplayListsCompareAndPrintEveryField) {
  namespace replica = quro_core::control::scene_replica;
  const auto id = *quro_core::kit::Uuid::parse("3c0e2f4a-1b2c-4d3e-8f40-5a6b7c8d9e01");
  const auto asset = *quro_core::kit::Uuid::parse("9a8b7c6d-5e4f-4a3b-9c2d-1e0f2a3b4c5d");
  // The whole-number coordinates are stored as floating point and print with their point, -2 as
  // "-2.0", while z prints as the integer 3.
  replica::Window window{id, replica::Asset{asset}, replica::Placement{10.5F, -2, 320, 240, 3}, "讲义.pdf"};
  EXPECT_EQ(checks::display_list_text({window}),
            "[\n    3c0e2f4a-1b2c-4d3e-8f40-5a6b7c8d9e01 asset 9a8b7c6d-5e4f-4a3b-9c2d-1e0f2a3b4c5d x=10.5 y=-2.0 "
            "w=320.0 h=240.0 z=3 label=\"讲义.pdf\"\n]");
  EXPECT_EQ(checks::display_list_text({}), "[]");
  auto with_nan = window;
  with_nan.placement.x = std::nanf("");
  EXPECT_FALSE(with_nan == with_nan) << "a NaN never matches";
  // Both lists print alike, yet they are unequal because NaN differs from itself, so expect_eq
  // stops. The printed "x=NaN" is what tells the reader why.
  const Ended ended = in_child([&] { checks::expect_eq("lists", std::vector{with_nan}, std::vector{with_nan}); });
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(ended.err.find("x=NaN"), std::string::npos) << ended.err;
}

}  // namespace

}  // namespace harness_tests
