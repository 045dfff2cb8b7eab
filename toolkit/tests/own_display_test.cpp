// A test's own X display is one session from its first client to its end.
// An X server resets when its last client leaves: it drops what the clients
// left on it and, on a loaded machine, closes a client that connects while
// it resets, so a program started right after another one (a check run
// first, then the program itself) found no display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace {

using namespace std::chrono_literals;

struct Ran {
  int status = -1;
  std::string output;
};

Ran run(const std::vector<std::string>& arguments, const child_process::OwnDisplay& display) {
  auto [pid, fd] = child_process::start(arguments, child_process::current_environment({"DISPLAY=" + display.name}),
                                        child_process::Streams::Piped);
  if (pid < 0) return {};
  Ran ran;
  ran.output = child_process::read_from(fd, 60s);
  ::close(fd);
  ran.status = child_process::wait_for(pid, 60s);
  return ran;
}

TEST(OwnDisplay, WhatOneClientLeftIsThereForTheNext) {
  const auto display = child_process::start_xvfb("320x240x24");
  ASSERT_TRUE(display.has_value()) << "cannot start Xvfb (scripts/setup installs xvfb)";
  const Ran set = run({"xprop", "-root", "-f", "QURO_KEPT", "8s", "-set", "QURO_KEPT", "kept"}, *display);
  EXPECT_EQ(set.status, 0) << set.output;
  // Each client that leaves is the server's last: a reset would come after
  // every one of them.
  for (int client = 0; client < 5; ++client) {
    const Ran read = run({"xprop", "-root", "QURO_KEPT"}, *display);
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_NE(read.output.find("\"kept\""), std::string::npos) << "client " << client << ": " << read.output;
  }
  child_process::stop(*display);
}

}  // namespace
