// The one-shot attention movement of a permission notice's icon: a swell
// and a wobble that die away over 1.1 s, then rest. Drawn under a Cairo
// transform, since the toolkit has no animations of its own.
#pragma once

#include <chrono>

namespace workspace::classroom {

inline constexpr std::chrono::milliseconds kPermitMotion{1100};

struct IconPose {
  float scale = 1;
  float angle = 0;  // radians, clockwise on screen
};

// The pose at progress `x` (0 to 1; outside that range, the nearer end).
IconPose permit_pose(float x);

}  // namespace workspace::classroom
