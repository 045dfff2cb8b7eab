// The program's own microphone capture unit: the chosen PulseAudio source
// at 48 kHz mono 16-bit through GStreamer's voice processing (`webrtcdsp`:
// echo cancellation, noise suppression, gain control), cut into chunks of
// 960 samples (20 ms) for a handler.
//
// Echo cancellation needs what the speaker plays: the unit's own playback
// (`play`) runs through a `webrtcechoprobe` on the chosen speaker, and the
// voice processing of the capture reads that probe. Sound played any other
// way is not cancelled.
//
// `CaptureUnit` is the interface the host drives (tests script it);
// `PulseMicUnit` the real one. Start and stop run on the host's control
// thread, one at a time; the handler runs on the unit's own delivery
// thread, never on the capture thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "native/devices/host_devices.h"
#include "native/devices/sound_devices.h"

namespace native::devices {

inline constexpr std::uint32_t kMicRate = 48000;
inline constexpr std::size_t kChunkSamples = 960;

using ChunkHandler = std::function<void(std::span<const std::int16_t> chunk)>;

class CaptureUnit {
 public:
  virtual ~CaptureUnit() = default;
  // Every source that may serve as microphone (monitors are not).
  virtual std::vector<OwnMicrophone> microphones() = 0;
  // The system's default microphone id, empty when none.
  virtual std::string default_microphone() = 0;
  // What a capture on these choices runs on (equal texts: the same
  // devices); none when no microphone resolves.
  virtual std::optional<std::string> target(const std::string& microphone, const std::string& speaker) = 0;
  // Stops any running capture, then starts on the choices; false with
  // `error` set on failure.
  virtual bool start(const std::string& microphone, const std::string& speaker, ChunkHandler deliver) = 0;
  virtual void stop() = 0;
  // The id opened by the last successful start.
  virtual std::string microphone() const = 0;
  virtual std::string error() const = 0;
};

// Cuts any run of samples into whole chunks, keeping the rest for the next
// call (capacity reserved for 160 ms, so steady capture allocates nothing).
class ChunkCutter {
 public:
  ChunkCutter() { pending_.reserve(7680); }
  void clear() { pending_.clear(); }
  template <class Deliver>
  void add(std::span<const std::int16_t> samples, Deliver&& deliver) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::size_t at = 0;
    for (; pending_.size() - at >= kChunkSamples; at += kChunkSamples) {
      deliver(std::span<const std::int16_t>(pending_.data() + at, kChunkSamples));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  std::size_t pending() const { return pending_.size(); }

 private:
  std::vector<std::int16_t> pending_;
};

// The voice level of 100 ms of sound (five chunks): -60 dBFS and quieter
// give 0, -10 dBFS and louder 100.
std::uint32_t voice_level(double energy, std::size_t samples);

class PulseMicUnit final : public CaptureUnit {
 public:
  // `gain_control` off leaves the level alone (measurements of the
  // canceller); the host always runs with it on.
  explicit PulseMicUnit(bool gain_control = true);
  ~PulseMicUnit() override;

  std::vector<OwnMicrophone> microphones() override;
  std::string default_microphone() override;
  std::optional<std::string> target(const std::string& microphone, const std::string& speaker) override;
  bool start(const std::string& microphone, const std::string& speaker, ChunkHandler deliver) override;
  void stop() override;
  std::string microphone() const override { return microphone_; }
  std::string error() const override { return error_; }

  // Plays 48 kHz mono 16-bit sound on the unit's speaker, where the echo
  // canceller hears it; false while no capture runs.
  bool play(std::span<const std::int16_t> samples);

  // One running capture (pipeline, handler, cutter); public only for the
  // pipeline's C callbacks.
  struct Running;

 private:
  bool fail(const char* step, int status);
  std::string resolve(DeviceKind kind, const std::string& wanted);

  bool gain_control_ = true;
  // The devices a probe and a start resolve come from the program's one
  // connection to the sound server, not from a fresh monitor each time.
  std::shared_ptr<SoundDevices> sound_;
  std::unique_ptr<Running> running_;
  std::string microphone_;
  std::string error_;
};

}  // namespace native::devices
