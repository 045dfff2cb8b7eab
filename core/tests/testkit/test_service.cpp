#include "testkit/test_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace quro_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAnnouncementPrefix = "QURO_TEST_SERVICE http://";
// The address line is short; anything longer is not the service talking.
constexpr std::size_t kAnnouncementLimit = 4096;

[[noreturn]] void fail_start(const std::string& what) {
  throw std::runtime_error("test service: " + what);
}

std::string error_text(int error) { return std::strerror(error); }

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close on exec, so neither leaks into any child; the spawn
// actions give the child only the end it needs, under its standard number.
Pipe make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) fail_start("cannot create a pipe: " + error_text(errno));
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Exit code as shells report it: the status, or 128 + the signal number.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string describe_exit(int code) {
  if (code > 128) return "was ended by signal " + std::to_string(code - 128);
  return "exited with status " + std::to_string(code);
}

// Waits for the child to end; after `grace` it is killed. Returns its exit
// code, or -1 when it cannot be waited for.
int reap(pid_t pid, std::chrono::milliseconds grace) {
  const auto deadline = Clock::now() + grace;
  int status = 0;
  while (Clock::now() < deadline) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return exit_code_of(status);
    if (done < 0 && errno != EINTR) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::kill(-pid, SIGKILL);  // what it started, in its group
  while (true) {
    pid_t done = ::waitpid(pid, &status, 0);
    if (done == pid) return exit_code_of(status);
    if (done < 0 && errno != EINTR) return -1;
  }
}

// Reads up to the first newline, within the timeout. The error text says
// what happened instead.
std::string read_first_line(int fd, std::chrono::milliseconds timeout, std::string& error) {
  const auto deadline = Clock::now() + timeout;
  std::string line;
  while (true) {
    if (std::size_t end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    if (line.size() > kAnnouncementLimit) {
      error = "its first line is longer than " + std::to_string(kAnnouncementLimit) + " bytes";
      return {};
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      error = "it did not announce its address within " + std::to_string(timeout.count()) + " ms";
      return {};
    }
    pollfd readable{fd, POLLIN, 0};
    int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      error = "cannot wait for its output: " + error_text(errno);
      return {};
    }
    if (ready <= 0) continue;
    char buffer[512];
    ssize_t count = ::read(fd, buffer, sizeof(buffer));
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error = "cannot read its output: " + error_text(errno);
      return {};
    }
    if (count == 0) {
      error = "it closed its output before announcing its address";
      return {};
    }
    line.append(buffer, static_cast<std::size_t>(count));
  }
}

// The host and port of "QURO_TEST_SERVICE http://HOST:PORT/" (HOST an IPv4
// address), or port 0.
std::pair<std::string, int> announced_address(std::string_view line) {
  if (!line.starts_with(kAnnouncementPrefix)) return {};
  std::string_view rest = line.substr(kAnnouncementPrefix.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      rest.substr(0, colon).find_first_not_of("0123456789.") != std::string_view::npos) {
    return {};
  }
  const std::string_view host = rest.substr(0, colon);
  rest = rest.substr(colon + 1);
  int port = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
  if (error != std::errc() || std::string_view(end, rest.data() + rest.size()) != "/") return {};
  return {std::string(host), port >= 1 && port <= 65535 ? port : 0};
}

}  // namespace

TestService::TestService(std::vector<std::string> arguments)
    : TestService(Options{.arguments = std::move(arguments)}) {}

TestService::TestService(Options options) : options_(std::move(options)) {
  if (options_.binary.empty()) options_.binary = QURO_TEST_SERVICE_PATH;
  const std::string binary = options_.binary.string();

  // The launcher's own flag goes last, so a stand-in binary in the launcher's
  // own tests (a shell with -c) sees it only as an ignored extra argument.
  std::vector<std::string> argument_texts = options_.wrapper;
  argument_texts.push_back(binary);
  argument_texts.insert(argument_texts.end(), options_.arguments.begin(), options_.arguments.end());
  argument_texts.emplace_back("--watch-stdin");
  std::vector<char*> argv;
  for (std::string& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  Pipe input = make_pipe();
  Pipe output = make_pipe();
  SpawnActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
  // Descriptors another part of the test process opened without O_CLOEXEC
  // must not reach the child either.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // The service leads a process group of its own, with the media server it
  // starts: one signal to the group ends both.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argument_texts[0].c_str(), actions.get(), &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    fail_start("cannot start " + argument_texts[0] + ": " + error_text(error));
  }
  pid_ = pid;
  input.read.reset();
  output.write.reset();
  input_fd_ = input.write.release();

  std::string problem;
  std::string line = read_first_line(output.read.get(), options_.start_timeout, problem);
  const auto [host, port] = problem.empty() ? announced_address(line) : std::pair<std::string, int>();
  if (problem.empty() && port == 0) problem = "unexpected first line \"" + line + "\"";
  if (!problem.empty()) {
    int code = stop();
    fail_start(binary + ": " + problem + "; it " + describe_exit(code));
  }
  port_ = port;
  url_ = "http://" + host + ":" + std::to_string(port) + "/";
}

TestService::~TestService() {
  if (pid_ > 0) stop();
}

int TestService::stop(StopBy how) {
  if (exit_code_) return *exit_code_;
  // The input stays open while a signal is the request, so that the exit
  // code tells whether the service handled that signal.
  switch (how) {
    case StopBy::TerminateSignal: ::kill(pid_, SIGTERM); break;
    case StopBy::InterruptSignal: ::kill(pid_, SIGINT); break;
    case StopBy::ClosedInput: ::close(std::exchange(input_fd_, -1)); break;
  }
  exit_code_ = reap(pid_, options_.stop_grace);
  if (input_fd_ >= 0) ::close(std::exchange(input_fd_, -1));
  return *exit_code_;
}

pid_t child_named(pid_t parent, const std::string& name) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(parent) + "/task";
  std::error_code missing;
  for (const auto& task : std::filesystem::directory_iterator(tasks, missing)) {
    std::ifstream children(task.path() / "children");
    pid_t child = 0;
    while (children >> child) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string command;
      if (std::getline(comm, command) && command == name) return child;
    }
  }
  return -1;
}

}  // namespace quro_test
