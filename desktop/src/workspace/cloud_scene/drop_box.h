// The box a material dropped at a board point takes (board units), its
// top-left corner at the point; once its content's shape is known the room
// fits it into that box, centred.
#pragma once

namespace workspace::cloud_scene {

inline constexpr float kDropWidth = 420;
inline constexpr float kDropHeight = 315;

}  // namespace workspace::cloud_scene
