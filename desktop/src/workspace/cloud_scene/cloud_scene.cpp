#include "workspace/cloud_scene/cloud_scene.h"

#include <charconv>

namespace workspace::cloud_scene {

std::optional<std::uint64_t> scene_revision(const nlohmann::ordered_json& scene) {
  if (!scene.is_object()) return std::nullopt;
  auto found = scene.find("revision");
  if (found == scene.end() || !found->is_string()) return std::nullopt;
  std::string_view text = found->get_ref<const std::string&>();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

CloudScene::CloudScene(toolkit::Entity<classroom::Board> board_entity, std::string course_id)
    : board(std::move(board_entity)), course(std::move(course_id)) {}

void CloudScene::update_room(std::optional<quro_core::control::scene::Access> access, bool is_teacher,
                             nlohmann::ordered_json own_record, nlohmann::ordered_json all, nlohmann::ordered_json media_plan,
                             nlohmann::ordered_json scene_record, Context& cx) {
  has_access = access.has_value();
  teacher = is_teacher;
  own = std::move(own_record);
  participants = std::move(all);
  plan = std::move(media_plan);
  scene = std::move(scene_record);
  if (auto parsed = scene_revision(scene)) revision = *parsed;
  ++updates;
  cx.notify();
}

nlohmann::ordered_json CloudScene::pending_summary() const {
  return nlohmann::ordered_json{{"unsaved", unsaved_kinds}};
}

}  // namespace workspace::cloud_scene
