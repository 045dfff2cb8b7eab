#include "pulse_server_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "child_process.h"

namespace desktop_testing {
namespace {

// The server's own output goes nowhere: nobody reads it, and a full pipe
// would stall it. It is tied to the thread that starts it, so that a test
// killed outright leaves no sound server behind.
pid_t spawn_quietly(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (quiet < 0) return -1;
  const pid_t pid = child_process::spawn_tied(arguments, environment, {.input = quiet, .output = quiet, .error = quiet});
  ::close(quiet);
  return pid;
}

}  // namespace

std::optional<PulseServer> PulseServer::start(const std::vector<std::string>& script) {
  if (::access("/usr/bin/pulseaudio", X_OK) != 0) return std::nullopt;
  PulseServer server;
  server.folder_ = child_process::private_home("quro-pulse");
  if (server.folder_.empty()) return std::nullopt;
  const std::string socket = server.folder_ + "/native";
  {
    std::ofstream config(server.folder_ + "/default.pa");
    config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n";
    for (const auto& line : script) config << line << "\n";
  }
  const auto environment = child_process::current_environment(
      {"HOME=" + server.folder_, "XDG_RUNTIME_DIR=" + server.folder_, "XDG_CONFIG_HOME=" + server.folder_,
       "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY="});
  const pid_t pid = spawn_quietly({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                   "--use-pid-file=no", "--system=false", "--disable-shm=true", "--log-level=error",
                                   "-F", server.folder_ + "/default.pa"},
                                  environment);
  if (pid < 0) return std::nullopt;
  server.pid_ = pid;
  const char* previous = std::getenv("PULSE_SERVER");
  server.had_previous_ = previous != nullptr;
  if (previous != nullptr) server.previous_server_ = previous;
  ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(socket) && server.pactl({"info"}).first == 0) return server;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

PulseServer::PulseServer(PulseServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      folder_(std::move(other.folder_)),
      previous_server_(std::move(other.previous_server_)),
      had_previous_(other.had_previous_) {}

PulseServer::~PulseServer() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  (void)child_process::wait_for(pid_, std::chrono::seconds(10));
  if (had_previous_) {
    ::setenv("PULSE_SERVER", previous_server_.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::pair<int, std::string> PulseServer::pactl(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {"/usr/bin/pactl"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto [pid, output] = child_process::start(command, child_process::current_environment({}), child_process::Streams::Piped);
  if (pid < 0) return {-1, {}};
  std::string text = child_process::read_from(output, std::chrono::seconds(10));
  ::close(output);
  return {child_process::wait_for(pid, std::chrono::seconds(10)), text};
}

void write_test_tone(const std::string& path) {
  const std::uint32_t samples = 48000 * 14 / 10;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const auto value = static_cast<std::int16_t>(8000.0 * std::sin(2 * 3.14159265358979 * 440 * i / 48000.0));
    out.write(reinterpret_cast<const char*>(&value), 2);
  }
}

}  // namespace desktop_testing
