#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// A child process with its standard output and error read through a pipe.
struct Child {
  pid_t pid = -1;
  int output = -1;
};

Child spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int keep_fd = -1) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  (void)keep_fd;  // inherited: it is not close-on-exec
  Child child;
  const int error = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (error != 0) {
    ::close(pipe_fds[0]);
    return {};
  }
  child.output = pipe_fds[0];
  return child;
}

// Reads what `fd` delivers until end of file or `limit` passes.
std::string read_until_closed(int fd, std::chrono::seconds limit) {
  std::string text;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const auto n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Waits for a child, killing it after `limit`; returns its exit status (-1 when killed).
int finish(pid_t pid, std::chrono::seconds limit) {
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

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& override_entry : overrides) replaced = replaced || override_entry.starts_with(name + "=");
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

// An Xvfb server of our own, on the first free display number it finds.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const int null_fd = ::open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (null_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, null_fd, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, null_fd, STDERR_FILENO);
    }
    const std::string fd_text = std::to_string(fds[1]);
    std::vector<std::string> arguments{"Xvfb", "-displayfd", fd_text, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int error = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (null_fd >= 0) ::close(null_fd);
    ::close(fds[1]);
    if (error != 0) {
      pid_ = -1;
      problem_ = std::string("cannot start Xvfb: ") + std::strerror(error) + " (scripts/setup installs xvfb)";
      ::close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    const std::string number = read_until_closed_line(fds[0], std::chrono::seconds(30));
    ::close(fds[0]);
    if (number.empty()) {
      problem_ = "Xvfb did not report a display";
      return;
    }
    display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      finish(pid_, std::chrono::seconds(10));
    }
  }
  const std::string& display() const { return display_; }
  const std::string& problem() const { return problem_; }

 private:
  static std::string read_until_closed_line(int fd, std::chrono::seconds limit) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && text.find('\n') == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[64];
      const auto n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    const auto newline = text.find('\n');
    return newline == std::string::npos ? std::string() : text.substr(0, newline);
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string problem_;
};

struct ProbeRun {
  int status = -1;
  std::string output;
};

// Runs the probe program with `arguments` against an Xvfb of its own.
ProbeRun run_probe(const std::vector<std::string>& arguments) {
  Xvfb server;
  if (server.display().empty()) return {-1, server.problem()};
  char home_template[] = "/tmp/toolkit-gtk-home-XXXXXX";
  if (::mkdtemp(home_template) == nullptr) return {-1, "cannot make a home folder"};
  const std::string home = home_template;
  // No session bus, accessibility bus or settings daemon here: keep GTK from
  // looking for them, and keep its files in a folder of our own. The simple
  // input method makes the probe's key compositions the same everywhere.
  const auto environment = environment_with({"DISPLAY=" + server.display(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                                             "GSETTINGS_BACKEND=memory", "GTK_IM_MODULE=gtk-im-context-simple", "HOME=" + home,
                                             "XDG_CONFIG_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/cache",
                                             "XDG_RUNTIME_DIR=" + home});
  ::chmod(home.c_str(), 0700);
  std::vector<std::string> command{TOOLKIT_GTK_PROBE};
  command.insert(command.end(), arguments.begin(), arguments.end());
  Child probe = spawn(command, environment);
  if (probe.pid <= 0) {
    std::filesystem::remove_all(home);
    return {-1, std::string("cannot start ") + TOOLKIT_GTK_PROBE};
  }
  ProbeRun run;
  run.output = read_until_closed(probe.output, std::chrono::seconds(90));
  ::close(probe.output);
  run.status = finish(probe.pid, std::chrono::seconds(10));
  std::filesystem::remove_all(home);
  return run;
}

TEST(GtkWindow, OpensDrawsTakesAClickAndClosesUnderItsOwnXvfb) {
  const ProbeRun run = run_probe({});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_WINDOW_OK frames="), std::string::npos) << run.output;
}

TEST(GtkWindow, KeysReachTheEditorThroughTheInputMethodAndTheClipboardRoundTrips) {
  const ProbeRun run = run_probe({"input"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("GTK_INPUT_OK text=aé preedit=yes"), std::string::npos) << run.output;
}

}  // namespace
