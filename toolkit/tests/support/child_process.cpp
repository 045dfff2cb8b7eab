#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace child_process {

std::string read_from(int fd, std::chrono::seconds limit, std::string_view until) {
  std::string text;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end && (until.empty() || text.find(until) == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const auto n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

int wait_for(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

namespace {

// `program` as execve takes it: itself when it names a path, else the first
// executable of that name on PATH; empty when there is none.
std::string on_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

pid_t spawn_tied(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const ChildStreams& streams) {
  if (arguments.empty()) return -1;
  // Everything the child needs is made before the fork: between fork and
  // exec it runs system calls only, as a child of a threaded process must.
  const std::string program = on_path(arguments.front());
  if (program.empty()) return -1;
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const int wanted[] = {streams.input, streams.output, streams.error};
  const pid_t starter = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid < 0 ? -1 : pid;
  // The tie holds from here on; a starter that died before it was made
  // left this child to init already, and nobody would stop it.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != starter) ::_exit(127);
  // A signal the starting thread blocks, the tie's own included, must
  // still reach the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int target = 0; target < 3; ++target) {
    if (wanted[target] < 0) continue;
    // dup2 onto itself would leave close-on-exec as it was.
    const bool moved = wanted[target] == target ? ::fcntl(target, F_SETFD, 0) == 0 : ::dup2(wanted[target], target) >= 0;
    if (!moved) ::_exit(127);
  }
  if (streams.kept >= 0 && ::fcntl(streams.kept, F_SETFD, 0) != 0) ::_exit(127);
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

std::pair<pid_t, int> start(std::vector<std::string> arguments, const std::vector<std::string>& environment,
                            Streams streams) {
  // Close-on-exec on both ends: the child gets copies, or for Xvfb's
  // -displayfd the write end kept under its own number.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, -1};
  const int quiet = streams == Streams::Piped ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = -1;
  if (streams == Streams::Piped || quiet >= 0) {
    switch (streams) {
      case Streams::Piped:
        pid = spawn_tied(arguments, environment, {.output = fds[1], .error = fds[1]});
        break;
      case Streams::OutputPiped:
        pid = spawn_tied(arguments, environment, {.output = fds[1], .error = quiet});
        break;
      case Streams::DisplayFd:
        arguments.push_back(std::to_string(fds[1]));  // -displayfd N
        pid = spawn_tied(arguments, environment, {.output = quiet, .error = quiet, .kept = fds[1]});
        break;
    }
  }
  if (quiet >= 0) ::close(quiet);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return {-1, -1};
  }
  return {pid, fds[0]};
}

std::vector<std::string> current_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || o.starts_with(name);
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

std::optional<OwnDisplay> start_xvfb(const std::string& screen) {
  // -noreset: a server that resets when its last client leaves closes a
  // client that connects meanwhile, and a test's clients often follow one
  // another.
  auto [pid, display_fd] = start({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-displayfd"},
                                 current_environment({}), Streams::DisplayFd);
  if (pid <= 0) return std::nullopt;
  const std::string number = read_from(display_fd, std::chrono::seconds(30), "\n");
  ::close(display_fd);
  OwnDisplay display{pid, ":" + number.substr(0, number.find('\n'))};
  if (number.empty()) {
    stop(display);
    return std::nullopt;
  }
  return display;
}

void stop(const OwnDisplay& display) {
  ::kill(display.pid, SIGTERM);
  wait_for(display.pid, std::chrono::seconds(10));
}

std::string temporary_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string private_home(const std::string& prefix) {
  std::string path = temporary_folder() + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) return {};
  ::chmod(path.c_str(), 0700);
  return path;
}

ProbeRun run_under_xvfb(const XvfbRun& run) {
  const auto xvfb = start_xvfb(run.screen);
  if (!xvfb) return {"cannot start Xvfb, or it reported no display (scripts/setup installs xvfb)"};
  const std::string home = private_home(run.home_prefix);
  if (home.empty()) {
    stop(*xvfb);
    return {"cannot make a home folder"};
  }
  std::vector<std::string> overrides = {"DISPLAY=" + xvfb->name, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                                        "GSETTINGS_BACKEND=memory", "HOME=" + home,
                                        "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                                        "XDG_RUNTIME_DIR=" + home};
  for (std::string entry : run.environment) {
    if (const auto at = entry.find("{home}"); at != std::string::npos) entry.replace(at, 6, home);
    overrides.push_back(std::move(entry));
  }
  ProbeRun result;
  auto [probe, output_fd] = start(run.command, current_environment(overrides), Streams::Piped);
  if (probe > 0) {
    result.output = read_from(output_fd, run.read_limit);
    ::close(output_fd);
    result.status = wait_for(probe, run.exit_limit);
  } else {
    result.problem = "cannot start " + (run.command.empty() ? std::string() : run.command.front());
  }
  stop(*xvfb);
  std::filesystem::remove_all(home);
  return result;
}

}  // namespace child_process
