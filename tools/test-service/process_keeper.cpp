#include "process_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace quro_test_service {
namespace {

using quro_core::fail;
using namespace std::chrono_literals;

// Generous: a loaded machine starts Janus slowly.
constexpr auto kReadyBound = 45s;
constexpr auto kReadyPoll = 50ms;
constexpr auto kStopGrace = 3s;
constexpr auto kFirstRetry = 1s;
constexpr auto kLastRetry = 16s;

void log(const std::string& text) { fmt::print(stderr, "quro-test-service: {}\n", text); }

// The program `name` as found on PATH; empty when it is not there.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Starts `arguments` (the program's name first, looked up on PATH) with
// standard input from /dev/null and both outputs onto `console`, tied to
// the calling thread: the kernel kills it when that thread ends, and so
// when the service ends, however it ends (a crashed test, a CTest
// timeout's SIGKILL), so that no child is left holding its ports. It stays
// in the service's process group, so one signal to the group reaches both.
// The child runs nothing but system calls between fork and exec: every
// allocation happens before the fork.
quro_core::Result<pid_t> spawn_tied(std::vector<std::string> arguments, const std::string& console) {
  const std::string cannot = fmt::format("cannot start {} (is it installed?)", arguments.front());
  const std::string program = on_path(arguments.front());
  if (program.empty()) return fail(cannot);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Appended to: what a child that crashed said is kept past its restart.
  const int output = ::open(console.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (input < 0 || output < 0) {
    if (input >= 0) ::close(input);
    if (output >= 0) ::close(output);
    return fail(fmt::format("cannot open {}", console));
  }
  const pid_t service = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != service) ::_exit(127);
    // The service blocks its stop signals for its signalfd; the child must
    // not inherit that, or it could not be asked to stop.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0) {
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  ::close(input);
  ::close(output);
  if (child < 0) return fail(cannot);
  return child;
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exited with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    return fmt::format("killed by SIG{}", name != nullptr ? name : std::to_string(WTERMSIG(status)));
  }
  return "ended";
}

// Waits up to `span` for the process behind `pidfd` to end; true when it has.
bool ends_within(int pidfd, std::chrono::milliseconds span) {
  const auto deadline = std::chrono::steady_clock::now() + span;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ended{pidfd, POLLIN, 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready == 1) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

ProcessKeeper::ProcessKeeper(KeptChild child, int wake) : child_(std::move(child)), wake_(wake) {}

quro_core::Result<std::unique_ptr<ProcessKeeper>> ProcessKeeper::start(KeptChild child) {
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(fmt::format("cannot watch the {}: {}", child.name, std::strerror(errno)));
  std::unique_ptr<ProcessKeeper> keeper(new ProcessKeeper(std::move(child), wake));
  std::promise<quro_core::Result<void>> first;
  std::future<quro_core::Result<void>> started = first.get_future();
  keeper->thread_ = std::jthread([&keeper = *keeper, first = std::move(first)](std::stop_token stop) mutable {
    keeper.run(stop, first);
  });
  QURO_TRY_VOID(started.get());
  return keeper;
}

ProcessKeeper::~ProcessKeeper() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(wake_);
}

quro_core::Result<void> ProcessKeeper::fail_for(ChildFault fault, std::chrono::seconds span) {
  std::lock_guard guard(mutex_);
  if (stopped_until_ || killed_until_) return fail(fmt::format("the {} is out of order already", child_.name));
  if (pid_ <= 0) return fail(fmt::format("no {} runs", child_.name));
  const auto until = Clock::now() + span;
  if (fault == ChildFault::Stop) {
    ::kill(pid_, SIGSTOP);
    stopped_until_ = until;
  } else {
    ::kill(pid_, SIGKILL);
    killed_until_ = until;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);
  return {};
}

bool ProcessKeeper::killed() {
  std::lock_guard guard(mutex_);
  return killed_until_.has_value();
}

