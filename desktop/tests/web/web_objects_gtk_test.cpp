// Web objects on a real GTK window: starts an Xvfb of its own and runs the
// web probe against it (see web_probe.cpp) with a temporary HOME, since
// WebKit writes into the home folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace web_objects_gtk {
namespace {

// Reads `fd` until it closes, `stop_at_newline` finds a line, or `limit` passes.
std::string read_from(int fd, std::chrono::seconds limit, bool stop_at_newline) {
  std::string text;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end && !(stop_at_newline && text.find('\n') != std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const auto n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Waits for `pid`, killing it after `limit`; its exit status, or -1.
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

// Starts `argv` with its output (and error) on a pipe; the pid and the
// pipe's read end, or pid -1.
std::pair<pid_t, int> start(std::vector<std::string> arguments, const std::vector<std::string>& environment, bool quiet) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  }
  if (quiet) arguments.push_back(std::to_string(fds[1]));  // -displayfd N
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

TEST(WebObjectsGtk, TokenBridgeCoursewareRoutingSnapshotAndClipboardUnderItsOwnXvfb) {
  auto [server, display_fd] = start({"Xvfb", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-displayfd"},
                                    current_environment({}), true);
  ASSERT_GT(server, 0) << "cannot start Xvfb (scripts/setup installs xvfb)";
  const std::string number = read_from(display_fd, std::chrono::seconds(30), true);
  ::close(display_fd);
  ASSERT_FALSE(number.empty()) << "Xvfb did not report a display";
  const std::string display = ":" + number.substr(0, number.find('\n'));

  char home_template[] = "/tmp/web-objects-home-XXXXXX";
  ASSERT_NE(::mkdtemp(home_template), nullptr);
  const std::string home = home_template;
  ::chmod(home.c_str(), 0700);
  const auto environment = current_environment({"DISPLAY=" + display, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                                                "GSETTINGS_BACKEND=memory", "HOME=" + home,
                                                "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                                                "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home,
                                                "DBUS_SESSION_BUS_ADDRESS=",
                                                "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=" DESKTOP_WEB_UBSAN_SUPP});
  auto [probe, output_fd] = start({DESKTOP_WEB_PROBE}, environment, false);
  std::string output;
  int status = -1;
  if (probe > 0) {
    output = read_from(output_fd, std::chrono::seconds(200), false);
    ::close(output_fd);
    status = wait_for(probe, std::chrono::seconds(10));
  }
  ::kill(server, SIGTERM);
  wait_for(server, std::chrono::seconds(10));
  std::filesystem::remove_all(home);

  ASSERT_GT(probe, 0) << "cannot start " << DESKTOP_WEB_PROBE;
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("WEB_PROBE_OK"), std::string::npos) << output;
}

}  // namespace
}  // namespace web_objects_gtk
