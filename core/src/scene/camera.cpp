/*
 * Turns each polled media state object into one camera state by walking a fixed ladder of checks
 * in which the first match wins. Between polls the watch keeps the last state, the attempt and
 * frame counts, whether frames have grown, and when the current wait began. The picture filter
 * does not read the watch: its caller passes the camera state in.
 */
#include "scene/camera.h"

#include <array>
#include <nlohmann/json.hpp>

#include "kit/json_access.h"

namespace quro_core::scene::camera {
namespace {

// Indexed by the enumerator's value, so the entries must stay in the enum's order; Live, for
// example, is 5.
constexpr std::array<std::string_view, 11> kNames{
    "Off",      "Connecting",      "PermissionPending", "PermissionDenied", "Starting",   "Live",
    "Missing",  "SelectedMissing", "SelectionFailed",   "NoFrames",         "Interrupted",
};

bool in_room(const nlohmann::json& state) {
  const auto phase = state.find("phase");
  if (phase == state.end()) return false;
  // The JSON library keeps signed and unsigned integers apart, so a 2 may be held as either.
  if (phase->is_number_unsigned()) return phase->get<std::uint64_t>() == 2;
  if (phase->is_number_integer()) return phase->get<std::int64_t>() == 2;
  return false;  // a float or a text is not the phase
}

// The member as a non-negative integer, or none.
std::optional<std::uint64_t> watch_count(const nlohmann::json& state, const char* key) {
  const auto found = state.find(key);
  if (found == state.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

bool watch_text_is(const nlohmann::json& state, const char* key, std::string_view text) {
  const auto found = state.find(key);
  return found != state.end() && found->is_string() && found->get_ref<const std::string&>() == text;
}

}  // namespace

bool CameraWatch::observe(const nlohmann::json& media_state, kit::MonotonicTime now) {
  const auto previous = state_;
  const auto decide = [&]() -> CameraState {
    if (!media_state.is_object()) {
      reset();
      return CameraState::Off;
    }
    const auto phase = watch_count(media_state, "phase");
    // An absent or mistyped phase is an empty optional, which differs from both numbers and so
    // ends in Off.
    if (phase != 1u && phase != 2u) {
      reset();
      return CameraState::Off;
    }
    if (phase == 1u) {
      reset();
      return CameraState::Connecting;
    }
    // Permission is judged before the camera flag, so a refused camera reports PermissionDenied
    // even while "camera" is false.
    if (watch_text_is(media_state, "cameraPermission", "restricted") ||
        watch_text_is(media_state, "cameraPermission", "denied")) {
      reset();
      return CameraState::PermissionDenied;
    }
    if (watch_text_is(media_state, "cameraPermission", "pending")) {
      reset();
      return CameraState::PermissionPending;
    }
    if (!kit::json_access::flag(media_state, "camera")) {
      reset();
      return CameraState::Off;
    }
    if (kit::json_access::flag(media_state, "cameraSelectionMissing")) {
      reset();
      return CameraState::SelectedMissing;
    }
    if (kit::json_access::flag(media_state, "cameraSelectionFailed")) {
      reset();
      return CameraState::SelectionFailed;
    }
    if (!kit::json_access::flag(media_state, "cameraStartRequested")) {
      reset();
      return CameraState::Starting;
    }
    const auto attempt = watch_count(media_state, "cameraAttempt").value_or(0);
    const auto frames = watch_count(media_state, "localFrames").value_or(0);
    // A first look, a new attempt or a falling count restarts the wait, and frames already counted
    // do not make it Live: a first poll with 30 frames gives Starting, 31 on the next gives Live.
    if (!since_ || attempt != attempt_ || frames < frames_) {
      attempt_ = attempt;
      since_ = now;
      advancing_ = false;
    } else if (frames > frames_) {
      since_ = now;
      advancing_ = true;
    }
    frames_ = frames;
    // Checked after the bookkeeping and without a reset, so the wait runs on while no device is
    // present. An absent count is not 0 and does not lead here.
    if (watch_count(media_state, "cameraDeviceCount") == 0u) return CameraState::Missing;
    // Seconds are truncated: 7.9 s counts as 7 and still waits. A time before the start of the
    // wait counts as 0.
    const auto waited = now > *since_ ? std::chrono::duration_cast<std::chrono::seconds>(now - *since_)
                                      : std::chrono::seconds(0);
    if (waited < kFrameWait) return advancing_ ? CameraState::Live : CameraState::Starting;
    return advancing_ ? CameraState::Interrupted : CameraState::NoFrames;
  };
  state_ = decide();
  return state_ != previous;
}

std::string_view name(CameraState state) {
  const auto index = static_cast<std::size_t>(state);
  return index < kNames.size() ? kNames[index] : "Off";
}

// Relies on the enum listing the failures last, from Missing on.
bool failed(CameraState state) { return state >= CameraState::Missing; }

std::vector<model::LiveSource> with_picture(const std::vector<model::LiveSource>& sources,
                                            const nlohmann::json& media_state,
                                            std::string_view own_participant, CameraState camera) {
  std::vector<model::LiveSource> shown;
  if (!media_state.is_object() || !in_room(media_state)) return shown;
  const bool remote = kit::json_access::flag(media_state, "remoteVideo");
  const bool own = kit::json_access::flag(media_state, "camera") && camera <= CameraState::Live;
  for (const auto& source : sources) {
    if (source.participant == own_participant ? own : remote) shown.push_back(source);
  }
  return shown;
}

}  // namespace quro_core::scene::camera
