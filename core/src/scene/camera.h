// The local camera's health and which live video sources can show a picture.
//
// `CameraState` names the camera's condition; its name, spelled exactly as
// the enumerator, is what the media session writes as "state" in its
// "camera-health" diagnostics event. The last five states are failures.
//
// `with_picture` filters live sources down to those that can show a picture
// now, from the media transport's latest state object: nothing unless
// "phase" is the integer 2 (in the room); other participants' sources while
// "remoteVideo" is true; the own source while "camera" is true and the camera
// is in one of the first six states. Members that are absent or of another
// JSON type count as false. Order is kept.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "scene/model/board_object.h"

namespace quro_core::scene::camera {

enum class CameraState : std::uint8_t {
  Off,
  Connecting,
  PermissionPending,
  PermissionDenied,
  Starting,
  Live,
  Missing,
  SelectedMissing,
  SelectionFailed,
  NoFrames,
  Interrupted,
};

// The state's name as written in diagnostics ("PermissionPending").
[[nodiscard]] std::string_view name(CameraState state);
// True for Missing, SelectedMissing, SelectionFailed, NoFrames, Interrupted.
[[nodiscard]] bool failed(CameraState state);

// The sources of `sources` that can show a picture, in their order.
[[nodiscard]] std::vector<model::LiveSource> with_picture(const std::vector<model::LiveSource>& sources,
                                                          const nlohmann::json& media_state,
                                                          std::string_view own_participant,
                                                          CameraState camera);

}  // namespace quro_core::scene::camera
