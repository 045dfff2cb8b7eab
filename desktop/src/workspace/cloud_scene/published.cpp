/*
 * Fetches one published preparation snapshot from the service and turns its items into scene
 * proposals paired with their lesson stage. published_items checks the id, makes the request and
 * builds the proposals; from_ordered_json reads the stages and then the items, using read_item and
 * uuid_member for the fields. Errors travel up as results, and the first one ends the reading, so
 * no partial snapshot comes out.
 */
#include "workspace/cloud_scene/published.h"

namespace workspace::cloud_scene {

namespace materials = quro_core::control::materials;
namespace scene_replica = quro_core::control::scene_replica;
using nlohmann::ordered_json;
using quro_core::fail;
using quro_core::Result;
using quro_core::kit::Uuid;

namespace {

Result<Uuid> uuid_member(const ordered_json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return fail(std::string("缺少编号：") + key);
  return Uuid::parse(found->get_ref<const std::string&>());
}

Result<published::Item> read_item(const ordered_json& value) {
  if (!value.is_object()) return fail("备课项不是对象");
  published::Item item;
  QURO_TRY(item.id, uuid_member(value, "id"));
  QURO_TRY(item.asset_version_id, uuid_member(value, "assetVersionId"));
  QURO_TRY(item.manifest_id, uuid_member(value, "manifestId"));
  const auto label = value.find("label");
  if (label == value.end() || !label->is_string()) return fail("备课项缺少名称");
  item.label = label->get<std::string>();
  // An absent stage keeps the default from Item. A key that is present goes through the reader,
  // null included, and a failure there fails the item.
  if (const auto stage = value.find("stage"); stage != value.end()) {
    QURO_TRY(item.stage, materials::read_lesson_stage(*stage));
  }
  return item;
}

}  // namespace

Result<published::Snapshot> published::Snapshot::from_ordered_json(const ordered_json& value) {
  if (!value.is_object()) return fail("备课版本不是对象");
  Snapshot snapshot;
  if (const auto stages = value.find("stages"); stages != value.end()) {
    if (!stages->is_array()) return fail("备课环节不是数组");
    for (const auto& entry : *stages) {
      QURO_TRY(auto stage, materials::Stage::from_ordered_json(entry));
      snapshot.stages.push_back(std::move(stage));
    }
  }
  const auto items = value.find("items");
  // Unlike the stages, the items key must be there, though an empty array is accepted.
  if (items == value.end() || !items->is_array()) return fail("备课版本缺少素材");
  for (const auto& entry : *items) {
    QURO_TRY(auto item, read_item(entry));
    snapshot.items.push_back(std::move(item));
  }
  return snapshot;
}

Result<Published> published_items(quro_core::control::Client client, std::string_view tenant, std::string_view snapshot) {
  const auto id = Uuid::parse(snapshot);
  if (!id) return fail(std::string(kBadSnapshotId));
  // The path uses the text of the parsed UUID, not the caller's string, so nothing but a UUID
  // reaches it.
  QURO_TRY(std::string path, client.material_path(tenant, "preparation-snapshots/" + id->to_string()));
  QURO_TRY(published::Snapshot read, client.request_about<published::Snapshot>("GET", path, std::nullopt, ""));
  Published out;
  out.stages = std::move(read.stages);
  out.items.reserve(read.items.size());
  for (auto& item : read.items) {
    // Just the label is moved out of the item, so item.stage is still good to read below.
    scene_replica::Proposal proposal{scene_replica::File{item.asset_version_id, item.manifest_id, *id, item.id},
                                     std::move(item.label)};
    out.items.emplace_back(item.stage, std::move(proposal));
  }
  return out;
}

}  // namespace workspace::cloud_scene
