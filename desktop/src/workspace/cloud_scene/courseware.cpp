/*
 * Keeps the deck items in step with the room's materials and answers questions about them from
 * stored fields alone, without touching the scene or a page. intake creates, updates and drops
 * items, comparing records through revision_of, where a missing or unreadable revision counts as
 * 0. What a page reported, such as local or awaiting, survives an intake as long as its material
 * stays listed.
 */
#include "workspace/cloud_scene/courseware.h"

#include <set>

#include "control/courseware/document.h"
#include "control/courseware_controller.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene::courseware {

bool Courseware::unsaved() const {
  for (const auto& [id, item] : items) {
    if (item.unsaved()) return true;
  }
  return false;
}

std::string Courseware::literacy_status() const {
  if (!literacy_object) return {};
  if (!literacy_notice.empty()) return literacy_notice;
  if (waiting > 0) return std::to_string(waiting) + " 条识字记录待上传";
  if (saved > 0) return "识字记录已存 " + std::to_string(saved) + " 条";
  return {};
}

// A controller found among the participants outranks the teacher flag, so a teacher gets false
// while someone else holds control.
bool Courseware::mine(bool teacher) const {
  if (auto controller = quro_core::control::courseware::controller(participants)) return *controller == me;
  return teacher;
}

bool Courseware::intake(const nlohmann::ordered_json& materials) {
  if (!materials.is_array()) return false;
  std::set<Uuid> seen;
  for (const auto& material : materials) {
    const auto id = scene_json::uuid(scene_json::member(material, "id"));
    if (!id) continue;
    const auto& kind = scene_json::member(scene_json::member(material, "manifest"), "kind");
    if (kind != "web_link" && kind != "web_package") continue;
    seen.insert(*id);
    auto record = quro_core::control::courseware::record(material);
    auto& item = items[*id];
    const auto fresh = revision_of(record).value_or(0);
    const auto held = item.shared.is_null() ? 0 : revision_of(item.shared).value_or(0);
    // An older room state never rolls a deck back.
    if (fresh >= held) item.shared = std::move(record);
  }
  std::erase_if(items, [&](const auto& entry) { return !seen.contains(entry.first); });
  return true;
}

std::optional<std::uint64_t> revision_of(const nlohmann::ordered_json& record) {
  return scene_json::decimal(scene_json::member(record, "revision"));
}

}  // namespace workspace::cloud_scene::courseware
