// The machine's sound and picture devices as GStreamer's device monitor
// reports them from PulseAudio (microphones "Audio/Source", speakers
// "Audio/Sink") and Video4Linux (cameras "Video/Source").
//
// A device's id is the sound server's own name of it (PulseAudio's
// internal name, the camera's device path): stable while it is plugged in,
// opaque to everything above. Monitor sources (what a speaker plays, as
// PulseAudio offers it for every sink) are not microphones and are never
// listed.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstDeviceMonitor GstDeviceMonitor;

namespace native::devices {

// Numbered as the host's device kinds are: 0 microphone, 1 speaker, 2 camera.
enum class DeviceKind : std::int32_t { Microphone = 0, Speaker = 1, Camera = 2 };

struct Device {
  std::string id;
  std::string name;  // may be empty
  bool system_default = false;
  friend bool operator==(const Device&, const Device&) = default;
};

// Every device of the kind, in the monitor's order; empty when GStreamer
// cannot start or nothing answers. A monitor is started and stopped for
// the listing: fresh, but a connection to the sound server and a probe of
// every camera each time. What lists again and again lists sound devices
// from `SoundDevices` (sound_devices.h) and cameras from `DeviceMonitors`.
std::vector<Device> list_devices(DeviceKind kind);

// Listings read about once a second for as long as a class lasts: one
// monitor per kind, started at its first listing and kept, so that each
// listing reads the list the monitor keeps up to date from the sound
// server's and the system's own device events (plugged, unplugged) instead
// of asking for it again. A change shows a moment after it happened, once
// its event came. The sound server's monitor does not follow a new default
// device: its "system default" stays what it was at the first listing.
// Safe from any thread.
class DeviceMonitors {
 public:
  DeviceMonitors() = default;
  ~DeviceMonitors();
  DeviceMonitors(const DeviceMonitors&) = delete;
  DeviceMonitors& operator=(const DeviceMonitors&) = delete;

  // As `list_devices`; a monitor that did not start is tried again at the
  // next listing.
  std::vector<Device> list(DeviceKind kind);

 private:
  std::mutex mutex_;
  std::array<GstDeviceMonitor*, 3> started_{};
};

// A new source or sink element on the device (`pulsesrc`, `pulsesink`,
// `v4l2src` with its "device" set; the empty id leaves it on the system's
// default), floating, or null when the plugin is missing.
GstElement* make_device_element(DeviceKind kind, std::string_view id);

}  // namespace native::devices
