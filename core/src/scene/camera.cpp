#include "scene/camera.h"

#include <array>
#include <nlohmann/json.hpp>

namespace quro_core::scene::camera {
namespace {

constexpr std::array<std::string_view, 11> kNames{
    "Off",      "Connecting",      "PermissionPending", "PermissionDenied", "Starting",   "Live",
    "Missing",  "SelectedMissing", "SelectionFailed",   "NoFrames",         "Interrupted",
};

bool is_true(const nlohmann::json& state, const char* key) {
  const auto found = state.find(key);
  return found != state.end() && found->is_boolean() && found->get<bool>();
}

bool in_room(const nlohmann::json& state) {
  const auto phase = state.find("phase");
  if (phase == state.end()) return false;
  if (phase->is_number_unsigned()) return phase->get<std::uint64_t>() == 2;
  if (phase->is_number_integer()) return phase->get<std::int64_t>() == 2;
  return false;  // a float or a text is not the phase
}

}  // namespace

std::string_view name(CameraState state) {
  const auto index = static_cast<std::size_t>(state);
  return index < kNames.size() ? kNames[index] : "Off";
}

bool failed(CameraState state) { return state >= CameraState::Missing; }

std::vector<model::LiveSource> with_picture(const std::vector<model::LiveSource>& sources,
                                            const nlohmann::json& media_state,
                                            std::string_view own_participant, CameraState camera) {
  std::vector<model::LiveSource> shown;
  if (!media_state.is_object() || !in_room(media_state)) return shown;
  const bool remote = is_true(media_state, "remoteVideo");
  const bool own = is_true(media_state, "camera") && camera <= CameraState::Live;
  for (const auto& source : sources) {
    if (source.participant == own_participant ? own : remote) shown.push_back(source);
  }
  return shown;
}

}  // namespace quro_core::scene::camera
