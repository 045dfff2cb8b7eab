/*
 * Provides one constant function table with static storage, so pointers to it stay valid; entries
 * follow Native's field order.
 */
#include "scene/video/native.h"

#include "native/player/video_player.h"

namespace scene::video {

const Native& system_native() {
  static constexpr Native kSystem{kelu_video_create, kelu_video_release, kelu_video_action, kelu_video_status,
                                  kelu_video_frame};
  return kSystem;
}

}  // namespace scene::video
