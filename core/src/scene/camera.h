// The local camera's health and which live video sources can show a picture.
//
// `CameraState` names the camera's condition; its name, spelled exactly as
// the enumerator, is what the media session writes as "state" in its
// "camera-health" diagnostics event. The last five states are failures.
//
// `CameraWatch` condenses the media transport's state object into one
// `CameraState` on every poll, so that the media session logs each change of
// the camera's health. It tells a camera that delivers frames (`Live`) from
// one still starting (`Starting`), one that never delivered a frame within
// 8 s (`NoFrames`) and one whose frames stopped for 8 s (`Interrupted`).
//
// `with_picture` filters live sources down to those that can show a picture
// now, from the media transport's latest state object: nothing unless
// "phase" is the integer 2 (in the room); other participants' sources while
// "remoteVideo" is true; the own source while "camera" is true and the camera
// is in one of the first six states. Members that are absent or of another
// JSON type count as false. Order is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"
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

// How long frames may fail to arrive before the camera counts as stalled.
inline constexpr std::chrono::seconds kFrameWait{8};

class CameraWatch {
 public:
  // Updates the watch from one media state object (members "phase",
  // "cameraPermission", "camera", "cameraSelectionMissing",
  // "cameraSelectionFailed", "cameraStartRequested", "cameraAttempt",
  // "localFrames", "cameraDeviceCount"; absent or mistyped ones count as
  // false, 0 or not matching) at `now`; true when the state changed.
  bool observe(const nlohmann::json& media_state, kit::MonotonicTime now);

  [[nodiscard]] CameraState state() const { return state_; }

 private:
  void reset() {
    since_.reset();
    advancing_ = false;
  }

  std::optional<kit::MonotonicTime> since_;  // last reset or last growth of the frame count
  std::uint64_t attempt_ = 0;
  std::uint64_t frames_ = 0;
  bool advancing_ = false;
  CameraState state_ = CameraState::Off;
};

// The sources of `sources` that can show a picture, in their order.
[[nodiscard]] std::vector<model::LiveSource> with_picture(const std::vector<model::LiveSource>& sources,
                                                          const nlohmann::json& media_state,
                                                          std::string_view own_participant,
                                                          CameraState camera);

}  // namespace quro_core::scene::camera
