// The machine's sound and picture devices as GStreamer's device monitor
// reports them from PulseAudio (microphones "Audio/Source", speakers
// "Audio/Sink") and Video4Linux (cameras "Video/Source").
//
// A device's id is the sound server's own name of it (PulseAudio's
// internal name, the camera's device path): stable while it is plugged in,
// opaque to everything above. Monitor sources (what a speaker plays, as
// PulseAudio offers it for every sink) are not microphones and are never
// listed. The monitor is started and stopped for each listing, so a
// listing is fresh but costs a round trip to the sound server: callers
// keep to about one a second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GstElement GstElement;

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
// cannot start or nothing answers.
std::vector<Device> list_devices(DeviceKind kind);

// A new source or sink element on the device (`pulsesrc`, `pulsesink`,
// `v4l2src` with its "device" set; the empty id leaves it on the system's
// default), floating, or null when the plugin is missing.
GstElement* make_device_element(DeviceKind kind, std::string_view id);

}  // namespace native::devices
