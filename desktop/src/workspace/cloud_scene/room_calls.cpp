#include "workspace/cloud_scene/room_calls.h"

namespace workspace::cloud_scene {

// Each call works on a copy of the access: the engine handle and the service
// client are clones made for one user at a time.

std::string AccessCalls::identity() const {
  return access_.session_id + "\n" + access_.connection_id + "\n" + access_.lease_term;
}

Result<nlohmann::ordered_json> AccessCalls::insert(const quro_core::control::scene_replica::Source& source,
                                                   const quro_core::kit::Uuid& id, const nlohmann::ordered_json& placement,
                                                   std::string_view expected) const {
  auto own = access_;
  return own.insert(source, id, placement, expected);
}

Result<nlohmann::ordered_json> AccessCalls::move_object(Collection collection, const quro_core::kit::Uuid& id,
                                                        std::string_view expected, const nlohmann::ordered_json& placement) const {
  auto own = access_;
  return own.move_object(collection, id, expected, placement);
}

Result<nlohmann::ordered_json> AccessCalls::remove(Collection collection, const quro_core::kit::Uuid& id,
                                                   std::string_view expected) const {
  auto own = access_;
  return own.remove(collection, id, expected);
}

Result<nlohmann::ordered_json> AccessCalls::minimize(const quro_core::kit::Uuid& id, std::string_view expected,
                                                     bool minimized) const {
  auto own = access_;
  return own.minimize(id, expected, minimized);
}

Result<nlohmann::ordered_json> AccessCalls::playback(const quro_core::kit::Uuid& id, std::string_view expected, bool playing,
                                                     std::uint64_t position_ms) const {
  auto own = access_;
  return own.playback(id, expected, playing, position_ms);
}

Result<nlohmann::ordered_json> AccessCalls::write(std::string_view path, nlohmann::ordered_json body) const {
  auto own = access_;
  return own.write(path, std::move(body));
}

Result<nlohmann::ordered_json> AccessCalls::snapshot() const {
  auto own = access_;
  return own.snapshot();
}

Result<ClassStage> AccessCalls::stage() const {
  auto own = access_;
  return own.stage();
}

Result<ClassStage> AccessCalls::set_stage(quro_core::control::materials::LessonStage stage) const {
  auto own = access_;
  return own.set_stage(stage);
}

}  // namespace workspace::cloud_scene
