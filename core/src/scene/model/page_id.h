// Board pages and their synthetic ids.
//
// The board is a vertical stack of 20 pages, each 1000 board units tall,
// from y = 0. Shared records name a board page (for instance a page of web
// courseware, whose pages are the board's own) by a 16-byte id: the ASCII
// bytes "quropaGe" followed by the big-endian 64-bit value
// 0x8000000000000000 with the page index in its low bits.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/uuid.h"

namespace quro_core::scene::model {

inline constexpr float kPageHeight = 1000;
inline constexpr std::uint64_t kPageCount = 20;

// The id of board page `index` (any index below 2^63; higher bits are cut).
[[nodiscard]] kit::Uuid page_id(std::uint64_t index);
// The page index that `id` names, or none when it is not a board page id.
[[nodiscard]] std::optional<std::uint64_t> page_index(const kit::Uuid& id);

}  // namespace quro_core::scene::model
