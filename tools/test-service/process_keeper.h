// Keeps one child program running for the service (its Janus): one thread
// of its own starts it, waits until it is ready, watches it, reaps it when
// it ends however it ends (a crash, a kill from outside) and starts it
// again at once, so a dead child is never left a zombie and never left
// dead. The child is tied to that thread (PR_SET_PDEATHSIG): the
// kernel kills it when the service ends, however the service ends.
//
// The checks can put the child out of order for a while (fail_for): stopped
// (SIGSTOP, then SIGCONT after the span), or killed and started again only
// after the span. A start that fails is tried again, the pause doubling from
// 1 s to 16 s. Every restart and every failed start is one line on the
// service's standard error.
//
// Destroying the keeper stops the child (SIGTERM, then SIGKILL after 3 s)
// and reaps it. Thread-safe; no lock is held while the keeper waits on the
// child, and the hooks are called on the keeper's thread with no lock held.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "kit/result.h"

namespace quro_test_service {

// How the checks put the child out of order for a while.
enum class ChildFault { Stop, Kill };

struct KeptChild {
  std::vector<std::string> command;  // the program's name (looked up on PATH) first
  std::string console;               // file its standard output and error are appended to
  std::string name;                  // for the log, e.g. "media server"
  // One try at making a freshly started child ready for use (called about
  // every 50 ms until it succeeds, the child ends, or 45 s have passed);
  // success makes it available to whoever uses it.
  std::function<quro_core::Result<void>()> ready;
  // The child is gone: forget everything it held.
  std::function<void()> ended;
};

class ProcessKeeper {
 public:
  // Starts the child and returns once it is ready; a first start that
  // fails is not tried again, its reason is returned.
  static quro_core::Result<std::unique_ptr<ProcessKeeper>> start(KeptChild child);
  ProcessKeeper(const ProcessKeeper&) = delete;
  ProcessKeeper& operator=(const ProcessKeeper&) = delete;
  ~ProcessKeeper();

  // Puts the running child out of order for `span` (returns at once);
  // refused while no child runs or another fault is under way.
  quro_core::Result<void> fail_for(ChildFault fault, std::chrono::seconds span);
  // Whether a kill fault is under way: its child killed (reaped or not) and
  // not yet started again.
  bool killed();

 private:
  using Clock = std::chrono::steady_clock;
  struct Started {
    pid_t pid = -1;
    int pidfd = -1;
  };
  ProcessKeeper(KeptChild child, int wake);
  void run(std::stop_token stop, std::promise<quro_core::Result<void>>& first);
  // Starts the child and waits until it is ready (a child that is not is
  // ended and reaped).
  quro_core::Result<Started> launch(const std::stop_token& stop);
  // Waits until the child ends (true) or the keeper stops (false), sending
  // SIGCONT once a stop fault's span is over.
  bool watch(const Started& child, const std::stop_token& stop);
  // Wait until a planned kill's span is over, or `span` has passed; false
  // when the keeper stops first.
  bool hold_off(const std::stop_token& stop);
  bool pause(Clock::duration span, const std::stop_token& stop);
  // Waits until `until` (forever: none), a wake, or `pidfd` (when not -1)
  // is readable; true when it is.
  bool wait_once(int pidfd, std::optional<Clock::time_point> until);
  // The ended child's status, in words, once it is reaped.
  std::string reap(pid_t pid);
  // SIGTERM, SIGKILL after 3 s, reaped.
  void end(const Started& child);

  const KeptChild child_;
  const int wake_;  // eventfd: the keeper's thread looks at its state again
  std::mutex mutex_;
  // The running, ready child, -1 while none. Others signal it only under
  // `mutex_`, and it is reaped only under `mutex_`, so no signal goes to a
  // pid the system gave out again.
  pid_t pid_ = -1;
  std::optional<Clock::time_point> stopped_until_;
  std::optional<Clock::time_point> killed_until_;
  std::jthread thread_;
};

}  // namespace quro_test_service
