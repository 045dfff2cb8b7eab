#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::pair<pid_t, int> start(std::vector<std::string> arguments, const std::vector<std::string>& environment,
                            Streams streams) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  switch (streams) {
    case Streams::Piped:
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
      break;
    case Streams::OutputPiped:
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      break;
    case Streams::DisplayFd:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      arguments.push_back(std::to_string(fds[1]));  // -displayfd N
      break;
  }
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (error != 0) {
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
  auto [pid, display_fd] = start({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-displayfd"},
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

std::string private_home(const std::string& prefix) {
  std::string path = "/tmp/" + prefix + "-XXXXXX";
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
