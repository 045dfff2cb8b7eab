// A PulseAudio server of the test's own: user mode, no D-Bus, anonymous
// access on a socket in a fresh 0700 runtime folder, with the modules the
// test names loaded at start. While it lives, this process's sound clients
// (GStreamer's pulse elements and device monitor) talk to it through
// PULSE_SERVER; the machine's own sound server is never touched.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace desktop_testing {

class PulseServer {
 public:
  // Starts the server with `script` (lines of PulseAudio's configuration
  // language, e.g. "load-module module-null-sink sink_name=a"); none when
  // pulseaudio is missing or did not answer within 10 s.
  static std::optional<PulseServer> start(const std::vector<std::string>& script);
  PulseServer(PulseServer&& other) noexcept;
  PulseServer& operator=(PulseServer&&) = delete;
  ~PulseServer();

  // Runs `pactl` against this server; its exit status and output.
  std::pair<int, std::string> pactl(const std::vector<std::string>& arguments) const;
  const std::string& folder() const { return folder_; }
  pid_t pid() const { return pid_; }

 private:
  PulseServer() = default;
  pid_t pid_ = -1;
  std::string folder_;
  std::string previous_server_;
  bool had_previous_ = false;
};

// Writes 1.4 s of a 440 Hz tone, 48 kHz mono 16-bit, as a WAV file: what
// the speaker tests play into a sink whose monitor the test listens to.
void write_test_tone(const std::string& path);

}  // namespace desktop_testing
