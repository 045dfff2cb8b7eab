// Child processes for the tests that drive a real program or an Xvfb of
// their own: start one with its output on a pipe, read that pipe with a time
// limit, wait for the child with a time limit, and run a probe program in a
// GTK session of its own. Shared by the toolkit's and the desktop's tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace child_process {

// Reads `fd` until it closes, `until` shows in what was read (never, when
// empty), or `limit` passes.
std::string read_from(int fd, std::chrono::seconds limit, std::string_view until = {});

// Waits for `pid`, killing it after `limit`; its exit status, or -1.
int wait_for(pid_t pid, std::chrono::seconds limit);

// Where a started child's standard output and error go.
enum class Streams {
  Piped,        // both on the pipe
  OutputPiped,  // output on the pipe, error to /dev/null
  // Both to /dev/null; the pipe's write end is appended as the last argument
  // (Xvfb's -displayfd).
  DisplayFd,
};

// Starts `arguments` with its streams as `streams` says; the pid and the
// pipe's read end, or pid -1. The child is tied to the calling thread (see
// spawn_tied).
std::pair<pid_t, int> start(std::vector<std::string> arguments, const std::vector<std::string>& environment,
                            Streams streams);

// A spawned child's standard streams, each a descriptor of this process to
// put there (-1 for this process's own), and one more descriptor it keeps
// open under its own number (-1 for none).
struct ChildStreams {
  int input = -1;
  int output = -1;
  int error = -1;
  int kept = -1;
};

// Starts `arguments` (the program looked up on PATH unless it names a path)
// with `environment` and `streams`, its signal mask empty. Descriptors with
// close-on-exec set stay out of it; any other reaches it. The child is sent
// SIGTERM when the thread that started it ends, however that thread's
// process ends (a SIGKILL included), so that no Xvfb or sound server of a
// killed test outlives it; one whose starter was gone before the tie was
// made ends at once. The pid, or -1.
pid_t spawn_tied(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const ChildStreams& streams);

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

// Where the tests' temporary folders go: $TMPDIR, else /tmp.
std::string temporary_folder();

// A fresh 0700 folder "<prefix>-XXXXXX" in temporary_folder() to serve as a
// child's HOME, or the empty text.
std::string private_home(const std::string& prefix);

// A probe program run in a GTK session of its own.
struct XvfbRun {
  std::string screen{};       // the Xvfb's screen, e.g. "1024x768x24"
  std::string home_prefix{};  // names its private HOME folder, removed after the run
  std::vector<std::string> command{};
  // Added to the session's environment; "{home}" in an entry stands for the
  // private HOME folder.
  std::vector<std::string> environment{};
  // Both limits only end a wait for a probe that hung: a probe reports as
  // soon as it is done, and under the sanitizers on a loaded machine a GTK
  // probe has taken over 90 s. They stay inside CTest's own limit.
  std::chrono::seconds read_limit{240};  // for the probe's output
  std::chrono::seconds exit_limit{30};   // for its exit once its output closed
};

struct ProbeRun {
  // Empty when the probe ran; else why it could not (no Xvfb, no HOME
  // folder, the probe did not start).
  std::string problem{};
  int status = -1;
  std::string output{};
};

// Runs `run.command` against an Xvfb of its own, with no session bus,
// accessibility bus or settings daemon to look for, and HOME, the runtime
// folder and the XDG config and cache folders in a private folder.
ProbeRun run_under_xvfb(const XvfbRun& run);

}  // namespace child_process
