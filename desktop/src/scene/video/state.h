// A video player's state as the board keeps it: read from the JSON object
// the native player reports. Every key is optional and takes its default;
// unknown keys are ignored; text that is not such an object (not JSON, a
// value of the wrong type, a key given twice, trailing text) gives the
// default state carrying "播放器状态无效".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scene::video {

inline constexpr std::string_view kStateUnreadable = "播放器状态无效";

struct State {
  bool ready = false;
  bool playing = false;
  bool muted = false;
  double volume = 0;
  bool seeking = false;
  double position = 0;  // seconds
  double duration = 0;  // seconds
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string error;

  friend bool operator==(const State&, const State&) = default;
};

State read_state(std::string_view text);

// `seconds` held within 0 and the duration. A duration that is negative or
// not a number counts as 0 first, and a target that is not a number as 0,
// so a broken report never moves a player to NaN.
double clamp_to_duration(double seconds, double duration);

}  // namespace scene::video
