// Room calls for the cloud scene benchmarks, none of which may be made: every
// call fails with "unused". A benchmark that needs one part working (the ink
// room, say) overrides just that part.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "workspace/cloud_scene/cloud_scene.h"

class UnusedRoomCalls : public workspace::cloud_scene::RoomCalls {
 public:
  using Json = quro_core::Result<nlohmann::ordered_json>;
  using Uuid = quro_core::kit::Uuid;

  explicit UnusedRoomCalls(std::string identity) : identity_(std::move(identity)) {}
  std::string identity() const override { return identity_; }
  Json insert(const quro_core::control::scene_replica::Source&, const Uuid&, const nlohmann::ordered_json&,
              std::string_view) const override {
    return quro_core::fail("unused");
  }
  Json move_object(workspace::cloud_scene::Collection, const Uuid&, std::string_view,
                   const nlohmann::ordered_json&) const override {
    return quro_core::fail("unused");
  }
  Json remove(workspace::cloud_scene::Collection, const Uuid&, std::string_view) const override {
    return quro_core::fail("unused");
  }
  Json minimize(const Uuid&, std::string_view, bool) const override { return quro_core::fail("unused"); }
  Json playback(const Uuid&, std::string_view, bool, std::uint64_t) const override { return quro_core::fail("unused"); }
  Json write(std::string_view, nlohmann::ordered_json) const override { return quro_core::fail("unused"); }
  Json snapshot() const override { return quro_core::fail("unused"); }
  quro_core::Result<workspace::cloud_scene::ClassStage> stage() const override { return quro_core::fail("unused"); }
  quro_core::Result<workspace::cloud_scene::ClassStage> set_stage(
      quro_core::control::materials::LessonStage) const override {
    return quro_core::fail("unused");
  }

 private:
  std::string identity_;
};
