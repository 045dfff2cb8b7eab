// The web pages' sound of a recording: streams played by processes this one
// started are heard, each through a monitor of that stream alone; a stream
// of any other process is not.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "native/recording/page_sound.h"
#include "pulse_server_support.h"
#include "testkit/cannot_run.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"

extern char** environ;

namespace desktop_testing {
namespace {

TEST(PageSoundRules, AProcessIsHeardOnlyBelowThisOne) {
  // child → parent: 30 → 20 → 10 → 1, and 40 → 1; 50 has no readable parent;
  // 60 and 61 name each other.
  const std::map<pid_t, pid_t> parents = {{30, 20}, {20, 10}, {10, 1}, {40, 1}, {60, 61}, {61, 60}};
  const auto parent_of = [&](pid_t process) -> std::optional<pid_t> {
    const auto found = parents.find(process);
    return found == parents.end() ? std::nullopt : std::optional(found->second);
  };
  struct Case {
    pid_t process;
    pid_t ancestor;
    bool below;
  };
  for (const Case& c : {Case{30, 10, true}, Case{20, 10, true}, Case{10, 10, false}, Case{40, 10, false},
                        Case{50, 10, false}, Case{60, 10, false}, Case{30, 40, false}}) {
    EXPECT_EQ(native::descends_from(c.process, c.ancestor, parent_of), c.below) << c.process << " under " << c.ancestor;
  }
}

TEST(PageSoundRules, OnlyAWholePositiveNumberNamesAProcess) {
  EXPECT_EQ(native::announced_process("4242"), std::optional<pid_t>(4242));
  for (const char* text : {"", "0", "-7", "12a", " 12", "1.5", "99999999999999999999"}) {
    EXPECT_FALSE(native::announced_process(text).has_value()) << '"' << text << '"';
  }
  EXPECT_EQ(native::proc_parent(::getpid()), std::optional<pid_t>(::getppid()));
}

// A tone played to the sound server by `gst-launch-1.0`; with `orphaned` the
// player is left to the system (its shell exits at once), so it is no
// process of this one.
pid_t play_tone(bool orphaned) {
  const std::string player =
      "exec gst-launch-1.0 -q audiotestsrc wave=sine freq=440 volume=0.5 is-live=true num-buffers=2000 ! pulsesink";
  const std::string command = orphaned ? "(" + player + ") >/dev/null 2>&1 &" : player + " >/dev/null 2>&1";
  std::vector<char*> arguments = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                                  nullptr};
  pid_t child = -1;
  if (::posix_spawnp(&child, "sh", nullptr, nullptr, arguments.data(), environ) != 0) return -1;
  if (orphaned) {
    int status = 0;
    (void)::waitpid(child, &status, 0);
    return 0;
  }
  return child;
}

std::size_t sink_inputs(const PulseServer& server) {
  const auto [status, text] = server.pactl({"list", "short", "sink-inputs"});
  if (status != 0) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(PageSound, HearsTheStreamsOfItsOwnChildrenAndNoOtherProgram) {
  {
    // Without a server there is nothing to hear, none is started, and
    // letting go does not wait for one.
    quro_test::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:/nonexistent/quro-no-sound-server");
    auto alone = native::PageSound::start([](const float*, std::uint64_t, std::int32_t, std::int32_t) {});
    if (alone) {
      EXPECT_EQ(alone->streams(), 0u);
    }
  }
  auto server = PulseServer::start({"load-module module-null-sink sink_name=speaker"});
  if (!server) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
  std::atomic<std::uint64_t> frames{0};
  std::atomic<float> peak{0};
  auto pages = native::PageSound::start([&](const float* samples, std::uint64_t count, std::int32_t rate,
                                            std::int32_t channels) {
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    float loudest = peak.load();
    for (std::uint64_t i = 0; i < count * 2; ++i) loudest = std::max(loudest, std::fabs(samples[i]));
    peak = loudest;
    frames += count;
  });
  ASSERT_TRUE(pages);

  // Another program's stream first: once this program's own stream, which
  // started after it, is heard, the other one's arrival was seen too.
  ASSERT_NE(play_tone(true), -1);
  ASSERT_TRUE(quro_test::eventually([&] { return sink_inputs(*server) == 1; }));
  const pid_t own = play_tone(false);
  ASSERT_GT(own, 0);
  EXPECT_TRUE(quro_test::eventually([&] { return frames.load() >= 24000 && peak.load() > 0.25f; }))
      << frames.load() << " frames, peak " << peak.load();
  EXPECT_EQ(pages->streams(), 1u);

  // A stream that ends is let go.
  ::kill(own, SIGTERM);
  int status = 0;
  (void)::waitpid(own, &status, 0);
  EXPECT_TRUE(quro_test::eventually([&] { return pages->streams() == 0; }));
  pages.reset();
}

}  // namespace
}  // namespace desktop_testing
