/*
 * Sorts a preparation's items by stage and works out single-step moves among them. A stage's index
 * in kStageOrder is the sort key, so changing that array changes the list order. step_move only
 * reads the list and names a destination; the view hands that to place_item, which edits the
 * vector and sorts again.
 */
#include "workspace/library/item_order.h"

#include <algorithm>

namespace workspace::library {

namespace materials = quro_core::control::materials;

std::uint64_t stage_position(materials::LessonStage stage) {
  return static_cast<std::uint64_t>(std::ranges::find(kStageOrder, stage) - kStageOrder.begin());
}

std::string_view goal_hint(materials::LessonStage stage) {
  switch (stage) {
    case materials::LessonStage::Warmup:
      return "和学生聊几句，快速暖场";
    case materials::LessonStage::Review:
      return "复习上一次课";
    case materials::LessonStage::Teach:
      return "新课教学";
    case materials::LessonStage::Wrapup:
      return "总结收尾，布置作业";
  }
  return {};
}

void sort_by_stage(std::vector<materials::Item>& items) {
  std::ranges::stable_sort(items, {}, [](const materials::Item& item) { return stage_position(item.stage); });
}

bool place_item(std::vector<materials::Item>& items, std::string_view id, materials::LessonStage stage,
                const std::optional<std::string>& before) {
  const auto found = std::ranges::find(items, id, &materials::Item::id);
  if (found == items.end()) return false;
  materials::Item moved = std::move(*found);
  items.erase(found);
  moved.stage = stage;
  auto at = items.end();
  // The search runs after the removal, so a `before` equal to `id` finds nothing and the item goes
  // to the end of the stage.
  if (before) at = std::ranges::find(items, *before, &materials::Item::id);
  items.insert(at, std::move(moved));
  sort_by_stage(items);
  return true;
}

// Relies on the list being sorted by stage already, since it looks only at direct neighbours to
// tell whether a stage border is reached.
std::optional<Move> step_move(const std::vector<materials::Item>& items, std::string_view id, bool up) {
  const auto found = std::ranges::find(items, id, &materials::Item::id);
  if (found == items.end()) return std::nullopt;
  const auto i = static_cast<std::size_t>(found - items.begin());
  const materials::LessonStage stage = found->stage;
  const std::uint64_t position = stage_position(stage);
  if (up) {
    if (i > 0 && items[i - 1].stage == stage) return Move{stage, items[i - 1].id};
    if (position == 0) return std::nullopt;
    return Move{kStageOrder[position - 1], std::nullopt};
  }
  if (i + 1 < items.size() && items[i + 1].stage == stage) {
    // Going down means passing the next item, so the target is the one after it: in A, B, C,
    // moving A gives "before C" and the result B, A, C.
    if (i + 2 < items.size() && items[i + 2].stage == stage) return Move{stage, items[i + 2].id};
    return Move{stage, std::nullopt};
  }
  if (position + 1 == kStageOrder.size()) return std::nullopt;
  const materials::LessonStage next = kStageOrder[position + 1];
  if (const auto first = std::ranges::find(items, next, &materials::Item::stage); first != items.end()) {
    return Move{next, first->id};
  }
  return Move{next, std::nullopt};
}

std::uint32_t stepped_minutes(std::uint32_t minutes, bool more) {
  constexpr std::int64_t kLeast = 1;
  constexpr std::int64_t kMost = 240;
  // Signed 64-bit arithmetic keeps both ends from wrapping: 0 stepped down gives 1, and the
  // largest 32-bit value stepped up gives 240.
  const std::int64_t now = minutes;
  const std::int64_t next = more ? now + 1 : std::max(kLeast, now - 1);
  return static_cast<std::uint32_t>(std::clamp(next, kLeast, kMost));
}

}  // namespace workspace::library
