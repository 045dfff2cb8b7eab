// The order of a preparation's items: always grouped by lesson stage in the
// order warmup, review, teach, wrapup, each stage's items in teaching order.
// Every add or move ends with a stable sort by stage, so an item moved to
// the end of the list becomes the last of its stage. Pure functions over
// the item list, so the view only asks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/materials/preparation.h"

namespace workspace::library {

inline constexpr std::array<quro_core::control::materials::LessonStage, 4> kStageOrder = {
    quro_core::control::materials::LessonStage::Warmup, quro_core::control::materials::LessonStage::Review,
    quro_core::control::materials::LessonStage::Teach, quro_core::control::materials::LessonStage::Wrapup};

// The stage's position 0 to 3, also the number in its blocks' element ids.
std::uint64_t stage_position(quro_core::control::materials::LessonStage stage);
// Shown while the stage has no goal.
std::string_view goal_hint(quro_core::control::materials::LessonStage stage);

// A preparation holds at most this many items; moves do not count.
inline constexpr std::size_t kMaxItems = 200;

void sort_by_stage(std::vector<quro_core::control::materials::Item>& items);

// Moves the first item with `id` into `stage`: directly before the first
// other item with id `before` when there is one, else to the end of that
// stage. False (nothing changed) when no item has `id`.
bool place_item(std::vector<quro_core::control::materials::Item>& items, std::string_view id,
                quro_core::control::materials::LessonStage stage, const std::optional<std::string>& before);

// Where one step up or down takes the first item with `id`: the stage and
// the item it goes before (none: the end of that stage). None when no item
// has `id`, and for the first warmup item going up or the last wrapup item
// going down, which stay.
struct Move {
  quro_core::control::materials::LessonStage stage;
  std::optional<std::string> before;
  friend bool operator==(const Move&, const Move&) = default;
};
std::optional<Move> step_move(const std::vector<quro_core::control::materials::Item>& items, std::string_view id, bool up);

// A stage's minutes one step lower or higher, kept within 1 to 240 (a value
// from the service outside that range comes back into it).
std::uint32_t stepped_minutes(std::uint32_t minutes, bool more);

}  // namespace workspace::library
