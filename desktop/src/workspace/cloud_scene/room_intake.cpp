// `update_room`: the one way the room's state reaches the cloud scene. Its
// steps run in a fixed order because later ones read what earlier ones
// stored (the access, the permission flags, the participant list).
#include "workspace/cloud_scene/cloud_scene.h"

#include "kit/json_access.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene {

using nlohmann::ordered_json;

void CloudScene::update_room(std::optional<quro_core::control::scene::Access> given, bool is_teacher, const ordered_json& me,
                             const ordered_json& everyone, const ordered_json& media_plan, const ordered_json& scene,
                             Context& cx) {
  std::shared_ptr<const RoomCalls> calls;
  if (given) calls = std::make_shared<AccessCalls>(std::move(*given));
  update_room(std::move(calls), is_teacher, me, everyone, media_plan, scene, cx);
}

void CloudScene::update_room(std::shared_ptr<const RoomCalls> calls, bool is_teacher, const ordered_json& me,
                             const ordered_json& everyone, const ordered_json& media_plan, const ordered_json& scene,
                             Context& cx) {
  using scene_json::member;
  // The clock first: every later step sees the new server-time estimate.
  clock.observe(scene, cx.app().clock().wall(), cx.app().clock().now());
  teacher = is_teacher;
  const bool may_edit = calls != nullptr && (is_teacher || quro_core::kit::json_access::flag(me, "canEditMaterials"));
  if (!may_edit && can_edit_materials) replica.clear_intents();
  can_edit_materials = may_edit;
  access = std::move(calls);

  auto sources = access ? live::sources(everyone, media_plan) : live::Sources{};
  if (sources != live_sources) {
    live_sources = std::move(sources);
    // The next projection applies the display list again with the new sources.
    projected_materials.clear();
  }

  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>&) { shown.pdf_paging = teacher; });

  if (auto snapshot = scene_replica::read_snapshot(scene)) replica.observe(std::move(*snapshot));
  project(cx);
  // The reading follows the confirmed materials just taken in.
  pdf_intake(me, everyone, scene, cx);

  participants = everyone;
  const auto& removed = member(scene, "_removedPictures");
  if (removed.is_array()) {
    for (const auto& entry : removed) {
      if (auto id = scene_json::uuid(entry)) arranged.insert(*id);
    }
  }
  arrange_live(cx);

  ink.participant = scene_json::uuid(member(me, "id"));
  const bool may_write = quro_core::kit::json_access::flag(me, "canWriteBoard") && access != nullptr;
  if (!may_write && ink.enabled) ink_clear_history(cx);
  ink.enabled = may_write;
  ink_observe(scene, cx);
  ink_project(cx);

  text_update(scene, cx);
  load_images(cx);
  courseware.me = scene_json::member(me, "id").is_string() ? scene_json::member(me, "id").get<std::string>() : std::string();
  courseware.participants = everyone;
  if (courseware.intake(scene_json::member(scene, "materials"))) courseware_sync(cx);
  literacy_check(cx);
  if (auto taken = scene_revision(scene)) revision = *taken;
  cx.notify();
}

}  // namespace workspace::cloud_scene
