#include "workspace/library/rebase.h"

#include <algorithm>

#include "workspace/library/item_order.h"

namespace workspace::library {

namespace materials = quro_core::control::materials;

namespace {

const materials::Item* find_item(const std::vector<materials::Item>& items, const std::string& id) {
  auto found = std::ranges::find(items, id, &materials::Item::id);
  return found == items.end() ? nullptr : &*found;
}

const materials::Stage* find_stage(const std::vector<materials::Stage>& stages, materials::LessonStage kind) {
  auto found = std::ranges::find(stages, kind, &materials::Stage::kind);
  return found == stages.end() ? nullptr : &*found;
}

}  // namespace

materials::Preparation rebase(const materials::Preparation& base, const materials::Preparation& mine,
                              const materials::Preparation& theirs) {
  materials::Preparation merged = theirs.clone();
  if (mine.title != base.title) merged.title = mine.title;

  for (const auto& stage : mine.stages) {
    const materials::Stage* before = find_stage(base.stages, stage.kind);
    if (before != nullptr && *before == stage) continue;
    auto stored = std::ranges::find(merged.stages, stage.kind, &materials::Stage::kind);
    if (stored != merged.stages.end()) {
      *stored = stage;
    } else {
      merged.stages.push_back(stage);
    }
  }

  // Removed here: gone from the result, whatever was done to it elsewhere.
  std::erase_if(merged.items, [&](const materials::Item& item) {
    return find_item(base.items, item.id) != nullptr && find_item(mine.items, item.id) == nullptr;
  });
  for (const auto& item : mine.items) {
    const materials::Item* before = find_item(base.items, item.id);
    if (before != nullptr && *before == item) continue;
    auto stored = std::ranges::find(merged.items, item.id, &materials::Item::id);
    if (stored != merged.items.end()) {
      *stored = item;
    } else {
      merged.items.push_back(item);
    }
  }
  // Items added here go after the stored ones of their stage; the sort keeps
  // the order within a stage.
  sort_by_stage(merged.items);
  return merged;
}

}  // namespace workspace::library
