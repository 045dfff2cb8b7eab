// The sound setting of a material on the board (a video or a courseware
// page): a volume in percent and a mute switch, kept apart so that
// unmuting brings the old volume back.
#pragma once

#include <cstdint>

namespace scene::web {

struct Sound {
  std::uint8_t percent = 100;  // 0 to 100
  bool muted = false;

  friend bool operator==(const Sound&, const Sound&) = default;
};

}  // namespace scene::web
