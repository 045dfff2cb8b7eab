// Starts the local test service (tools/test-service) for a test or a suite
// and stops it again.
//
// The service runs as a child process on an ephemeral loopback port (or
// the address its --listen flag names). It announces itself with one line
// on its standard output,
//   QURO_TEST_SERVICE http://127.0.0.1:PORT/
// which the launcher reads (with a time limit) to learn the address. The
// child gets only its standard input (a pipe the launcher holds, so the
// service stops by itself if the test process dies), standard output (read
// for that line, then closed) and the test's standard error (so sanitizer
// reports and diagnostics show up in the test log); no other descriptor
// leaks into it.
//
// Failures to start throw std::runtime_error with a message that says what
// went wrong (test code only: gtest reports it as the test's failure).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quro_test {

// How stop() asks the service to end.
enum class StopBy {
  TerminateSignal,  // SIGTERM, as process supervisors do
  InterruptSignal,  // SIGINT, as Ctrl-C in a terminal does
  ClosedInput,      // closing its standard input, as when the test process dies
};

class TestService {
 public:
  struct Options {
    // Extra command-line flags for the service, e.g. {"--method", "email"}.
    std::vector<std::string> arguments{};
    // Empty: the service built with this tree (QURO_TEST_SERVICE_PATH).
    std::filesystem::path binary{};
    // A command the service runs under, its own words first (such as
    // nsenter into another network namespace); it must exec the service, so
    // the pid is the service's.
    std::vector<std::string> wrapper{};
    // How long to wait for the address line. The service announces as soon as
    // it listens; this only ends a wait for a service that hung, so it is far
    // above any start seen on a loaded machine (24 s at a load of 55 on 8
    // cores under the sanitizers) and well inside CTest's own time limit.
    std::chrono::milliseconds start_timeout{120'000};
    // How long stop() waits for a clean exit before SIGKILL.
    std::chrono::milliseconds stop_grace{5'000};
  };

  // Starts the service with extra flags; throws std::runtime_error when it
  // cannot be started or does not announce its address in time.
  explicit TestService(std::vector<std::string> arguments = {});
  explicit TestService(Options options);
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;
  // Stops the service if stop() was not called.
  ~TestService();

  // "http://127.0.0.1:PORT/" (or its --listen address), as announced.
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Asks the service to end, waits up to stop_grace, then kills it. Returns
  // its exit code, or 128 + the signal number when a signal ended it (as
  // shells report it). Later calls return the same value.
  int stop(StopBy how = StopBy::TerminateSignal);

 private:
  Options options_;
  pid_t pid_ = -1;
  int input_fd_ = -1;  // write end of the child's standard input
  std::string url_;
  int port_ = 0;
  std::optional<int> exit_code_;
};

// The child process of `parent` (any of its threads') whose command name is
// `name`, such as the service's "janus"; -1 when there is none.
pid_t child_named(pid_t parent, const std::string& name);

}  // namespace quro_test