void ProcessKeeper::run(std::stop_token stop, std::promise<quro_core::Result<void>>& first) {
  const std::stop_callback woken(stop, [this] {
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
  });
  auto launched = launch(stop);
  if (!launched) {
    first.set_value(fail(launched.error()));
    return;
  }
  first.set_value({});
  Started child = *launched;
  while (watch(child, stop)) {
    const pid_t old = child.pid;
    const auto ended_at = Clock::now();
    const bool planned = [this] {
      std::lock_guard guard(mutex_);
      return killed_until_.has_value();
    }();
    const std::string how = reap(child.pid) + (planned ? ", by the checks' fault" : "");
    ::close(child.pidfd);
    child_.ended();
    if (!hold_off(stop)) return;
    for (auto retry = Clock::duration(kFirstRetry);; retry = std::min<Clock::duration>(retry * 2, kLastRetry)) {
      auto again = launch(stop);
      if (again) {
        child = *again;
        break;
      }
      if (stop.stop_requested()) return;
      log(fmt::format("{}: {} {} ended ({}); starting it again failed: {}; next try in {} s", child_.name,
                      child_.command.front(), old, how, again.error(),
                      std::chrono::duration_cast<std::chrono::seconds>(retry).count()));
      if (!pause(retry, stop)) return;
    }
    const std::chrono::duration<double> down = Clock::now() - ended_at;
    log(fmt::format("{}: {} {} ended ({}); started again as pid {} after {:.1f} s", child_.name,
                    child_.command.front(), old, how, child.pid, down.count()));
  }
  end(child);
}

quro_core::Result<ProcessKeeper::Started> ProcessKeeper::launch(const std::stop_token& stop) {
  QURO_TRY(const pid_t pid, spawn_tied(child_.command, child_.console));
  const Started child{pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  if (child.pidfd < 0) {
    const std::string why = std::strerror(errno);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(fmt::format("cannot watch {}: {}", child_.command.front(), why));
  }
  const std::string& name = child_.command.front();
  const auto deadline = Clock::now() + kReadyBound;
  while (!child_.ready()) {
    if (wait_once(child.pidfd, std::min(Clock::now() + kReadyPoll, deadline))) {
      const std::string how = reap(pid);
      ::close(child.pidfd);
      return fail(fmt::format("{} {} at start (see the files beside {})", name, how, child_.console));
    }
    if (stop.stop_requested() || Clock::now() >= deadline) {
      end(child);
      if (stop.stop_requested()) return fail("the service is stopping");
      return fail(fmt::format("{} did not answer within 45 s", name));
    }
  }
  std::lock_guard guard(mutex_);
  pid_ = pid;
  return child;
}

bool ProcessKeeper::watch(const Started& child, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    std::optional<Clock::time_point> until;
    {
      std::lock_guard guard(mutex_);
      if (stopped_until_ && Clock::now() >= *stopped_until_) {
        ::kill(pid_, SIGCONT);
        stopped_until_.reset();
      }
      until = stopped_until_;
    }
    if (wait_once(child.pidfd, until)) return true;
  }
  return false;
}

bool ProcessKeeper::hold_off(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    std::optional<Clock::time_point> until;
    {
      std::lock_guard guard(mutex_);
      if (!killed_until_ || Clock::now() >= *killed_until_) {
        killed_until_.reset();
        return true;
      }
      until = killed_until_;
    }
    (void)wait_once(-1, until);
  }
  return false;
}

bool ProcessKeeper::pause(Clock::duration span, const std::stop_token& stop) {
  const auto until = Clock::now() + span;
  while (!stop.stop_requested()) {
    if (Clock::now() >= until) return true;
    (void)wait_once(-1, until);
  }
  return false;
}

bool ProcessKeeper::wait_once(int pidfd, std::optional<Clock::time_point> until) {
  int timeout = -1;
  if (until) {
    // Rounded up, so a wait never ends just before its time and spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
  }
  pollfd watched[2] = {{wake_, POLLIN, 0}, {pidfd, POLLIN, 0}};
  const int ready = ::poll(watched, pidfd >= 0 ? 2 : 1, timeout);
  if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    (void)::read(wake_, &count, sizeof count);
  }
  return ready > 0 && pidfd >= 0 && (watched[1].revents & POLLIN) != 0;
}

std::string ProcessKeeper::reap(pid_t pid) {
  // The child has ended (its pidfd said so): the wait returns at once.
  std::lock_guard guard(mutex_);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid_ == pid) pid_ = -1;
  stopped_until_.reset();
  return status_text(status);
}

void ProcessKeeper::end(const Started& child) {
  // Only this thread reaps the child, so its pid is still its own here. A
  // stopped child takes SIGTERM only once it is let go on.
  ::kill(child.pid, SIGTERM);
  ::kill(child.pid, SIGCONT);
  if (!ends_within(child.pidfd, kStopGrace)) {
    ::kill(child.pid, SIGKILL);
    (void)ends_within(child.pidfd, std::chrono::hours(1));
  }
  (void)reap(child.pid);
  ::close(child.pidfd);
}

}  // namespace quro_test_service
