// The library's asset kinds and the rules of its card list: label, icon and
// tint of a kind, the status line under a card's name, and which assets the
// list shows in which order. Pure functions over the records, so that the
// view only asks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/materials/records.h"
#include "kit/local_zone.h"
#include "widgets/icons.h"

namespace workspace::library {

// "PDF", "视频", "网页", "课件" (packages and presentations) or "图片" for
// every other word; exact and case-sensitive.
std::string_view kind_label(std::string_view kind);

struct KindIcon {
  ui::Icon icon;
  std::uint32_t tint;  // 0xRRGGBB behind the icon when no picture is shown
};
KindIcon kind_icon(std::string_view kind);

// The word a kind filter compares with: presentations count as packages.
std::string_view filter_word(std::string_view kind);

// The filter chips in their order: the kind each lets through (none: all
// of them) and its word.
struct FilterChip {
  std::optional<std::string_view> kind;
  std::string_view word;
};
inline constexpr std::array<FilterChip, 6> kFilterChips = {
    FilterChip{std::nullopt, "全部"}, FilterChip{"pdf", "PDF"},   FilterChip{"web_package", "课件"},
    FilterChip{"image", "图片"},      FilterChip{"video", "视频"}, FilterChip{"web_link", "网页"}};

// How many of `assets` the chip lets through.
std::size_t chip_count(const FilterChip& chip, const std::vector<quro_core::control::materials::Asset>& assets);
// The chip's word, followed by its count when it has any.
std::string chip_label(const FilterChip& chip, std::size_t count);

// "正在转换 PPT…" or "正在处理" while processing; else "{label} · {M}月{D}日"
// in `zone`, or the label alone when the date does not read.
std::string asset_status(const quro_core::control::materials::Asset& asset, const quro_core::kit::LocalZone& zone);

// The assets a search text (as typed, not trimmed) and a kind filter let
// through, newest first by instant, undated ones last; equal instants and
// undated pairs compare their texts as bytes, then their names. Stable.
std::vector<quro_core::control::materials::Asset> listed(const std::vector<quro_core::control::materials::Asset>& assets,
                                                         std::string_view search,
                                                         const std::optional<std::string>& kind_filter);

// What the card list keeps of a library between draws: each name folded
// for the search, the list's order and each filter chip's count. A library
// may hold a hundred thousand assets, and a keystroke in the search must
// not fold, parse and sort them all again: the index is built when the
// library changes. `source` and `size` name the asset list it was built
// from, beside the view's revision of its library.
struct AssetIndex {
  std::uint64_t revision = 0;
  const quro_core::control::materials::Asset* source = nullptr;
  std::size_t size = 0;
  std::vector<std::string> folded;
  std::vector<std::size_t> order;
  std::array<std::size_t, kFilterChips.size()> chip_counts{};

  bool fits(const std::vector<quro_core::control::materials::Asset>& assets, std::uint64_t revision_now) const {
    return revision == revision_now && source == assets.data() && size == assets.size();
  }
};
AssetIndex index_assets(const std::vector<quro_core::control::materials::Asset>& assets, std::uint64_t revision = 0);

// `listed` over an index of `assets`, by reference into them.
std::vector<const quro_core::control::materials::Asset*> listed_in(
    const std::vector<quro_core::control::materials::Asset>& assets, const AssetIndex& index, std::string_view search,
    const std::optional<std::string>& kind_filter);

// The asset `delta` places from the first one with `id` in `list`; none
// without an id, for an id not listed, or beyond either end.
std::optional<quro_core::control::materials::Asset> neighbour_in(
    const std::vector<quro_core::control::materials::Asset>& list, const std::optional<std::string>& id, int delta);

// `text` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string cut_bytes(std::string_view text, std::size_t bytes);

}  // namespace workspace::library
