// Child processes for the tests that drive a real program or an Xvfb of
// their own: start one with its output on a pipe, read that pipe with a time
// limit, and wait for the child with a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop_test {

// Reads `fd` until it closes, `stop_at_newline` finds a line, or `limit` passes.
std::string read_from(int fd, std::chrono::seconds limit, bool stop_at_newline);

// Waits for `pid`, killing it after `limit`; its exit status, or -1.
int wait_for(pid_t pid, std::chrono::seconds limit);

// Starts `arguments` with its output (and error) on a pipe; the pid and the
// pipe's read end, or pid -1. `quiet` sends the output to /dev/null instead
// and appends the pipe's write end as the last argument (Xvfb's -displayfd).
std::pair<pid_t, int> start(std::vector<std::string> arguments, const std::vector<std::string>& environment, bool quiet);

// This process's environment with `overrides` ("NAME=value") put in.
std::vector<std::string> current_environment(const std::vector<std::string>& overrides);

// An Xvfb of the test's own: its pid and display name (":N"), or none when
// it did not start or reported no display within 30 s.
struct OwnDisplay {
  pid_t pid = -1;
  std::string name;
};
std::optional<OwnDisplay> start_xvfb(const std::string& screen);  // e.g. "1024x768x24"
// Stops it (SIGTERM, then SIGKILL after 10 s).
void stop(const OwnDisplay& display);

// A fresh 0700 folder "/tmp/<prefix>-XXXXXX" to serve as a child's HOME, or
// the empty text.
std::string private_home(const std::string& prefix);

}  // namespace desktop_test
