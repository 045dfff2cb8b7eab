// The sound setting of a material on the board (a video or a courseware
// page): a volume in percent and a mute switch, kept apart so that
// unmuting brings the old volume back.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace scene::web {

struct Sound {
  std::uint8_t percent = 100;  // 0 to 100
  bool muted = false;

  // The host message that tells a courseware page its sound:
  // {"type": "volume", "volume": v}, v 0 when muted, else percent / 100
  // in single precision.
  [[nodiscard]] nlohmann::ordered_json message() const {
    const float volume = muted ? 0.0f : static_cast<float>(percent) / 100.0f;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["type"] = "volume";
    json["volume"] = volume;
    return json;
  }

  friend bool operator==(const Sound&, const Sound&) = default;
};

}  // namespace scene::web
