/*
 * Files an asset into the class-import preparation, publishes that preparation, and finds the new
 * item's proposal in the published snapshot. The filing runs under a process-wide lock; reading
 * the snapshot back happens after the lock is released.
 */
#include "workspace/cloud_scene/share.h"

#include <algorithm>
#include <mutex>

#include "workspace/cloud_scene/published.h"

namespace workspace::cloud_scene {

namespace materials = quro_core::control::materials;
namespace scene_replica = quro_core::control::scene_replica;
using quro_core::fail;
using quro_core::Result;
using quro_core::kit::Uuid;

namespace {

// Serialises the shares of every class of this process.
std::mutex& share_lock() {
  static std::mutex lock;
  return lock;
}

// The new item filed into the class-import preparation, and the snapshot
// that was published with it.
Result<std::pair<materials::Item, std::string>> file_item(quro_core::control::Client& client, std::string_view tenant,
                                                          std::string_view course, materials::LessonStage stage,
                                                          const materials::Asset& asset) {
  // Held from reading the preparation to publishing it: two shares that both read the old item
  // list would otherwise each save it with only their own item added, and one would be lost.
  std::lock_guard held(share_lock());
  QURO_TRY(materials::Item item, client.material_item(tenant, asset));
  item.stage = stage;
  QURO_TRY(materials::Library library, client.material_library(tenant, course));
  // The preparation is recognised by title alone, and the first match wins; without one, it is
  // created below.
  const auto found = std::find_if(library.preparations.begin(), library.preparations.end(),
                                  [](const materials::Summary& summary) { return summary.title == kClassImportTitle; });
  materials::Preparation preparation;
  if (found != library.preparations.end()) {
    QURO_TRY(preparation, client.preparation(tenant, found->id));
  } else {
    QURO_TRY(preparation, client.create_preparation(tenant, course, kClassImportTitle));
  }
  // Appended as a copy, because `item` is still returned to the caller.
  preparation.items.push_back(item);
  QURO_TRY(materials::Preparation saved, client.save_preparation(tenant, preparation));
  QURO_TRY(std::string snapshot, client.publish_preparation(tenant, saved));
  return std::pair{std::move(item), std::move(snapshot)};
}

}  // namespace

Result<scene_replica::Proposal> share(quro_core::control::Client client, std::string_view tenant, std::string_view course,
                                      materials::LessonStage stage, const materials::Asset& asset,
                                      const ProgressSetter& progress) {
  progress("正在共享到课堂…");
  QURO_TRY(auto filed, file_item(client, tenant, course, stage, asset));
  const auto& [item, snapshot] = filed;
  const auto* version = std::get_if<materials::Source::AssetVersion>(&item.source.value);
  const auto version_id = version != nullptr ? Uuid::parse(version->asset_version_id) : Result<Uuid>(fail("no version"));
  // By this point the item is already filed and published, so this refusal does not undo the
  // share.
  if (!version_id) return fail("素材版本无效");
  QURO_TRY(Published published, published_items(client.clone(), tenant, snapshot));
  const auto item_id = Uuid::parse(item.id);
  // The item id is the exact match; if it does not parse, this loop matches nothing and the
  // version search decides.
  for (const auto& [stage_of, proposal] : published.items) {
    const auto* file = std::get_if<scene_replica::File>(&proposal.source);
    if (file != nullptr && item_id && file->source_item_id == *item_id) return proposal;
  }
  // Searched from the back, since one asset version may be listed more than once: with versions A,
  // B, A the last A is taken.
  for (auto entry = published.items.rbegin(); entry != published.items.rend(); ++entry) {
    const auto* file = std::get_if<scene_replica::File>(&entry->second.source);
    if (file != nullptr && file->asset_version_id == *version_id) return entry->second;
  }
  return fail("备课版本中找不到刚共享的素材");
}

}  // namespace workspace::cloud_scene
