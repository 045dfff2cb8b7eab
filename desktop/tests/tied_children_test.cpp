// The Xvfb and the sound server a test starts through the test kit end with
// the test's process, even when that process is killed outright (a CTest
// timeout's SIGKILL, or a check runner killed by hand) and runs no
// destructor: otherwise each such kill would leave a display and a sound
// server running on the machine for good.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "child_process.h"
#include "pulse_server_support.h"

namespace {

using namespace std::chrono_literals;

// Set in the copy of this program that plays the killed process.
constexpr const char* kHelperVariable = "QURO_TIED_CHILDREN_HELPER";

// A descriptor that becomes readable when `pid` ends; -1 when it is gone.
int exit_watch(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

TEST(TiedChildren, AnXvfbAndASoundServerEndWhenTheProcessThatStartedThemIsKilled) {
  if (std::getenv(kHelperVariable) != nullptr) {
    // The process to be killed: it starts both, says who they are, and
    // waits for its end.
    const auto display = child_process::start_xvfb("320x240x24");
    auto sound = desktop_testing::PulseServer::start({});
    if (!display || !sound) {
      std::printf("TIED none .\n");
      std::fflush(stdout);
      std::_Exit(1);
    }
    std::printf("TIED %d %d %s .\n", static_cast<int>(display->pid), static_cast<int>(sound->pid()),
                sound->folder().c_str());
    std::fflush(stdout);
    for (;;) ::pause();
  }

  auto [helper, output] = child_process::start(
      {"/proc/self/exe", "--gtest_filter=TiedChildren.AnXvfbAndASoundServerEndWhenTheProcessThatStartedThemIsKilled"},
      child_process::current_environment({std::string(kHelperVariable) + "=1"}), child_process::Streams::OutputPiped);
  ASSERT_GT(helper, 0);
  // The limit only ends the wait for a helper that hung.
  const std::string text = child_process::read_from(output, 120s, " .\n");
  ::close(output);
  // Its own line, after what the test framework prints first.
  const auto line = text.find("TIED ");
  std::istringstream said(line == std::string::npos ? std::string() : text.substr(line + 5));
  int display = -1;
  int sound = -1;
  std::string folder;
  said >> display >> sound >> folder;
  if (display <= 0 || sound <= 0) {
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    FAIL() << "the helper started no Xvfb or no sound server";
  }
  const int watches[] = {exit_watch(display), exit_watch(sound)};
  ASSERT_GE(watches[0], 0);
  ASSERT_GE(watches[1], 0);

  ::kill(helper, SIGKILL);
  ASSERT_EQ(::waitpid(helper, nullptr, 0), helper);
  // Both end as soon as their starter did; the limit only ends a wait
  // for children that stay.
  pollfd ended[] = {{watches[0], POLLIN, 0}, {watches[1], POLLIN, 0}};
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while ((ended[0].fd >= 0 || ended[1].fd >= 0) && std::chrono::steady_clock::now() < limit) {
    if (::poll(ended, 2, 1000) <= 0) continue;
    for (auto& watch : ended) {
      if (watch.fd >= 0 && (watch.revents & POLLIN) != 0) watch.fd = -1;
    }
  }
  EXPECT_LT(ended[0].fd, 0) << "the Xvfb outlived the process that started it";
  EXPECT_LT(ended[1].fd, 0) << "the sound server outlived the process that started it";
  // Whatever stayed is stopped here, and the killed process's sound
  // folder removed.
  if (ended[0].fd >= 0) ::kill(display, SIGTERM);
  if (ended[1].fd >= 0) ::kill(sound, SIGTERM);
  for (const int watch : watches) ::close(watch);
  std::error_code ignored;
  if (folder.starts_with(child_process::temporary_folder() + "/quro-pulse-")) std::filesystem::remove_all(folder, ignored);
}

}  // namespace
