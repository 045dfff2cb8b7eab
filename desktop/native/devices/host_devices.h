// The host's devices: the lists of microphones, speakers and cameras in the
// state record, the user's choice of each, the one way capture is started
// (with its permission check), the device switches and the speaker test.
//
// It acts on the host only through `DeviceHost`, so the host keeps its
// room, record and engine while this keeps the device rules. Everything
// runs on the main thread.
//
// Choices are device ids; the empty id follows the system's default device.
// A wished-for camera or microphone that disappears in the room stops its
// capture and withdraws the start request; when it comes back it starts
// again. A chosen speaker that disappears is dropped for the default.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/devices/device_manager.h"
#include "native/devices/permissions.h"

namespace native::devices {

// One microphone of the program's own capture.
struct OwnMicrophone {
  std::string id;
  std::string name;
  std::string sdk;  // the engine's id of the same device
};

// What the own capture knows, for the microphone list while it is in use.
struct OwnMicView {
  std::optional<std::vector<OwnMicrophone>> list;  // none before the first probe
  std::string default_id;
  bool running = false;
  std::string selected;  // the id the running capture opened
};

class DeviceHost {
 public:
  virtual ~DeviceHost() = default;
  virtual bool has_engine() const = 0;
  virtual bool synthetic() const = 0;
  virtual bool disposed() const = 0;
  virtual std::int64_t phase() const = 0;
  virtual std::uint64_t generation() const = 0;
  virtual bool wish(MediaType type) const = 0;
  virtual void set_wish(MediaType type, bool on) = 0;
  virtual nlohmann::json& record() = 0;
  // Only while `has_engine`.
  virtual DeviceManager& manager() = 0;
  virtual PermissionProvider& permissions() = 0;
  virtual void start_local_preview() = 0;
  virtual void stop_local_preview() = 0;
  virtual void start_local_audio() = 0;
  virtual void stop_local_audio() = 0;
  virtual void mute_local_audio(bool mute) = 0;
  // The local user's stored picture dropped; with `forget` the user is no
  // longer stored at all.
  virtual void drop_local_picture(bool forget) = 0;
  virtual void store_local_pictures() = 0;
  virtual void reset_mic_volume() = 0;
  // The own capture: none while the engine captures the microphone.
  virtual std::optional<OwnMicView> own_mic() const = 0;
  virtual void probe_mic() = 0;
  virtual void sync_mic() = 0;
  // Seconds of the media clock.
  virtual double now() const = 0;
  // Runs `work` on the main thread after `delay`, unless the host is gone.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

class HostDevices {
 public:
  explicit HostDevices(DeviceHost& host) : host_(host) {}

  void refresh_microphones();
  bool apply_microphone();
  void refresh_speakers();
  bool apply_speaker();
  void refresh_cameras();
  bool apply_camera();
  void activate_capture(MediaType type);

  // The C functions' bodies.
  void switch_microphone(bool on);
  void switch_camera(bool on);
  bool select_microphone(std::string_view id);
  bool select_speaker(std::string_view id);
  bool select_camera(std::string_view id);
  bool test_speaker(std::string_view path, std::chrono::milliseconds duration);

  // A join: the next snapshot lists at once.
  void joined() { camera_checked_at_ = 0; }
  // The snapshot's cadence: the camera refresh (and with it all three
  // lists) at most once a second while in a room.
  void maybe_refresh(bool in_room);

  const std::string& preferred_microphone() const { return preferred_microphone_; }
  const std::string& preferred_speaker() const { return preferred_speaker_; }
  const std::string& preferred_camera() const { return preferred_camera_; }
  void set_preferred_microphone(std::string id) { preferred_microphone_ = std::move(id); }
  std::uint64_t camera_attempt() const { return camera_attempt_; }

 private:
  // Nothing is captured of `type`: the room hears that the sound or the
  // picture is off, instead of waiting for one that never comes.
  void tell_off(MediaType type);
  bool active() const { return host_.has_engine() && !host_.synthetic(); }
  void write_permission(MediaType type, PermissionStatus status);

  DeviceHost& host_;
  std::string preferred_microphone_;
  std::string preferred_speaker_;
  std::string preferred_camera_;
  double camera_checked_at_ = 0;
  std::uint64_t camera_attempt_ = 0;
  std::uint64_t speaker_test_ = 0;
};

}  // namespace native::devices
