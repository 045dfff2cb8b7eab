// The host's own microphone: whether the program captures the microphone
// itself (with voice processing, microphone_unit.h) or leaves it to the
// engine, and the state machine that keeps the capture unit in line with
// the user's wish: probe the devices, start, stop, restart on another
// device, and hand the microphone to the engine for the rest of the room
// when a start fails or starts come too often (more than four in 30 s).
//
// Probing, starting and stopping run on a serial control queue; their
// results come back to the main thread, where all state lives. Every start,
// stop and hand-over raises a token; chunks and levels of an older token
// are dropped, so the room never hears two captures at once.
//
// Each 960-sample chunk goes to the room and the recorder from the unit's
// delivery thread; every fifth chunk (100 ms) gives the voice level.
//
// A running capture that delivers no sound at all for `kNoSoundAfter` (a
// source that is open but silent as no device is: not even the zeros of a
// quiet room) is the own user's problem, told on the own side; the room is
// left alone.
//
// Record keys written: "micUnit" ("running", "stopped", or the reason of a
// hand-over), "micReady", "micStarts", "micCapture" ("sdk" after a
// hand-over), "micNoSound" (true while a running capture delivers nothing).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "native/devices/microphone_unit.h"

namespace native::devices {

inline constexpr std::size_t kMostStartsIn30s = 4;
inline constexpr double kNoSoundAfter = 3.0;  // seconds

class MicHost {
 public:
  virtual ~MicHost() = default;
  virtual std::int64_t phase() const = 0;
  virtual bool mic_wish() const = 0;
  virtual nlohmann::json& record() = 0;
  virtual std::string preferred_microphone() const = 0;
  virtual void set_preferred_microphone(std::string id) = 0;
  virtual std::string preferred_speaker() const = 0;
  // Seconds of the media clock.
  virtual double now() const = 0;
  // Main thread, soon (callable from any thread; dropped once the host is gone).
  virtual void post_main(std::function<void()> work) = 0;
  // The serial control queue.
  virtual void run_on_control(std::function<void()> work) = 0;
  // Delivery thread: one chunk to the room and the recorder.
  virtual void send_chunk(std::span<const std::int16_t> chunk) = 0;
  virtual void set_mic_level(std::uint32_t level) = 0;
  virtual void reset_mic_volume() = 0;
  // Every start fails on purpose (checks).
  virtual bool fail_switch() const = 0;
  // The engine takes the microphone: the recorder hears the engine's
  // sound, and in the room the engine's own capture starts.
  virtual void hand_over() = 0;
};

class OwnMicCapture final {
 public:
  OwnMicCapture(MicHost& host, std::shared_ptr<CaptureUnit> unit);
  ~OwnMicCapture();

  // A join decides: own capture or the engine's.
  void set_own(bool own) { own_ = own; }
  bool own() const { return own_; }
  // The list, default and running device for the device lists; none while
  // not in use.
  std::optional<OwnMicView> view() const;

  void probe();
  void sync();
  void leave_to_engine(const std::string& reason);
  // Main thread, on every look at the status: whether the running capture
  // delivered anything within `kNoSoundAfter` ("micNoSound").
  void watch_sound();

  bool busy() const { return busy_; }
  const std::optional<std::string>& running() const { return running_; }

 private:
  void raise_token();
  void start_unit(const std::string& microphone, const std::string& speaker, const std::string& target);
  void stop_unit();
  ChunkHandler chunk_handler(std::uint64_t token);

  MicHost& host_;
  std::shared_ptr<CaptureUnit> unit_;
  bool own_ = false;
  std::deque<double> starts_;
  std::optional<std::vector<OwnMicrophone>> list_;
  std::string default_id_;
  std::optional<std::string> target_;
  std::string asked_;
  std::optional<std::string> running_;
  std::string selected_;
  std::uint64_t chunks_seen_ = 0;  // the delivered count at the last look
  double sound_at_ = 0;            // when a look last found sound, or the start
  bool no_sound_ = false;          // "micNoSound" as last written
  bool busy_ = false;
  bool probing_ = false;
  // Shared with the delivery thread: a sender holds the lock while it
  // checks the token and sends, so after a raise nothing old is sent.
  struct Delivery {
    std::mutex mutex;
    std::uint64_t token = 0;
    std::uint64_t chunks = 0;  // delivered over every capture
  };
  std::shared_ptr<Delivery> delivery_ = std::make_shared<Delivery>();
};

}  // namespace native::devices
